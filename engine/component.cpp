/*
 * Links a component to its owner and to the engine. Changes of the enabled flag go through
 * Lifecycle, while coroutines are kept by the engine under the component that started them. A
 * component without an owner raises a null reference error as soon as its object or transform is
 * asked for.
 */
#include "platform/component.h"


#include <cstdlib>
#include <memory>
#include <typeindex>

#include "engine/engine_internals.h"
#include "engine/lifecycle.h"
#include "engine/type_name.h"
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
    // Only a real change reaches Lifecycle, and a destroyed component can't be switched on again.
    if (enabled_ == enabled || destroyed_) return;
    enabled_ = enabled;
    Lifecycle::Refresh(*this);
}

RoutineHandle Component::StartCoroutine(Routine routine) {
    // A destroyed component gets an empty handle, which StopCoroutine ignores.
    if (destroyed_) return {};
    return EngineInternals::Current().StartRoutine(*this, std::move(routine));
}

void Component::StopCoroutine(RoutineHandle routine) {
    if (routine) EngineInternals::Current().StopRoutine(*this, routine.id);
}

void Component::StopAllCoroutines() { EngineInternals::Current().StopRoutines(*this); }

bool Component::HasRoutines() const { return EngineInternals::Current().HasRoutines(*this); }

// typeid of the object, not of the class, finds the derived type's registered name.
std::string_view Component::KindName() const { return ComponentRegistry::NameOf(typeid(*this)); }

bool Component::ReceiveMessage(std::string_view, const std::string&) { return false; }

[[noreturn]] void ThrowNullReference(const std::type_info& type) {
    throw NullReferenceError("null reference: the " + ReadableTypeName(type) + " was destroyed or never set");
}

}  // namespace bs
