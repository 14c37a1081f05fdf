/*
 * Turns a folder into the bytes of a zip archive without a temporary file. The files are first
 * read into a map ordered by name, which gets the marker when none was found, and then each is
 * added to a libzip archive over a memory buffer. Closing the archive writes it into that buffer,
 * which is then opened and read back. The map and our reference to the buffer must both outlive
 * the close.
 */
#include "player/publish/bundle_packer.h"

#include <zip.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sys/stat.h>

#include "platform/bundle.h"
#include "platform/error.h"
#include "platform/files.h"
#include "player/publish/publish_error.h"

namespace bs::publish {
namespace {

// 1980-01-01 00:00:00, the earliest time a zip entry can hold, in the archive's own
// encoding (no time zone, unlike a time_t that libzip would convert as local time).
constexpr zip_uint16_t kDosTime = 0;
// Years count from 1980 in the top bits, then come month and day: 0, 1 and 1 give 33.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
// The Unix mode sits in the upper 16 bits: a regular file with 0644 is 0100644, so the value is
// 0x81A40000.
constexpr zip_uint32_t kFileAttributes = (S_IFREG | 0644u) << 16;

struct SourceDeleter {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

[[noreturn]] void Raise(const std::string& what, zip_t* archive) {
    throw Error("cannot pack the bundle: " + what + (archive ? std::string(": ") + zip_strerror(archive) : ""));
}

}  // namespace

Bytes PackBundle(const std::string& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) throw PublishError("bundle folder " + folder + " is missing");
    std::map<std::string, Bytes> entries;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        const std::string name = std::filesystem::relative(it->path(), folder).generic_string();
        entries.emplace(name, Files::ReadAllBytes(it->path().string()));
    }
    // A failed step of the iterator ends the loop with the error set, so a partial listing stops
    // here instead of being packed as if whole.
    if (error) throw PublishError("cannot list the bundle folder " + folder + ": " + error.message());
    // Tested before the marker goes in, as the map cannot be empty afterwards.
    if (entries.empty()) throw PublishError("bundle folder " + folder + " is empty");
    const std::string marker(Bundle::MarkerName);
    if (!entries.count(marker)) {
        const std::string text = "{\"format\": 1}\n";
        entries.emplace(marker, Bytes(text.begin(), text.end()));
    }

    zip_error_t openError;
    zip_error_init(&openError);
    std::unique_ptr<zip_source_t, SourceDeleter> buffer(zip_source_buffer_create(nullptr, 0, 0, &openError));
    if (!buffer) Raise("no buffer", nullptr);
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &openError);
    zip_error_fini(&openError);
    if (!archive) Raise("cannot open an archive in memory", nullptr);
    // The archive takes over one reference at close; ours keeps the buffer to read.
    zip_source_keep(buffer.get());
    for (const auto& [name, content] : entries) {
        // The last argument, 0, leaves the bytes owned by the map: libzip reads them at close, so
        // entries must not change before then.
        zip_source_t* file = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (!file) {
            zip_discard(archive);
            Raise("cannot add " + name, archive);
        }
        const zip_int64_t index = zip_file_add(archive, name.c_str(), file, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source belongs to the archive only once the add succeeds; until then it has to be
            // freed here.
            zip_source_free(file);
            zip_discard(archive);
            Raise("cannot add " + name, archive);
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 9) != 0 ||
            zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) != 0 ||
            zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kFileAttributes) != 0) {
            zip_discard(archive);
            Raise("cannot set the attributes of " + name, archive);
        }
    }
    if (zip_close(archive) != 0) {
        // A failed close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        Raise("cannot finish the archive", nullptr);
    }

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_open(buffer.get()) != 0) Raise("cannot read the archive back", nullptr);
    Bytes packed;
    if (zip_source_stat(buffer.get(), &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
        packed.resize(stat.size);
        if (zip_source_read(buffer.get(), packed.data(), packed.size()) != static_cast<zip_int64_t>(packed.size())) {
            zip_source_close(buffer.get());
            Raise("cannot read the archive back", nullptr);
        }
    }
    zip_source_close(buffer.get());
    return packed;
}

}  // namespace bs::publish
