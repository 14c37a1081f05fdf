#include "fetch/streamed_file.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <utility>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/trace.h"

namespace bs {

namespace {

// Growing a buffer copies it, so for a moment both are held: past this size the
// streamed unpacking gives up instead, and the file is unpacked again from its partial
// file into one buffer of the size its trailer gives.
constexpr std::size_t kLargestRegrowth = std::size_t{32} << 20;
constexpr std::size_t kReadPiece = std::size_t{1} << 20;
// Packed bytes that may wait for a worker before the transfer is held. A worker takes
// all that wait at once, so about twice this is in memory for a file at most.
constexpr std::size_t kMaxWaiting = std::size_t{8} << 20;

// What a file may hold while it streams, before any of it was unpacked: its packed
// pieces and four times as much unpacked (text and code pack about that well). Once a
// worker has unpacked some, the ratio it saw tells (ExpectedHold).
std::size_t StreamingEstimate(std::uint64_t announcedBytes) {
    constexpr std::uint64_t kUnannounced = std::uint64_t{1} << 20;
    constexpr std::uint64_t kMaxEstimate = std::uint64_t{1} << 40;
    const std::uint64_t estimate = announcedBytes > 0 ? 5 * std::min(announcedBytes, kMaxEstimate) : kUnannounced;
    return static_cast<std::size_t>(std::min<std::uint64_t>(estimate, std::numeric_limits<std::size_t>::max()));
}

// The output the whole member will come to at the ratio seen so far, and the packed
// bytes still to come (which wait in memory for a worker at most a bounded while).
std::size_t ExpectedHold(std::uint64_t announced, std::uint64_t packedSoFar, std::size_t outputSoFar) {
    if (announced <= packedSoFar || packedSoFar == 0) return outputSoFar;
    const double whole = static_cast<double>(outputSoFar) * static_cast<double>(announced) / static_cast<double>(packedSoFar);
    const double remaining = static_cast<double>(std::min<std::uint64_t>(announced - packedSoFar, kMaxWaiting));
    return static_cast<std::size_t>(std::min(whole + remaining, static_cast<double>(std::numeric_limits<std::size_t>::max() / 2)));
}

}  // namespace

// A condition that turns true from any thread; the engine asks it.
struct StreamedFile::Admission final : WaitCondition {
    std::atomic<bool> done{false};
    bool IsDone() const override { return done.load(std::memory_order_acquire); }
};

StreamedFile::StreamedFile(bool unpack, std::size_t maxUnpackedBytes, bool hashForIndex, WorkerPoster post,
                           std::string label, std::shared_ptr<UnpackBudget> budget)
    : unpack_(unpack),
      maxUnpackedBytes_(maxUnpackedBytes),
      hashForIndex_(hashForIndex),
      post_(std::move(post)),
      label_(std::move(label)),
      ticket_(budget->Enter()) {
    // Made ready by the first piece's worker (or by Finish), not here: a stage makes
    // thousands of these on the main thread in one pass.
}

StreamedFile::~StreamedFile() {
    if (whole_) whole_(std::nullopt);
}

void StreamedFile::WhenWhole(WholeHook hook) {
    std::lock_guard lock(queueMutex_);
    whole_ = std::move(hook);
}

void StreamedFile::ForgoWhole() {
    WholeHook hook;
    {
        std::lock_guard lock(queueMutex_);
        hook = std::exchange(whole_, nullptr);
    }
    if (hook) hook(std::nullopt);
}

void StreamedFile::SettleIfWhole() {
    WholeHook hook;
    {
        std::lock_guard lock(queueMutex_);
        if (!whole_ || !bodyComplete_ || deferred_ || restart_ || !pending_.empty() || catchUpBytes_ > 0) return;
        hook = std::exchange(whole_, nullptr);
    }
    // Every piece is worked on: a member unsound now stays so.
    if (lost_ || !begun_ || (unpack_ && !gunzip_->Finish())) {
        hook(std::nullopt);
        return;
    }
    hook(unpack_ ? gunzip_->Output() : ByteView(body_));
}

void StreamedFile::Claim() { ticket_->Claim(); }

void StreamedFile::ReleaseBudget() { ticket_->Release(); }

bool StreamedFile::Deferred() const {
    std::lock_guard lock(queueMutex_);
    return deferred_;
}

std::uint64_t StreamedFile::TailClaim() const {
    std::uint64_t claimed = 0;
    for (std::size_t i = 0; i < tail_.size(); ++i) claimed |= std::uint64_t{tail_[i]} << (8 * i);
    return claimed;
}

std::shared_ptr<const WaitCondition> StreamedFile::AdmitFinish() {
    auto admission = std::make_shared<Admission>();
    std::size_t bytes = 0;
    {
        std::lock_guard lock(queueMutex_);
        if (deferred_) {
            const std::uint64_t claimed = TailClaim();
            // The whole body is read back when the bytes as received are to be hashed.
            const std::uint64_t unpacked = unpack_ && claimed > 0 ? claimed : deferredBytes_;
            bytes = static_cast<std::size_t>(unpacked + (hashForIndex_ || !unpack_ ? deferredBytes_ : 0));
        } else {
            bytes = 2 * pendingBytes_;
        }
        // Told by RoomCame, whether the room comes for this wait or for one queued while
        // the file arrived.
        finishAdmission_ = admission;
    }
    const bool in = ticket_->Admit(bytes, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->RoomCame();
    });
    if (in) {
        RoomCame();
        admission->done.store(true, std::memory_order_release);
    }
    return admission;
}

