#pragma once
// The platform services the player wires into the running engine (web transport,
// settings store, hot-update runtime, ...). The shell reaches each one by its kind:
//
//   Service<SettingsStore>().SetString("aotversion", version);
//
// Tests and the player install implementations with ProvideService; asking for a kind
// that nobody provided raises an error that names the kind.
#include <memory>
#include <typeindex>
#include <typeinfo>

#include "platform/error.h"

namespace bs {

namespace detail {
std::shared_ptr<void> FindService(std::type_index kind);
void StoreService(std::type_index kind, std::shared_ptr<void> service);
}  // namespace detail

template <class T>
T& Service() {
    auto found = detail::FindService(typeid(T));
    if (!found) throw Error(std::string("no service provided for ") + typeid(T).name());
    return *static_cast<T*>(found.get());
}

template <class T>
T* TryService() {
    return static_cast<T*>(detail::FindService(typeid(T)).get());
}

template <class T>
void ProvideService(std::shared_ptr<T> service) {
    detail::StoreService(typeid(T), std::static_pointer_cast<void>(std::move(service)));
}

}  // namespace bs
