// Link-time: defined once, in engine/ (component.cpp, routines.cpp).
#pragma once
// The base of every scene component. The engine calls the notifications in a fixed
// order and catches what they raise:
//   OnCreated    once, when the component first becomes active in the hierarchy
//   OnEnabled    whenever it becomes enabled and active in the hierarchy
//   OnStarted    once, before its first OnUpdate
//   OnUpdate     every frame while enabled and active
//   OnDisabled   whenever it stops being enabled and active
//   OnDestroyed  once, when it is destroyed (after OnDisabled)
//   OnApplicationQuit  when the application quits, before anything is destroyed
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/object_ref.h"
#include "platform/routine.h"

namespace bs {

class GameObject;
class Transform;
class FieldVisitor;

// Names a routine started on a component; empty when the routine already finished.
struct RoutineHandle {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    GameObject& gameObject() const;
    Transform& transform() const;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, and its object is active in the hierarchy.
    bool IsActiveAndEnabled() const { return enabledState_; }

    // Runs the routine at once up to its first wait, then once per frame until it ends.
    RoutineHandle StartCoroutine(Routine routine);
    void StopCoroutine(RoutineHandle routine);
    void StopAllCoroutines();
    // True while any routine of this component is waiting.
    bool HasRoutines() const;

    // The registered kind name (see ComponentRegistry), or "" for unregistered kinds.
    std::string_view KindName() const;

    // Serialized fields, read from templates and copied by Instantiate.
    virtual void Fields(FieldVisitor&) {}
    // A string sent to a named method of this component's object; true when handled.
    virtual bool ReceiveMessage(std::string_view method, const std::string& argument);

protected:
    virtual void OnCreated() {}
    virtual void OnEnabled() {}
    virtual void OnStarted() {}
    virtual void OnUpdate() {}
    virtual void OnDisabled() {}
    virtual void OnDestroyed() {}
    virtual void OnApplicationQuit() {}

private:
    friend class GameObject;
    friend class EngineInternals;
    friend class Lifecycle;
    friend class TemplateBuilder;

    GameObject* owner_ = nullptr;
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool enabledState_ = false;
    bool destroyed_ = false;
    bool pendingStart_ = false;
};

}  // namespace bs
