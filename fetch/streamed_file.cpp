#include "fetch/streamed_file.h"

#include <algorithm>
#include <utility>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/trace.h"

namespace bs {

StreamedFile::StreamedFile(bool unpack, std::size_t maxUnpackedBytes, bool hashForIndex, WorkerPoster post,
                           std::string label)
    : unpack_(unpack),
      maxUnpackedBytes_(maxUnpackedBytes),
      hashForIndex_(hashForIndex),
      post_(std::move(post)),
      label_(std::move(label)) {
    // Made ready by the first piece's worker (or by Finish), not here: a stage makes
    // thousands of these on the main thread in one pass.
}

void StreamedFile::Reset(std::uint64_t announcedBytes) {
    begun_ = true;
    // The announced length is the peer's word: it sizes memory only up to a bound.
    constexpr std::uint64_t kMaxReserve = std::uint64_t{256} << 20;
    if (unpack_) {
        gunzip_.emplace(maxUnpackedBytes_);
        gunzip_->ExpectInput(announcedBytes);
    }
    digest_ = DigestStream(DigestStream::Kind::Md5);
    packedDigest_ = DigestStream(DigestStream::Kind::Sha256);
    Bytes().swap(body_);
    if (!unpack_ && announcedBytes > 0)
        body_.reserve(static_cast<std::size_t>(std::min({announcedBytes, kMaxReserve, std::uint64_t{maxUnpackedBytes_}})));
    digested_ = 0;
    packedSize_ = 0;
}

void StreamedFile::Restart(std::uint64_t announcedBytes) {
    std::lock_guard lock(queueMutex_);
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
        pending_.emplace_back(bytes.begin(), bytes.end());
        pendingBytes_ += bytes.size();
        schedule = pendingBytes_ >= kDrainFrom && !std::exchange(scheduled_, true);
    }
    // The drain holds the file alive; a transfer cancelled meanwhile only wastes it.
    if (schedule) post_([self = shared_from_this()] { self->Drain(); });
    return true;
}

bool StreamedFile::TakePending(std::deque<Bytes>& pieces, bool endsDrain) {
    bool restart = false;
    std::uint64_t announced = 0;
    {
        std::lock_guard lock(queueMutex_);
        if (pending_.empty() && !restart_) {
            // Cleared with the queue seen empty, so a piece arriving after is drained anew.
            if (endsDrain) scheduled_ = false;
            return false;
        }
        pieces.clear();
        pieces.swap(pending_);
        pendingBytes_ = 0;
        restart = std::exchange(restart_, false);
        announced = announced_;
    }
    if (restart || !begun_) Reset(announced);
    return true;
}

void StreamedFile::Drain() {
    std::lock_guard work(workMutex_);
    std::deque<Bytes> pieces;
    while (TakePending(pieces, true)) WorkOn(pieces);
}

void StreamedFile::WorkOn(const std::deque<Bytes>& pieces) {
    const bool tracing = trace::Enabled();
    {
        std::optional<trace::Span> span;
        if (tracing && unpack_) span.emplace("file", "inflate " + label_);
        for (const Bytes& piece : pieces) {
            packedSize_ += piece.size();
            if (!unpack_)
                body_.insert(body_.end(), piece.begin(), piece.end());
            else if (gunzip_->Sound())
                gunzip_->Write(piece);
        }
    }
    std::optional<trace::Span> span;
    if (tracing) span.emplace("file", "hash " + label_);
    if (hashForIndex_)
        for (const Bytes& piece : pieces) packedDigest_.Update(piece);
    const ByteView output = unpack_ ? gunzip_->Output() : ByteView(body_);
    digest_.Update(output.subspan(digested_));
    digested_ = output.size();
}

StreamedFile::Outcome StreamedFile::Finish() {
    std::lock_guard work(workMutex_);
    // Whatever no drain has reached yet is worked here; a drain posted for it will find
    // nothing left.
    std::deque<Bytes> pieces;
    while (TakePending(pieces, false)) WorkOn(pieces);
    if (!begun_) Reset(0);
    Outcome outcome;
    outcome.unpacked = unpack_;
    outcome.packedSize = packedSize_;
    if (hashForIndex_) outcome.packedSha256 = packedDigest_.FinishHex();
    if (unpack_) {
        outcome.sound = gunzip_->Finish();
        if (outcome.sound) outcome.bytes = gunzip_->TakeOutput();
    } else {
        outcome.sound = true;
        outcome.bytes = std::move(body_);
    }
    if (outcome.sound) outcome.digest = digest_.FinishHex();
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

}  // namespace

UnpackedFile FinishStreamedFile(StreamedFile& file, StreamedBody& body, const UnpackWork& work) {
    StreamedFile::Outcome streamed = file.Finish();
    // Decided otherwise since the transfer started, or not a member the one-pass
    // unpacking accepts: that work, on the whole bytes, gives the result or the error.
    const bool checked = work.index && !work.indexEntry.empty();
    if (!streamed.sound || streamed.unpacked != work.unpack || (checked && streamed.packedSha256.empty()))
        return StoreUnpackAndDigest(TakeWholeBody(body), work);

    if (checked) {
        trace::Span span("file", "check " + work.label);
        const IndexVerdict verdict = CheckIndexedFile(work.index.get(), work.indexEntry, streamed.packedSize,
                                                      [&] { return streamed.packedSha256; });
        if (!verdict.accepted) return {{}, {}, verdict.reason};  // the partial file goes with the body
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
