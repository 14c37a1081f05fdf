// A host that is not as the contract says, on a real Java VM: no player class, no
// "currentActivity" field, a null activity, a host method that throws. Each is written
// to the log once, no Java exception is left pending, and the game goes on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/backends/android_jni/jni_shell_fixture.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;

// The real bridge asked for another class in place of the player class, as a host
// application without it, or with another one, looks to the shell.
class RenamingBridge : public HostBridge {
public:
    RenamingBridge(std::shared_ptr<HostBridge> real, std::string className)
        : real_(std::move(real)), className_(std::move(className)) {}
    std::shared_ptr<HostClass> FindClass(std::string_view) override { return real_->FindClass(className_); }

private:
    std::shared_ptr<HostBridge> real_;
    std::string className_;
};

class JniHostFaultTest : public JniShellFixture {
protected:
    // Frames and requests after the fault: none reaches the host, none adds a line.
    void PlayOn(AndroidMgr& mgr) {
        Step(5);
        mgr.LoginSdk();
        mgr.PaySdk("{}");
        mgr.CopyTextToClipboard("x");
        mgr.GetUUID("imei", [](const std::string&) {});
        Step(5);
    }
};

TEST_F(JniHostFaultTest, AHostWithoutItsActivityIsLoggedOnceAndEveryRequestDropped) {
    struct Fault {
        const char* name;
        std::function<void(const std::shared_ptr<HostBridge>& real)> arrange;
        std::string error;
    };
    const std::vector<Fault> faults = {
        {"no player class",
         [](const std::shared_ptr<HostBridge>& real) {
             ProvideService<HostBridge>(std::make_shared<RenamingBridge>(real, "com.velm.player.Absent"));
         },
         "JNI: cannot find the class com.velm.player.Absent: java.lang.NoClassDefFoundError: com/velm/player/Absent"},
        {"no currentActivity field",
         [](const std::shared_ptr<HostBridge>& real) {
             ProvideService<HostBridge>(std::make_shared<RenamingBridge>(real, "com.velm.player.PlayerWithoutActivity"));
         },
         "JNI: no static field currentActivity: java.lang.NoSuchFieldError: currentActivity"},
        {"a null currentActivity", [](const std::shared_ptr<HostBridge>&) { JavaTestHost::ClearCurrentActivity(); },
         "JNI: currentActivity is null"},
    };
    StartedBridge();
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        ProvideService<HostBridge>(bridge);
        JavaTestHost host;
        fault.arrange(bridge);
        log.Clear();
        // A fresh bridge, whose start step meets the fault.
        AndroidMgr& mgr = AndroidMgr::CreateInstance();
        Step();
        EXPECT_FALSE(mgr.jo);
        PlayOn(mgr);
        EXPECT_EQ(log.Errors(), Strings{fault.error});
        EXPECT_EQ(host.ReceivedCount(), 0);
        ExpectNoPendingException(env, fault.name);
        // The game's other side still works: the host's messages come in.
        JavaTestHost::SendFromJavaThread(u"AndroidMsgReceive", u"onMsgReceive", u"1001|{}");
        Step();
        EXPECT_EQ(Receiver().cache->size(), 1u);
        Receiver().CleanCache();
    }
}

TEST_F(JniHostFaultTest, AHostMethodThatThrowsIsLoggedOnceAndTheNextCallGoesThrough) {
    struct Thrower {
        const char* method;
        std::function<void(AndroidMgr&)> request;
    };
    const std::vector<Thrower> throwers = {
        {"GetVelmMsg", [](AndroidMgr& m) { m.LoginSdk(); }},
        {"CopyTextToClipboard", [](AndroidMgr& m) { m.CopyTextToClipboard("invite-7"); }},
        {"GetUUID", [](AndroidMgr& m) { m.GetUUID("imei", [](const std::string&) {}); }},
    };
    AndroidMgr& mgr = StartedBridge();
    ASSERT_TRUE(mgr.jo);
    int calls = 0;
    for (const Thrower& thrower : throwers) {
        SCOPED_TRACE(thrower.method);
        log.Clear();
        javaHost.ThrowFrom(thrower.method);
        thrower.request(mgr);
        ExpectNoPendingException(env, thrower.method);
        EXPECT_EQ(log.Errors(), Strings{std::string("JNI: the host's ") + thrower.method +
                                        " threw java.lang.IllegalStateException: the test host's " + thrower.method +
                                        " throws"});
        javaHost.ThrowFrom("");
        thrower.request(mgr);
        Step(3);
        EXPECT_EQ(log.Errors().size(), 1u);
        calls += 2;
        ASSERT_EQ(javaHost.CallCount(), calls);
        EXPECT_EQ(javaHost.Call(calls - 1).method, thrower.method);
    }
}

}  // namespace
}  // namespace bs::test
