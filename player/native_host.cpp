#include "player/native_host.h"

#include <chrono>

#include "backends/host_process/host_process.h"
#include "engine/engine.h"
#include "platform/host_bridge.h"
#include "platform/scene.h"
#include "platform/services.h"

namespace bs::player {

NativeHost::NativeHost(Engine& engine, const std::string& command) {
    if (command.empty()) {
        ProvideService<HostBridge>(std::make_shared<NullHostBridge>());
        return;
    }
    // The reader thread hands messages to the engine's queue, which it may use from
    // any thread; they are delivered between frames.
    process_ = HostProcess::Start(command, [&engine](HostMessage message) {
        engine.QueueMessage(std::move(message.object), std::move(message.method), std::move(message.data));
    });
    ProvideService<HostBridge>(process_);
    flushHook_ = AddFrameHook([process = process_.get()] { process->FlushLog(); });
}

NativeHost::~NativeHost() {
    if (!process_) return;
    RemoveFrameHook(flushHook_);
    process_->Stop();
    process_->FlushLog();
}

void NativeHost::WaitForFirstMessage() {
    if (process_) process_->WaitForFirstLine(std::chrono::seconds(2));
}

}  // namespace bs::player
