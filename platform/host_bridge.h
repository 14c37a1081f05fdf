// Interface: backends/host_process and backends/android_jni implement it; NullHostBridge is header only.
#pragma once
// The native host the application runs in. The shell reaches it in two steps, as the
// host application expects: a handle of the engine's player class, whose static field
// "currentActivity" yields the host activity, and the activity's three void methods.
//
//   auto playerClass = Service<HostBridge>().FindClass(kHostPlayerClass);
//   auto activity = playerClass->GetStaticActivity("currentActivity");
//   activity->GetVelmMsg(1001, "callLoginSdk");
//
// Either step raises bs::Error when the host cannot be reached (off Android, no host
// attached); the caller logs it and drops its requests. The host's calls must not
// raise: the shell does not guard them and reads no result.
//
// The host's own messages come the other way as strings sent to a named method of a
// named scene object (SendMessage in platform/scene.h); each implementation delivers
// them there, so they arrive on the main thread between frames.
//
// Implementations: JNI on Android (backends/android_jni), a child process speaking
// JSON lines on the desktop (backends/host_process), and NullHostBridge below.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace bs {

// The engine's player class, whose "currentActivity" is the host activity.
inline constexpr const char* kHostPlayerClass = "com.velm.player.VelmPlayerActivity";
inline constexpr const char* kHostActivityField = "currentActivity";

// The host activity object. Calls are fire-and-forget; an implementation that can no
// longer reach its host drops them.
class HostActivity {
public:
    virtual ~HostActivity() = default;
    virtual void GetVelmMsg(std::int32_t code, const std::string& payload) = 0;
    virtual void CopyTextToClipboard(const std::string& text) = 0;
    virtual void GetUUID(std::int32_t code, const std::string& argument) = 0;
};

// A handle of a host class; releasing the last copy releases the host's reference.
class HostClass {
public:
    virtual ~HostClass() = default;
    // The object in a static field of the class; raises bs::Error when there is none.
    virtual std::shared_ptr<HostActivity> GetStaticActivity(std::string_view field) = 0;
};

class HostBridge {
public:
    virtual ~HostBridge() = default;
    // Raises bs::Error when the class cannot be found.
    virtual std::shared_ptr<HostClass> FindClass(std::string_view className) = 0;
};

// No native host at all, as on a desktop run without one: every lookup fails.
class NullHostBridge : public HostBridge {
public:
    std::shared_ptr<HostClass> FindClass(std::string_view className) override {
        throw Error("no native host is attached: cannot find the class " + std::string(className));
    }
};

}  // namespace bs
