#include "platform/component.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeindex>

#include "engine/engine.h"
#include "engine/lifecycle.h"
#include "platform/game_object.h"
#include "platform/template.h"

namespace bs {

Component::~Component() = default;

GameObject& Component::gameObject() const {
    if (!owner_) ThrowNullReference(typeid(GameObject));
    return *owner_;
}

Transform& Component::transform() const { return gameObject().transform(); }

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled || destroyed_) return;
    enabled_ = enabled;
    Lifecycle::Refresh(*this);
}

RoutineHandle Component::StartCoroutine(Routine routine) {
    if (destroyed_) return {};
    return Engine::Current().StartRoutine(*this, std::move(routine));
}

void Component::StopCoroutine(RoutineHandle routine) {
    if (routine) Engine::Current().StopRoutine(*this, routine.id);
}

void Component::StopAllCoroutines() { Engine::Current().StopRoutines(*this); }

bool Component::HasRoutines() const { return Engine::Current().HasRoutines(*this); }

std::string_view Component::KindName() const { return ComponentRegistry::NameOf(typeid(*this)); }

bool Component::ReceiveMessage(std::string_view, const std::string&) { return false; }

[[noreturn]] void ThrowNullReference(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                         &std::free);
    std::string name = status == 0 && readable ? readable.get() : type.name();
    throw NullReferenceError("null reference: the " + name + " was destroyed or never set");
}

}  // namespace bs
