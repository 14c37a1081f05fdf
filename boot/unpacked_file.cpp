#include "boot/unpacked_file.h"

#include <utility>

#include "platform/digest.h"
#include "platform/files.h"
#include "platform/gzip.h"

namespace bs {

UnpackedFile StoreUnpackAndDigest(Bytes bytes, const UnpackWork& work) {
    if (!work.indexEntry.empty()) {
        const IndexVerdict verdict = CheckIndexedFile(work.index.get(), work.indexEntry, bytes);
        if (!verdict.accepted) return {{}, {}, verdict.reason};
    }
    // Stored before unpacking, so a file that fails to unpack is still there to look at.
    if (!work.storeAt.empty()) Files::WriteAllBytes(work.storeAt, bytes);
    if (work.unpack) bytes = GunzipMember(bytes, work.maxUnpackedBytes);
    std::string digest = Md5Hex(bytes);
    return {std::move(bytes), std::move(digest), {}};
}

}  // namespace bs
