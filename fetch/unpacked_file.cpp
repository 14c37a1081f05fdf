/*
 * Takes a received file through check, store, inflate and hash in that order, each step optional
 * but the hash; a refusal by the index returns early with an empty digest.
 */
#include "fetch/unpacked_file.h"

#include <utility>

#include "platform/digest.h"
#include "platform/files.h"
#include "platform/gzip.h"
#include "platform/trace.h"

namespace bs {

UnpackedFile StoreUnpackAndDigest(Bytes bytes, const UnpackWork& work) {
    if (work.index && !work.indexEntry.empty()) {
        trace::Span span("file", "check " + work.label);
        const IndexVerdict verdict = CheckIndexedFile(work.index.get(), work.indexEntry, bytes);
        if (!verdict.accepted) return {{}, {}, verdict.reason};
    }
    // Stored before unpacking, so a file that fails to unpack is still there to look at.
    if (!work.storeAt.empty()) {
        trace::Span span("file", "store " + work.label);
        if (work.checkedOnRead)
            Files::WriteAllBytesUnsynced(work.storeAt, bytes);
        else
            Files::WriteAllBytes(work.storeAt, bytes);
    }
    if (work.unpack) {
        trace::Span span("file", "inflate " + work.label);
        bytes = GunzipMember(bytes, work.maxUnpackedBytes);
    }
    // With unpack set this covers the inflated content, so it is not the digest of the stored
    // copy, which stays packed.
    trace::Span span("file", "hash " + work.label);
    // Computed before the return, whose braces evaluate left to right and would otherwise hash
    // bytes already moved out.
    std::string digest = Md5Hex(bytes);
    return {std::move(bytes), std::move(digest), {}};
}

}  // namespace bs
