// Link-time: the service store is defined once, in engine/engine.cpp.
#pragma once
// The platform services the player wires into the running engine (web transport,
// settings store, hot-update runtime, ...). Each is stored under the kind named at the
// call site and reached by that kind:
//
//   ProvideService<WebTransport>(std::make_shared<CurlTransport>(...));
//   Service<SettingsStore>().SetString("aotversion", version);
//
// The kind is never deduced from the argument: registering a CurlTransport under its own
// type would leave every lookup by WebTransport empty. Asking for a kind that nobody
// provided raises an error that names the kind as it is written in code, and says so
// when no engine runs at all.
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include "platform/error.h"

namespace bs {

namespace detail {
std::shared_ptr<void> FindService(std::type_index kind);
void StoreService(std::type_index kind, std::shared_ptr<void> service);
[[noreturn]] void ThrowMissingService(std::type_index kind);
}  // namespace detail

// Shares ownership of the service, for holders that must outlive a later replacement.
template <class Kind>
std::shared_ptr<Kind> SharedService() {
    auto found = detail::FindService(typeid(Kind));
    if (!found) detail::ThrowMissingService(typeid(Kind));
    return std::static_pointer_cast<Kind>(std::move(found));
}

template <class Kind>
Kind& Service() {
    auto found = detail::FindService(typeid(Kind));
    if (!found) detail::ThrowMissingService(typeid(Kind));
    return *static_cast<Kind*>(found.get());
}

// nullptr when nobody provided the kind, or no engine runs.
template <class Kind>
Kind* TryService() {
    return static_cast<Kind*>(detail::FindService(typeid(Kind)).get());
}

// Replaces what the kind had; nullptr removes it. Raises when no engine runs.
template <class Kind>
void ProvideService(std::type_identity_t<std::shared_ptr<Kind>> service) {
    detail::StoreService(typeid(Kind), std::static_pointer_cast<void>(std::move(service)));
}

}  // namespace bs
