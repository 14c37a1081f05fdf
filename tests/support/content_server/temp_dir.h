#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes away.
#include <filesystem>

namespace bs::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A package folder as an application ships one: a TempDir with the Android/ folder
// that `bootshell run` looks for, before anything is published into it.
class PackageFolder : public TempDir {
public:
    PackageFolder() { std::filesystem::create_directories(Path() / "Android"); }
};

}  // namespace bs::test
