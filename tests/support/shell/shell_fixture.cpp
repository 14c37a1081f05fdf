/*
 * The constructor fills in the engine's application info and provides the services the shell uses:
 * web transport, settings, script runtime and host bridge. A test then builds the start scene,
 * sends the loader a server address and steps the engine, either through PrepareIdleLoader or call
 * by call. The text getters read what the loading screen shows at that moment.
 */
#include "tests/support/shell/shell_fixture.h"

#include <nlohmann/json.hpp>

#include "backends/sqlite/sqlite_settings_store.h"
#include "boot/boot_status.h"
#include "boot/script_bindings.h"
#include "boot/shell.h"
#include "boot/start_scene.h"
#include "engine/template_builder.h"
#include "platform/memory_settings_store.h"
#include "platform/scene.h"
#include "platform/services.h"

namespace bs::test {

ShellFixture::ShellFixture(ShellOptions options) {
    // Static state outlives a fixture, so it is cleared here as well as in the destructor; each
    // test starts fresh whatever ran before it.
    ResetShellStatics();
    RegisterShell();
    ApplicationInfo& info = engine->Info();
    info.version = options.appVersion;
    info.packageFolder = packageFolder.Path().string();
    info.dataFolder = dataFolder.Path().string();

    Engine* e = engine.get();
    // The callback holds a plain Engine pointer, so it may only run while the engine exists.
    transport = std::make_shared<CurlTransport>([e] { return e->FrameCount(); });
    // The listener is attached before the transport is provided, so requests made through the
    // service are recorded from the first one on.
    transport->OnStarted([this](const std::shared_ptr<const RequestState>& r) { requests.push_back(r); });
    ProvideService<WebTransport>(transport);
    // The SQLite store's path comes from info.dataFolder, which therefore has to be set earlier.
    if (options.sqliteSettings)
        settings = std::make_shared<SqliteSettingsStore>(SqliteSettingsStore::DefaultPath(info.dataFolder));
    else
        settings = std::make_shared<MemorySettingsStore>();
    ProvideService<SettingsStore>(settings);
    runtime = std::make_shared<HotUpdateRuntime>();
    ProvideService<HotUpdateRuntime>(runtime);
    RegisterShellScriptApi(runtime->Api());
    ProvideService<HostBridge>(host);
}

ShellFixture::~ShellFixture() {
    // The engine goes first: its objects release their requests while the transport,
    // the server and the folders are still there.
    engine.reset();
    ResetShellStatics();
}

void ShellFixture::LoadStartScene(StartSequence start) {
    auto scene = FindSceneTemplate(kStartSceneName);
    ASSERT_NE(scene, nullptr);
    TemplateBuilder::Build(*scene);
    // The starter object is destroyed at once, before this fixture steps a frame, so the test
    // decides when the sequence goes on.
    if (start == StartSequence::Manually) {
        GameObject* starter = FindObject("ReLoadDll");
        ASSERT_NE(starter, nullptr);
        DestroyImmediate(*starter);
    }
}

void ShellFixture::SendPath(const std::string& path, const std::string& channel) {
    // Building the message as JSON escapes quotes and backslashes in the path or channel.
    SendMessage(kLoaderObjectName, "GetMessage", nlohmann::json{{"path", path}, {"channel", channel}}.dump());
}

LoadDll* ShellFixture::PrepareIdleLoader() {
    LoadStartScene(StartSequence::Manually);
    SendPath(server.BaseUrl());
    engine->Step();
    return Loader();
}

bool ShellFixture::StepUntilHalted(Clock::duration deadline) {
    // One frame runs even if the boot has already halted.
    engine->Step();
    return StepUntil([] { return BootStatus::Halted(); }, deadline);
}

// A missing screen or text element gives an empty string, so this can be called before the screen
// exists.
std::string ShellFixture::StatusText() const {
    UILoader* screen = Screen();
    return screen && screen->messContext ? screen->messContext->text : std::string();
}

std::string ShellFixture::PercentText() const {
    UILoader* screen = Screen();
    return screen && screen->progressText ? screen->progressText->text : std::string();
}

}  // namespace bs::test
