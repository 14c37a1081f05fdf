#pragma once
// How a run ended, for the person and for the report: the exit code, the reason a
// boot did not start the game (stage, file, error text), and the one final line on
// standard error ("started in 16 frames, 250 ms: ...", "halted at the code stage:
// ...", "gave up after 30 s waiting for ...").
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boot/hot_update_data.h"
#include "player/timeline/frame_times.h"
#include "player/request_recorder.h"
#include "player/run_log.h"

namespace bs::player {

// Exit codes of a run.
enum RunExit : int {
    kGameStarted = 0,
    kSetupFailed = 1,
    kHalted = 3,
    kOutOfTime = 4,
    kInterrupted = 130,  // SIGINT, as shells report it: 128 + the signal's number
    kTerminated = 143,   // SIGTERM
};

// How the frame loop ended.
// Captured: the window's screenshot frame came before the game started.
enum class RunEnd { Started, LogSeen, Halted, OutOfTime, OutOfFrames, Interrupted, Terminated, Captured };

struct HaltReason {
    std::string stage;  // "configuration", "manifest", "metadata", "code", "game"
    std::string file;   // may be empty
    std::string error;
};

struct RunFacts {
    RunEnd end = RunEnd::Halted;
    // When the run's frames began.
    std::chrono::steady_clock::time_point began{};
    std::int64_t frames = 0;
    double ms = 0;
    // When the game's root object appeared; -1 when it never did.
    std::int64_t startFrame = -1;
    double startMs = 0;
    double timeoutSeconds = 0;
    float progress = 0;
    std::string packageFolder;
    std::string dataFolder;
    // The configuration the loader read, when it read one.
    std::optional<HotUpdateData> configuration;
    FrameTimeSummary frameMs;
    // Resident size before the boot began, and the largest it reached by the end.
    double startMemoryMb = 0;
    double peakMemoryMb = 0;
    // The script runtime's own heap when the run ended: the game's code and data, which
    // the peak includes.
    double scriptHeapMb = 0;
    // What downloads answered by patches saved (fetch/patched_download.h).
    std::uint64_t bytesSavedByPatches = 0;
};

struct RunOutcome {
    int exitCode = kHalted;
    std::string result;  // "started", "logged", "halted", "timeout", "interrupted", "captured"
    std::string limit;   // with "timeout": "time" or "frames"
    std::optional<HaltReason> reason;
    std::string finalLine;
};

RunOutcome DescribeRun(const RunFacts& facts, const std::vector<RequestRecorder::Entry>& requests, const RunLog& log);

// Whether a request's bytes passed their digest check: "passed", "failed", or
// std::nullopt when no check applies to them (or none ran).
std::optional<std::string> RequestCheck(const RequestRecorder::Entry& entry, const RunLog& log);
// RequestCheck of every entry, reading the log once.
std::vector<std::optional<std::string>> RequestChecks(const std::vector<RequestRecorder::Entry>& entries,
                                                      const RunLog& log);

// The boot stage an address belongs to, given the configuration: "configuration",
// "manifest", "metadata", "code", "game", or "splash" for the pictures and the
// background animation, whose failures never end the sequence.
std::string StageOfAddress(const std::string& url, const std::optional<HotUpdateData>& configuration);

// "2.1 kB", "512 B", "3.4 MB".
std::string ByteCount(std::size_t bytes);

}  // namespace bs::player
