// The host's messages on a real Java VM: sent through the native method from the main
// thread or a Java thread of the host's own, they reach the named object's method on
// the main thread, in the next frame, with their text unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/backends/android_jni/jni_shell_fixture.h"
#include "tests/backends/android_jni/text_cases.h"

namespace bs::test {
namespace {

// One call of the result handler, with the thread and the frame state as they were during that
// call.
struct Delivery {
    std::int32_t code;
    std::string payload;
    std::thread::id thread;
    bool insideAFrame;
};

// Notes deliveries together with where they happened. The stepping flag is set only around the
// engine step in StepOnce, so a test that checks insideAFrame has to step through it and not
// through the engine directly.
class JniInboundTest : public JniShellFixture {
protected:
    // The start scene, with a result handler on the receiver that notes each delivery.
    void StartWithHandler() {
        StartedBridge();
        Receiver().result = [this](std::int32_t code, const std::string& payload) {
            deliveries.push_back({code, payload, std::this_thread::get_id(), stepping});
        };
    }
    void StepOnce() {
        stepping = true;
        engine->Step();
        stepping = false;
    }

    std::vector<Delivery> deliveries;
    bool stepping = false;
};

TEST_F(JniInboundTest, AMessageFromEitherThreadArrivesOnTheMainThreadInTheNextFrame) {
    StartWithHandler();
    const auto mainThread = std::this_thread::get_id();
    using Send = void (*)(std::u16string_view, std::u16string_view, std::u16string_view);
    // Both senders have the same signature, so one body covers the host's own Java thread and the
    // calling thread. The list is cleared on each pass, so the count of one holds for each sender
    // by itself.
    for (Send send : {&JavaTestHost::SendFromJavaThread, &JavaTestHost::SendFromThisThread}) {
        deliveries.clear();
        // The number before the bar becomes the code, 1001, and the rest becomes the payload.
        send(u"AndroidMsgReceive", u"onMsgReceive", u"1001|{\"uid\":\"p1\"}");
        // Queued, not delivered inside the host's call.
        EXPECT_TRUE(deliveries.empty());
        StepOnce();
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].code, 1001);
        EXPECT_EQ(deliveries[0].payload, R"({"uid":"p1"})");
        EXPECT_EQ(deliveries[0].thread, mainThread);
        EXPECT_TRUE(deliveries[0].insideAFrame);
    }
}

TEST_F(JniInboundTest, MessagesFromAJavaThreadKeepTheirOrder) {
    StartWithHandler();
    for (int i = 0; i < 20; ++i) {
        const std::string text = std::to_string(2000 + i) + "|n" + std::to_string(i);
        // The text is plain ASCII, so widening it char by char gives correct UTF-16.
        JavaTestHost::SendFromJavaThread(u"AndroidMsgReceive", u"onMsgReceive", std::u16string(text.begin(), text.end()));
    }
    // A single step has to deliver all twenty, from 2000 to 2019, so the queue is emptied within
    // one frame.
    StepOnce();
    ASSERT_EQ(deliveries.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(deliveries[i].code, 2000 + i);
}

TEST_F(JniInboundTest, TextsArriveUnchangedAsUtf8) {
    StartWithHandler();
    for (const TextCase& text : FaithfulTexts()) {
        SCOPED_TRACE(text.name);
        // The payload cannot hold "|", and none of the texts does.
        ASSERT_EQ(text.bytes.find('|'), std::string::npos);
        deliveries.clear();
        JavaTestHost::SendFromJavaThread(u"AndroidMsgReceive", u"onMsgReceive", u"3001|" + text.units);
        StepOnce();
        ASSERT_EQ(deliveries.size(), 1u);
        // The length is compared apart from the content, so a failure shows the two sizes; the
        // check after it prints no raw text.
        EXPECT_EQ(deliveries[0].payload.size(), text.bytes.size());
        EXPECT_TRUE(deliveries[0].payload == text.bytes);
    }
}

TEST_F(JniInboundTest, ALoneSurrogateFromJavaBecomesAReplacementCharacter) {
    StartWithHandler();
    const std::u16string lone = std::u16string(u"1|a") + char16_t(0xD83D) + u"b" + char16_t(0xDE00);
    JavaTestHost::SendFromThisThread(u"AndroidMsgReceive", u"onMsgReceive", lone);
    StepOnce();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].payload, Bytes(u8"a\uFFFDb\uFFFD"));
}

TEST_F(JniInboundTest, TheIdentifierAnswerReachesThePendingRequest) {
    AndroidMgr& mgr = StartedBridge();
    std::vector<std::string> answers;
    // The callback has to wait: the request goes out to the host at once, and the answer comes
    // back later as a message of its own.
    mgr.GetUUID("imei", [&](const std::string& id) { answers.push_back(id); });
    ASSERT_EQ(javaHost.CallCount(), 1);
    EXPECT_EQ(javaHost.Call(0), (JavaCall{"GetUUID", 9001, u"imei", "main"}));
    // This answer has no code and no bar; the whole text is the identifier. The emoji is a
    // surrogate pair in UTF-16 and four bytes in the expected UTF-8.
    JavaTestHost::SendFromJavaThread(u"AndroidMsgReceive", u"GetUUID", u"device-😀-0001");
    engine->Step();
    EXPECT_EQ(answers, std::vector<std::string>{Bytes(u8"device-😀-0001")});
}

TEST_F(JniInboundTest, ThePathMessageSetsTheContentServerForTheLoader) {
    StartedBridge();
    // Goes to another object and method than the other messages here, and carries JSON, of which
    // the test checks only the path.
    JavaTestHost::SendFromJavaThread(u"LoadDll", u"GetMessage", uR"({"path":"http://127.0.0.1:9/cdn/","channel":"jni"})");
    engine->Step();
    EXPECT_EQ(LoadDll::CDN(), "http://127.0.0.1:9/cdn/");
}

TEST_F(JniInboundTest, AMessageWithoutASinkIsDroppedAndTheHostCallReturns) {
    StartWithHandler();
    // Removed only after the handler is in place, so an empty list comes from the missing sink and
    // not from a missing handler. Getting to the step below shows that the host's call came back.
    JniHostBridge::SetMessageSink(nullptr);
    JavaTestHost::SendFromJavaThread(u"AndroidMsgReceive", u"onMsgReceive", u"1001|late");
    StepOnce();
    EXPECT_TRUE(deliveries.empty());
}

}  // namespace
}  // namespace bs::test