void StreamedFile::WaitForRoom() {
    if (bodyFile_.empty() || waitsForRoom_ || roomCame_) return;
    waitsForRoom_ = true;
    // Let in at once (room was made meanwhile): the next piece catches up.
    if (ticket_->Admit(StreamingEstimate(std::max<std::uint64_t>(announced_, deferredBytes_)), [weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->RoomCame();
        })) {
        waitsForRoom_ = false;
        roomCame_ = true;
    }
}

void StreamedFile::RoomCame() {
    bool schedule = false;
    std::shared_ptr<Admission> finish;
    {
        std::lock_guard lock(queueMutex_);
        waitsForRoom_ = false;
        finish = std::exchange(finishAdmission_, nullptr);
        if (deferred_ && !bodyFile_.empty()) {
            if (bodyComplete_)
                CatchUp();
            else
                roomCame_ = true;
            // A stage waiting on the file finishes it itself, catch-up and all.
            if (!deferred_ && !finish && !scheduled_) schedule = scheduled_ = true;
        }
    }
    if (finish) finish->done.store(true, std::memory_order_release);
    // The engine asks its conditions whenever a job finishes: the empty task wakes it.
    if (schedule)
        post_([self = shared_from_this()] { self->Drain(); });
    else if (finish)
        post_([] {});
}

void StreamedFile::CatchUp() {
    catchUpBytes_ = deferredBytes_;
    if (bodyComplete_ && unpack_) expectedOutput_ = TailClaim();
    deferred_ = false;
    roomCame_ = false;
    deferredBytes_ = 0;
    tail_.clear();
}

void StreamedFile::KeepsBodyIn(const std::string& file) {
    std::lock_guard lock(queueMutex_);
    bodyFile_ = file;
    if (deferred_) WaitForRoom();
}

void StreamedFile::BodyComplete() {
    bool schedule = false;
    {
        std::lock_guard lock(queueMutex_);
        bodyComplete_ = true;
        if (deferred_ && roomCame_ && !bodyFile_.empty()) {
            CatchUp();
            if (!scheduled_ && !finishAdmission_) schedule = scheduled_ = true;
        }
        // A drain settles the file once it has worked on the last piece.
        if (!deferred_ && whole_ && !finishAdmission_) schedule = true;
    }
    if (schedule) post_([self = shared_from_this()] { self->Drain(); });
}

void StreamedFile::Reset(std::uint64_t announcedBytes) {
    begun_ = true;
    announcedForWork_ = announcedBytes;
    // The announced length is the peer's word: it sizes memory only up to a bound.
    constexpr std::uint64_t kMaxReserve = std::uint64_t{256} << 20;
    if (unpack_) {
        gunzip_.emplace(maxUnpackedBytes_);
        gunzip_->ExpectInput(announcedBytes);
        gunzip_->StopGrowingPast(kLargestRegrowth);
    }
    digest_.emplace(DigestStream::Kind::Md5);
    if (hashForIndex_) packedDigest_.emplace(DigestStream::Kind::Sha256);
    Bytes().swap(body_);
    if (!unpack_ && announcedBytes > 0)
        body_.reserve(static_cast<std::size_t>(std::min({announcedBytes, kMaxReserve, std::uint64_t{maxUnpackedBytes_}})));
    digested_ = 0;
    packedSize_ = 0;
    lost_ = false;
}

