#pragma once
// Every request the transport starts, in order, with its body size. The size is taken
// in the frame the request completes, before the routine waiting on it runs, since
// routines release (and so empty) their requests as soon as they have read them.
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/trace.h"
#include "platform/url_request.h"

namespace bs::player {

class RequestRecorder {
public:
    struct Entry {
        std::shared_ptr<const RequestState> request;
        std::size_t bytes = 0;
        bool measured = false;
        trace::Clock::time_point started;
    };

    RequestRecorder() = default;
    ~RequestRecorder();
    RequestRecorder(const RequestRecorder&) = delete;
    RequestRecorder& operator=(const RequestRecorder&) = delete;

    // Observes the transport and measures completions once per frame of the running engine.
    void Watch(WebTransport& transport);
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    void MeasureCompleted();
    void Measure(Entry& entry);

    std::vector<Entry> entries_;
    std::size_t firstUnmeasured_ = 0;
    // With a transport that reports completions: the entry of each request in flight.
    std::unordered_map<const RequestState*, std::size_t> unmeasured_;
    int frameHook_ = -1;
    // With tracing on, each transfer is a span on the first lane free at its start, so
    // transfers in flight together lie side by side.
    std::vector<trace::Clock::time_point> laneEnds_;
};

}  // namespace bs::player
