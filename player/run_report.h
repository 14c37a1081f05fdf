#pragma once
// The --report file of a run: a JSON object that later commands extend with more keys.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "player/request_recorder.h"
#include "player/run_outcome.h"
#include "recovery/boot_supervisor.h"

namespace bs::player {

struct RunReport {
    int exitCode = 0;
    std::string result;  // "started", "logged", "halted", "timeout" or "interrupted"
    std::string limit;   // with "timeout": "frames" (--max-frames) or "time" (--timeout)
    std::optional<HaltReason> reason;  // why the game did not start
    int errors = 0;                    // error lines in the engine log
    // The same lines by who wrote them: the game's scripts, the shell, and the count of
    // the bridge's expected "no native host is attached" lines.
    std::vector<std::string> scriptErrors;
    std::vector<std::string> shellErrors;
    int hostlessErrors = 0;
    // `bootshell check`'s problems, one line each; absent for a plain run.
    std::optional<std::vector<std::string>> problems;
    // Screenshots asked for (by option or input script) that were not written.
    std::vector<std::string> missingScreenshots;
    std::int64_t frames = 0;
    double ms = 0;
    float progress = 0;
    std::string status;
    FrameTimeSummary frameMs;
    double startMemoryMb = 0;
    double peakMemoryMb = 0;
    double scriptHeapMb = 0;
    // When the run began: the requests' start_ms and end_ms count from it.
    std::chrono::steady_clock::time_point began{};
    // What the boot supervisor did, when the package enables it and it did something.
    std::optional<RecoveryAction> recovery;
    // What patches saved, and the version each patch request started from, by its address.
    std::uint64_t bytesSaved = 0;
    std::map<std::string, std::string> patchedFrom;
};

// Raises bs::Error when the file cannot be written. `checks` holds, per request,
// whether its bytes passed their digest check (RequestCheck).
void WriteRunReport(const std::string& path, const RunReport& report,
                    const std::vector<RequestRecorder::Entry>& requests,
                    const std::vector<std::optional<std::string>>& checks);

// The report of a run that could not be set up (exit 1): its result is "failed" and its
// reason's stage "setup", with the error; nothing else is known. Raises bs::Error as above.
void WriteSetupFailureReport(const std::string& path, const std::string& error);

}  // namespace bs::player
