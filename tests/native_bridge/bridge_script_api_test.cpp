// The native bridge as the game's scripts use it: requests, the identifier handler,
// the result handler, the cache and the code names, from chunks the runtime runs.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "native_bridge/android_mgr.h"
#include "native_bridge/android_msg_receive.h"
#include "platform/hot_update.h"
#include "tests/support/host/fake_host_bridge.h"
#include "tests/support/shell/shell_fixture.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;

// Script chunks call the bridge through the runtime, and the tests compare what the fake host
// recorded or what the chunk reported. A chunk reports through Probe.Note, which joins its
// arguments with spaces into one string in notes. WithBridge() has to run before Run() for the
// calls to find a bridge; the last test leaves it out and expects script errors. Host answers are
// imitated by calling the receiver directly.
class BridgeScriptApiTest : public ShellFixture {
protected:
    BridgeScriptApiTest() {
        runtime->Api().Module("Probe").Function("Note", [this](ScriptCall& call) {
            std::string note;
            for (int i = 1; i <= call.Count(); ++i) note += (i > 1 ? " " : "") + call.Describe(i);
            notes.push_back(note);
        });
    }
    // Takes the engine down while notes still exists, since the Probe function captures this
    // fixture.
    ~BridgeScriptApiTest() override { engine.reset(); }

    void WithBridge() {
        LoadStartScene(StartSequence::Manually);
        engine->Step();  // the bridge's start step finds the fake host
        ASSERT_TRUE(AndroidMgr::Instance()->jo);
        // Drops the start-up lines, so a test can count only the errors it causes.
        log.Clear();
    }
    void Run(std::string_view source) {
        const std::string bytes(source);
        // The counter gives each chunk of a test its own name: Script1.dll, then Script2.dll.
        runtime->LoadAssembly("Script" + std::to_string(++chunks) + ".dll", Bytes(bytes.begin(), bytes.end()));
    }

    int chunks = 0;
    Strings notes;
};

TEST_F(BridgeScriptApiTest, ScriptRequestsReachTheHostWithTheirCodesAndPayloads) {
    WithBridge();
    Run(R"(
        AndroidMgr.LoginSdk()
        AndroidMgr.PaySdk('{"sku":"gem"}')
        AndroidMgr:shareLink("https://example.test/x")
        AndroidMgr.Send(4242)
        AndroidMgr.CopyTextToClipboard("code-7")
        AndroidMgr.GetUUID("imei", function(id) Probe.Note("uuid", id) end)
    )");
    // The colon call to shareLink passes the table as an extra first argument, yet the host gets
    // only the link. Send without a payload arrives as an empty string.
    EXPECT_EQ(host->calls, (std::vector<HostCall>{{"GetVelmMsg", 1001, "callLoginSdk"},
                                                  {"GetVelmMsg", 1004, R"({"sku":"gem"})"},
                                                  {"GetVelmMsg", 1009, "https://example.test/x"},
                                                  {"GetVelmMsg", 4242, ""},
                                                  {"CopyTextToClipboard", 0, "code-7"},
                                                  {"GetUUID", 9001, "imei"}}));
    AndroidMsgReceive::Instance()->GetUUID("abc");
    AndroidMsgReceive::Instance()->GetUUID("def");
    // The handler served one request, so "def" adds no note.
    EXPECT_EQ(notes, (Strings{"uuid abc"}));
}

TEST_F(BridgeScriptApiTest, AScriptResultHandlerGetsEveryPairAndTheCacheReadsAsACopy) {
    WithBridge();
    Run(R"(
        AndroidMsgReceive.result = function(code, data)
            Probe.Note(code, data, MergeCode.Name(code))
        end
    )");
    AndroidMsgReceive& receiver = *AndroidMsgReceive::Instance();
    receiver.onMsgReceive("1001|{}");
    receiver.onMsgReceive("777|x");
    receiver.GetUUID("id-1");
    // 777 is not in the code table, so Name gives the script nil where the C++ lookup gives an
    // empty string.
    EXPECT_EQ(notes, (Strings{"1001 {} onLoginResult", "777 x nil", "9001 id-1 deviceIMEI"}));

    notes.clear();
    Run(R"(
        local taken = AndroidMsgReceive.cache
        AndroidMsgReceive.CleanCache()
        Probe.Note(#taken, taken[1].code, taken[1].data, taken[2].code, #AndroidMsgReceive.cache)
        Probe.Note(MergeCode.onLoginResult, MergeCode.CODE_NET_WORK_ERROR, MergeCode.deviceIMEI)
        AndroidMsgReceive.result = nil
    )");
    // Two pairs, not three, as the identifier is never cached; taken keeps them after CleanCache
    // while a fresh read has length 0.
    EXPECT_EQ(notes, (Strings{"2 1001 {} 777 0", "1001 4041011 9001"}));
    // Assigning nil in the script empties the C++ handler.
    EXPECT_FALSE(receiver.result);
}

TEST_F(BridgeScriptApiTest, AHandlerThatRaisesIsLoggedAndThePairStaysCached) {
    WithBridge();
    Run(R"(AndroidMsgReceive.result = function() error("handler broke") end)");
    AndroidMsgReceive::Instance()->onMsgReceive("1003|paid");
    EXPECT_EQ(AndroidMsgReceive::Instance()->cache->size(), 1u);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("handler broke"), std::string::npos) << log.Errors()[0];
}

TEST_F(BridgeScriptApiTest, WithoutTheBridgeInTheSceneACallIsAScriptErrorThatNamesIt) {
    EXPECT_THROW(Run("AndroidMgr.LoginSdk()"), Error);
    EXPECT_THROW(Run("local c = AndroidMsgReceive.cache"), Error);
    // EXPECT_THROW discards the exception, so the call is repeated to read its text.
    try {
        Run("AndroidMgr.LoginSdk()");
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("AndroidMgr.LoginSdk: no native bridge (AndroidMgr) in the scene"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace bs::test
