#pragma once
// A game published for the boot benchmarks: the example game grown to a shape (many
// small metadata images, a few large ones, one huge one, assemblies padded with a comment
// or grown with real Lua code), served by a TreeServer and booted by the built program.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/boot_pipeline/tree_server.h"
#include "tests/support/content_server/temp_dir.h"

namespace bs::bench {

struct TreeShape {
    std::string name;
    int metadataImages = 0;           // downloaded metadata images beside the example's own
    std::size_t imageBytes = 0;       // each, unpacked
    std::size_t assemblyPadding = 0;  // a comment of this many bytes at the end of each assembly
    std::size_t assemblyCode = 0;     // or each assembly grown to this size with generated Lua functions
};

// What one boot's report says, and the child's own peak resident size.
struct BootFigures {
    double ms = 0;
    double startMb = 0, peakMb = 0;  // the report's memory_mb
    double scriptsMb = 0;            // the script runtime's heap at the end
    double childPeakMb = 0;          // the kernel's peak resident size of the process
    double frameMaxMs = 0, frameP99Ms = 0, framesOver33 = 0;
};

class PublishedTree {
public:
    explicit PublishedTree(const TreeShape& shape);

    // One boot with the data folder `data`, paced at fps (0: unpaced); raises on a failed boot.
    // With BS_BOOT_TRACE set, each boot writes its timeline there (the last one stays).
    BootFigures Boot(const std::filesystem::path& data, int fps) const;

    const std::filesystem::path& Work() const { return work_.Path(); }
    std::string BaseUrl() const { return server_->BaseUrl(); }
    // The hot-update files on the server (packed) and their addresses.
    const std::vector<std::filesystem::path>& HotUpdateFiles() const { return hotUpdateFiles_; }
    std::vector<std::string> HotUpdateUrls() const;
    std::size_t UnpackedBytes() const { return unpackedBytes_; }
    std::size_t LargestUnpacked() const { return largestUnpacked_; }

private:
    bs::test::TempDir work_;
    std::unique_ptr<TreeServer> server_ = MakeTreeServer();
    std::filesystem::path package_ = work_.Path() / "package";
    std::vector<std::filesystem::path> hotUpdateFiles_;
    std::size_t unpackedBytes_ = 0, largestUnpacked_ = 0;
};

// Real Lua: `local BenchGenerated = {}` and small functions stored in it, about `bytes`
// long; the same text for the same seed. Its function count lands in `functions`.
std::string GeneratedLuaFunctions(std::size_t bytes, unsigned seed, std::size_t* functions = nullptr);

}  // namespace bs::bench
