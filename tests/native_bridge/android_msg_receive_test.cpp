// The inbound receiver: how host messages are parsed, cached and handed on, and how
// the identifier answer reaches its requester.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "native_bridge/merge_code.h"
#include "native_bridge/payload_log.h"
#include "platform/error.h"
#include "platform/scene.h"
#include "tests/native_bridge/bridge_fixture.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;
using Messages = std::vector<NativeMessage>;

// These tests feed raw host strings into the receiver and compare what comes out in three places:
// the list in its cache, the pairs its result handler was given, and the log lines. Receiver()
// creates a receiver and installs a handler that appends to delivered, so a test that needs
// another handler has to assign result after calling it. The identifier tests also start the
// outbound bridge, because the handler waiting for an identifier is held there. The last test
// checks the merge-code table and needs no engine.
class AndroidMsgReceiveTest : public BridgeFixture {
protected:
    // Goes through CreateInstance, which replaces the current receiver: a second call in one test
    // would leave the first reference pointing at one that Instance() no longer returns.
    AndroidMsgReceive& Receiver() {
        AndroidMsgReceive& receiver = AndroidMsgReceive::CreateInstance();
        receiver.result = [this](std::int32_t code, const std::string& payload) {
            delivered.push_back({code, payload});
        };
        return receiver;
    }
    Messages delivered;
};

TEST_F(AndroidMsgReceiveTest, OnMsgReceiveParsesCachesAndDeliversExactlyTheWellFormedPairs) {
    struct Case {
        std::string data;
        std::optional<NativeMessage> pair;  // cached and delivered; none: rejected
        std::string logLine;                // the info line, payloads masked
    };
    // The first bar ends the code and a second one ends the data: "2001|a|b" gives 2001 and "a",
    // while the log masks the whole rest, "a|b", as 3 bytes. Spaces around the code and one sign
    // are accepted, and the value must fit 32 signed bits, so 2147483647 passes and 2147483648 is
    // rejected. The log can show a prefix that does not parse, as with "+-7".
    const std::vector<Case> cases = {
        {"1001|{}", NativeMessage{1001, "{}"}, "Android2Velm: 1001|<2 bytes>"},
        {"1001|", NativeMessage{1001, ""}, "Android2Velm: 1001|"},
        {"2001|a|b", NativeMessage{2001, "a"}, "Android2Velm: 2001|<3 bytes>"},
        {" 1003 |x", NativeMessage{1003, "x"}, "Android2Velm:  1003 |<1 byte>"},
        {"+7|x", NativeMessage{7, "x"}, "Android2Velm: +7|<1 byte>"},
        {"-404000|x", NativeMessage{-404000, "x"}, "Android2Velm: -404000|<1 byte>"},
        {"2147483647|x", NativeMessage{2147483647, "x"}, "Android2Velm: 2147483647|<1 byte>"},
        {"-2147483648|x", NativeMessage{-2147483647 - 1, "x"}, "Android2Velm: -2147483648|<1 byte>"},
        {"\t9001\r\n|x", NativeMessage{9001, "x"}, "Android2Velm: \t9001\r\n|<1 byte>"},
        {"1001", std::nullopt, "Android2Velm: <4 bytes>"},
        {"abc|x", std::nullopt, "Android2Velm: <5 bytes>"},
        {"|x", std::nullopt, "Android2Velm: |<1 byte>"},
        {"2147483648|x", std::nullopt, "Android2Velm: 2147483648|<1 byte>"},
        {"-2147483649|x", std::nullopt, "Android2Velm: -2147483649|<1 byte>"},
        {"99999999999999999999|x", std::nullopt, "Android2Velm: <22 bytes>"},
        {"+-7|x", std::nullopt, "Android2Velm: +-7|<1 byte>"},
        {"1 2|x", std::nullopt, "Android2Velm: 1 2|<1 byte>"},
        {"0x10|x", std::nullopt, "Android2Velm: <6 bytes>"},
        {"", std::nullopt, "Android2Velm: "},
    };
    AndroidMsgReceive& receiver = Receiver();
    for (const Case& c : cases) {
        SCOPED_TRACE("message '" + c.data + "'");
        // One receiver serves all the rows, so the log, the delivered pairs and the cache are
        // emptied first; otherwise a row would also see the pairs of the rows before it.
        log.Clear();
        delivered.clear();
        receiver.CleanCache();
        receiver.onMsgReceive(c.data);
        // Guards the index 0 below; a failure here ends the test, with the remaining rows not run.
        ASSERT_FALSE(log.Entries().empty());
        // The info line comes first even for a message that is then rejected, so the error line,
        // if there is one, is entry 1.
        EXPECT_EQ(log.Entries()[0].type, LogType::Log);
        EXPECT_EQ(log.Entries()[0].message, c.logLine);
        // One expectation serves both lists: a pair is cached and delivered, or neither.
        const Messages expected = c.pair ? Messages{*c.pair} : Messages{};
        EXPECT_EQ(*receiver.cache, expected);
        EXPECT_EQ(delivered, expected);
        // A malformed message is one error line; the empty one is only the prefix.
        const bool rejectedWithError = !c.pair && !c.data.empty();
        EXPECT_EQ(log.Errors().size(), rejectedWithError ? 1u : 0u);
        EXPECT_EQ(log.Entries().size(), rejectedWithError ? 2u : 1u);
    }
}

