// Link-time: defined once, in backends/files/ (files.cpp, safe_join.cpp).
#pragma once
// Files of the package and data folders, as whole-file operations.
//
// Paths are plain strings with "/" as the separator. Anything built from remote input
// (a file name from the configuration, a picture name, a bundle file name) goes through
// SafeJoin, never Combine, so that it cannot point outside the folder it is meant for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/error.h"

namespace bs::Files {

// Raised instead of a plain bs::Error when a write failed because the device (or the
// user's quota) is full, so that a caller can make room and try once more.
class NoSpaceError : public Error {
public:
    using Error::Error;
};

// Joins with exactly one "/" between the parts and checks nothing: only for paths the
// shell builds itself from fixed names.
std::string Combine(const std::string& folder, const std::string& relative);

// Everything after the last "/" (the whole path when there is none).
std::string GetFileName(const std::string& path);

bool DirectoryExists(const std::string& path);

// True only for a regular file (after following links), never for a folder.
bool FileExists(const std::string& path);

// Removes a file; a file that is not there is not an error. Raises bs::Error otherwise.
void Delete(const std::string& path);

// Replaces the file atomically: the bytes go to a temporary file in the same folder,
// which is flushed to disk and renamed over the target, so a crash or kill leaves
// either the old or the new content under the real name, never a torn file.
// Missing folders are not created. Raises bs::Error naming the path on any failure,
// after removing the temporary file.
void WriteAllBytes(const std::string& path, ByteView bytes);

// The same replacement for bytes already written to a file of the same folder: `from`
// is flushed to disk and renamed over `path`, and the folder synced. Raises bs::Error
// naming the path on any failure; `from` is then left where it was.
void MoveIntoPlace(const std::string& from, const std::string& path);

// The same replacements without waiting for the disk, for copies whose content is
// checked whenever they are read (the hot-update files: fetch/cached_copy.h). The rename
// still comes after the last byte was written, so a killed process leaves the old or the
// new content under the real name, never a torn file; only a power cut before the kernel
// wrote the data back may leave the new name empty or short, and the check on reading
// rejects that copy as it rejects any damaged one. Raise as the synced forms do.
void WriteAllBytesUnsynced(const std::string& path, ByteView bytes);
void MoveIntoPlaceUnsynced(const std::string& from, const std::string& path);

// The names of the regular files directly in folder, in no particular order. Raises
// bs::Error naming the folder when it cannot be listed.
std::vector<std::string> ListFiles(const std::string& folder);

// The regular files directly in folder with their sizes and modification times (in
// nanoseconds), in no particular order. Raises bs::Error naming the folder.
struct FileInfo {
    std::string name;
    std::uint64_t bytes = 0;
    std::int64_t modified = 0;
};
std::vector<FileInfo> ListFileInfo(const std::string& folder);

// Bytes an unprivileged write may still take on the folder's file system. Raises
// bs::Error naming the folder when it cannot be asked.
std::uint64_t FreeBytes(const std::string& folder);

// Raises bs::Error naming the path when the file cannot be read.
Bytes ReadAllBytes(const std::string& path);

// Reads the whole file a piece of at most pieceBytes at a time, handing each piece to
// `piece` (valid only during the call), so a large file is never whole in memory.
// Raises bs::Error as ReadAllBytes does.
void ReadInPieces(const std::string& path, std::size_t pieceBytes, const std::function<void(ByteView)>& piece);

// Joins a relative path that came from remote input, refusing (bs::Error naming the
// path) anything that could leave the folder or name something odd: an empty path, an
// absolute one, a ".." segment, a final "." segment, a NUL byte or a backslash.
// Sub-folders ("sub/x.png") are allowed because they stay inside the folder.
std::string SafeJoin(const std::string& folder, const std::string& relative);

}  // namespace bs::Files
