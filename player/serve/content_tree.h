#pragma once
// The served folder, opened once; its files are opened beneath it. Resolving a path and
// then opening it by name would race with the tree: a file swapped for a link to outside
// between the two would be served. Here the kernel resolves the whole path in the open
// itself and refuses any step that leaves the folder (openat2 with RESOLVE_BENEATH), and
// what was opened is checked to be a regular file before a byte of it is read.
//
// Links inside the folder that stay inside it (relative ones) are followed. Where the
// kernel has no openat2 (before Linux 5.6, or a sandbox that forbids it), each segment is
// opened without following links, and every link is refused.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

namespace bs::serve {

// An open file; closed with the last copy.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

struct TreeFile {
    enum class Outcome {
        Opened,     // a regular file: `file` and `status` are set
        Forbidden,  // the path leaves the folder (a ".." segment, a link out of it)
        Missing,    // nothing there, a folder, or anything but a regular file
    };
    Outcome outcome = Outcome::Missing;
    std::shared_ptr<OpenFile> file;
    struct stat status {};
};

class ContentTree {
public:
    // Raises bs::Error when root is no folder.
    explicit ContentTree(const std::string& root);
    ~ContentTree();
    ContentTree(const ContentTree&) = delete;
    ContentTree& operator=(const ContentTree&) = delete;

    // The file a percent-decoded request path names (request_path.h), opened for reading.
    TreeFile Open(std::string_view requestPath) const;

private:
    int root_;
};

}  // namespace bs::serve
