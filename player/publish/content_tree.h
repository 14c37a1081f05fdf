#pragma once
// A tree of files held in memory, by relative path ("HotUpdate/dll_1.0.1.json"), so a
// publication is complete and checked before the first byte reaches the disk.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace bs::publish {

class ContentTree {
public:
    // Raises PublishError when two different contents claim one path.
    void Add(const std::string& relativePath, Bytes bytes);
    const std::map<std::string, Bytes>& Files() const { return files_; }
    const Bytes* Find(const std::string& relativePath) const;

    // What a write did to the folder, by relative path.
    struct WriteCount {
        std::size_t written = 0;  // added.size() + changed.size()
        std::size_t unchanged = 0;
        std::vector<std::string> added;    // no file was there
        std::vector<std::string> changed;  // a file with other bytes was replaced
    };
    // Writes every file below folder (created when missing), each one atomically; a file
    // that already holds the same bytes is left alone. The paths in `last` are written
    // after all others, so a server that serves the folder meanwhile never offers an
    // entry point (the configuration) before the files it names. Files of the folder
    // that the tree does not hold are kept. Raises bs::Error naming a path that cannot
    // be written.
    WriteCount Write(const std::string& folder, const std::vector<std::string>& last = {}) const;

private:
    std::map<std::string, Bytes> files_;
};

}  // namespace bs::publish
