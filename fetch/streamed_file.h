#pragma once
// A hot-update download worked on while it arrives: the transport hands each piece of
// the body to the sink, and the engine's workers unpack and hash it, one piece of a file
// at a time, so that by the end of the transfer little is left to do. When the transfer
// has succeeded, FinishStreamedFile (on a worker) checks, stores and hands over the file
// exactly as StoreUnpackAndDigest does for bytes held whole: same result, same errors.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "fetch/unpack_budget.h"
#include "fetch/unpacked_file.h"
#include "platform/bytes.h"
#include "platform/digest.h"
#include "platform/gzip.h"
#include "platform/url_request.h"
#include "platform/worker.h"

namespace bs {

class StreamedFile final : public BodySink, public std::enable_shared_from_this<StreamedFile> {
public:
    // unpack and maxUnpackedBytes as in UnpackWork; hashForIndex: the packed bytes'
    // SHA-256 is wanted for a release index. label names the file in the trace.
    // The file's bytes count against `budget` until its consumer has taken them
    // (ReleaseBudget, or the file's end).
    StreamedFile(bool unpack, std::size_t maxUnpackedBytes, bool hashForIndex, WorkerPoster post, std::string label,
                 std::shared_ptr<UnpackBudget> budget = UnpackBudget::Shared());
    ~StreamedFile() override;

    // Main thread. The stage waits on this file now (UnpackBudget::Ticket::Claim).
    void Claim();
    // Main thread, once the transfer has completed and before FinishStreamedFile: done
    // when the file may be finished. A file the budget kept out while it arrived is
    // unpacked from its partial file at the end, once there is room for it, or once it
    // is the first file its consumers wait on.
    std::shared_ptr<const WaitCondition> AdmitFinish();
    // Its consumer has taken the bytes: they leave the budget. Any thread.
    void ReleaseBudget();
    // Called once, on a worker: with the whole body's bytes (unpacked when unpacking),
    // once the transfer is over and every piece was worked on soundly ahead of the
    // consumer; or with nothing when that does not happen before Finish, ForgoWhole or
    // the file's end. The bytes are valid during the call only. Any thread.
    using WholeHook = std::function<void(std::optional<ByteView>)>;
    void WhenWhole(WholeHook hook);
    // Nobody will want the whole body early any more: the hook is told now.
    void ForgoWhole();
    // True when the budget kept the file out while it arrived (nothing was streamed).
    bool Deferred() const;

    // The transport's thread.
    void Restart(std::uint64_t announcedBytes) override;
    bool Consume(ByteView bytes) override;
    // A file the budget kept out waits for room from here on; once let in, it catches up
    // from the body's file (at its next piece, or at once when the transfer is over) and
    // streams from there, before its consumer asks for it.
    void KeepsBodyIn(const std::string& file) override;
    void BodyComplete() override;
    // Holds the transfer while the pieces waiting for a worker pass a bound, so a file
    // that arrives faster than it unpacks does not wait in memory whole.
    bool HasRoom(const std::function<void()>& resume) override;

    // What the pieces gave, once every one is worked (the worker that asks does the
    // rest). Only after the transfer has completed. The work's state goes with it.
    struct Outcome {
        bool unpacked = false;
        // False: the streamed work cannot stand for the one-pass work (a bad member, a
        // ceiling passed); the caller redoes it on the whole bytes for the same error.
        bool sound = false;
        // The unpacked bytes outgrew the buffer guessed for them and were let go rather
        // than copied; claimedLength is what the member's trailer says they come to.
        bool overgrown = false;
        std::uint64_t claimedLength = 0;
        Bytes bytes;  // unpacked, or the body itself when not unpacking
        std::string digest;
        std::uint64_t packedSize = 0;
        std::string packedSha256;  // empty unless hashForIndex
    };
    Outcome Finish();

private:
    void Drain();
    // Moves the pieces waiting into `pieces` (after a restart, from a fresh start), and
    // what is to be read back from the body file before them into `catchUp`; false when
    // nothing waits. endsDrain: a drain stops here, and the next piece posts another.
    struct CatchUpRead {
        std::string file;
        std::uint64_t bytes = 0;
    };
    bool TakePending(std::deque<Bytes>& pieces, CatchUpRead& catchUp, bool endsDrain);
    void WorkOn(const std::deque<Bytes>& pieces);
    void Reset(std::uint64_t announcedBytes);
    // Under queueMutex_: the budget kept the file out; the pieces so far are let go.
    void Defer();
    void Count(ByteView bytes);
    // Under queueMutex_: queues the deferred file for room, when it has a body file to
    // catch up from.
    void WaitForRoom();
    // Any thread: the budget let the deferred file in.
    void RoomCame();
    // Under queueMutex_: the bytes counted so far are to be read back from the body
    // file before the pieces that follow.
    void CatchUp();
    // The first `bytes` of the body file, worked on as pieces would be.
    void WorkOnFile(const std::string& file, std::uint64_t bytes);
    // The unpacked length the member's trailer claims (the last four bytes counted).
    std::uint64_t TailClaim() const;
    // Under workMutex_: hands the whole body to the hook, when every piece is worked on.
    void SettleIfWhole();

