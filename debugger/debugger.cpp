#include "debugger/debugger.h"

#include "platform/error.h"
#include "platform/game_object.h"
#include "platform/scene.h"

namespace bs {

SceneSingleton<Debugger> Debugger::ms_instance;

Debugger* Debugger::Instance() { return ms_instance.Get(); }

Debugger& Debugger::CreateInstance() { return ms_instance.Create("Debugger", kTemplatePath); }

void Debugger::ForceDestory() { DestroyImmediate(gameObject()); }

void Debugger::ResetClassState() { ms_instance.Reset(); }

void Debugger::OnCreated() {
    DontDestroyOnLoad(gameObject());
    AllowDebugging = true;
}

void Debugger::OnApplicationQuit() { ms_instance.DestroyOnQuit(); }

}  // namespace bs
