// Link-time: defined once, in backends/zlib/ (gunzip_member.cpp, gunzip_stream.cpp, gzip_member.cpp,
// output_buffers.cpp).
#pragma once
// Hot-update files packed as one gzip member (RFC 1952): unpacking, and the packing
// the publishing tool does.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/bytes.h"

namespace bs {

// Returns the unpacked content of one gzip member. The length in the trailer (last four
// bytes, little-endian signed 32-bit) is checked, not trusted: the result always holds
// exactly what the member inflates to, and that must match the trailer.
// Raises bs::Error for an input too short to be a gzip member, an input that is not one
// (or has data after it), a negative trailer length, damaged or truncated data, output
// shorter or longer than the trailer says, and a CRC-32 mismatch.
// maxOutput bounds what may come out: a trailer that claims more raises before anything
// is inflated, and inflating stops as soon as the output would pass it.
Bytes GunzipMember(ByteView input, std::size_t maxOutput = std::numeric_limits<std::size_t>::max());

// Unpacks one gzip member piece by piece, as its packed bytes arrive. Write never
// raises: once the bytes cannot be a sound member (damaged, or unpacking past
// maxOutput), the stream stops taking them and Sound() turns false for good.
// Finish says whether everything written was exactly one whole member that GunzipMember
// would accept; the output is then exactly what GunzipMember returns for those bytes.
// A caller that gets false asks GunzipMember for the reason.
class GunzipStream {
public:
    explicit GunzipStream(std::size_t maxOutput = std::numeric_limits<std::size_t>::max());
    ~GunzipStream();
    GunzipStream(const GunzipStream&) = delete;
    GunzipStream& operator=(const GunzipStream&) = delete;

    // The member's packed length, when known beforehand: only a hint, to size the output
    // by; nothing goes wrong when it is off.
    void ExpectInput(std::uint64_t packedBytes);
    // The member's unpacked length, when known beforehand (a trailer read earlier): the
    // first buffer is made that size. Only a hint, as ExpectInput.
    void ExpectOutput(std::uint64_t unpackedBytes);
    // Once the output fills a buffer of at least `bytes`, the stream gives up rather
    // than copy it into a larger one (which would hold both at once): the output is let
    // go, Sound() turns false and GaveUpGrowing() true. Written bytes are still counted
    // for ClaimedLength, so the caller can unpack again into a buffer of the right size.
    void StopGrowingPast(std::size_t bytes);
    bool GaveUpGrowing() const;
    // The length the last four bytes written claim: the trailer's, once the whole
    // member was written (not checked; GunzipMember checks it).
    std::uint64_t ClaimedLength() const;
    void Write(ByteView packed);
    bool Sound() const;
    bool Finish();
    // What has been unpacked so far; grows with each Write.
    ByteView Output() const;
    // The unpacked bytes, moved out; the stream is then spent.
    Bytes TakeOutput();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Large unpacked outputs cost a page fault for every page of each new buffer. One that
// its consumer is done with may be kept for the next member of about its size that a
// GunzipStream unpacks, within a bound of a few megabytes: true when it was kept (the
// bytes are taken), false when the caller is to free it. Any thread.
bool KeepOutputBufferForReuse(Bytes& bytes);
// Frees the buffers kept: nothing more is to be unpacked for now. Any thread.
void ReleaseKeptOutputBuffers();

// Packs the input as one gzip member, deterministically: no file name, modification
// time 0 and the "unknown" operating-system byte, at the best compression, so the same
// input always gives byte-identical output (the publishing tool relies on that).
// Raises bs::Error when the library fails.
Bytes GzipMember(ByteView input);

}  // namespace bs
