// JPEG on libjpeg-turbo. The library reports errors by calling back; the callbacks here
// jump back to the decode with the library's message. Nothing between setjmp and those
// calls owns a destructor, so the jump skips no clean-up: the output lives in the caller's
// vector, the message in a fixed buffer.
// jpeglib.h expects size_t and FILE to be declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <string>

#include "backends/pictures/rgba_image.h"

namespace bs {

namespace {

// A progressive picture may hold any number of scans, each a full pass over the
// picture: a small file with thousands of them costs minutes. Real encoders write
// about ten.
constexpr int kMaxScans = 500;
// Coefficient buffers of a progressive picture: 6 bytes a pixel at most with the
// default picture limits; this caps them for tighter or looser limits too.
constexpr long kMaxDecoderMemory = 256L << 20;

struct ErrorManager {
    jpeg_error_mgr library;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void FailWith(j_common_ptr info, const char* message) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    std::snprintf(errors->message, sizeof errors->message, "%s", message);
    std::longjmp(errors->jump, 1);
}

[[noreturn]] void OnError(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    FailWith(info, message);
}

// Warnings mean damaged data (a truncated file, a bad marker) that the library would
// paint over with grey; a damaged picture is refused instead, like a damaged PNG.
void OnMessage(j_common_ptr info, int level) {
    if (level < 0) OnError(info);
}

void OnProgress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) FailWith(info, "too many progressive scans");
}

// Runs the decode; returns false with errors.message set. Kept free of objects with
// destructors: see the note at the top.
bool Decode(ByteView bytes, const PictureLimits& limits, ErrorManager& errors, std::string& refused,
            RgbaImage& image) {
    jpeg_decompress_struct info{};
    jpeg_progress_mgr progress{};
    info.err = jpeg_std_error(&errors.library);
    errors.library.error_exit = OnError;
    errors.library.emit_message = OnMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kMaxDecoderMemory;
    progress.progress_monitor = OnProgress;
    info.progress = &progress;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    refused = CheckPictureSize(info.image_width, info.image_height, limits);
    if (!refused.empty()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const std::size_t stride = std::size_t{info.output_width} * 4;
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

std::string DecodeJpeg(ByteView bytes, const PictureLimits& limits, RgbaImage& out) {
    if (bytes.size() > static_cast<std::size_t>(static_cast<unsigned long>(-1))) return "JPEG too long";
    ErrorManager errors{};
    std::string refused;
    RgbaImage image;
    if (!Decode(bytes, limits, errors, refused, image)) return refused.empty() ? "JPEG: " + std::string(errors.message) : refused;
    out = std::move(image);
    return "";
}

}  // namespace bs
