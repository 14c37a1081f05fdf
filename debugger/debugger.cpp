#include "debugger/debugger.h"

#include "platform/error.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/services.h"

namespace bs {

Ref<Debugger> Debugger::ms_instance;

Debugger* Debugger::Instance() { return ms_instance.Get(); }

Debugger& Debugger::CreateInstance() {
    if (Debugger* existing = ms_instance.Get()) {
        ms_instance.Reset();
        DestroyImmediate(existing->gameObject());
    }
    Debugger* debugger = nullptr;
    if (auto objectTemplate = LoadResource(kTemplatePath)) {
        GameObject& object = Instantiate(*objectTemplate);
        debugger = object.GetComponent<Debugger>();
        if (!debugger) {
            DestroyImmediate(object);
            Log::Error(std::string("Debugger.CreateInstance: the template '") + kTemplatePath +
                       "' holds no Debugger component; a plain debugger is made instead");
        }
    } else {
        Log::Error(std::string("Debugger.CreateInstance: no built-in template '") + kTemplatePath +
                   "'; a plain debugger is made instead");
    }
    if (!debugger) debugger = &GameObject::Create("Debugger").AddComponent<Debugger>();
    ms_instance = debugger;
    return *debugger;
}

void Debugger::ForceDestory() { DestroyImmediate(gameObject()); }

void Debugger::ResetClassState() { ms_instance.Reset(); }

// ---- lifecycle ----

void Debugger::OnCreated() {
    DontDestroyOnLoad(gameObject());
    AllowDebugging = true;
}

void Debugger::OnStarted() {
    gui_ = TryService<Gui>();
    // The pass looks at the flag itself, so a debugger switched on later draws too.
    if (gui_) guiPass_ = gui_->AddPass([this] { OnGui(); });
    if (AllowDebugging) StartDebugging();
}

void Debugger::StartDebugging() {
    if (debuggingStarted_) return;
    debuggingStarted_ = true;
    logSubscription_ = Log::Subscribe([this](const std::string& condition, const std::string& stackTrace,
                                             LogType level) { LogHandler(condition, stackTrace, level); });
    _debuggerScene = std::make_unique<DebuggerScene>();
    GuiSkin defaults;
    MakeStyles(gui_ ? gui_->Skin() : defaults);
}

void Debugger::MakeStyles(const GuiSkin& skin) {
    labelStyle = skin.label;
    labelStyle.fontSize = 24;
    labelStyle.alignment = TextAnchor::MiddleLeft;
    textFieldStyle = skin.textField;
    textFieldStyle.fontSize = 24;
    textFieldStyle.alignment = TextAnchor::MiddleLeft;
    btnStyle = skin.button;
    btnStyle.fontSize = 24;
    btnStyle.alignment = TextAnchor::MiddleCenter;
    togStyle = skin.toggle;
    togStyle.fontSize = 26;
    togStyle.alignment = TextAnchor::MiddleLeft;
    biggerFontStyle = GuiStyle{};
    biggerFontStyle.fontSize = 32;
    biggerFontStyle.alignment = TextAnchor::MiddleLeft;
}

void Debugger::OnUpdate() {
    if (!AllowDebugging) return;
    StartDebugging();
    FrameRateMeter();
}

void Debugger::OnDestroyed() {
    // Removed whenever it was registered, whatever the flag says now: a handler left
    // behind would call into a destroyed component.
    if (logSubscription_) Log::Unsubscribe(logSubscription_);
    logSubscription_ = 0;
    if (gui_ && guiPass_) gui_->RemovePass(guiPass_);
    guiPass_ = 0;
}

void Debugger::OnApplicationQuit() {
    if (Debugger* instance = ms_instance.Get()) {
        ms_instance.Reset();
        // Deferred: the engine is walking the components of the scene right now.
        Destroy(*instance);
    }
}

}  // namespace bs
