// The desktop host process: messages it writes arrive, bad lines are skipped, and a
// host that exits or stops reading never blocks or ends the caller.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "backends/host_process/host_process.h"
#include "tests/support/engine/log_capture.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {
namespace {

class HostProcessTest : public ::testing::Test {
protected:
    std::shared_ptr<HostProcess> Start(const std::string& command) {
        host = HostProcess::Start(command, [this](HostMessage message) {
            std::lock_guard lock(mutex);
            messages.push_back(message.object + "." + message.method + "(" + message.data + ")");
        });
        return host;
    }
    std::vector<std::string> Messages() {
        std::lock_guard lock(mutex);
        return messages;
    }
    // Flushes the host's reports until one contains the text.
    bool Reported(const std::string& text) {
        return WaitUntil([&] {
            host->FlushLog();
            return log.Contains(text);
        });
    }
    std::shared_ptr<HostActivity> Activity() {
        return host->FindClass(kHostPlayerClass)->GetStaticActivity(kHostActivityField);
    }
    ~HostProcessTest() override {
        if (host) host->Stop();
    }

    LogCapture log;
    std::shared_ptr<HostProcess> host;
    std::mutex mutex;
    std::vector<std::string> messages;
};

TEST_F(HostProcessTest, GarbageLinesAreSkippedWithOneErrorEachAndGoodOnesStillArrive) {
    Start(R"(printf '%s\n' 'secret garbage' '{"object":"A","method":"m","data":"1"}' '[1]' '' \
               '{"object":"A","method":"m"}' ; printf '{"object":"B","method":"n","data":"2"}\r\n' ; \
             printf '{"object":"C","method":"o","data":"3"}')");
    ASSERT_TRUE(WaitUntil([&] { return Messages().size() == 3; })) << Messages().size();
    // A CR LF ending is one line ending; the last line counts without one.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"A.m(1)", "B.n(2)", "C.o(3)"}));
    host->FlushLog();
    const auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "HostProcess: skipped a host line (14 bytes): not JSON");
    EXPECT_EQ(errors[1], "HostProcess: skipped a host line (3 bytes): not a JSON object");
    EXPECT_EQ(errors[2], "HostProcess: skipped a host line (27 bytes): no text \"data\"");
    for (const auto& line : log.Messages()) EXPECT_EQ(line.find("secret"), std::string::npos);
}

TEST_F(HostProcessTest, AHostLineTooLongIsSkippedAndTheNextOneArrives) {
    Start(R"(head -c 1100000 /dev/zero | tr '\0' x; printf '\n{"object":"A","method":"m","data":"after"}\n'; exec sleep 30)");
    ASSERT_TRUE(WaitUntil([&] { return !Messages().empty(); }));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"A.m(after)"}));
    EXPECT_TRUE(Reported("skipped a host line longer than 1048576 bytes"));
}

TEST_F(HostProcessTest, AHostThatExitsAtOnceLeavesCallsDroppedAndTheCallerRunning) {
    Start("exit 3");
    auto activity = Activity();
    EXPECT_TRUE(Reported("HostProcess: the host closed its output; no more messages will come from it"));
    // Calls after the host went are dropped; the first write that finds it gone says so.
    ASSERT_TRUE(WaitUntil([&] {
        activity->GetVelmMsg(1001, "callLoginSdk");
        host->FlushLog();
        return log.Contains("HostProcess: the host closed its input; calls to it are dropped");
    }));
    activity->CopyTextToClipboard("x");
    activity->GetUUID(9001, "imei");
    host->Stop();
    EXPECT_EQ(log.Count("closed its input"), 1);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(HostProcessTest, AHostThatNeverReadsItsInputNeverBlocksACall) {
    // Far more than the socket buffer and the queue together: a blocking write would
    // hang here.
    Start("exec sleep 30");
    auto activity = Activity();
    const std::string payload(64 * 1024, 'p');
    for (int i = 0; i < 64; ++i) activity->GetVelmMsg(1004, payload);
    EXPECT_TRUE(Reported("HostProcess: the host is not reading its input; calls are dropped until it catches up"));
    EXPECT_EQ(log.Count("not reading its input"), 1);
    // Stopping ends the host even though it ignores the end of its input.
    host->Stop();
}

TEST_F(HostProcessTest, TheReferenceHostAnswersLogInAndTheIdentifierRequest) {
    Start(std::string("sh ") + BS_REFERENCE_HOST);
    auto activity = Activity();
    activity->GetVelmMsg(1001, "callLoginSdk");
    activity->GetUUID(9001, "imei");
    ASSERT_TRUE(WaitUntil([&] { return Messages().size() >= 2; })) << Messages().size();
    const auto received = Messages();
    EXPECT_EQ(received[0].rfind("AndroidMsgReceive.onMsgReceive(1001|{", 0), 0u) << received[0];
    EXPECT_EQ(received[1], "AndroidMsgReceive.GetUUID(desktop-0000-0001)");
}

}  // namespace
}  // namespace bs::test
