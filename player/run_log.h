#pragma once
// What a run's engine log says about its outcome: how many error lines it wrote, which
// downloads failed or passed their digest check, the last error, and whether the
// --until log text has appeared. The shell's own log texts are the source, so the
// player needs no hook into the stages.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bs::player {

// Who an error line of the log comes from: the game's scripts (a raised error with its
// traceback, a class that cannot run, the game's own Log.Error), the shell, or the
// native bridge saying that no host is attached, which every desktop run without
// --host writes and which is no fault of the release.
enum class ErrorKind { Script, Shell, Hostless };

ErrorKind ClassifyErrorLine(const std::string& message, const std::string& stackTrace);

struct DigestFailure {
    std::string stage;  // "metadata" or "code"
    std::string file;   // the versioned file name
    std::string computed;
    std::string target;
};

class RunLog {
public:
    // Subscribes to the engine log; an empty untilText is never seen.
    explicit RunLog(std::string untilText = {});
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Error, assert and exception lines, of every kind.
    int Errors() const;
    // The last error line that is not the hostless bridge's.
    std::optional<std::string> LastError() const;
    // Each error line of a kind, its first line only (a traceback follows in the log).
    std::vector<std::string> ErrorsOf(ErrorKind kind) const;
    int HostlessErrors() const;
    std::vector<DigestFailure> DigestFailures() const;
    // Assembly names whose downloaded bytes passed their digest check.
    std::vector<std::string> PassedNames() const;
    // Files whose continued download failed its check and was fetched again whole.
    std::vector<std::string> FailedContinuations() const;
    bool UntilTextSeen() const;

private:
    void Take(const std::string& message, const std::string& stackTrace, bool isError);

    mutable std::mutex mutex_;
    std::string untilText_;
    bool untilTextSeen_ = false;
    int errors_ = 0;
    std::optional<std::string> lastError_;
    std::vector<std::string> scriptErrors_;
    std::vector<std::string> shellErrors_;
    int hostlessErrors_ = 0;
    std::vector<DigestFailure> digestFailures_;
    std::vector<std::string> passedNames_;
    std::vector<std::string> failedContinuations_;
    int subscription_ = -1;
};

// A digest failure line of the metadata or code stage, parsed; std::nullopt for any
// other line.
std::optional<DigestFailure> ParseDigestFailure(const std::string& message);

}  // namespace bs::player
