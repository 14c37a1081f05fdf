// Unpacking a hot-update file; what unpacks must pack and unpack to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/error.h"
#include "platform/gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bs::Bytes unpacked;
    try {
        unpacked = bs::GunzipMember(bs::ByteView(data, size), std::size_t{16} << 20);
    } catch (const bs::Error&) {
        return 0;
    }
    if (bs::GunzipMember(bs::GzipMember(unpacked)) != unpacked) std::abort();
    return 0;
}
