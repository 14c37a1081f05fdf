#pragma once
// The metadata image format (docs/hot_update.md):
//   "BSMETA1\n", the assembly name, "\n", then the payload (at least one byte).
#include <optional>
#include <string>

#include "platform/bytes.h"

namespace bs::lua {

inline constexpr std::string_view kMetadataImageMagic = "BSMETA1\n";
inline constexpr std::size_t kMaxAssemblyNameLength = 255;

struct MetadataImage {
    std::string assemblyName;
    ByteView payload;
};

// nullopt, with the reason in `problem`, for bytes that are not such an image.
std::optional<MetadataImage> ParseMetadataImage(ByteView image, std::string& problem);

}  // namespace bs::lua
