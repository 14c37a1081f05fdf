// Applying a downloaded patch to the copy a device holds: whatever the bytes, the
// applier refuses them or gives a result within its ceiling and the size it declared.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/error.h"
#include "platform/patch.h"

namespace {

// The base the seed patches were made against (fuzz/corpus/patch/).
const bs::Bytes& Base() {
    static const bs::Bytes base = [] {
        std::string text;
        for (int i = 0; text.size() < 20000; ++i)
            text += "local function step" + std::to_string(i) + "(x) return x * " + std::to_string(i % 13) + " end\n";
        return bs::Bytes(text.begin(), text.end());
    }();
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint64_t kCeiling = std::uint64_t{1} << 20;
    std::uint64_t sunk = 0;
    try {
        const std::uint64_t produced =
            bs::ApplyPatch(Base(), bs::ByteView(data, size), kCeiling, [&](bs::ByteView piece) { sunk += piece.size(); });
        if (produced != sunk || produced > kCeiling || produced != bs::ReadPatchHeader(bs::ByteView(data, size)).resultSize)
            std::abort();
    } catch (const bs::Error&) {
        if (sunk > kCeiling) std::abort();
    }
    return 0;
}
