#include "debugger/debugger.h"

#include "platform/error.h"
#include "platform/game_object.h"
#include "platform/scene.h"

namespace bs {

Ref<Debugger> Debugger::ms_instance;

Debugger* Debugger::Instance() { return ms_instance.Get(); }

Debugger& Debugger::CreateInstance() {
    if (Debugger* existing = ms_instance.Get()) {
        ms_instance.Reset();
        DestroyImmediate(existing->gameObject());
    }
    auto objectTemplate = LoadResource(kTemplatePath);
    if (!objectTemplate)
        throw Error(std::string("Debugger.CreateInstance: no built-in template '") + kTemplatePath + "'");
    GameObject& object = Instantiate(*objectTemplate);
    auto* debugger = object.GetComponent<Debugger>();
    if (!debugger) {
        DestroyImmediate(object);
        throw Error(std::string("Debugger.CreateInstance: the template '") + kTemplatePath +
                    "' holds no Debugger component");
    }
    ms_instance = debugger;
    return *debugger;
}

void Debugger::ForceDestory() { DestroyImmediate(gameObject()); }

void Debugger::ResetClassState() { ms_instance.Reset(); }

void Debugger::OnCreated() {
    DontDestroyOnLoad(gameObject());
    AllowDebugging = true;
}

void Debugger::OnApplicationQuit() {
    if (Debugger* instance = ms_instance.Get()) {
        ms_instance.Reset();
        // Deferred: the engine is walking the components of the scene right now.
        Destroy(*instance);
    }
}

}  // namespace bs