TEST_F(AndroidMsgReceiveTest, ErrorLinesNeverQuoteTheHostsData) {
    AndroidMsgReceive& receiver = Receiver();
    // Two ways to be rejected: no bar at all, and a bar after text that is not a number.
    receiver.onMsgReceive("secret-token-123");
    receiver.onMsgReceive("secret-token-456|x");
    ASSERT_EQ(log.Errors().size(), 2u);
    // Goes over info and error lines alike, so the masked info line is held to the same rule.
    for (const std::string& line : log.Messages()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(AndroidMsgReceiveTest, FullPayloadLoggingWritesTheMessagesAsSent) {
    SetPayloadLogging(PayloadLogging::Full);
    AndroidMsgReceive& receiver = Receiver();
    receiver.onMsgReceive("1001|{\"token\":\"t\"}");
    receiver.GetUUID("imei-1");
    // The list is compared whole, so it also shows that an identifier arriving with no bridge
    // created logs no error.
    EXPECT_EQ(log.Messages(), (Strings{"Android2Velm: 1001|{\"token\":\"t\"}", "Android2Velm GetUUID: imei-1"}));
}

TEST_F(AndroidMsgReceiveTest, AHandlerThatRaisesLeavesThePairCachedAndTheReceiverUsable) {
    AndroidMsgReceive& receiver = Receiver();
    receiver.result = [](std::int32_t, const std::string&) { throw Error("the game's handler failed"); };
    // The exception must not leave onMsgReceive, or it would end the test here; its text becomes
    // the single error line instead.
    receiver.onMsgReceive("1003|paid");
    EXPECT_EQ(*receiver.cache, (Messages{{1003, "paid"}}));
    EXPECT_EQ(log.Errors(), (Strings{"the game's handler failed"}));

    // An empty handler is a valid state: the next pair is cached and nothing is called.
    receiver.result = nullptr;
    receiver.onMsgReceive("1004|ok");
    EXPECT_EQ(*receiver.cache, (Messages{{1003, "paid"}, {1004, "ok"}}));
}

TEST_F(AndroidMsgReceiveTest, CleanCacheLeavesAListTakenEarlierWithItsPairs) {
    AndroidMsgReceive& receiver = Receiver();
    receiver.onMsgReceive("1001|a");
    receiver.onMsgReceive("1002|b");
    receiver.onMsgReceive("1003|c");
    // Shares ownership of the list and copies nothing, so the checks below hold only if CleanCache
    // gives the receiver a new list and leaves the old one unemptied.
    std::shared_ptr<NativeMessageList> taken = receiver.cache;
    receiver.CleanCache();
    EXPECT_TRUE(receiver.cache->empty());
    EXPECT_EQ(*taken, (Messages{{1001, "a"}, {1002, "b"}, {1003, "c"}}));
    receiver.onMsgReceive("1004|d");
    // Still three after 1004 arrived: new pairs go to the new list only.
    EXPECT_EQ(taken->size(), 3u);
    EXPECT_EQ(*receiver.cache, (Messages{{1004, "d"}}));
}

TEST_F(AndroidMsgReceiveTest, TheIdentifierReachesThePendingHandlerOnceThenOnlyTheResultWith9001) {
    AndroidMgr& bridge = StartedBridge();
    AndroidMsgReceive& receiver = Receiver();
    Strings answers;
    // The bridge's GetUUID sends the request and keeps the handler in uuidResult; the receiver's
    // GetUUID, called below, stands for the host's answer.
    bridge.GetUUID("imei", [&](const std::string& id) { answers.push_back(id); });

    receiver.GetUUID("abc");
    EXPECT_EQ(answers, (Strings{"abc"}));
    EXPECT_FALSE(bridge.uuidResult);
    EXPECT_EQ(delivered, (Messages{{9001, "abc"}}));

    // No request is pending now, so "def" goes to the result handler alone.
    receiver.GetUUID("def");
    EXPECT_EQ(answers, (Strings{"abc"}));
    EXPECT_EQ(delivered, (Messages{{9001, "abc"}, {9001, "def"}}));
    // Never cached, and logged as a length.
    EXPECT_TRUE(receiver.cache->empty());
    EXPECT_TRUE(log.Contains("Android2Velm GetUUID: <3 bytes>"));
}

TEST_F(AndroidMsgReceiveTest, AnIdentifierHandlerThatAsksAgainKeepsItsNewRequest) {
    AndroidMgr& bridge = StartedBridge();
    AndroidMsgReceive& receiver = Receiver();
    Strings answers;
    bridge.GetUUID("imei", [&](const std::string& id) {
        answers.push_back("first " + id);
        // Stores a new request while the first handler is still running. If the slot were emptied
        // after the call instead of before it, this request would be wiped and "b" would reach
        // nobody.
        bridge.GetUUID("imei", [&](const std::string& again) { answers.push_back("second " + again); });
    });
    receiver.GetUUID("a");
    receiver.GetUUID("b");
    EXPECT_EQ(answers, (Strings{"first a", "second b"}));
}

TEST_F(AndroidMsgReceiveTest, TheHostAddressesTheReceiverByObjectName) {
    AndroidMsgReceive& receiver = Receiver();
    // SendMessage finds its target by this name, so a mismatch would make the rest of the test
    // meaningless.
    ASSERT_EQ(receiver.gameObject().Name(), AndroidMsgReceive::kObjectName);
    SendMessage(AndroidMsgReceive::kObjectName, "onMsgReceive", "1001|{}");
    SendMessage(AndroidMsgReceive::kObjectName, "GetUUID", "id-7");
    EXPECT_TRUE(delivered.empty());  // delivered between frames
    Step();
    // Both messages arrive in one step, in the order they were sent.
    EXPECT_EQ(delivered, (Messages{{1001, "{}"}, {9001, "id-7"}}));
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(AndroidMsgReceiveTest, CreateInstanceReplacesTheReceiverAndTheQuitHandlerEmptiesAndDestroysIt) {
    AndroidMsgReceive& first = Receiver();
    first.onMsgReceive("1001|a");
    // Called directly, not through Receiver(), so this receiver has no recording handler; from
    // here on first must not be used.
    AndroidMsgReceive& second = AndroidMsgReceive::CreateInstance();
    EXPECT_EQ(AndroidMsgReceive::Instance(), &second);
    EXPECT_TRUE(second.cache->empty());
    EXPECT_TRUE(second.gameObject().KeptAlive());

    second.onMsgReceive("1002|b");
    // Taken before the quit because second is destroyed by it and its cache member can't be read
    // afterwards.
    std::shared_ptr<NativeMessageList> cache = second.cache;
    Ref<AndroidMsgReceive> ref(second);
    engine->RequestQuit();
    // The quit notifications end a frame; the component goes at the end of the next.
    Step(2);
    EXPECT_FALSE(ref);
    EXPECT_EQ(cache->size(), 1u);  // the list taken before keeps its pair
    EXPECT_EQ(AndroidMsgReceive::Instance(), nullptr);
}

TEST(MergeCodeTest, FortyThreeCodesInDeclarationOrderWithUniqueNamesAndValues) {
    // Must hold before the fixed indexes below are read.
    ASSERT_EQ(kMergeCodes.size(), 43u);
    EXPECT_EQ(kMergeCodes.front().name, "CODE_INIT_FAIL");
    EXPECT_EQ(kMergeCodes[16].name, "CODE_OTHER_ERROR");
    EXPECT_EQ(kMergeCodes[17].name, "onInitResult");
    EXPECT_EQ(kMergeCodes[24].name, "onRewarded");
    EXPECT_EQ(kMergeCodes.back().name, "deviceIMEI");
    std::set<std::string_view> names;
    std::set<std::int32_t> values;
    for (const auto& entry : kMergeCodes) {
        names.insert(entry.name);
        values.insert(static_cast<std::int32_t>(entry.code));
        // Each entry is looked up both ways, name to code and number to name; the two sets then
        // prove that no name or value occurs twice.
        EXPECT_EQ(MergeCodeByName(entry.name), entry.code);
        EXPECT_EQ(MergeCodeName(static_cast<std::int32_t>(entry.code)), entry.name);
    }
    EXPECT_EQ(names.size(), 43u);
    EXPECT_EQ(values.size(), 43u);
    EXPECT_EQ(static_cast<std::int32_t>(MergeCode::CODE_NET_WORK_ERROR), 4041011);
    EXPECT_EQ(static_cast<std::int32_t>(MergeCode::deviceIMEI), 9001);
    // Names match by exact case. An unknown name gives no value, while an unknown number gives an
    // empty name.
    EXPECT_EQ(MergeCodeByName("deviceimei"), std::nullopt);
    EXPECT_EQ(MergeCodeName(1021), "");
}

}  // namespace
}  // namespace bs::test
