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
    // Each frame pumps a bounded share of what the host sent into the engine's queue;
    // they are delivered between frames.
    process_ = HostProcess::Start(command, [&engine](HostMessage message) {
        engine.QueueMessage(std::move(message.object), std::move(message.method), std::move(message.data));
    });
    ProvideService<HostBridge>(process_);
    flushHook_ = AddFrameHook([process = process_.get()] { process->Pump(); });
}

NativeHost::~NativeHost() {
    if (!process_) return;
    RemoveFrameHook(flushHook_);
    process_->Stop();
    process_->FlushLog();
}

void NativeHost::WaitForFirstMessage() {
    if (!process_) return;
    process_->WaitForFirstLine(std::chrono::seconds(2));
    // Into the engine's queue now, so the first frame delivers it.
    process_->Pump();
}

}  // namespace bs::player
