// The outbound bridge: what each request sends to the host activity and writes to the
// log, and when requests are dropped.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "native_bridge/payload_log.h"
#include "platform/scene.h"
#include "tests/native_bridge/bridge_fixture.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;

// A caller's payload with credentials in it: 32 bytes.
const std::string kSecret = R"({"token":"tk-9f2c","order":"o7"})";

// One bridge call with what it should send and log. The two payloads are separate because text
// supplied by a caller is logged only as its length, while the bridge's own fixed words are logged
// as they are.
struct RequestCase {
    const char* operation;
    std::function<void(AndroidMgr&)> request;
    std::int32_t code;
    std::string payload;     // what the host receives
    std::string logPayload;  // what the log line shows of it
};

// The mask is worked out from the payload's size and comes to "<32 bytes>" here. Requests without
// a payload log nothing in its place, not a length of zero. The codes are written out as numbers,
// so a changed code fails its row. Send takes its code from the caller, and 4242 shows that it is
// passed on unchanged.
std::vector<RequestCase> RequestTable() {
    const std::string masked = "<" + std::to_string(kSecret.size()) + " bytes>";
    return {
        {"LoginSdk", [](AndroidMgr& m) { m.LoginSdk(); }, 1001, "callLoginSdk", "callLoginSdk"},
        {"LogoutSdk", [](AndroidMgr& m) { m.LogoutSdk(); }, 1002, "callLogoutSdk", "callLogoutSdk"},
        {"GetOSMsg", [](AndroidMgr& m) { m.GetOSMsg(); }, 1006, "callosmsg", "callosmsg"},
        {"SubmitInfoSdk", [](AndroidMgr& m) { m.SubmitInfoSdk(kSecret); }, 1003, kSecret, masked},
        {"PaySdk", [](AndroidMgr& m) { m.PaySdk(kSecret); }, 1004, kSecret, masked},
        {"ShowRewardVideo", [](AndroidMgr& m) { m.ShowRewardVideo(kSecret); }, 1005, kSecret, masked},
        {"LoadRewardVideo", [](AndroidMgr& m) { m.LoadRewardVideo(kSecret); }, 1018, kSecret, masked},
        {"bindAccount", [](AndroidMgr& m) { m.bindAccount(); }, 1015, "", ""},
        {"switchAccount", [](AndroidMgr& m) { m.switchAccount(); }, 1007, "", ""},
        {"enterGameMain", [](AndroidMgr& m) { m.enterGameMain(); }, 1008, "", ""},
        {"shareLink", [](AndroidMgr& m) { m.shareLink(kSecret); }, 1009, kSecret, masked},
        {"shareImg", [](AndroidMgr& m) { m.shareImg(kSecret); }, 1010, kSecret, masked},
        {"platformEventReport", [](AndroidMgr& m) { m.platformEventReport(kSecret); }, 1011, kSecret, masked},
        {"platformEventSetSuperPropertiesToTD", [](AndroidMgr& m) { m.platformEventSetSuperPropertiesToTD(kSecret); },
         1016, kSecret, masked},
        {"platformEventUserSetToTD", [](AndroidMgr& m) { m.platformEventUserSetToTD(kSecret); }, 1017, kSecret,
         masked},
        {"accountDelete", [](AndroidMgr& m) { m.accountDelete(); }, 1012, "", ""},
        {"openAccountManage", [](AndroidMgr& m) { m.openAccountManage(); }, 1013, "", ""},
        {"openFacebookService", [](AndroidMgr& m) { m.openFacebookService(); }, 1014, "", ""},
        {"showAIHelper", [](AndroidMgr& m) { m.showAIHelper(); }, 1019, "", ""},
        {"StoreReview", [](AndroidMgr& m) { m.StoreReview(); }, 1020, "", ""},
        {"UserInvite", [](AndroidMgr& m) { m.UserInvite(kSecret); }, 1021, kSecret, masked},
        {"Send", [](AndroidMgr& m) { m.Send(4242, kSecret); }, 4242, kSecret, masked},
    };
}

class AndroidMgrTest : public BridgeFixture {};

