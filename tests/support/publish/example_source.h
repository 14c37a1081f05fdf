#pragma once
// The bundled example game copied into a temporary folder, with a publish file that a
// test can change key by key before publishing it.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/bytes.h"
#include "tests/support/content_server/temp_dir.h"

namespace bs::test {

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline Bytes ReadBytes(const std::filesystem::path& path) {
    const std::string text = ReadText(path);
    return Bytes(text.begin(), text.end());
}

// Every file below folder by its relative path, with its bytes.
// The files the shell can read, by path; the hosts' cache rules that publish writes at
// the root ("_headers", the nginx snippet) and the release history kept for rollbacks
// ("releases/") are left out.
inline std::map<std::string, Bytes> TreeOf(const std::filesystem::path& folder) {
    std::map<std::string, Bytes> tree;
    if (!std::filesystem::exists(folder)) return tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = std::filesystem::relative(entry.path(), folder).generic_string();
        if (path == "_headers" || path == "nginx_cache_rules.conf" || path.rfind("releases/", 0) == 0) continue;
        tree[path] = ReadBytes(entry.path());
    }
    return tree;
}

class ExampleSource {
public:
    ExampleSource() {
        std::filesystem::copy(std::filesystem::path(BS_SOURCE_DIR) / "examples/hello", Path(),
                              std::filesystem::copy_options::recursive);
        settings = nlohmann::json::parse(ReadText(Path() / "publish.json"));
    }

    const std::filesystem::path& Path() const { return folder_.Path(); }
    // Writes `settings` back as the publish file.
    void Save() const { WriteText(Path() / "publish.json", settings.dump(2)); }

    nlohmann::json settings;

private:
    TempDir folder_;
};

}  // namespace bs::test
