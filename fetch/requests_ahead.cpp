/*
 * Keeps transfers started early until the code that needs them asks. Ask sends a request and files
 * it under a rising number, with byUrl_ leading from address to number; Take removes it from both
 * maps and hands it over if the rules agree. CancelAll drops whatever is left. The two maps must
 * change together, or an address would count as asked with no request behind it.
 */
#include "fetch/requests_ahead.h"

#include <algorithm>
#include <utility>

#include "platform/worker.h"

namespace bs {

namespace {

bool SameRules(const std::optional<RequestsAhead::Streaming>& a, const std::optional<RequestsAhead::Streaming>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    // The label is left out on purpose of the comparison: it does not change how the body is
    // worked on.
    return a->unpack == b->unpack && a->hashForIndex == b->hashForIndex && a->maxUnpackedBytes == b->maxUnpackedBytes;
}

}  // namespace

std::shared_ptr<StreamedFile> RequestsAhead::Ask(const std::string& url, std::optional<Streaming> streaming,
                                                 const std::string& partialFile, BodyKind kind,
                                                 const std::function<void(UrlRequest&)>& prepare) {
    if (!enabled) return nullptr;
    // The request already waiting stays as it is, even if these rules differ; the caller gets
    // nullptr and not the earlier stream.
    if (byUrl_.count(url)) return nullptr;
    Entry entry;
    entry.url = url;
    entry.kind = kind;
    entry.request = UrlRequest::Get(url, kind);
    entry.request.MadeAhead();
    if (!partialFile.empty()) {
        entry.request.ResumeInto(partialFile);
        entry.request.DiscardPartialWhenCancelled();
    }
    if (prepare) prepare(entry.request);
    if (streaming) {
        entry.stream = std::make_shared<StreamedFile>(streaming->unpack, streaming->maxUnpackedBytes,
                                                      streaming->hashForIndex, WorkerTaskPoster(), streaming->label);
        entry.request.StreamTo(entry.stream);
    }
    // Moved only now, because the stream above was built from it. Take compares against this copy.
    entry.streaming = std::move(streaming);
    // Started now; the awaiter it returns is not wanted, the stage waits on its own.
    (void)entry.request.Send();
    byUrl_.emplace(url, ++asked_);
    // Copied before the entry is moved into the map, which would leave entry.stream empty.
    std::shared_ptr<StreamedFile> stream = entry.stream;
    entries_.emplace(asked_, std::move(entry));
    return stream;
}

std::optional<RequestsAhead::Taken> RequestsAhead::Take(const std::string& url,
                                                        const std::optional<Streaming>& streaming, BodyKind kind) {
    const auto found = byUrl_.find(url);
    if (found == byUrl_.end()) return std::nullopt;
    auto it = entries_.find(found->second);
    byUrl_.erase(found);
    if (it == entries_.end()) return std::nullopt;
    Entry entry = std::move(it->second);
    entries_.erase(it);
    // The entry has left both maps by now, so after a mismatch the same address can be asked ahead
    // again.
    if (entry.kind != kind || !SameRules(entry.streaming, streaming)) {
        if (entry.stream) entry.stream->ForgoWhole();
        entry.request.Release();
        return std::nullopt;
    }
    return Taken{std::move(entry.request), std::move(entry.stream)};
}

void RequestsAhead::CancelAll() {
    // Raised before any release, so code that runs during one already sees the new count.
    ++cancellations_;
    // Moved out first: a release may run code that asks again.
    std::map<std::uint64_t, Entry> cancelled = std::move(entries_);
    // A moved-from map is valid but its content is unspecified, so it is cleared explicitly.
    // Requests asked during the loop below go into the emptied maps and are not cancelled with the
    // old ones.
    entries_.clear();
    byUrl_.clear();
    for (auto& [asked, entry] : cancelled) {
        if (entry.stream) entry.stream->ForgoWhole();
        entry.request.Release();
    }
}

std::vector<std::string> RequestsAhead::Waiting() const {
    std::vector<std::string> urls;
    // The keys are the rising numbers given by Ask, so walking the map gives the order of asking.
    for (const auto& [asked, entry] : entries_) urls.push_back(entry.url);
    return urls;
}

}  // namespace bs
