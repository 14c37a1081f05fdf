/*
 * Keeps one copy of a release's files on disk and gives its location as a file address.
 * WriteSnapshot builds the tree in a staging folder beside the current one, swaps the two by
 * renaming, and returns the size and SHA-256 of what it wrote. VerifySnapshot takes that list to
 * check the tree later, so the caller has to store it in between. A write starts by clearing what
 * an interrupted one may have left in staging.
 */
#include "recovery/last_good_snapshot.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/digest.h"
#include "platform/error.h"
#include "platform/files.h"

namespace bs {

namespace {

std::string RecoveryFolder(const std::string& dataFolder) { return Files::Combine(dataFolder, "recovery"); }

// Uses the error code overload, so a failed removal does not throw; a folder that is not there is
// no error.
void RemoveTree(const std::string& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

}  // namespace

std::string SnapshotFolder(const std::string& dataFolder) {
    return Files::Combine(RecoveryFolder(dataFolder), "last_good");
}

std::string SnapshotAddress(const std::string& dataFolder) {
    static constexpr const char* kHex = "0123456789ABCDEF";
    std::string address = "file://";
    // Goes byte by byte, as unsigned char because std::isalnum must not be given a negative value.
    // A space, 0x20, gives kHex[2] and kHex[0], so "%20"; a two-byte UTF-8 letter gives two such
    // groups.
    for (const unsigned char c : SnapshotFolder(dataFolder)) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            address += static_cast<char>(c);
        } else {
            address += '%';
            address += kHex[c >> 4];
            address += kHex[c & 15];
        }
    }
    return address + "/";
}

std::string VerifySnapshot(const std::string& dataFolder, const std::vector<SnapshotFile>& files) {
    const std::string folder = SnapshotFolder(dataFolder);
    // With an empty list the loop below would check nothing and report success.
    if (files.empty()) return "the snapshot lists no file";
    for (const SnapshotFile& file : files) {
        std::string path;
        try {
            path = Files::SafeJoin(folder, file.path);
        } catch (const Error& e) {
            return e.what();
        }
        if (!Files::FileExists(path)) return file.path + ": missing";
        Bytes bytes;
        try {
            bytes = Files::ReadAllBytes(path);
        } catch (const Error& e) {
            return e.what();
        }
        if (bytes.size() != file.size)
            return file.path + ": " + std::to_string(bytes.size()) + " bytes, not the " + std::to_string(file.size) +
                   " recorded";
        if (Sha256Hex(bytes) != file.sha256) return file.path + ": its SHA-256 is not the one recorded";
    }
    return {};
}

std::vector<SnapshotFile> WriteSnapshot(const std::string& dataFolder, const std::map<std::string, Bytes>& files) {
    const std::string staging = Files::Combine(RecoveryFolder(dataFolder), "staging");
    const std::string folder = SnapshotFolder(dataFolder);
    const std::string old = Files::Combine(RecoveryFolder(dataFolder), "last_good.old");
    RemoveTree(staging);
    std::vector<SnapshotFile> list;
    for (const auto& [relative, bytes] : files) {
        const std::string path = Files::SafeJoin(staging, relative);
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        if (error) {
            RemoveTree(staging);
            throw Error("cannot make the folder of " + path + ": " + error.message());
        }
        try {
            Files::WriteAllBytes(path, bytes);
        } catch (const Error&) {
            RemoveTree(staging);
            throw;
        }
        // The digest is taken from the bytes in memory, so a later check also catches a file the
        // disk did not keep as given.
        list.push_back({relative, bytes.size(), Sha256Hex(bytes)});
    }
    // The old snapshot steps aside before the new one takes its name, so one whole
    // snapshot is under the name at any moment but this instant.
    RemoveTree(old);
    // Stays clear when there is no earlier snapshot, so the second rename still runs; when the
    // first rename fails, the second is skipped.
    std::error_code error;
    if (std::filesystem::exists(folder)) std::filesystem::rename(folder, old, error);
    if (!error) std::filesystem::rename(staging, folder, error);
    if (error) {
        RemoveTree(staging);
        throw Error("cannot put the snapshot in place at " + folder + ": " + error.message());
    }
    RemoveTree(old);
    return list;
}

}  // namespace bs