// One bridge serves the whole table. Calls and log are cleared before each request, so comparing
// the complete lists also catches a request that sends or logs twice.
TEST_F(AndroidMgrTest, EachRequestSendsItsCodeAndPayloadAndLogsOneLine) {
    AndroidMgr& bridge = StartedBridge();
    EXPECT_EQ(host->lastClassName, kHostPlayerClass);
    for (const RequestCase& c : RequestTable()) {
        SCOPED_TRACE(c.operation);
        host->calls.clear();
        log.Clear();
        c.request(bridge);
        // Requests in the table share one method of the activity and are told apart by code.
        EXPECT_EQ(host->calls, (std::vector<HostCall>{{"GetVelmMsg", c.code, c.payload}}));
        EXPECT_EQ(log.Messages(), (Strings{"Velm2Android: " + std::to_string(c.code) + " 内容: " + c.logPayload}));
    }
}

// Full logging covers both ways out, the coded requests and the clipboard, which write different
// lines.
TEST_F(AndroidMgrTest, FullPayloadLoggingShowsTheCallersPayload) {
    SetPayloadLogging(PayloadLogging::Full);
    AndroidMgr& bridge = StartedBridge();
    log.Clear();
    bridge.PaySdk(kSecret);
    bridge.CopyTextToClipboard("invite-code");
    EXPECT_EQ(log.Messages(), (Strings{"Velm2Android: 1004 内容: " + kSecret, "复制粘贴板  内容: invite-code"}));
}

// These two call methods of their own on the activity instead of GetVelmMsg. The clipboard call
// has no code, so it is recorded with 0. The text "invite-code" is 11 characters long, which gives
// the masked length.
TEST_F(AndroidMgrTest, TheClipboardAndTheIdentifierGoStraightToTheActivity) {
    AndroidMgr& bridge = StartedBridge();
    log.Clear();
    bridge.CopyTextToClipboard("invite-code");
    bridge.GetUUID("imei", [](const std::string&) {});
    EXPECT_EQ(host->calls, (std::vector<HostCall>{{"CopyTextToClipboard", 0, "invite-code"}, {"GetUUID", 9001, "imei"}}));
    // The identifier request writes nothing.
    EXPECT_EQ(log.Messages(), (Strings{"复制粘贴板  内容: <11 bytes>"}));
    // The handler stays in place because nothing has answered yet.
    EXPECT_TRUE(bridge.uuidResult);
}

// Every request, the clipboard and the identifier request, with no usable activity.
void MakeEveryRequest(AndroidMgr& bridge, bool& answered) {
    // Works from the same table, so a request added there is also checked for being dropped.
    for (const RequestCase& c : RequestTable()) c.request(bridge);
    bridge.CopyTextToClipboard("text");
    bridge.GetUUID("imei", [&answered](const std::string&) { answered = true; });
}

// No frame has run since the bridge was created, so it has not looked for its activity. A dropped
// request must not make up for that: the host sees no lookup, and no error is logged.
TEST_F(AndroidMgrTest, RequestsBeforeTheStartStepAreDroppedWithoutATrace) {
    AndroidMgr& bridge = AndroidMgr::CreateInstance();
    bool answered = false;
    MakeEveryRequest(bridge, answered);
    EXPECT_TRUE(host->calls.empty());
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_FALSE(bridge.uuidResult);
    EXPECT_EQ(host->classLookups, 0);
}

