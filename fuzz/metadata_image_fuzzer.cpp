// Reading a metadata image handed over by the code stage.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "backends/lua/metadata_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string problem;
    const auto image = bs::lua::ParseMetadataImage(bs::ByteView(data, size), problem);
    // Accepted images point into the input, name and payload both present.
    if (image && (image->payload.empty() || image->assemblyName.size() > bs::lua::kMaxAssemblyNameLength ||
                  image->payload.data() < data || image->payload.data() + image->payload.size() > data + size))
        std::abort();
    if (!image && problem.empty()) std::abort();
    return 0;
}
