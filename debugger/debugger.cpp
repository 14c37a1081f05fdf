/*
 * Runs the life of the debugger component: making the single instance, starting its work, updating
 * it each frame and releasing its registrations. The drawing pass is registered at start whatever
 * the switch says, while log capture, the scene model and the styles wait until AllowDebugging is
 * on.
 */
#include "debugger/debugger.h"

#include "platform/error.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/services.h"

namespace bs {

SceneSingleton<Debugger> Debugger::ms_instance;

Debugger* Debugger::Instance() { return ms_instance.Get(); }

Debugger& Debugger::CreateInstance() {
    try {
        return ms_instance.Create("Debugger", kTemplatePath);
    } catch (const Error& e) {
        // The boot goes on without the game's own debugger template.
        Log::Error(std::string(e.what()) + "; a plain debugger is made instead");
    }
    // AddComponent bypasses the slot's own Create, so the new component is entered in the slot by
    // hand; otherwise Instance would not find it.
    Debugger& debugger = GameObject::Create("Debugger").AddComponent<Debugger>();
    ms_instance.Set(debugger);
    return debugger;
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
    // OnUpdate calls this every frame, so a second subscription or a new scene model has to be
    // ruled out here.
    if (debuggingStarted_) return;
    debuggingStarted_ = true;
    // Subscribed before the scene model is built, so messages logged during that step are captured
    // too.
    logSubscription_ = Log::Subscribe([this](const std::string& condition, const std::string& stackTrace,
                                             LogType level) { LogHandler(condition, stackTrace, level); });
    _debuggerScene = std::make_unique<DebuggerScene>();
    // A headless run has no GUI service and takes its styles from a default skin.
    GuiSkin defaults;
    MakeStyles(gui_ ? gui_->Skin() : defaults);
}

// Works on copies, so the larger fonts do not alter the skin itself.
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
    // Zero means not registered, so running this again removes nothing twice.
    logSubscription_ = 0;
    if (gui_ && guiPass_) gui_->RemovePass(guiPass_);
    guiPass_ = 0;
}

void Debugger::OnApplicationQuit() { ms_instance.DestroyOnQuit(); }

}  // namespace bs
