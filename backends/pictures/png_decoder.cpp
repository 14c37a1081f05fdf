// PNG on libspng, which checks every chunk's length and checksum and never trusts a
// declared size; the limits are checked on the header, before any pixel is inflated.
#include <spng.h>

#include <memory>
#include <string>

#include "backends/pictures/rgba_image.h"

namespace bs {

namespace {
// Text, colour profiles and other side chunks are kept in memory by the decoder; a
// loading-screen picture needs none of that beyond a few kilobytes.
constexpr std::size_t kMaxChunkCache = std::size_t{4} << 20;

std::string Failure(const char* what, int code) { return std::string("PNG ") + what + ": " + spng_strerror(code); }
}  // namespace

std::string DecodePng(ByteView bytes, const PictureLimits& limits, RgbaImage& out) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx) return "PNG decoder could not be made";
    // A chunk cannot be longer than the bytes that hold it.
    if (int rc = spng_set_chunk_limits(ctx.get(), bytes.size(), kMaxChunkCache)) return Failure("limits", rc);
    if (int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) return Failure("input", rc);

    spng_ihdr header{};
    if (int rc = spng_get_ihdr(ctx.get(), &header)) return Failure("header", rc);
    if (std::string refused = CheckPictureSize(header.width, header.height, limits); !refused.empty())
        return refused;

    std::size_t size = 0;
    if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return Failure("size", rc);
    RgbaImage image;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    image.pixels.resize(size);
    if (int rc = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        return Failure("data", rc);
    // The decode stops with the last row; the rest of the file, to its end chunk, is read
    // too, so that a damaged or cut tail (a cached copy cut short) is not taken as whole.
    if (int rc = spng_decode_chunks(ctx.get())) return Failure("data", rc);
    out = std::move(image);
    return "";
}

}  // namespace bs