void StreamedFile::Restart(std::uint64_t announcedBytes) {
    std::lock_guard lock(queueMutex_);
    deferredBytes_ = 0;
    tail_.clear();
    // The body starts again, in a file the transport names anew.
    bodyFile_.clear();
    bodyComplete_ = false;
    catchUpBytes_ = 0;
    expectedOutput_ = 0;
    pending_.clear();
    pendingBytes_ = 0;
    restart_ = true;
    announced_ = announcedBytes;
}

bool StreamedFile::Consume(ByteView bytes) {
    // A body this small is left to Finish: waking a worker for it costs the transport's
    // thread more than the work itself, and a stage may bring thousands of them.
    constexpr std::size_t kDrainFrom = 64 * 1024;
    bool schedule = false;
    {
        std::lock_guard lock(queueMutex_);
        // Let in while it was kept out: every piece counted so far is in the body file
        // by now, and this one follows them there.
        if (deferred_ && roomCame_ && !bodyFile_.empty()) CatchUp();
        if (!deferred_) {
            pending_.emplace_back(bytes.begin(), bytes.end());
            pendingBytes_ += bytes.size();
            // A file the budget has no room for now holds nothing in memory: it waits for
            // room and then catches up from its body file, or is worked on at the end.
            if ((pendingBytes_ >= kDrainFrom || catchUpBytes_ > 0) && !scheduled_) {
                if (ticket_->TryAdmit(StreamingEstimate(std::max<std::uint64_t>(announced_, pendingBytes_)))) {
                    schedule = scheduled_ = true;
                } else {
                    Defer();
                    WaitForRoom();
                }
            }
        } else {
            Count(bytes);
        }
    }
    // The drain holds the file alive; a transfer cancelled meanwhile only wastes it.
    if (schedule) post_([self = shared_from_this()] { self->Drain(); });
    return true;
}

void StreamedFile::Defer() {
    deferred_ = true;
    for (const Bytes& piece : pending_) Count(piece);
    std::deque<Bytes>().swap(pending_);
    pendingBytes_ = 0;
}

void StreamedFile::Count(ByteView bytes) {
    deferredBytes_ += bytes.size();
    constexpr std::size_t kTrailerLength = 4;
    if (bytes.size() >= kTrailerLength) {
        tail_.assign(bytes.end() - kTrailerLength, bytes.end());
        return;
    }
    tail_.insert(tail_.end(), bytes.begin(), bytes.end());
    if (tail_.size() > kTrailerLength) tail_.erase(tail_.begin(), tail_.end() - kTrailerLength);
}

bool StreamedFile::HasRoom(const std::function<void()>& resume) {
    std::lock_guard lock(queueMutex_);
    // Only while pieces wait, so a drain is on its way, and it resumes the transfer
    // when it takes them: a held transfer never waits on anything but a worker.
    if (pendingBytes_ < kMaxWaiting || !scheduled_) return true;
    resume_ = resume;
    return false;
}

bool StreamedFile::TakePending(std::deque<Bytes>& pieces, CatchUpRead& catchUp, bool endsDrain) {
    bool restart = false;
    std::uint64_t announced = 0;
    std::uint64_t expectedOutput = 0;
    std::function<void()> resume;
    {
        std::lock_guard lock(queueMutex_);
        if (pending_.empty() && !restart_ && catchUpBytes_ == 0) {
            // Cleared with the queue seen empty, so a piece arriving after is drained anew.
            if (endsDrain) scheduled_ = false;
            return false;
        }
        pieces.clear();
        pieces.swap(pending_);
        pendingBytes_ = 0;
        catchUp.bytes = std::exchange(catchUpBytes_, 0);
        catchUp.file = catchUp.bytes > 0 ? bodyFile_ : std::string();
        expectedOutput = std::exchange(expectedOutput_, 0);
        resume = std::exchange(resume_, nullptr);
        restart = std::exchange(restart_, false);
        announced = announced_;
    }
    if (resume) resume();
    if (restart || !begun_) Reset(announced);
    // A whole body read back: its buffer is made the size its trailer gives.
    if (expectedOutput > 0 && gunzip_ && packedSize_ == 0) gunzip_->ExpectOutput(expectedOutput);
    return true;
}

