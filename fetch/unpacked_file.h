#pragma once
// The bulk work on a hot-update file, done on a worker: storing the copy as received,
// unpacking it when files are packed, and its digest, computed once. The main thread
// gets the bytes as the stages use them and their digest.
#include <cstddef>
#include <memory>
#include <string>

#include "fetch/release_index.h"
#include "platform/bytes.h"

namespace bs {

struct UnpackedFile {
    Bytes bytes;
    std::string digest;
    // Why the release index refused the bytes (then nothing was stored or unpacked);
    // empty when it accepted them or no check was asked for.
    std::string refused;
};

struct UnpackWork {
    // Where the bytes are stored as received (atomically) before anything else; empty
    // stores nothing.
    std::string storeAt;
    bool unpack = false;
    // Unpacking stops with an error once the output passes it.
    std::size_t maxUnpackedBytes = 0;
    // With an entry, the bytes as received must be the ones the index names for it
    // (fetch/release_index.h) before anything else happens to them.
    std::shared_ptr<const ReleaseIndex> index;
    std::string indexEntry;
    // What the trace calls the file.
    std::string label;
    // The copy's content is checked whenever it is read (fetch/cached_copy.h), so it is
    // put in place atomically without waiting for the disk; other copies are synced.
    bool checkedOnRead = false;
};

// Runs on any thread. Raises what storing or unpacking raises, as the inline work did.
UnpackedFile StoreUnpackAndDigest(Bytes bytes, const UnpackWork& work);

}  // namespace bs
