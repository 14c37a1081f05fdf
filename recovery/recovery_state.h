#pragma once
// What the supervisor keeps across starts, in the settings store (each value written is
// durable once the call returns, so a killed start still counts):
//   "recoverytrial"     the release the last start began to boot and has not confirmed,
//                       and how many starts in a row it did so
//   "recoverypending"   a rollback the last start asked the next one for
//   "recoveryblocked"   a release that failed maxFailedBoots times in a row
//   "recoverylastgood"  the last good release and its snapshot's files
// Values are lines of tab-separated fields, written and read only here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bs {

class SettingsStore;

struct ReleaseMark {
    std::string version;
    std::string fingerprint;
};

struct Trial {
    ReleaseMark release;
    int boots = 0;
};

struct PendingRollback {
    ReleaseMark from;
    std::string kind;  // FailureKindName
    std::string reason;
};

struct SnapshotFile {
    std::string path;  // in the snapshot, as on the content server
    std::uint64_t size = 0;
    std::string sha256;
};

struct LastGood {
    ReleaseMark release;
    // SHA-256 of the release index's exact bytes; empty for an unsigned release.
    std::string indexSha256;
    std::int64_t sequence = -1;
    std::vector<SnapshotFile> files;
};

class RecoveryState {
public:
    explicit RecoveryState(SettingsStore& store) : store_(store) {}

    std::optional<Trial> ReadTrial() const;
    void WriteTrial(const Trial& trial);
    void ClearTrial();

    std::optional<PendingRollback> ReadPending() const;
    void WritePending(const PendingRollback& pending);
    void ClearPending();

    std::optional<Trial> ReadBlocked() const;
    void WriteBlocked(const Trial& blocked);
    void ClearBlocked();

    std::optional<LastGood> ReadLastGood() const;
    void WriteLastGood(const LastGood& lastGood);

private:
    SettingsStore& store_;
};

}  // namespace bs
