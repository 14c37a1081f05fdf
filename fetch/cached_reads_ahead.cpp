/*
 * Runs the worker's side of reads made ahead and keeps the main thread's map of them by path. Ask
 * posts a task that shares ownership of its Read, and Take hands that Read over, perhaps
 * unfinished, for the caller to wait on. The map is touched on the main thread only; the two sides
 * meet through the atomics in Read and the shared budget.
 */
#include "fetch/cached_reads_ahead.h"

#include <exception>
#include <utility>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/trace.h"

namespace bs {

// The label is not compared: here it only names the trace span.
bool SameReadRules(const UnpackWork& a, const UnpackWork& b) {
    return a.storeAt == b.storeAt && a.unpack == b.unpack && a.maxUnpackedBytes == b.maxUnpackedBytes &&
           a.index == b.index && a.indexEntry == b.indexEntry;
}

namespace {

// Counts `bytes` against the total when they fit; false leaves the copy to its stage.
bool Hold(CachedReadsAhead::Read& read, std::uint64_t bytes) {
    if (bytes > CachedReadsAhead::kMaxFileBytes) return false;
    std::uint64_t held = read.budget->held.load(std::memory_order_relaxed);
    // A failed exchange reloads `held`, so the limit is tested again against the total other
    // workers have just changed.
    do {
        if (held + bytes > CachedReadsAhead::kMaxHeldBytes) return false;
    } while (!read.budget->held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    // The destructor of Read gives back exactly this amount; it stays 0 for a refused copy.
    read.counted = bytes;
    return true;
}

}  // namespace

bool CachedReadsAhead::Ask(const std::string& path, UnpackWork work, Then then) {
    if (auto it = reads_.find(path); it != reads_.end()) {
        if (SameReadRules(it->second->work, work)) return false;
        Drop(it);
    }
    WorkerPoster post;
    try {
        post = WorkerTaskPoster();
    } catch (const Error&) {
        return false;
    }
    auto read = std::make_shared<Read>();
    read->budget = budget_;
    read->path = path;
    read->work = std::move(work);
    post([read, then = std::move(then)] {
        const UnpackedFile* gave = nullptr;
        if (!read->dropped.load(std::memory_order_acquire)) {
            try {
                trace::Span span("file", "read ahead " + read->work.label);
                Bytes bytes = Files::ReadAllBytes(read->path);
                // Held twice over while packed: as read, and unpacked.
                if (Hold(*read, bytes.size() * (read->work.unpack ? 2 : 1))) {
                    UnpackedFile file = StoreUnpackAndDigest(bytes, read->work);
                    if (file.refused.empty()) {
                        read->raw = std::move(bytes);
                        read->file = std::move(file);
                    }
                }
            } catch (const std::exception&) {
                // The stage reads the copy itself, and says what is wrong with it.
                read->file.reset();
            }
            if (read->file) gave = &*read->file;
        }
        // Must run before `finished` is set: `gave` points into the Read, and the stage may move
        // the file away once it sees the flag.
        if (then) {
            try {
                then(gave);
            } catch (const std::exception&) {
                // What `then` makes is its own affair; the read stands.
            }
        }
        // Pairs with the acquire in IsDone, so a thread that sees true also sees `raw` and `file`
        // complete.
        read->finished.store(true, std::memory_order_release);
    });
    reads_[path] = read;
    return true;
}

std::shared_ptr<CachedReadsAhead::Read> CachedReadsAhead::Take(const std::string& path, const UnpackWork& work) {
    auto it = reads_.find(path);
    if (it == reads_.end()) return nullptr;
    std::shared_ptr<Read> read = it->second;
    if (!SameReadRules(read->work, work)) {
        Drop(it);
        return nullptr;
    }
    reads_.erase(it);
    return read;
}

void CachedReadsAhead::DropAll() {
    while (!reads_.empty()) Drop(reads_.begin());
}

void CachedReadsAhead::Drop(std::map<std::string, std::shared_ptr<Read>>::iterator it) {
    // A worker already past its check carries on with its own reference; the budget is freed when
    // the last one goes.
    it->second->dropped.store(true, std::memory_order_release);
    reads_.erase(it);
}

}  // namespace bs
