#pragma once
// A read-only zip archive over bytes held in memory, on libzip. One thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/bytes.h"

typedef struct zip zip_t;

namespace bs {

class ZipArchive {
public:
    // Entries larger than this are refused on reading: the sizes come from the archive
    // itself, so a damaged or hostile one must not make us allocate whatever it claims.
    static constexpr std::size_t MaxEntrySize = std::size_t{256} << 20;

    // nullptr when the bytes are not a consistent zip archive.
    static std::unique_ptr<ZipArchive> Open(Bytes bytes);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Entry names are matched exactly, case included.
    bool Contains(std::string_view name) const;
    // std::nullopt when there is no such entry. Raises bs::Error naming the entry when it
    // is there but cannot be read (too large, damaged, encrypted, unknown compression).
    std::optional<Bytes> Read(std::string_view name) const;

private:
    ZipArchive(Bytes bytes, zip_t* archive);
    std::int64_t Locate(std::string_view name) const;

    // libzip reads from this buffer for as long as the archive is open.
    Bytes bytes_;
    zip_t* archive_;
};

}  // namespace bs
