#pragma once
// The runtime debugger's scene object and its class-wide slot. Every boot run replaces
// it with a fresh one from the built-in template "Prefab/Debugger"; the window itself
// is drawn by the immediate-mode GUI pages built on top of this class.
#include "platform/component.h"
#include "platform/object_ref.h"
#include "platform/scene_singleton.h"
#include "platform/template.h"

namespace bs {

class Debugger : public Component {
public:
    // Master switch, read when the object starts and on every frame and drawing pass.
    bool AllowDebugging = true;

    // The current debugger, or nullptr; never creates one.
    static Debugger* Instance();
    // Destroys the current debugger's object at once, then instantiates the built-in
    // template. Raises bs::Error when the template is missing or holds no Debugger.
    static Debugger& CreateInstance();
    // Destroys this debugger's scene object at once.
    void ForceDestory();

    void Fields(FieldVisitor& v) override { v.Field("AllowDebugging", AllowDebugging); }

    // Forgets the class-wide slot (tests start from a fresh process state).
    static void ResetClassState();

    static constexpr const char* kTemplatePath = "Prefab/Debugger";

protected:
    void OnCreated() override;
    // The quit handler.
    void OnApplicationQuit() override;

    static SceneSingleton<Debugger> ms_instance;
};

}  // namespace bs