    const bool unpack_;
    const std::size_t maxUnpackedBytes_;
    const bool hashForIndex_;
    const WorkerPoster post_;
    const std::string label_;
    const std::unique_ptr<UnpackBudget::Ticket> ticket_;

    mutable std::mutex queueMutex_;
    std::deque<Bytes> pending_;  // guarded by queueMutex_
    bool restart_ = false;       // guarded by queueMutex_
    std::uint64_t announced_ = 0;  // guarded by queueMutex_
    bool scheduled_ = false;     // guarded by queueMutex_
    std::size_t pendingBytes_ = 0;     // guarded by queueMutex_
    std::function<void()> resume_;     // guarded by queueMutex_: set while the transfer is held
    // Kept out by the budget: pieces are counted, not kept (the partial file has them),
    // with the last four, the member's claimed length, in `tail_`.
    bool deferred_ = false;               // guarded by queueMutex_
    std::uint64_t deferredBytes_ = 0;     // guarded by queueMutex_
    Bytes tail_;                          // guarded by queueMutex_
    // Where the transport keeps the body since the last restart; empty when not known.
    std::string bodyFile_;                // guarded by queueMutex_
    bool bodyComplete_ = false;           // guarded by queueMutex_
    bool waitsForRoom_ = false;           // guarded by queueMutex_: queued in the budget
    bool roomCame_ = false;               // guarded by queueMutex_: let in, to catch up at the next piece
    // Bytes of bodyFile_ the next drain reads before the pieces waiting.
    std::uint64_t catchUpBytes_ = 0;      // guarded by queueMutex_
    std::uint64_t expectedOutput_ = 0;    // guarded by queueMutex_: the trailer's claim, for a whole body
    // The stage waits in AdmitFinish for the budget; told when the file is let in.
    struct Admission;
    std::shared_ptr<Admission> finishAdmission_;  // guarded by queueMutex_
    WholeHook whole_;                     // guarded by queueMutex_

    // Held by whoever works the pieces: one drain, or Finish.
    std::mutex workMutex_;
    bool begun_ = false;
    std::uint64_t announcedForWork_ = 0;
    std::optional<GunzipStream> gunzip_;
    // Made with the first piece's work, let go by Finish.
    std::optional<DigestStream> digest_;
    std::optional<DigestStream> packedDigest_;  // only with hashForIndex_
    Bytes body_;  // when not unpacking
    std::size_t digested_ = 0;
    std::uint64_t packedSize_ = 0;
    // The body file did not give back what was counted: the streamed work cannot stand,
    // and the one-pass work is done on the whole body instead.
    bool lost_ = false;
};

// Where a successful streamed body ended up: left in the partial file beside the copy,
// or held in memory (no partial file could be kept). A partial file that nobody moved
// into place (the routine waiting for it was stopped) is removed with the body.
struct StreamedBody {
    std::string partialFile;
    Bytes inMemory;

    StreamedBody(std::string partial, Bytes memory) : partialFile(std::move(partial)), inMemory(std::move(memory)) {}
    StreamedBody(StreamedBody&& other) noexcept
        : partialFile(std::exchange(other.partialFile, {})), inMemory(std::move(other.inMemory)) {}
    StreamedBody& operator=(StreamedBody&&) = delete;
    ~StreamedBody();
};

// Runs on a worker after the transfer succeeded: the release check, the copy put in
// place under its name (the partial file renamed into place; synced unless
// work.checkedOnRead), then the unpacked bytes
// and their digest. Raises what storing or unpacking raises, as StoreUnpackAndDigest.
UnpackedFile FinishStreamedFile(StreamedFile& file, StreamedBody& body, const UnpackWork& work);

}  // namespace bs
