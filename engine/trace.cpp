/*
 * Collects timed events from any thread in one process-wide recorder and writes them out as Trace
 * Event JSON. Enable() sets the time origin and the flag; after that, ending spans and direct
 * Complete() calls append events under the recorder's mutex, and WriteJson() converts what has
 * gathered without clearing it. Enable() belongs on the main thread, because the first thread seen
 * is named "main".
 */
#include "engine/trace.h"

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/trace.h"

namespace bs::trace {

namespace {

struct Event {
    std::string category;
    std::string name;
    Clock::time_point begin, end;
    int track = 0;
};

struct Recorder {
    // Atomic so that Enabled() can test it without the mutex; the other fields are touched only
    // while the mutex is held.
    std::atomic<bool> enabled{false};
    Clock::time_point origin = Clock::now();
    std::mutex mutex;
    std::vector<Event> events;
    // Threads and named tracks, numbered in the order they first appear.
    std::map<std::thread::id, int> threads;
    std::map<std::string, int, std::less<>> tracks;
    std::map<int, std::string> names;

    // Threads and named tracks share this counter, so their ids never collide in the output.
    int nextId = 1;

    int TrackOf(std::string_view track) {
        if (!track.empty()) {
            auto it = tracks.find(track);
            if (it != tracks.end()) return it->second;
            const int id = nextId++;
            tracks.emplace(std::string(track), id);
            names[id] = std::string(track);
            return id;
        }
        // The 0 is a placeholder: a known thread keeps its id, a new one gets the next id below.
        // The second thread makes size() 2 and becomes "worker 1".
        auto [it, added] = threads.emplace(std::this_thread::get_id(), 0);
        if (added) {
            it->second = nextId++;
            // The first thread is the one that turned tracing on: the main thread.
            names[it->second] = threads.size() == 1 ? "main" : "worker " + std::to_string(threads.size() - 1);
        }
        return it->second;
    }
};

Recorder& TheRecorder() {
    static Recorder recorder;
    return recorder;
}

double Microseconds(Clock::time_point from, Clock::time_point at) {
    return std::chrono::duration<double, std::micro>(at - from).count();
}

}  // namespace

bool Enabled() { return TheRecorder().enabled.load(std::memory_order_relaxed); }

void Enable() {
    Recorder& recorder = TheRecorder();
    std::lock_guard lock(recorder.mutex);
    recorder.origin = Clock::now();
    recorder.TrackOf({});  // the calling thread is the main one
    recorder.enabled = true;
}

void Complete(std::string_view category, std::string name, Clock::time_point begin, Clock::time_point end,
              std::string_view track) {
    if (!Enabled()) return;
    Recorder& recorder = TheRecorder();
    std::lock_guard lock(recorder.mutex);
    recorder.events.push_back({std::string(category), std::move(name), begin, end, recorder.TrackOf(track)});
}

// Decided once: a span begun while tracing is off records nothing, even if tracing starts before
// it ends.
Span::Span(std::string_view category, std::string name) : category_(category), on_(Enabled()) {
    if (!on_) return;
    name_ = std::move(name);
    begin_ = Clock::now();
}

Span::~Span() {
    if (on_) Complete(category_, std::move(name_), begin_, Clock::now());
}

void WriteJson(const std::string& path) {
    Recorder& recorder = TheRecorder();
    nlohmann::json events = nlohmann::json::array();
    {
        // Held only while copying into JSON, so recording threads don't wait for the file.
        std::lock_guard lock(recorder.mutex);
        for (const auto& [id, name] : recorder.names)
            events.push_back({{"ph", "M"}, {"name", "thread_name"}, {"pid", 1}, {"tid", id}, {"args", {{"name", name}}}});
        // An event starting 2 ms after the origin and lasting 0.5 ms gets ts 2000 and dur 500.
        for (const Event& e : recorder.events)
            events.push_back({{"ph", "X"},
                              {"cat", e.category},
                              {"name", e.name},
                              {"pid", 1},
                              {"tid", e.track},
                              {"ts", Microseconds(recorder.origin, e.begin)},
                              {"dur", Microseconds(e.begin, e.end)}});
    }
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    // With replace, invalid UTF-8 in a name doesn't make dump() throw.
    file << nlohmann::json{{"traceEvents", events}, {"displayTimeUnit", "ms"}}.dump(
                -1, ' ', false, nlohmann::json::error_handler_t::replace)
         << '\n';
    if (!file) throw Error("cannot write the trace " + path);
}

}  // namespace bs::trace
