// The desktop host process: messages it writes arrive, bad lines are skipped, a host
// that floods is read only as fast as messages are taken, and a host that exits or
// stops reading never blocks or ends the caller.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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
    // Pumps what the host sent, as a frame does, then gives every message so far.
    std::vector<std::string> Messages() {
        host->Pump();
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

TEST_F(HostProcessTest, GarbageLinesAreSkippedAtMostOneErrorASecondAndGoodOnesStillArrive) {
    Start(R"(printf '%s\n' 'secret garbage' '{"object":"A","method":"m","data":"1"}' '[1]' '' \
               '{"object":"A","method":"m"}' ; printf '{"object":"B","method":"n","data":"2"}\r\n' ; \
             printf '{"object":"C","method":"o","data":"3"}')");
    ASSERT_TRUE(WaitUntil([&] { return Messages().size() == 3; })) << Messages().size();
    // A CR LF ending is one line ending; the last line counts without one.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"A.m(1)", "B.n(2)", "C.o(3)"}));
    // The first bad line is reported as it comes; the two after it within the second
    // are one line with their count and the last one's reason.
    ASSERT_TRUE(Reported("host lines in the last second"));
    const auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "HostProcess: skipped a host line (14 bytes): not JSON");
    EXPECT_EQ(errors[1], "HostProcess: skipped 2 host lines in the last second; the last (27 bytes): no text \"data\"");
    for (const auto& line : log.Messages()) EXPECT_EQ(line.find("secret"), std::string::npos);
}

TEST_F(HostProcessTest, AFloodOfBadLinesIsOneErrorLineASecond) {
    Start(R"(yes 'not a message' | head -n 200000)");
    ASSERT_TRUE(Reported("the host closed its output"));
    host->Stop();
    host->FlushLog();
    // Every line is counted, in a handful of error lines rather than 200,000.
    std::size_t counted = 0;
    for (const auto& line : log.Errors()) {
        if (line == "HostProcess: skipped a host line (13 bytes): not JSON") {
            ++counted;
            continue;
        }
        std::size_t n = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "HostProcess: skipped %zu host lines", &n), 1) << line;
        counted += n;
    }
    EXPECT_LT(log.Errors().size(), 100u);
    EXPECT_EQ(counted, 200000u);
}

TEST_F(HostProcessTest, AFloodingHostIsReadOnlyAsFastAsMessagesAreTaken) {
    // Far more than the pipe and the queue hold: unless the reader stops reading, the
    // host is done at once.
    const std::string done = ::testing::TempDir() + "/flood_done_" + std::to_string(::getpid());
    std::remove(done.c_str());
    constexpr std::size_t kLines = 100000;
    host = HostProcess::Start(
        "yes '{\"object\":\"A\",\"method\":\"m\",\"data\":\"" + std::string(200, 'x') + "\"}' | head -n " +
            std::to_string(kLines) + "; touch " + done + "; exec sleep 30",
        [this](HostMessage) {
            std::lock_guard lock(mutex);
            messages.emplace_back();
        });
    EXPECT_TRUE(Reported("the host sends messages faster than the game takes them"));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(messages.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(done));
    // Each pump hands over a bounded share; taking them lets the host finish.
    std::size_t mostInOnePump = 0;
    ASSERT_TRUE(WaitUntil([&] {
        mostInOnePump = std::max(mostInOnePump, host->Pump());
        std::lock_guard lock(mutex);
        return messages.size() == kLines;
    }));
    EXPECT_LE(mostInOnePump, HostProcess::kMaxMessagesPerPump);
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(done); }));
    EXPECT_EQ(log.Count("faster than the game takes them"), 1);
    std::remove(done.c_str());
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
