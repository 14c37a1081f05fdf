/*
 * Keeps a list of started requests and fills in each one's size and trace span once it completes.
 * Watch picks one of two routes to Measure: the transport's completion callback, or else a frame
 * hook that scans the list and that the destructor removes.
 */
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
        // An index, since growing the vector would invalidate a pointer.
        unmeasured_[request.get()] = entries_.size();
        entries_.push_back({request, 0, false, trace::Clock::now()});
    });
    // Told of each completion, the recorder never looks through thousands of requests in
    // flight for the few that finished.
    if (transport.ReportsCompletions()) {
        transport.OnCompleted([this](const std::shared_ptr<const RequestState>& request) {
            const auto it = unmeasured_.find(request.get());
            if (it == unmeasured_.end()) return;
            const std::size_t index = it->second;
            unmeasured_.erase(it);
            if (entries_[index].request == request) Measure(entries_[index]);
        });
        return;
    }
    frameHook_ = AddFrameHook([this] { MeasureCompleted(); });
}

void RequestRecorder::Measure(Entry& entry) {
    // A continued download brought only what was not on disk yet.
    entry.bytes = entry.request->receivedBytes;
    entry.measured = true;
    if (trace::Enabled()) {
        const auto now = trace::Clock::now();
        // With lanes ending at 5 and 9 ms, a transfer started at 7 takes the first; one started at
        // 3 opens a third.
        std::size_t lane = 0;
        while (lane < laneEnds_.size() && laneEnds_[lane] > entry.started) ++lane;
        if (lane == laneEnds_.size()) laneEnds_.push_back(now);
        laneEnds_[lane] = now;
        trace::Complete("transfer", entry.request->url, entry.started, now, "transfers " + std::to_string(lane + 1));
    }
}

void RequestRecorder::MeasureCompleted() {
    for (std::size_t i = firstUnmeasured_; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        if (entry.measured || !entry.request->IsDone()) continue;
        Measure(entry);
    }
    // Only the finished front of the list is skipped for good; a slow request there holds the mark
    // back.
    while (firstUnmeasured_ < entries_.size() &&
           (entries_[firstUnmeasured_].measured || entries_[firstUnmeasured_].request->released))
        ++firstUnmeasured_;
}

}  // namespace bs::player
