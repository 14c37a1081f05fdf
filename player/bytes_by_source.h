#pragma once
// Bytes received per source of a run, for the --report: what came from the content
// server, what was read back from the data folder and what from the package folder.
#include <cstddef>
#include <string_view>
#include <vector>

#include "player/request_recorder.h"

namespace bs::player {

struct BytesBySource {
    std::size_t contentServer = 0;
    std::size_t dataFolder = 0;
    std::size_t packageFolder = 0;
    // Local paths in neither folder, so that no byte goes uncounted.
    std::size_t localFile = 0;
};

BytesBySource CountBytesBySource(const std::vector<RequestRecorder::Entry>& requests, std::string_view packageFolder,
                                 std::string_view dataFolder);

}  // namespace bs::player
