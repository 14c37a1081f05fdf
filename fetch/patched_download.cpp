/*
 * Rebuilds a file from an older copy and a patch, then stores it in a separate step that can
 * finish later. ApplyPatchedFile yields checked content in memory; StartPatchStore counts a store
 * in the ledger, posts StorePatchedFile to a worker and returns a task to poll. The worker leaves
 * its log lines in the ledger, and the main thread writes them out through LogStoreLines. The
 * count of running stores and the waiting lines share storesMutex; the list of patched files has
 * no lock and belongs to the main thread.
 */
#include "fetch/patched_download.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "fetch/make_room.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/gzip.h"
#include "platform/patch.h"
#include "platform/trace.h"
#include "platform/worker.h"

namespace bs {

PatchOutcome ApplyPatchedFile(const PatchWork& work) {
    try {
        // An empty patchMd5 is a refusal, not a skipped check: without a digest there is nothing
        // to hold the patch against.
        if (work.patchMd5.empty() || Md5Hex(work.patch) != work.patchMd5)
            return {std::nullopt, "the patch is not the one its index names"};
        if (work.index) {
            const IndexVerdict verdict = CheckIndexedFile(work.index.get(), work.patchEntry, work.patch);
            if (!verdict.accepted) return {std::nullopt, "release check failed: " + work.patchEntry + ": " + verdict.reason};
        }
        Bytes base;
        {
            trace::Span span("file", "read base " + work.label);
            base = Files::ReadAllBytes(work.basePath);
        }
        // Unpacking comes before the digest check because baseDigest is that of the unpacked
        // content, as resultDigest is for the result.
        if (work.packed) base = GunzipMember(base, work.maxUnpackedBytes);
        if (Md5Hex(base) != work.baseDigest) return {std::nullopt, "the older copy is not the one the patch is for"};
        Bytes result;
        // Still inside the try, so a resultSize too large to allocate ends as a failed outcome and
        // not as an exception on the worker.
        result.reserve(static_cast<std::size_t>(work.resultSize));
        PatchedResult applied;
        {
            trace::Span span("file", "patch " + work.label);
            applied = ApplyPatchWithDigest(base, work.patch, work.resultSize, DigestStream::Kind::Md5,
                                           [&result](ByteView piece) { result.insert(result.end(), piece.begin(), piece.end()); });
        }
        // The digest was computed while the pieces streamed into result, so the rebuilt bytes are
        // not read a second time.
        if (applied.digestHex != work.resultDigest)
            return {std::nullopt, "the patched file's MD5 " + applied.digestHex + " is not " + work.resultDigest};
        return {UnpackedFile{std::move(result), applied.digestHex, {}}, {}};
    } catch (const std::exception& e) {
        // A patch that does not apply, a base that cannot be read, a store that fails:
        // the whole file is still there to download.
        return {std::nullopt, e.what()};
    }
}

PatchStore StorePatchedFile(const PatchWork& work, const Bytes& content) {
    // Declared outside the try so that the no-space handler can report it; it becomes the packed
    // size once that is known.
    std::uint64_t size = content.size();
    try {
        // What the content server holds for the file, and so what a whole download stores.
        Bytes served;
        if (work.packed) {
            trace::Span span("file", "pack " + work.label);
            served = GzipMember(content);
            if (Md5Hex(served) != work.servedMd5)
                return {"the file packed again is not the one the content server holds", false, 0};
        }
        // Both branches are lvalues, so this binds to the existing buffer and copies nothing.
        const Bytes& stored = work.packed ? served : content;
        size = stored.size();
        if (work.index) {
            const IndexVerdict verdict = CheckIndexedFile(work.index.get(), work.indexEntry, stored);
            if (!verdict.accepted) return {"release check failed: " + work.indexEntry + ": " + verdict.reason, false, 0};
        }
        trace::Span span("file", "store " + work.label);
        Files::WriteAllBytes(work.storeAt, stored);
        return {};
    } catch (const Files::NoSpaceError& e) {
        return {e.what(), true, size};
    } catch (const std::exception& e) {
        return {e.what(), false, 0};
    }
}

std::shared_ptr<PatchStoreTask> StartPatchStore(std::shared_ptr<const PatchWork> work,
                                                std::shared_ptr<const UnpackedFile> file, StoreRoom room) {
    auto task = std::make_shared<PatchStoreTask>();
    // Counted here and not in the worker, so that a WaitForStores called right after this function
    // returns already sees the store.
    PatchLedger::StoreStarted();
    // Ended however the task ends: run, or dropped with the queue when the engine stops.
    std::shared_ptr<void> ended(nullptr, [](void*) { PatchLedger::StoreEnded(); });
    WorkerTaskPoster()([task, work = std::move(work), file = std::move(file), room = std::move(room),
                        ended = std::move(ended)] {
        PatchStore stored = StorePatchedFile(*work, file->bytes);
        LogLines lines;
        // A full folder: room is made once, as for a whole download.
        if (stored.noSpace) {
            lines.emplace_back(LogType::Warning, stored.failure);
            const RoomMade made = MakeRoomIn(room.folder, room.versionsInUse, stored.bytes);
            for (auto& line : RoomLines(made)) lines.push_back(std::move(line));
            // The second attempt replaces the first result, so the failure reported below is the
            // last one. There is no third attempt, even if the folder is full again.
            if (made.worthRetry) stored = StorePatchedFile(*work, file->bytes);
        }
        if (!stored.failure.empty())
            lines.emplace_back(LogType::Warning, "the rebuilt copy of " + work->label + " was not kept: " + stored.failure);
        // Before the store counts as ended, so whoever waits for the stores finds them.
        PatchLedger::AddStoreLines(std::move(lines));
        task->result_ = std::move(stored);
        // Set after result_ is written: the release store pairs with the acquire load in IsDone,
        // so a thread that sees true also sees the complete result.
        task->done_.store(true, std::memory_order_release);
    });
    return task;
}

namespace {

std::mutex storesMutex;
std::condition_variable storesEnded;
int storesRunning = 0;
LogLines storeLines;

// Built on first use and touched without storesMutex, unlike the store count and lines above.
std::vector<PatchedFile>& Ledger() {
    static std::vector<PatchedFile> ledger;
    return ledger;
}

}  // namespace

void PatchLedger::StoreStarted() {
    std::lock_guard lock(storesMutex);
    ++storesRunning;
}

void PatchLedger::StoreEnded() {
    {
        std::lock_guard lock(storesMutex);
        --storesRunning;
    }
    storesEnded.notify_all();
}

// Returns false when the time ran out with stores still running; the lines of those that did
// finish are logged either way.
bool PatchLedger::WaitForStores(double seconds) {
    bool ended = false;
    {
        std::unique_lock lock(storesMutex);
        ended = storesEnded.wait_for(lock, std::chrono::duration<double>(seconds), [] { return storesRunning == 0; });
    }
    // Called after the lock's scope has closed: LogStoreLines takes the same non-recursive mutex
    // and would deadlock inside it.
    LogStoreLines();
    return ended;
}

void PatchLedger::AddStoreLines(LogLines lines) {
    std::lock_guard lock(storesMutex);
    for (auto& line : lines) storeLines.push_back(std::move(line));
}

void PatchLedger::LogStoreLines() {
    LogLines lines;
    {
        std::lock_guard lock(storesMutex);
        // Swapping takes each line out exactly once and lets the logging run without the lock, so
        // workers adding lines don't wait for it.
        lines.swap(storeLines);
    }
    for (const auto& [type, text] : lines) Log::Write(type, text);
}

void PatchLedger::Record(PatchedFile file) { Ledger().push_back(std::move(file)); }

const std::vector<PatchedFile>& PatchLedger::Patched() { return Ledger(); }

std::uint64_t PatchLedger::BytesSaved() {
    std::uint64_t saved = 0;
    for (const PatchedFile& file : Ledger())
        if (file.fileBytes > file.patchBytes) saved += file.fileBytes - file.patchBytes;
    return saved;
}

void PatchLedger::Clear() {
    Ledger().clear();
    std::lock_guard lock(storesMutex);
    storeLines.clear();
}

}  // namespace bs
