#pragma once
// What the byte callbacks of one fetch received, and whole-file helpers for tests that
// put files into the package and data folders.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "fetch/fetch_callbacks.h"
#include "platform/bytes.h"

namespace bs::test {

struct ByteOutcome {
    int successes = 0;
    int failures = 0;
    bool failureHadBytes = false;
    std::string name;
    std::string fileOrPath;
    Bytes bytes;

    ByteSuccess Success() {
        return [this](const std::string& n, const std::string& f, const Bytes& b) {
            ++successes;
            name = n;
            fileOrPath = f;
            bytes = b;
        };
    }
    ByteFailure Failure() {
        return [this](const Bytes* b) {
            ++failures;
            failureHadBytes = b != nullptr;
        };
    }
};

inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Creates the file's folders first, so a test can lay out a package folder in a line.
inline void PutFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace bs::test
