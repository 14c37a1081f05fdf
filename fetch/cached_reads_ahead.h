#pragma once
// Reads of data-folder copies made ahead of the stage that will read them: as soon as a
// stage's copy is known, a worker reads it, runs the release check, unpacks it and
// takes its digest, all with the rules in force at that moment. The stage, at its turn,
// reads the file as it always did (its line, its digest check, its fallback to a
// download); only when the bytes it read are byte for byte those read ahead, with the
// same rules, does it take the unpacked bytes and digest made of them instead of making
// them again. A copy changed in between is therefore seen as it is now. A read made
// ahead logs and hands over nothing by itself, so what no stage takes leaves no trace
// once it is dropped.
//
// Main thread only, but for the worker's side of each read.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "fetch/unpacked_file.h"
#include "platform/routine.h"
#include "platform/worker.h"

namespace bs {

class CachedReadsAhead {
public:
    // What the reads made ahead hold now, in bytes; shared with the workers.
    struct Budget {
        std::atomic<std::uint64_t> held{0};
    };

    // One read. The worker writes `file` and then sets `finished`; the main thread reads
    // `file` only once IsDone says so.
    struct Read : WaitCondition {
        Read() = default;
        Read(const Read&) = delete;
        Read& operator=(const Read&) = delete;
        ~Read() override {
            if (budget) budget->held.fetch_sub(counted, std::memory_order_relaxed);
        }
        std::shared_ptr<Budget> budget;
        std::uint64_t counted = 0;  // the worker's, before finished
        std::string path;
        UnpackWork work;
        // The file as read, when `file` holds what was made of it.
        Bytes raw;
        // The read, the release check and the unpacking all succeeded: the bytes as the
        // stage uses them, with their digest. nullopt: the stage reads the file itself.
        std::optional<UnpackedFile> file;
        std::atomic<bool> finished{false};
        // Nobody will take it any more: a read not yet begun is skipped.
        std::atomic<bool> dropped{false};
        bool IsDone() const override { return finished.load(std::memory_order_acquire); }
    };

    // What else a worker does with the read, before the stage may take it: called once
    // with the bytes it gave (it must copy what it keeps: the stage takes them), or with
    // nullptr when it gave none (dropped, too large, unusable). Runs on a worker.
    using Then = std::function<void(const UnpackedFile*)>;

    // Larger copies are left to their stage, and so is everything past the total: the
    // bytes read ahead are held until their stage is done with them.
    static constexpr std::uint64_t kMaxFileBytes = 64ull << 20;
    static constexpr std::uint64_t kMaxHeldBytes = 256ull << 20;

    // Starts the read of `path` with `work`'s rules on a worker, unless that path is read
    // ahead already with the same rules (one with other rules is dropped first). True
    // when it started now, and `then` will be called. False when the path was read ahead
    // already or no engine runs.
    bool Ask(const std::string& path, UnpackWork work, Then then = {});
    // The read made ahead of `path` with exactly these rules, taken out of the set;
    // nullptr when there is none (one made with other rules is dropped).
    std::shared_ptr<Read> Take(const std::string& path, const UnpackWork& work);
    // Whether a read of `path` is made ahead and not yet taken.
    bool Holds(const std::string& path) const { return reads_.count(path) != 0; }
    // Drops every read not yet taken.
    void DropAll();

private:
    void Drop(std::map<std::string, std::shared_ptr<Read>>::iterator it);
    std::map<std::string, std::shared_ptr<Read>> reads_;
    std::shared_ptr<Budget> budget_ = std::make_shared<Budget>();
};

// Whether two sets of rules read a copy the same way.
bool SameReadRules(const UnpackWork& a, const UnpackWork& b);

}  // namespace bs