// The five ways to be without an activity must look alike to a caller. The start reports the cause
// once, and the requests after it add neither calls nor log lines.
TEST_F(AndroidMgrTest, WithoutAnActivityTheStartLogsOneErrorAndEveryRequestIsDropped) {
    struct Case {
        const char* name;
        std::function<void(BridgeFixture&, FakeHostBridge&)> arrange;
        std::string error;  // a part of the one error line
    };
    const std::vector<Case> cases = {
        {"class missing", [](BridgeFixture&, FakeHostBridge& h) { h.lookup = HostLookup::ClassMissing; },
         "fake host: no class"},
        {"field raises", [](BridgeFixture&, FakeHostBridge& h) { h.lookup = HostLookup::FieldRaises; },
         "fake host: no field currentActivity"},
        {"field empty", [](BridgeFixture&, FakeHostBridge& h) { h.lookup = HostLookup::FieldEmpty; },
         "currentActivity"},
        {"null bridge", [](BridgeFixture&, FakeHostBridge&) { ProvideService<HostBridge>(std::make_shared<NullHostBridge>()); },
         "no native host is attached"},
        {"no bridge at all", [](BridgeFixture&, FakeHostBridge&) { ProvideService<HostBridge>(nullptr); },
         "no native host bridge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->calls.clear();
        // The lookup and the service are put back before each case is arranged, since the case
        // before may have changed either one.
        host->lookup = HostLookup::Activity;
        ProvideService<HostBridge>(host);
        c.arrange(*this, *host);
        // Cleared before the bridge starts, so that the error logged by the start is the one line
        // counted below.
        log.Clear();
        AndroidMgr& bridge = StartedBridge();
        bool answered = false;
        MakeEveryRequest(bridge, answered);
        // The extra frames give a late retry or answer the chance to show up before the checks.
        Step(3);
        EXPECT_FALSE(bridge.jo);
        EXPECT_TRUE(host->calls.empty());
        ASSERT_EQ(log.Messages().size(), 1u);
        ASSERT_EQ(log.Errors().size(), 1u);
        // Only a part of the line is compared, enough to tell which cause was reported.
        EXPECT_NE(log.Errors()[0].find(c.error), std::string::npos) << log.Errors()[0];
        EXPECT_FALSE(bridge.uuidResult);
        EXPECT_FALSE(answered);
    }
}

// The first bridge and its object must be gone when CreateInstance returns, without waiting for
// the end of a frame. The Refs are taken beforehand because the plain reference is no longer valid
// after the second call.
TEST_F(AndroidMgrTest, CreateInstanceTwiceLeavesOneFreshBridgeAndTheFirstIsGoneAtOnce) {
    AndroidMgr& first = StartedBridge();
    Ref<AndroidMgr> firstRef(first);
    Ref<GameObject> firstObject(first.gameObject());
    AndroidMgr& second = AndroidMgr::CreateInstance();
    EXPECT_FALSE(firstRef);
    EXPECT_FALSE(firstObject);
    EXPECT_EQ(AndroidMgr::Instance(), &second);
    // Walking the objects also finds a leftover bridge that Instance would not return.
    int bridges = 0;
    ForEachObject([&](GameObject& object) {
        if (object.GetComponent<AndroidMgr>()) ++bridges;
        return true;
    });
    EXPECT_EQ(bridges, 1);
    EXPECT_EQ(second.gameObject().Name(), "AndroidMgr");
    EXPECT_TRUE(second.gameObject().KeptAlive());
    // The fresh bridge looks its activity up again when it starts.
    EXPECT_FALSE(second.jo);
    Step();
    EXPECT_TRUE(second.jo);
}

// There is one place for a pending handler, so the later request takes it over and the earlier
// caller is never answered. Both requests still reach the host.
TEST_F(AndroidMgrTest, ASecondIdentifierRequestReplacesThePendingHandler) {
    AndroidMgr& bridge = StartedBridge();
    Strings answers;
    bridge.GetUUID("a", [&](const std::string& id) { answers.push_back("first " + id); });
    bridge.GetUUID("b", [&](const std::string& id) { answers.push_back("second " + id); });
    ASSERT_TRUE(bridge.uuidResult);
    // Calling the stored handler directly takes the place of the host's answer.
    bridge.uuidResult("id-1");
    EXPECT_EQ(answers, (Strings{"second id-1"}));
    EXPECT_EQ(host->calls.size(), 2u);
}

// The activity is checked before the handler is stored. In the other order a request that was
// never sent would push out one that is still waiting for its answer.
TEST_F(AndroidMgrTest, AnIdentifierRequestWithoutAnActivityKeepsThePendingHandler) {
    AndroidMgr& bridge = StartedBridge();
    Strings answers;
    bridge.GetUUID("a", [&](const std::string& id) { answers.push_back("kept " + id); });
    // Takes the activity away after a good start, so the first request went out and the second
    // cannot.
    bridge.jo.reset();
    bridge.GetUUID("b", [&](const std::string& id) { answers.push_back("dropped " + id); });
    ASSERT_TRUE(bridge.uuidResult);
    bridge.uuidResult("id-1");
    EXPECT_EQ(answers, (Strings{"kept id-1"}));
    EXPECT_EQ(host->calls, (std::vector<HostCall>{{"GetUUID", 9001, "a"}}));
}

TEST_F(AndroidMgrTest, TheQuitHandlerDestroysTheBridgeAndInstanceLooksItUpAgain) {
    AndroidMgr& bridge = StartedBridge();
    Ref<AndroidMgr> ref(bridge);
    engine->RequestQuit();
    // The quit notifications end a frame; the component goes at the end of the next.
    Step(2);
    EXPECT_FALSE(ref);
    // Instance must come back empty here instead of returning the destroyed bridge.
    EXPECT_EQ(AndroidMgr::Instance(), nullptr);
}

}  // namespace
}  // namespace bs::test
