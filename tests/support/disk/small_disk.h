#pragma once
// A small file system of its own (a tmpfs) for tests of a full or read-only data
// folder, mounted in a fresh folder and unmounted with it. Mounting needs root (or
// the right to mount); where it is not allowed, Mounted() is false and Why() says
// why, and the test skips with SKIP_UNLESS_MOUNTED.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>


namespace bs::test {

class SmallDisk {
public:
    explicit SmallDisk(std::uint64_t bytes) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bs-disk-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            why_ = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        path_ = pattern;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            why_ = std::string("mount tmpfs: ") + std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    const std::filesystem::path& Path() const { return path_; }

    // Writes `name` until the file system refuses more: nothing more fits after.
    void Fill(const std::string& name = "filler") const {
        const int fd = ::open((path_ / name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return;
        const std::vector<char> block(4096, 'f');
        for (std::size_t size = block.size(); size > 0; size /= 2)
            while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
            }
        ::close(fd);
    }
    // The file system read-only from now on (root is stopped by this, not by chmod).
    bool MakeReadOnly() const {
        return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string why_;
};

#define SKIP_UNLESS_MOUNTED(disk) \
    if (!(disk).Mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << (disk).Why()

}  // namespace bs::test
