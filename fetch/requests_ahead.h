#pragma once
// Requests made ahead of the stage that will ask for them: as soon as an address is
// known, its transfer starts; the stage, when its turn comes, asks as it always did and
// is answered from the transfer already in flight or done. A request made ahead only
// moves bytes: it logs, stores, unpacks into place and hands over nothing by itself, so
// whatever is never asked for (the sequence halted, the address changed) leaves no trace
// once it is cancelled.
//
// A request is matched by its address and by how its body is worked on as it arrives;
// a stage whose address or rules differ from what was asked ahead gets nothing from it
// and fetches as before. Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fetch/streamed_file.h"
#include "platform/url_request.h"

namespace bs {

class RequestsAhead {
public:
    // Process-wide: false makes Ask do nothing, so every request waits for its stage
    // (to compare a boot with and without requests made ahead).
    static inline bool enabled = true;

    // How a hot-update file's body is worked on while it arrives (see StreamedFile).
    struct Streaming {
        bool unpack = false;
        bool hashForIndex = false;
        std::size_t maxUnpackedBytes = 0;
        std::string label;
    };

    // Starts a GET of url now, its body streamed as `streaming` says, or kept whole
    // when there is none; with a partialFile, kept there as it arrives (so a process
    // that dies leaves it to be continued), and removed when cancelled. An address
    // already asked for is not asked again.
    // `prepare` sets what else the stage sets before it sends (a revalidation). Returns
    // the streamed body of a request asked now, nullptr when nothing is streamed or
    // nothing was asked.
    std::shared_ptr<StreamedFile> Ask(const std::string& url, std::optional<Streaming> streaming,
                                      const std::string& partialFile, BodyKind kind = BodyKind::File,
                                      const std::function<void(UrlRequest&)>& prepare = {});

    struct Taken {
        UrlRequest request;
        std::shared_ptr<StreamedFile> stream;
    };
    // The request made ahead for url whose body is worked on as `streaming` says, taken
    // out of the set; nothing when there is none or it was asked with other rules (that
    // one is cancelled: nobody would take it).
    std::optional<Taken> Take(const std::string& url, const std::optional<Streaming>& streaming,
                              BodyKind kind = BodyKind::File);

    // Cancels every request made ahead and not yet taken.
    void CancelAll();
    // How many times CancelAll ran: a pass that asks a slice a frame stops once it moved.
    std::uint64_t Cancellations() const { return cancellations_; }
    // The addresses asked ahead and not yet taken, in the order asked.
    std::vector<std::string> Waiting() const;

private:
    struct Entry {
        std::string url;
        std::optional<Streaming> streaming;
        BodyKind kind = BodyKind::File;
        UrlRequest request;
        std::shared_ptr<StreamedFile> stream;
    };
    // In the order asked, and by address: a stage with thousands of files takes each
    // without looking through the others.
    std::map<std::uint64_t, Entry> entries_;
    std::unordered_map<std::string, std::uint64_t> byUrl_;
    std::uint64_t asked_ = 0;
    std::uint64_t cancellations_ = 0;
};

}  // namespace bs
