#include "player/request_recorder.h"

#include <algorithm>

#include <string>

#include "platform/scene.h"

namespace bs::player {

RequestRecorder::~RequestRecorder() {
    if (frameHook_ >= 0) RemoveFrameHook(frameHook_);
}

void RequestRecorder::Watch(WebTransport& transport) {
    transport.OnStarted([this](const std::shared_ptr<const RequestState>& request) {
        entries_.push_back({request, 0, false, trace::Clock::now()});
    });
    frameHook_ = AddFrameHook([this] { MeasureCompleted(); });
}

void RequestRecorder::MeasureCompleted() {
    for (std::size_t i = firstUnmeasured_; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        if (entry.measured || !entry.request->IsDone()) continue;
        // A continued download brought only what was not on disk yet.
        entry.bytes = entry.request->receivedBytes;
        entry.measured = true;
        if (trace::Enabled()) {
            const auto now = trace::Clock::now();
            std::size_t lane = 0;
            while (lane < laneEnds_.size() && laneEnds_[lane] > entry.started) ++lane;
            if (lane == laneEnds_.size()) laneEnds_.push_back(now);
            laneEnds_[lane] = now;
            trace::Complete("transfer", entry.request->url, entry.started, now, "transfers " + std::to_string(lane + 1));
        }
    }
    while (firstUnmeasured_ < entries_.size() &&
           (entries_[firstUnmeasured_].measured || entries_[firstUnmeasured_].request->released))
        ++firstUnmeasured_;
}

}  // namespace bs::player
