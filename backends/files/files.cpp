// POSIX implementation of the whole-file operations of platform/files.h.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/error.h"

namespace bs::Files {
namespace {

std::string Describe(const std::string& what, const std::string& path, int errorNumber) {
    return what + " " + path + ": " + std::strerror(errorNumber);
}

[[noreturn]] void Raise(const std::string& what, const std::string& path, int errorNumber) {
    if (errorNumber == ENOSPC || errorNumber == EDQUOT) throw NoSpaceError(Describe(what, path, errorNumber));
    throw Error(Describe(what, path, errorNumber));
}

std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Closes the descriptor on every path; the explicit Close reports the error that a
// delayed write may only show at close time.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    int Get() const { return fd; }
    int Close() {
        int result = ::close(fd);
        fd = -1;
        return result;
    }

private:
    int fd;
};

// Creates a new file with a name no one else uses, in the folder of the target, so that
// the final rename stays within one file system and is atomic.
std::string CreateTemporaryFile(const std::string& path, int& fd) {
    static thread_local std::mt19937_64 generator{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    const std::string folder = FolderOf(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(generator()));
        std::string temporary = folder + "/.bs-write-" + suffix + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return temporary;
        if (errno != EEXIST) Raise("cannot write", path, errno);
    }
    Raise("cannot write", path, EEXIST);
}

void WriteFully(int fd, ByteView bytes, const std::string& path) {
    const std::uint8_t* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            Raise("cannot write", path, errno);
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Without this the rename itself may be lost on power failure even though the data is
// on disk. File systems that cannot sync a folder answer EINVAL; nothing more can be done.
void SyncFolder(const std::string& path) {
    const std::string folder = FolderOf(path);
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) Raise("cannot sync folder of", path, errno);
    if (::fsync(dir.Get()) != 0 && errno != EINVAL) Raise("cannot sync folder of", path, errno);
}

}  // namespace

std::string Combine(const std::string& folder, const std::string& relative) {
    if (folder.empty()) return relative;
    if (folder.back() == '/') return folder + relative;
    return folder + "/" + relative;
}

std::string GetFileName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool DirectoryExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void Delete(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) Raise("cannot delete", path, errno);
}

namespace {

// An unnamed file in the folder of `path`, filled with the bytes and then given the
// name: the folder is locked once, for the link, instead of for a create and a rename,
// and no one ever sees the name before every byte is there. False when the file system
// or the kernel offers no unnamed files, or the name is taken: the caller writes through
// a temporary name instead.
bool LinkNewFile(const std::string& path, ByteView bytes) {
#ifdef O_TMPFILE
    FileDescriptor fd(::open(FolderOf(path).c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
    if (fd.Get() < 0) return false;
    WriteFully(fd.Get(), bytes, path);
    // Linking a descriptor by itself needs a privilege; through /proc it needs none.
    const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == ENOSPC || errno == EDQUOT) Raise("cannot write", path, errno);
    return false;
#else
    (void)path;
    (void)bytes;
    return false;
#endif
}

void Replace(const std::string& path, ByteView bytes, bool sync) {
    if (!sync && LinkNewFile(path, bytes)) return;
    int rawFd = -1;
    const std::string temporary = CreateTemporaryFile(path, rawFd);
    FileDescriptor fd(rawFd);
    try {
        WriteFully(fd.Get(), bytes, path);
        if (sync && ::fsync(fd.Get()) != 0) Raise("cannot write", path, errno);
        if (fd.Close() != 0) Raise("cannot write", path, errno);
        if (::rename(temporary.c_str(), path.c_str()) != 0) Raise("cannot write", path, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    if (sync) SyncFolder(path);
}

void Move(const std::string& from, const std::string& path, bool sync) {
    if (sync) {
        FileDescriptor fd(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.Get() < 0) Raise("cannot write", path, errno);
        if (::fsync(fd.Get()) != 0) Raise("cannot write", path, errno);
    }
    if (::rename(from.c_str(), path.c_str()) != 0) Raise("cannot write", path, errno);
    if (sync) SyncFolder(path);
}

}  // namespace

void WriteAllBytes(const std::string& path, ByteView bytes) { Replace(path, bytes, true); }
void WriteAllBytesUnsynced(const std::string& path, ByteView bytes) { Replace(path, bytes, false); }
void MoveIntoPlace(const std::string& from, const std::string& path) { Move(from, path, true); }
void MoveIntoPlaceUnsynced(const std::string& from, const std::string& path) { Move(from, path, false); }

Bytes ReadAllBytes(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) Raise("cannot read", path, errno);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) Raise("cannot read", path, errno);
    if (S_ISDIR(info.st_mode)) Raise("cannot read", path, EISDIR);

    // The size is only a hint: the file may change while it is read, and some files
    // (pipes, /proc) report 0, so reading goes on until the end is seen.
    Bytes bytes(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() + 64 * 1024);
        ssize_t got = ::read(fd.Get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            Raise("cannot read", path, errno);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

void ReadInPieces(const std::string& path, std::size_t pieceBytes, const std::function<void(ByteView)>& piece) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) Raise("cannot read", path, errno);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) Raise("cannot read", path, errno);
    if (S_ISDIR(info.st_mode)) Raise("cannot read", path, EISDIR);
    Bytes buffer(std::max<std::size_t>(pieceBytes, 1));
    for (;;) {
        ssize_t got = ::read(fd.Get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            Raise("cannot read", path, errno);
        }
        if (got == 0) return;
        piece(ByteView(buffer.data(), static_cast<std::size_t>(got)));
    }
}

std::vector<std::string> ListFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) Raise("cannot list", folder, errno);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (FileExists(Combine(folder, name))) names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::vector<FileInfo> ListFileInfo(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) Raise("cannot list", folder, errno);
    std::vector<FileInfo> files;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info {};
        if (name == "." || name == ".." || ::stat(Combine(folder, name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        files.push_back({name, static_cast<std::uint64_t>(info.st_size),
                         static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
    }
    ::closedir(dir);
    return files;
}

std::uint64_t FreeBytes(const std::string& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) Raise("cannot ask the free space of", folder, errno);
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace bs::Files