void StreamedFile::Drain() {
    std::lock_guard work(workMutex_);
    std::deque<Bytes> pieces;
    CatchUpRead catchUp;
    while (TakePending(pieces, catchUp, true)) {
        if (catchUp.bytes > 0) WorkOnFile(catchUp.file, catchUp.bytes);
        WorkOn(pieces);
    }
    SettleIfWhole();
}

void StreamedFile::WorkOnFile(const std::string& file, std::uint64_t bytes) {
    std::optional<trace::Span> span;
    if (trace::Enabled()) span.emplace("file", "catch up " + label_);
    std::uint64_t left = bytes;
    std::deque<Bytes> piece(1);
    try {
        Files::ReadInPieces(file, kReadPiece, [&](ByteView read) {
            if (left == 0 || lost_) return;
            const ByteView taken = read.first(static_cast<std::size_t>(std::min<std::uint64_t>(left, read.size())));
            left -= taken.size();
            piece.front().assign(taken.begin(), taken.end());
            WorkOn(piece);
        });
    } catch (const Error&) {
        // Gone (the transfer was cancelled and its file removed) or unreadable.
        lost_ = true;
    }
    if (left > 0) lost_ = true;
}

void StreamedFile::WorkOn(const std::deque<Bytes>& pieces) {
    if (lost_) return;
    const bool tracing = trace::Enabled();
    {
        std::optional<trace::Span> span;
        if (tracing && unpack_) span.emplace("file", "inflate " + label_);
        for (const Bytes& piece : pieces) {
            packedSize_ += piece.size();
            if (!unpack_)
                body_.insert(body_.end(), piece.begin(), piece.end());
            else if (gunzip_->Sound() || gunzip_->GaveUpGrowing())
                gunzip_->Write(piece);
        }
    }
    std::optional<trace::Span> span;
    if (tracing) span.emplace("file", "hash " + label_);
    if (hashForIndex_)
        for (const Bytes& piece : pieces) packedDigest_->Update(piece);
    const ByteView output = unpack_ ? gunzip_->Output() : ByteView(body_);
    ticket_->Hold(ExpectedHold(announcedForWork_, packedSize_, output.size()));
    // An output let go is unpacked, and hashed, again at the end.
    if (output.size() < digested_) return;
    digest_->Update(output.subspan(digested_));
    digested_ = output.size();
}

StreamedFile::Outcome StreamedFile::Finish() {
    std::lock_guard work(workMutex_);
    // The consumer is here: what the hook would have done early is its to do now.
    ForgoWhole();
    {
        std::lock_guard lock(queueMutex_);
        if (deferred_) {
            // Nothing was worked on: FinishStreamedFile unpacks the partial file, or does
            // the one-pass work on the whole body.
            Outcome outcome;
            outcome.unpacked = unpack_;
            outcome.overgrown = unpack_;
            outcome.packedSize = deferredBytes_;
            outcome.claimedLength = TailClaim();
            return outcome;
        }
    }
    // Whatever no drain has reached yet is worked here; a drain posted for it will find
    // nothing left.
    std::deque<Bytes> pieces;
    CatchUpRead catchUp;
    while (TakePending(pieces, catchUp, false)) {
        if (catchUp.bytes > 0) WorkOnFile(catchUp.file, catchUp.bytes);
        WorkOn(pieces);
    }
    if (!begun_) Reset(0);
    Outcome outcome;
    outcome.unpacked = unpack_;
    outcome.packedSize = packedSize_;
    if (hashForIndex_) outcome.packedSha256 = packedDigest_->FinishHex();
    if (unpack_) {
        outcome.sound = !lost_ && gunzip_->Finish();
        outcome.overgrown = gunzip_->GaveUpGrowing();
        outcome.claimedLength = gunzip_->ClaimedLength();
        // Unpacked again into one buffer of that size.
        if (outcome.overgrown) ticket_->Hold(static_cast<std::size_t>(outcome.claimedLength));
        if (outcome.sound) outcome.bytes = gunzip_->TakeOutput();
    } else {
        outcome.sound = !lost_;
        outcome.bytes = std::move(body_);
    }
    if (outcome.sound) outcome.digest = digest_->FinishHex();
    // The file itself may live on (its transfer and its request let go of it later):
    // what the work held, an inflater's state of several kB among it, goes now, on this
    // worker.
    gunzip_.reset();
    digest_.reset();
    packedDigest_.reset();
    Bytes().swap(body_);
    begun_ = false;
    return outcome;
}

