#pragma once
// The --report file of a run: a JSON object that later commands extend with more keys.
#include <cstdint>
#include <string>
#include <vector>

#include "player/frame_times.h"
#include "player/request_recorder.h"

namespace bs::player {

struct RunReport {
    std::string result;  // "started", "halted" or "timeout"
    std::string limit;   // with "timeout": "frames" (--max-frames) or "time" (--timeout)
    std::int64_t frames = 0;
    double ms = 0;
    float progress = 0;
    std::string status;
    FrameTimeSummary frameMs;
};

// Raises bs::Error when the file cannot be written.
void WriteRunReport(const std::string& path, const RunReport& report,
                    const std::vector<RequestRecorder::Entry>& requests);

}  // namespace bs::player
