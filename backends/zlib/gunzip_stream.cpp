// gzip unpacking through zlib as the packed bytes arrive. It accepts exactly what
// GunzipMember accepts; anything else stops it, and the one-pass unpacking then gives
// the reason, so both report a bad member alike.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "backends/zlib/inflate_piece.h"
#include "backends/zlib/output_buffers.h"
#include "platform/gzip.h"

namespace bs {
namespace {

constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kTrailerSize = 8;
// The output is sized from the packed length, so a file in flight holds about what it
// unpacks to: a fixed large first buffer would make thousands of small files cost
// thousands of times that buffer.
constexpr std::size_t kSmallestOutput = 4 * 1024;
// Without a packed length the first guess stays modest; growth by half follows.
constexpr std::size_t kFirstOutputUnknown = 64 * 1024;
// Text and code pack about three to five times. The guess is capped: a large member is
// sized by its own ratio after its first piece (pictures barely pack, and four times
// their packed length would be mostly waste).
constexpr std::uint64_t kFirstGuessRatio = 4;
constexpr std::uint64_t kFirstGuessCap = 256 * 1024;
constexpr std::size_t kSlack = 64 * 1024;

}  // namespace

struct GunzipStream::Impl {
    std::size_t maxOutput;
    z_stream stream{};
    bool started = false;
    bool sound = true;
    bool ended = false;
    std::uint64_t consumed = 0;
    // The last bytes written: the member's trailer once it has ended.
    std::array<std::uint8_t, kTrailerSize> tail{};
    std::size_t tailLength = 0;
    Bytes output;
    std::size_t produced = 0;

    std::uint64_t expectedInput = 0;
    std::uint64_t expectedOutput = 0;
    std::size_t largestRegrowth = std::numeric_limits<std::size_t>::max();
    bool gaveUpGrowing = false;

    explicit Impl(std::size_t ceiling) : maxOutput(ceiling) {
        started = inflateInit2(&stream, 16 + MAX_WBITS) == Z_OK;
        sound = started;
    }
    ~Impl() {
        if (started) inflateEnd(&stream);
    }

    void KeepTail(ByteView piece) {
        if (piece.size() >= kTrailerSize) {
            std::memcpy(tail.data(), piece.data() + piece.size() - kTrailerSize, kTrailerSize);
            tailLength = kTrailerSize;
            return;
        }
        const std::size_t keep = std::min(tailLength, kTrailerSize - piece.size());
        std::memmove(tail.data(), tail.data() + tailLength - keep, keep);
        std::memcpy(tail.data() + keep, piece.data(), piece.size());
        tailLength = keep + piece.size();
    }

    // Growing by half wastes a quarter on average; with the packed length known, the
    // ratio so far foretells the whole, and a member that packs evenly grows once or twice.
    std::size_t NextCapacity() const {
        if (output.empty()) {
            if (expectedOutput > 0) return static_cast<std::size_t>(std::min<std::uint64_t>(expectedOutput, maxOutput));
            if (expectedInput == 0) return kFirstOutputUnknown;
            const std::uint64_t guess = std::min(expectedInput * kFirstGuessRatio, kFirstGuessCap);
            return static_cast<std::size_t>(std::max<std::uint64_t>(guess, kSmallestOutput));
        }
        std::size_t next = std::max(output.size() + output.size() / 2, kSmallestOutput);
        if (expectedInput > 0 && stream.total_in > 0 && stream.total_in < expectedInput) {
            const double ratio = static_cast<double>(produced) / static_cast<double>(stream.total_in);
            const double whole = ratio * static_cast<double>(expectedInput);
            if (whole > static_cast<double>(output.size()) && whole < static_cast<double>(maxOutput)) {
                const std::size_t slack = std::min(kSlack, static_cast<std::size_t>(whole / 32) + kSmallestOutput);
                next = std::max(static_cast<std::size_t>(whole * 1.06) + slack, output.size() + slack);
            }
        }
        return next;
    }

