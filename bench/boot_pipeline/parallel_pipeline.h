#pragma once
// The competitor: what a plain program does with the same files, so a boot's time reads
// against more than its own history. Eight threads (by default) take the files in turn,
// each on its own kept-alive connection, and stream every download through inflate and
// MD5 as it arrives; nothing is kept, nothing is written.
#include <cstddef>
#include <string>
#include <vector>

namespace bs::bench {

struct PipelineRun {
    double seconds = 0;
    std::size_t packedBytes = 0;    // received
    std::size_t unpackedBytes = 0;  // inflated and hashed
};

// Raises std::runtime_error when a download or its inflate fails.
PipelineRun RunParallelPipeline(const std::vector<std::string>& urls, int threads = 8);

}  // namespace bs::bench
