#pragma once
// The shell on a test engine with the JNI bridge on the test VM in place of a fake
// host, wired as the Android player wires it: the start scene's AndroidMgr reads the
// Java test host from "currentActivity", and the host's messages reach the engine
// through the bridge's sink. Every test ends with no Java exception pending and nothing
// printed by the VM's JNI checker.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backends/android_jni/jni_host_bridge.h"
#include "native_bridge/android_mgr.h"
#include "native_bridge/android_msg_receive.h"
#include "platform/services.h"
#include "tests/backends/android_jni/java_test_host.h"
#include "tests/backends/android_jni/test_java_vm.h"
#include "tests/support/shell/shell_fixture.h"

namespace bs::test {

class JniShellFixture : public ShellFixture {
protected:
    JniShellFixture() {
        TakeJvmOutput();
        ProvideService<HostBridge>(bridge);
        JniHostBridge::SetMessageSink([target = engine.get()](std::string object, std::string method, std::string data) {
            target->QueueMessage(std::move(object), std::move(method), std::move(data));
        });
    }
    ~JniShellFixture() override { JniHostBridge::SetMessageSink(nullptr); }

    void TearDown() override {
        ExpectNoPendingException(env, "at the end of the test");
        const std::string printed = TakeJvmOutput();
        EXPECT_TRUE(printed.empty()) << "the Java VM printed:\n" << Excerpt(printed);
    }

    // The start scene, with the bridge started against the VM.
    AndroidMgr& StartedBridge() {
        LoadStartScene(StartSequence::Manually);
        engine->Step();
        AndroidMgr* mgr = AndroidMgr::Instance();
        if (!mgr) throw std::runtime_error("the start scene made no AndroidMgr");
        return *mgr;
    }
    AndroidMsgReceive& Receiver() {
        AndroidMsgReceive* receiver = AndroidMsgReceive::Instance();
        if (!receiver) throw std::runtime_error("the start scene made no AndroidMsgReceive");
        return *receiver;
    }

    JNIEnv& env = MainJniEnv();
    std::shared_ptr<JniHostBridge> bridge = std::make_shared<JniHostBridge>(TestJavaVm());
    JavaTestHost javaHost;
};

}  // namespace bs::test
