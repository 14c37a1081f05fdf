// Calls on the host activity from threads other than the main one, on a real Java VM:
// a thread the VM does not know is attached for its calls and detached when it ends;
// a thread its owner attached is left attached.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/backends/android_jni/jni_shell_fixture.h"

namespace bs::test {
namespace {

class JniThreadTest : public JniShellFixture {
protected:
    std::shared_ptr<HostActivity> Activity() {
        return bridge->FindClass(kHostPlayerClass)->GetStaticActivity(kHostActivityField);
    }
};

TEST_F(JniThreadTest, AWorkerIsAttachedForItsCallsAndDetachedWhenItEnds) {
    // The worker holds the only handle, so the activity's global reference is released
    // there too.
    std::thread worker([activity = Activity()]() mutable {
        activity->GetVelmMsg(1011, "first");
        activity->CopyTextToClipboard("second");
        activity->GetUUID(9001, "third");
        activity.reset();
    });
    worker.join();
    ASSERT_EQ(javaHost.CallCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(javaHost.Call(i).threadName, "bootshell");
    EXPECT_TRUE(WaitUntil([&] { return !javaHost.CallThreadAlive(0); })) << "the worker ended attached";
}

TEST_F(JniThreadTest, WorkersAtOnceEachGetTheirOwnAttachment) {
    auto activity = Activity();
    constexpr int kWorkers = 4;
    constexpr int kCallsEach = 250;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&activity, w] {
            for (int i = 0; i < kCallsEach; ++i) activity->GetVelmMsg(1011, std::to_string(w) + ":" + std::to_string(i));
        });
    for (auto& worker : workers) worker.join();
    ASSERT_EQ(javaHost.CallCount(), kWorkers * kCallsEach);
    std::vector<int> sampled;
    for (int i = 0; i < kWorkers * kCallsEach; i += kCallsEach / 5) {
        EXPECT_EQ(javaHost.Call(i).threadName, "bootshell");
        sampled.push_back(i);
    }
    EXPECT_TRUE(WaitUntil([&] {
        for (int i : sampled)
            if (javaHost.CallThreadAlive(i)) return false;
        return true;
    })) << "a worker ended attached";
}

TEST_F(JniThreadTest, AThreadItsOwnerAttachedStaysAttached) {
    auto activity = Activity();
    JavaVM* vm = TestJavaVm();
    bool attachedAfterTheCall = false;
    std::thread owned([&] {
        JNIEnv* own = nullptr;
        JavaVMAttachArgs arguments{JNI_VERSION_1_6, const_cast<char*>("host-owned"), nullptr};
        ASSERT_EQ(vm->AttachCurrentThread(reinterpret_cast<void**>(&own), &arguments), JNI_OK);
        activity->GetVelmMsg(1001, "callLoginSdk");
        JNIEnv* after = nullptr;
        attachedAfterTheCall = vm->GetEnv(reinterpret_cast<void**>(&after), JNI_VERSION_1_6) == JNI_OK && after == own;
        vm->DetachCurrentThread();
    });
    owned.join();
    EXPECT_TRUE(attachedAfterTheCall);
    ASSERT_EQ(javaHost.CallCount(), 1);
    EXPECT_EQ(javaHost.Call(0), (JavaCall{"GetVelmMsg", 1001, u"callLoginSdk", "host-owned"}));
}

}  // namespace
}  // namespace bs::test
