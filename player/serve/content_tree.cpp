#include "player/serve/content_tree.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/error.h"
#include "player/serve/request_path.h"

namespace bs::serve {
namespace {

// Non-blocking, so that a FIFO put in the tree is opened (and then refused) at once
// instead of holding the worker until someone writes to it.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Set once openat2 is known to be missing or forbidden here.
std::atomic<bool> noOpenat2{false};

TreeFile::Outcome OutcomeOf(int error) {
    // EXDEV: a step would leave the folder; ELOOP: a link loop or a link refused.
    return error == EXDEV || error == ELOOP ? TreeFile::Outcome::Forbidden : TreeFile::Outcome::Missing;
}

int OpenBeneath(int root, const std::string& relative, int& error) {
    open_how how{};
    how.flags = kOpenFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    for (;;) {
        const long fd = syscall(SYS_openat2, root, path, &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno != EINTR) break;
    }
    error = errno;
    return -1;
}

// One segment at a time, no link followed: for kernels without openat2.
int OpenSegmentBySegment(int root, const std::string& relative, int& error) {
    int directory = dup(root);
    if (directory < 0) {
        error = errno;
        return -1;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = relative.find('/', start);
        const bool last = end == std::string::npos;
        const std::string segment = relative.empty() ? "." : relative.substr(start, last ? std::string::npos : end - start);
        const int next = openat(directory, segment.c_str(),
                                last ? kOpenFlags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            error = errno;
            struct stat link {};
            if (fstatat(directory, segment.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
                error = ELOOP;
        }
        close(directory);
        if (next < 0 || last) return next;
        directory = next;
        start = end + 1;
    }
}

}  // namespace

OpenFile::~OpenFile() { close(fd_); }

ContentTree::ContentTree(const std::string& root) : root_(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    if (root_ < 0) throw Error("" + root + " is not a folder");
}

ContentTree::~ContentTree() { close(root_); }

TreeFile ContentTree::Open(std::string_view requestPath) const {
    TreeFile result;
    const std::optional<std::string> relative = RelativeRequestPath(requestPath);
    if (!relative) {
        result.outcome = TreeFile::Outcome::Forbidden;
        return result;
    }
    int error = 0;
    int fd = -1;
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        fd = OpenBeneath(root_, *relative, error);
        if (fd < 0 && (error == ENOSYS || error == EPERM)) noOpenat2 = true;
    }
    if (noOpenat2.load(std::memory_order_relaxed)) fd = OpenSegmentBySegment(root_, *relative, error);
    if (fd < 0) {
        result.outcome = OutcomeOf(error);
        return result;
    }
    result.file = std::make_shared<OpenFile>(fd);
    if (fstat(fd, &result.status) != 0 || !S_ISREG(result.status.st_mode)) {
        result.file.reset();
        result.outcome = TreeFile::Outcome::Missing;
        return result;
    }
    result.outcome = TreeFile::Outcome::Opened;
    return result;
}

}  // namespace bs::serve
