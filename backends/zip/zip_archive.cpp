/*
 * Opens a zip held in memory through libzip and reads whole entries out of it. Open wraps the
 * bytes in a libzip source, then gives both buffer and handle to the object, whose destructor
 * closes the handle before the buffer goes. Locate turns a name into an index for Contains and
 * Read; Read checks the recorded size before it allocates, and again against what was unpacked.
 */
#include "backends/zip/zip_archive.h"

#include <zip.h>

#include <string>

#include "platform/error.h"

namespace bs {

std::unique_ptr<ZipArchive> ZipArchive::Open(Bytes bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // libzip does not take ownership (freep 0): the buffer moves into the archive object
    // below, and a vector's heap block stays where it is when the vector is moved.
    zip_source_t* source = zip_source_buffer_create(bytes.empty() ? nullptr : bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (!archive) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it.
        zip_source_free(source);
        return nullptr;
    }
    return std::unique_ptr<ZipArchive>(new ZipArchive(std::move(bytes), archive));
}

ZipArchive::ZipArchive(Bytes bytes, zip_t* archive) : bytes_(std::move(bytes)), archive_(archive) {}

ZipArchive::~ZipArchive() { zip_discard(archive_); }

std::int64_t ZipArchive::Locate(std::string_view name) const {
    // An embedded null would end the name early at c_str(), so a longer name could find a shorter
    // entry.
    if (name.empty() || name.find('\0') != std::string_view::npos) return -1;
    return zip_name_locate(archive_, std::string(name).c_str(), 0);
}

bool ZipArchive::Contains(std::string_view name) const { return Locate(name) >= 0; }

std::optional<Bytes> ZipArchive::Read(std::string_view name) const {
    const std::int64_t index = Locate(name);
    if (index < 0) return std::nullopt;
    const std::string what = "zip entry '" + std::string(name) + "'";
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        throw Error(what + ": " + zip_strerror(archive_));
    // An entry of exactly 268435456 bytes (256 << 20) still passes.
    if (stat.size > MaxEntrySize)
        throw Error(what + " is " + std::to_string(stat.size) + " bytes, more than the " +
                    std::to_string(MaxEntrySize) + " allowed");
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (!file) throw Error(what + ": " + zip_strerror(archive_));
    Bytes content(static_cast<std::size_t>(stat.size));
    std::size_t filled = 0;
    // Read until the end even when the size is reached: libzip checks the CRC only then.
    for (;;) {
        // Once content is full, reading goes on one byte at a time into spare: 0 bytes means the
        // end, 1 byte means the entry outgrew its recorded size. An entry recorded as empty starts
        // in this state.
        std::uint8_t spare;
        std::uint8_t* at = filled < content.size() ? content.data() + filled : &spare;
        const std::size_t room = filled < content.size() ? content.size() - filled : 1;
        const zip_int64_t got = zip_fread(file, at, room);
        if (got < 0) {
            std::string reason = zip_file_strerror(file);
            zip_fclose(file);
            throw Error(what + ": " + reason);
        }
        if (got == 0) break;
        if (at == &spare) {
            zip_fclose(file);
            throw Error(what + " holds more bytes than its recorded size");
        }
        filled += static_cast<std::size_t>(got);
    }
    zip_fclose(file);
    if (filled != content.size()) throw Error(what + " ended before its recorded size");
    return content;
}

}  // namespace bs
