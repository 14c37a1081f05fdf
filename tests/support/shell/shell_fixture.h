#pragma once
// The shell on a test engine, against a loopback content server:
//
//   class MyTest : public ShellFixture {};
//   TEST_F(MyTest, Boots) {
//       server.WriteFile("GameConf/hotUpdateConf_1.0.0.json", R"({"version":"1.0.0"})");
//       LoadStartScene();
//       SendPath(server.BaseUrl());
//       ASSERT_TRUE(StepUntilHalted());
//       EXPECT_EQ(StatusText(), "加载配置...");
//   }
//
// Every frame lasts 1/60 s of engine time. The package and data folders are fresh
// temporary folders wired into the application facts, with the application version
// "1.0.0" unless the options say otherwise. Services: a CurlTransport that knows the
// engine's frame count, a settings store (in memory, or SQLite in the data folder) and
// a hot-update runtime with the shell's script modules registered, and a fake native
// host that records the bridge's calls.
// The shell's component kinds, templates and start scene are registered, and its
// class-wide state is reset before and after each test.
#include <memory>
#include <string>
#include <vector>

#include "backends/curl/curl_transport.h"
#include "boot/load_dll.h"
#include "loading_screen/ui_loader.h"
#include "platform/hot_update.h"
#include "platform/settings.h"
#include "platform/url_request.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/engine/engine_fixture.h"
#include "tests/support/host/fake_host_bridge.h"

namespace bs::test {

// Whether the start scene's ReLoadDll stays, so the first frame starts the sequence.
enum class StartSequence { OnFirstFrame, Manually };

struct ShellOptions {
    std::string appVersion = "1.0.0";
    // The data folder's SQLite store instead of one in memory.
    bool sqliteSettings = false;
};

class ShellFixture : public EngineFixture {
protected:
    explicit ShellFixture(ShellOptions options = {});
    ~ShellFixture() override;

    // Builds the start scene "Start_HotFix" now; its starts run in the next frame.
    // Manually removes its ReLoadDll first, for tests that drive the loader by hand.
    void LoadStartScene(StartSequence start = StartSequence::OnFirstFrame);
    // Queues the host's path message {"path": path, "channel": channel} for the loader.
    void SendPath(const std::string& path, const std::string& channel = "desktop");
    // The start scene without its starter and with the server's path delivered: a
    // loader that runs nothing until a test calls one of its stages or operations.
    LoadDll* PrepareIdleLoader();

    // Steps until the boot sequence halted (nothing waiting, no game) after at least
    // one frame; false when it did not by the deadline.
    bool StepUntilHalted(Clock::duration deadline = kGenerousDeadline);

    LoadDll* Loader() const { return LoadDll::Instance(); }
    UILoader* Screen() const { return UILoader::Instance(); }
    // The screen's status line and percentage text ("" without a screen).
    std::string StatusText() const;
    std::string PercentText() const;

    // The content server's request paths, e.g. "//GameConf/hotUpdateConf_1.0.0.json".
    std::vector<std::string> RequestPaths() const { return server.RequestLog(); }
    // Every request the transport started, in order; their frames are engine frames.
    const std::vector<std::shared_ptr<const RequestState>>& Requests() const { return requests; }

    ContentServer server;
    TempDir packageFolder;
    TempDir dataFolder;
    std::shared_ptr<CurlTransport> transport;
    std::shared_ptr<SettingsStore> settings;
    std::shared_ptr<HotUpdateRuntime> runtime;
    std::shared_ptr<FakeHostBridge> host = std::make_shared<FakeHostBridge>();

private:
    std::vector<std::shared_ptr<const RequestState>> requests;
};

}  // namespace bs::test
