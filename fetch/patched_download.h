#pragma once
// Rebuilding a downloaded file from a patch and the data folder's older copy, on a
// worker: the result must be what the whole download would have stored, byte for byte,
// or it is not used. The base copy is checked against the digest the patch index names
// before the patch touches it; the patch against its own digest (and the release index,
// when the release is signed); the result, as it streams out of the applier, against
// the digest the stage expects (and the release index's entry for the file). Only then
// is it stored, atomically, under the file's own name.
//
// Which downloads were patched, and what that saved, is kept for the run's report in
// the ledger below (main thread only).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fetch/release_index.h"
#include "fetch/unpacked_file.h"
#include "platform/bytes.h"
#include "platform/log.h"
#include "platform/routine.h"

namespace bs {

struct PatchWork {
    std::string basePath;
    std::string baseDigest;
    Bytes patch;
    std::string patchMd5;
    // The patch's path on the content server, for the release check.
    std::string patchEntry;
    std::uint64_t resultSize = 0;
    std::string resultDigest;
    // The file's path on the content server, for the release check; where it is stored.
    std::string indexEntry;
    std::string storeAt;
    std::shared_ptr<const ReleaseIndex> index;
    std::string label;
    // Packed files: the base copy is unpacked before the patch applies, and the result
    // is packed again (deterministically, as publish packs) and must be servedMd5.
    bool packed = false;
    std::string servedMd5;
    std::size_t maxUnpackedBytes = 0;
};

struct PatchOutcome {
    // The stored file, its bytes and their digest; nothing when the patch was not usable.
    std::optional<UnpackedFile> file;
    // Why not, for the one line that says the whole file is downloaded instead.
    std::string failure;
};

// Rebuilds the file and checks it; stores nothing (file.bytes is the content the
// stage gets). Runs on any thread. Never raises for a fault of the patch, the base or
// the result: each is a failure of the outcome, so the caller falls back on the whole file.
PatchOutcome ApplyPatchedFile(const PatchWork& work);

// Stores the rebuilt content as the whole download would have: packed again when files
// are packed, checked against the served bytes and the release index, written
// atomically. Packing at the best compression costs far more than the patch, so the
// caller runs it beside the boot, after handing the content over. Runs on any thread;
// never raises.
struct PatchStore {
    std::string failure;  // why nothing was stored; empty when it was
    bool noSpace = false;
    std::uint64_t bytes = 0;  // what the write needed
};
PatchStore StorePatchedFile(const PatchWork& work, const Bytes& content);

// Where a store that finds the data folder full makes room, and which versions' copies
// stay (fetch/make_room.h), read on the main thread when the store starts.
struct StoreRoom {
    std::string folder;
    std::vector<std::string> versionsInUse;
};

// StorePatchedFile on a worker, outside the jobs whose results the frame hands over in
// the order they were asked: a later job (the assembly's compile, the next patch) never
// waits for the packing. A routine awaits it with ConditionAwaiter; the result is there
// once it is done. A store that finds the folder full makes room and stores once more
// on the worker itself: the game may have started and the run ended by then, with no
// frame left for a routine to do it, and the copy must still be there for the next
// start. What it has to say waits in the ledger for the main thread (LogStoreLines).
class PatchStoreTask : public WaitCondition {
public:
    bool IsDone() const override { return done_.load(std::memory_order_acquire); }
    const PatchStore& Result() const { return result_; }

private:
    friend std::shared_ptr<PatchStoreTask> StartPatchStore(std::shared_ptr<const PatchWork> work,
                                                           std::shared_ptr<const UnpackedFile> file, StoreRoom room);
    PatchStore result_;
    std::atomic<bool> done_{false};
};
std::shared_ptr<PatchStoreTask> StartPatchStore(std::shared_ptr<const PatchWork> work,
                                                std::shared_ptr<const UnpackedFile> file, StoreRoom room);

// A download answered by a patch.
struct PatchedFile {
    std::string fileUrl;
    std::string patchUrl;
    std::string fromVersion;
    std::uint64_t fileBytes = 0;   // what the whole file would have cost
    std::uint64_t patchBytes = 0;  // what the patch cost
};

class PatchLedger {
public:
    // Stores still running (any thread): a program that ends right after the game
    // started waits for them, so the copies are there for the next start.
    static void StoreStarted();
    static void StoreEnded();
    // Waits for them, then logs what they had to say. Main thread.
    static bool WaitForStores(double seconds);
    // Lines of stores that have ended (any thread), and their logging, in the order
    // they came, on the main thread.
    static void AddStoreLines(LogLines lines);
    static void LogStoreLines();

    static void Record(PatchedFile file);
    static const std::vector<PatchedFile>& Patched();
    // What every patch saved: the whole files' bytes less the patches'.
    static std::uint64_t BytesSaved();
    static void Clear();
};

}  // namespace bs
