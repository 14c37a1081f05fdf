/*
 * Holds files in memory and then copies them to a folder. Add refuses conflicting contents for a
 * path, and Write compares each file with the disk, replaces what differs and reports what it did.
 * An error ends Write where it stands, and files already written stay in the folder.
 */
#include "player/publish/content_tree.h"

#include <algorithm>
#include <filesystem>

#include "platform/files.h"
#include "player/publish/publish_error.h"

namespace bs::publish {

void ContentTree::Add(const std::string& relativePath, Bytes bytes) {
    // try_emplace leaves bytes unmoved when the path is taken, so the comparison below still sees
    // them; the same content added twice is accepted.
    auto [it, added] = files_.try_emplace(relativePath, std::move(bytes));
    if (!added && it->second != bytes)
        throw PublishError("two different files would be published as " + relativePath);
}

const Bytes* ContentTree::Find(const std::string& relativePath) const {
    auto it = files_.find(relativePath);
    return it == files_.end() ? nullptr : &it->second;
}

namespace {

bool SameContent(const std::string& path, const Bytes& bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) != bytes.size())
        return false;
    try {
        return Files::ReadAllBytes(path) == bytes;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace

ContentTree::WriteCount ContentTree::Write(const std::string& folder, const std::vector<std::string>& last) const {
    WriteCount count;
    auto writeOne = [&](const std::string& relative, const Bytes& bytes) {
        const std::string path = Files::SafeJoin(folder, relative);
        if (SameContent(path, bytes)) {
            ++count.unchanged;
            return;
        }
        std::error_code error;
        // Asked before the write, after which an added file would look like a changed one.
        const bool existed = std::filesystem::exists(path, error);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        if (error) throw Error("cannot create the folder of " + path + ": " + error.message());
        Files::WriteAllBytes(path, bytes);
        ++count.written;
        (existed ? count.changed : count.added).push_back(relative);
    };
    for (const auto& [relative, bytes] : files_)
        if (std::find(last.begin(), last.end(), relative) == last.end()) writeOne(relative, bytes);
    // Goes in the caller's order and skips paths the tree lacks: with files a, b, c and last {a,
    // x}, the order is b, c, a.
    for (const std::string& relative : last)
        if (const Bytes* bytes = Find(relative)) writeOne(relative, *bytes);
    return count;
}

}  // namespace bs::publish
