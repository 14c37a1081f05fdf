#pragma once
// The native host on Android: the host activity reached through JNI, and the host's
// messages coming back through a native method of the player class,
//   static native void nativeSendMessage(String object, String method, String data);
// which the Java side calls on any of its threads. Each message goes to the sink set
// with SetMessageSink (the Android player queues it for the main thread).
//
// Any thread may call the activity: one the VM does not know is attached on its first
// call and detached when it ends. A call never raises: a host method that throws, or a
// call that cannot be made, is written to the system log and dropped.
#include <jni.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host_bridge.h"

namespace bs {

class JniHostBridge : public HostBridge {
public:
    using MessageSink = std::function<void(std::string object, std::string method, std::string data)>;

    // The process's Java VM, as JNI_OnLoad receives it.
    explicit JniHostBridge(JavaVM* vm) : vm_(vm) {}

    // "com.velm.player.VelmPlayerActivity" or the like; raises bs::Error when the
    // class cannot be found (the Java exception is cleared and named).
    std::shared_ptr<HostClass> FindClass(std::string_view className) override;

    // Where nativeSendMessage hands the host's messages; called from the host's threads.
    static void SetMessageSink(MessageSink sink);

private:
    JavaVM* vm_;
};

}  // namespace bs
