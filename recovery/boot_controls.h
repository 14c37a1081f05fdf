#pragma once
// What the supervisor may do to the loader and see of it: the loader's own public
// operations, bound by boot/ (which creates the supervisor) so that this folder stays
// below the loader, as a game's code would reach it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bs {

struct ReleaseIndex;

// The release a boot is taking, as the loader read it.
struct BootRelease {
    std::string version;
    std::string mainversion;
    std::string bundlesversion;
    std::vector<std::string> hotfixDlls;
    std::vector<std::string> aotWebDlls;
    bool isCompress = false;
    std::string bgPath;
    // The checksum manifest: name + ".bytes" to the digest.
    std::map<std::string, std::string> manifest;
    // The accepted release index of a signed package; nullptr otherwise.
    std::shared_ptr<const ReleaseIndex> index;
};

struct BootControls {
    // StartGame(true).
    std::function<void()> startGame;
    // The content server's base address in force (CDN), and a new one (the class-wide cdn).
    std::function<std::string()> contentServer;
    std::function<void(const std::string&)> setContentServer;
    // The game's root object exists.
    std::function<bool()> gameStarted;
    // A routine of the loader, the loading screen or the bundle fetcher is waiting.
    std::function<bool()> waiting;
    // What the loader read, once it holds a manifest; std::nullopt before.
    std::function<std::optional<BootRelease>()> release;
};

// The release's identity across boots: its versions and its manifest. Two publications
// with the same versions and the same files are one release.
std::string ReleaseFingerprint(const BootRelease& release);

// A versioned file's name as the stages build it (version_name_digest.bytes), with the
// main assembly's own version when the configuration gives one.
std::string VersionOfAssembly(const BootRelease& release, const std::string& name);

}  // namespace bs