StreamedBody::~StreamedBody() {
    if (partialFile.empty()) return;
    try {
        Files::Delete(partialFile);
    } catch (const Error&) {
        // A later download of the file starts it over anyway.
    }
}

namespace {

// The body as received, for the one-pass work; the partial file goes with it.
Bytes TakeWholeBody(StreamedBody& body) {
    if (body.partialFile.empty()) return std::move(body.inMemory);
    Bytes bytes = Files::ReadAllBytes(body.partialFile);
    Files::Delete(std::exchange(body.partialFile, {}));
    return bytes;
}

// The partial file unpacked again, a piece at a time, into a buffer of the size its
// trailer gives; nothing when it does not unpack soundly (the one-pass work then says why).
std::optional<StreamedFile::Outcome> UnpackPartialFile(const std::string& partialFile, std::uint64_t claimedLength,
                                                       const UnpackWork& work) {
    trace::Span span("file", "inflate again " + work.label);
    GunzipStream gunzip(work.maxUnpackedBytes);
    gunzip.ExpectOutput(claimedLength);
    // Each piece's output is hashed while it is still in the cache.
    DigestStream digest(DigestStream::Kind::Md5);
    std::size_t digested = 0;
    Files::ReadInPieces(partialFile, kReadPiece, [&](ByteView piece) {
        if (!gunzip.Sound()) return;
        gunzip.Write(piece);
        const ByteView output = gunzip.Output();
        digest.Update(output.subspan(digested));
        digested = output.size();
    });
    if (!gunzip.Finish()) return std::nullopt;
    StreamedFile::Outcome outcome;
    outcome.unpacked = true;
    outcome.sound = true;
    outcome.bytes = gunzip.TakeOutput();
    // Whatever the end of the member gave after the last piece.
    if (digested < outcome.bytes.size()) digest.Update(ByteView(outcome.bytes).subspan(digested));
    outcome.digest = digest.FinishHex();
    return outcome;
}

}  // namespace

UnpackedFile FinishStreamedFile(StreamedFile& file, StreamedBody& body, const UnpackWork& work) {
    StreamedFile::Outcome streamed = file.Finish();
    // Decided otherwise since the transfer started, or not a member the one-pass
    // unpacking accepts: that work, on the whole bytes, gives the result or the error.
    const bool checked = work.index && !work.indexEntry.empty();
    const bool unpackAgain = streamed.overgrown && !body.partialFile.empty();
    if ((!streamed.sound && !unpackAgain) || streamed.unpacked != work.unpack ||
        (checked && streamed.packedSha256.empty()))
        return StoreUnpackAndDigest(TakeWholeBody(body), work);

    if (checked) {
        trace::Span span("file", "check " + work.label);
        const IndexVerdict verdict = CheckIndexedFile(work.index.get(), work.indexEntry, streamed.packedSize,
                                                      [&] { return streamed.packedSha256; });
        if (!verdict.accepted) return {{}, {}, verdict.reason};  // the partial file goes with the body
    }
    if (unpackAgain) {
        std::optional<StreamedFile::Outcome> again = UnpackPartialFile(body.partialFile, streamed.claimedLength, work);
        if (!again) return StoreUnpackAndDigest(TakeWholeBody(body), work);
        streamed = std::move(*again);
    }
    if (!work.storeAt.empty()) {
        trace::Span span("file", "store " + work.label);
        if (!body.partialFile.empty()) {
            (work.checkedOnRead ? Files::MoveIntoPlaceUnsynced : Files::MoveIntoPlace)(body.partialFile, work.storeAt);
            body.partialFile.clear();
        } else {
            (work.checkedOnRead ? Files::WriteAllBytesUnsynced : Files::WriteAllBytes)(work.storeAt, body.inMemory);
        }
    }
    return {std::move(streamed.bytes), std::move(streamed.digest), {}};
}

}  // namespace bs
