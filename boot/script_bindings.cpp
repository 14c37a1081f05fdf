#include "boot/script_bindings.h"

#include <cstdint>
#include <string>

#include "boot/load_dll.h"
#include "debugger/debugger.h"
#include "loading_screen/ui_loader.h"
#include "native_bridge/native_bridge_script_api.h"
#include "overlays/fps_utils.h"
#include "platform/application.h"
#include "platform/error.h"
#include "platform/script_api.h"

namespace bs {

namespace {

// Raised into the script that made the call, at its calling line.
LoadDll& Loader(const ScriptCall& call) {
    LoadDll* loader = LoadDll::Instance();
    if (!loader) throw NullReferenceError(call.FunctionName() + ": no loader (LoadDll) in the scene");
    return *loader;
}

UILoader& Screen(const ScriptCall& call) {
    UILoader* screen = UILoader::Instance();
    if (!screen) throw NullReferenceError(call.FunctionName() + ": no loading screen (UILoader) in the scene");
    return *screen;
}

void RegisterLoadDll(ScriptApi& api) {
    api.Module("LoadDll")
        .Property("CDN", [](ScriptCall& call) { call.Return(LoadDll::CDN()); })
        .Function("StartGame", [](ScriptCall& call) { Loader(call).StartGame(call.Boolean(1)); })
        // LoadAssemblyCSharps(callback, overrideName): the callback (may be nil) gets 0
        // when every requested assembly is loaded, 1 on a failure.
        .Function("LoadAssemblyCSharps", [](ScriptCall& call) {
            LoadDll& loader = Loader(call);
            ScriptCallback done = call.Callback(1);
            std::string overrideName = call.IsNil(2) ? std::string() : call.Text(2);
            ResultCallback result;
            if (done) result = [done](std::int32_t res) { done(static_cast<int>(res)); };
            loader.LoadAssemblyCSharps(std::move(result), std::move(overrideName));
        });
}

void RegisterUILoader(ScriptApi& api) {
    api.Module("UILoader")
        .Function("SetActive", [](ScriptCall& call) { Screen(call).SetActive(call.Boolean(1)); })
        .Function("RefreshProgress",
                  [](ScriptCall& call) {
                      Screen(call).RefreshProgress(static_cast<float>(call.Number(1)), call.Text(2));
                  })
        .Function("SetSlider", [](ScriptCall& call) { Screen(call).SetSlider(call.Boolean(1)); })
        .Function("SetHealActive", [](ScriptCall& call) { Screen(call).SetHealActive(call.Boolean(1)); })
        .Function("SetLockTips", [](ScriptCall& call) { Screen(call).SetLockTips(call.Text(1)); })
        // Discconect(onReconnect): the function runs when the player taps reconnect; it
        // is kept until the dialog is opened again.
        .Function("Discconect",
                  [](ScriptCall& call) {
                      UILoader& screen = Screen(call);
                      ScriptCallback reconnect = call.Callback(1);
                      std::function<void()> action;
                      if (reconnect) action = [reconnect] { reconnect(); };
                      screen.Discconect(std::move(action));
                  })
        .Property(
            "progressValue", [](ScriptCall& call) { call.Return(Screen(call).progressValue()); },
            [](ScriptCall& call) { Screen(call).progressValue(static_cast<float>(call.Number(1))); });
}

// Application.Quit(): the quit notifications run at the end of the frame, then the
// player stops.
void RegisterApplication(ScriptApi& api) {
    api.Module("Application")
        .Property("version", [](ScriptCall& call) { call.Return(Application::Version()); })
        .Function("Quit", [](ScriptCall&) { Application::Quit(); });
}

// The game opens the debugger with CreateInstance and closes it with ForceDestory;
// AllowDebugging reads false while there is none.
void RegisterDebugger(ScriptApi& api) {
    api.Module("Debugger")
        .Function("CreateInstance", [](ScriptCall&) { Debugger::CreateInstance(); })
        .Function("ForceDestory",
                  [](ScriptCall&) {
                      if (Debugger* debugger = Debugger::Instance()) debugger->ForceDestory();
                  })
        .Property(
            "AllowDebugging",
            [](ScriptCall& call) {
                Debugger* debugger = Debugger::Instance();
                call.Return(debugger != nullptr && debugger->AllowDebugging);
            },
            [](ScriptCall& call) {
                Debugger* debugger = Debugger::Instance();
                if (!debugger) throw NullReferenceError(call.FunctionName() + ": no debugger is open");
                debugger->AllowDebugging = call.Boolean(1);
            });
}

// The game drives the shared frame-rate meter: FPSUtils.Update() once per frame,
// FPSUtils.FPS (read-only) whenever it likes.
void RegisterFPSUtils(ScriptApi& api) {
    api.Module("FPSUtils")
        .Property("FPS", [](ScriptCall& call) { call.Return(FPSUtils::FPS()); })
        .Function("Update", [](ScriptCall&) { FPSUtils::Update(); });
}

}  // namespace

void RegisterShellScriptApi(ScriptApi& api) {
    RegisterLoadDll(api);
    RegisterUILoader(api);
    RegisterApplication(api);
    RegisterNativeBridgeScriptApi(api);
    RegisterDebugger(api);
    RegisterFPSUtils(api);
}

}  // namespace bs