    void Write(ByteView packed) {
        if (gaveUpGrowing) KeepTail(packed);
        if (!sound || packed.empty()) return;
        consumed += packed.size();
        KeepTail(packed);
        // GunzipMember refuses anything after the member.
        if (ended) {
            sound = false;
            return;
        }
        const std::uint8_t* next = packed.data();
        std::size_t left = packed.size();
        while (left > 0) {
            // At the ceiling one spare byte shows whether the member would go on past it.
            std::uint8_t spare = 0;
            const bool atCeiling = produced == output.size() && output.size() >= maxOutput;
            if (produced == output.size() && !atCeiling) {
                if (!output.empty() && output.size() >= largestRegrowth) {
                    GiveUpGrowing();
                    return;
                }
                const std::size_t next = std::min(maxOutput, NextCapacity());
                // A member's first buffer may be one whose pages are mapped already.
                if (output.empty() && output.capacity() < next) output = zlib_detail::TakeKeptOutputBuffer(next);
                output.resize(next);
            }
            const auto [result, used, written] =
                zlib_detail::InflatePiece(stream, next, left, atCeiling ? &spare : output.data() + produced,
                                          atCeiling ? 1 : output.size() - produced, false);
            next += used;
            left -= used;
            if (atCeiling && written > 0) {
                sound = false;
                return;
            }
            produced += written;
            if (result == Z_STREAM_END) {
                ended = true;
                if (left > 0) sound = false;
                return;
            }
            // With bytes to read and room to write, no progress means zlib is stuck.
            if ((result != Z_OK && result != Z_BUF_ERROR) || (used == 0 && written == 0)) {
                sound = false;
                return;
            }
        }
    }

    void GiveUpGrowing() {
        gaveUpGrowing = true;
        sound = false;
        Bytes().swap(output);
        produced = 0;
    }

    std::uint64_t ClaimedLength() const {
        if (tailLength < kTrailerSize) return 0;
        return std::uint64_t{tail[4]} | std::uint64_t{tail[5]} << 8 | std::uint64_t{tail[6]} << 16 |
               std::uint64_t{tail[7]} << 24;
    }

    bool Finish() {
        if (!sound || !ended || consumed < kHeaderSize + kTrailerSize || tailLength < kTrailerSize) return false;
        // zlib checked the CRC-32 and the length modulo 2^32; GunzipMember also wants the
        // trailer's length, read as a signed 32-bit number, to be the output's exactly.
        const std::uint32_t raw = std::uint32_t{tail[4]} | std::uint32_t{tail[5]} << 8 |
                                  std::uint32_t{tail[6]} << 16 | std::uint32_t{tail[7]} << 24;
        const auto claimed = static_cast<std::int32_t>(raw);
        if (claimed < 0 || static_cast<std::uint64_t>(claimed) != produced || produced > maxOutput) return false;
        return true;
    }
};

GunzipStream::GunzipStream(std::size_t maxOutput) : impl_(std::make_unique<Impl>(maxOutput)) {}
GunzipStream::~GunzipStream() = default;

void GunzipStream::ExpectInput(std::uint64_t packedBytes) { impl_->expectedInput = packedBytes; }
void GunzipStream::ExpectOutput(std::uint64_t unpackedBytes) { impl_->expectedOutput = unpackedBytes; }
void GunzipStream::StopGrowingPast(std::size_t bytes) { impl_->largestRegrowth = bytes; }
bool GunzipStream::GaveUpGrowing() const { return impl_->gaveUpGrowing; }
std::uint64_t GunzipStream::ClaimedLength() const { return impl_->ClaimedLength(); }
void GunzipStream::Write(ByteView packed) { impl_->Write(packed); }
bool GunzipStream::Sound() const { return impl_->sound; }
bool GunzipStream::Finish() { return impl_->Finish(); }
ByteView GunzipStream::Output() const { return ByteView(impl_->output.data(), impl_->produced); }

Bytes GunzipStream::TakeOutput() {
    impl_->output.resize(impl_->produced);
    // A guess far above the result is given back (one copy, of a file that came out
    // small); a close one is kept, since copying a large file would briefly double it.
    if (impl_->output.capacity() - impl_->produced > impl_->produced / 8 + kSlack) impl_->output.shrink_to_fit();
    impl_->produced = 0;
    impl_->sound = false;
    return std::move(impl_->output);
}

}  // namespace bs
