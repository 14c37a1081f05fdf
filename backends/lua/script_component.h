#pragma once
// A scene component whose behaviour is a class of a loaded assembly. Template form:
//
//   {"kind": "ScriptComponent", "fields": {"assembly": "MainCode.dll", "className": "Game"}}
//
// "assembly" may be left out when one loaded assembly alone defines the class. The
// class is looked up when the component is created (its first activation), so the
// assembly may load after the template was parsed. The script instance is a table
// with the class as metatable and `gameObject` set; each notification calls the
// class's method of the same name when it has one: OnCreated, OnEnabled, OnStarted,
// OnUpdate(deltaTime), OnDisabled, OnDestroyed, OnApplicationQuit. A host message for
// this object calls the method named by the message with the message's text.
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/template.h"
#include "platform/script_api.h"

namespace bs {

namespace lua {
struct LuaState;
}

class ScriptComponent : public Component {
public:
    ScriptComponent() = default;
    ScriptComponent(std::string assembly, std::string className)
        : assembly(std::move(assembly)), className(std::move(className)) {}
    ~ScriptComponent() override;

    std::string assembly;
    std::string className;

    void Fields(FieldVisitor& v) override {
        v.Field("assembly", assembly);
        v.Field("className", className);
    }
    bool ReceiveMessage(std::string_view method, const std::string& argument) override;

    // True once an instance of the class exists.
    bool HasInstance() const { return instanceRef_ >= 0; }
    // The registry reference of the script instance (in the runtime's Lua state), or
    // -1 before it exists; scripts reach it through GetComponent("ClassName").
    int InstanceRef() const { return instanceRef_; }

protected:
    void OnCreated() override;
    void OnEnabled() override;
    void OnStarted() override;
    void OnUpdate() override;
    void OnDisabled() override;
    void OnDestroyed() override;
    void OnApplicationQuit() override;

private:
    // Calls the instance's method when it has one; true when it had one (even if the
    // method then raised, which is logged).
    bool Invoke(const char* method, const std::vector<ScriptValue>& arguments = {});
    void ReleaseInstance();

    std::weak_ptr<lua::LuaState> state_;
    int instanceRef_ = -1;
};

}  // namespace bs
