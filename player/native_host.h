#pragma once
// The native host of a desktop run: the host process of --host, or none. It is a
// scope: declared after the engine, it stops the host before the engine goes, so no
// message is queued into an engine that no longer exists.
#include <memory>
#include <string>

namespace bs {
class Engine;
class HostProcess;
}  // namespace bs

namespace bs::player {

class NativeHost {
public:
    // With an empty command the bridge finds no host, as off Android. Otherwise starts
    // `/bin/sh -c command` and provides it as the host bridge; raises when it cannot
    // be started.
    NativeHost(Engine& engine, const std::string& command);
    ~NativeHost();
    NativeHost(const NativeHost&) = delete;
    NativeHost& operator=(const NativeHost&) = delete;

    // Gives the host a moment to send its first message (its path message, when it
    // sends one), so the first frame sees it. Nothing to wait for without a host.
    void WaitForFirstMessage();

private:
    std::shared_ptr<HostProcess> process_;
    int flushHook_ = 0;
};

}  // namespace bs::player
