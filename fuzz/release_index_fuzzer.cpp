// The release index once its signature holds: a JSON document of the release and its
// files, then each file's check against it. The signature comes first on a device, so
// the text is fuzzed here as if it had been signed.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "fetch/release_index.h"
#include "platform/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bs::ReleaseIndex index;
    try {
        index = bs::ReadJson<bs::ReleaseIndex>(text, "release index");
    } catch (const std::exception&) {
        return 0;
    }
    // Every listed entry checked against bytes that are, and are not, its own size.
    const bs::ByteView bytes(data, size);
    for (const auto& [entry, file] : index.files) {
        (void)bs::CheckIndexedFile(&index, entry, bytes);
        (void)bs::CheckIndexedFile(&index, entry, static_cast<std::uint64_t>(file.size < 0 ? 0 : file.size),
                                   [] { return std::string(64, '0'); });
    }
    (void)bs::CheckIndexedFile(&index, "HotUpdate/missing.bytes", bytes);
    (void)bs::ParseSequence(std::string(text.substr(0, 32)));
    return 0;
}
