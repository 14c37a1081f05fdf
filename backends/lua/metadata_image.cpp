/*
 * Splits a byte image into assembly name and payload, checking from front to back and stopping at
 * the first problem. The payload is a view into the caller's bytes, not a copy, so those bytes
 * must outlive the result.
 */
#include "backends/lua/metadata_image.h"

#include <algorithm>

namespace bs::lua {

std::optional<MetadataImage> ParseMetadataImage(ByteView image, std::string& problem) {
    const auto magic = kMetadataImageMagic;
    if (image.size() < magic.size() || !std::equal(magic.begin(), magic.end(), image.begin())) {
        problem = image.empty() ? "the image is empty" : "the image does not start with the BSMETA1 header";
        return std::nullopt;
    }
    const auto nameStart = image.begin() + magic.size();
    const auto nameEnd = std::find(nameStart, image.end(), std::uint8_t('\n'));
    if (nameEnd == image.end()) {
        problem = "the assembly name line is not terminated";
        return std::nullopt;
    }
    const auto nameLength = static_cast<std::size_t>(nameEnd - nameStart);
    if (nameLength == 0 || nameLength > kMaxAssemblyNameLength) {
        problem = "the assembly name is empty or longer than 255 bytes";
        return std::nullopt;
    }
    // Bytes from 0x80 up pass, so UTF-8 names are accepted, but a carriage return before the
    // newline is refused.
    if (std::any_of(nameStart, nameEnd, [](std::uint8_t c) { return c < 0x20 || c == 0x7f; })) {
        problem = "the assembly name holds control characters";
        return std::nullopt;
    }
    MetadataImage parsed;
    parsed.assemblyName.assign(nameStart, nameEnd);
    // For "BSMETA1\nAB\nxyz" that is 8 + 2 + 1 = 11, the offset of "xyz".
    parsed.payload = image.subspan(magic.size() + nameLength + 1);
    if (parsed.payload.empty()) {
        problem = "the image of " + parsed.assemblyName + " has no payload";
        return std::nullopt;
    }
    return parsed;
}

}  // namespace bs::lua
