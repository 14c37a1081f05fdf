// Local references on a real Java VM under -Xcheck:jni. The shell calls the host from
// native threads where no Java frame returns, so a local reference the bridge forgets
// stays until the thread ends; the checker warns as soon as a thread holds more than
// its capacity, and a test fails on any warning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/backends/android_jni/jni_shell_fixture.h"

namespace bs::test {
namespace {

class JniLocalReferenceTest : public JniShellFixture {};

std::int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0;
    std::int64_t resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

TEST_F(JniLocalReferenceTest, TheCheckerIsOnAndReportsHeldLocalReferences) {
    {
        // The checker allows a frame some slack beyond the capacity it was asked for.
        LocalFrame frame(env, 16);
        for (int i = 0; i < 100; ++i) JavaText(env, u"held");
    }
    EXPECT_NE(TakeJvmOutput().find("JNI local refs"), std::string::npos);
}

TEST_F(JniLocalReferenceTest, AHundredThousandCallsLeaveNoLocalReferenceBehind) {
    constexpr int kCalls = 100000;
    AndroidMgr& mgr = StartedBridge();
    ASSERT_TRUE(mgr.jo);
    HostActivity& activity = *mgr.jo;
    javaHost.SetRecording(false);
    const std::string payload = R"({"event":"level_up","level":7,"名":"😀"})";
    auto call = [&](int i) {
        switch (i % 3) {
            case 0: activity.GetVelmMsg(1011, payload); break;
            case 1: activity.CopyTextToClipboard(payload); break;
            default: activity.GetUUID(9001, payload); break;
        }
    };
    // Memory is measured after a first run as long: in that one the VM compiles the
    // host's methods, and each call's Java strings touch the young generation's pages for
    // the first time (some 10 MB of resident memory that stays).
    constexpr int kWarmUp = kCalls;
    for (int i = 0; i < kWarmUp; ++i) call(i);

    const std::int64_t heapBefore = JavaTestHost::UsedHeapBytes();
    const std::int64_t residentBefore = ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) call(i);
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    const std::int64_t residentAfter = ResidentBytes();
    const std::int64_t heapAfter = JavaTestHost::UsedHeapBytes();

    EXPECT_EQ(javaHost.ReceivedCount(), kWarmUp + kCalls);
    const std::string printed = TakeJvmOutput();
    EXPECT_TRUE(printed.empty()) << "the checker reported:\n" << Excerpt(printed);
    // Figures for the record, not a bound: the time is the machine's.
    const double perCall = elapsed.count() / kCalls;
    std::printf("%d host calls: %.0f ns a call; resident memory %lld kB before, %lld kB after; "
                "Java heap in use %lld kB before, %lld kB after\n",
                kCalls, perCall, static_cast<long long>(residentBefore / 1024),
                static_cast<long long>(residentAfter / 1024), static_cast<long long>(heapBefore / 1024),
                static_cast<long long>(heapAfter / 1024));
    RecordProperty("ns_per_call", static_cast<int>(perCall));
    RecordProperty("resident_kb_before", static_cast<int>(residentBefore / 1024));
    RecordProperty("resident_kb_after", static_cast<int>(residentAfter / 1024));
    RecordProperty("java_heap_kb_before", static_cast<int>(heapBefore / 1024));
    RecordProperty("java_heap_kb_after", static_cast<int>(heapAfter / 1024));
}

}  // namespace
}  // namespace bs::test
