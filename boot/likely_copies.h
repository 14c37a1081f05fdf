#pragma once
// Which data-folder copies a warm boot's stages will likely read, before the manifest
// names them: the newest copy of each file under its configured version ("v_name_"
// and a digest). What is done with a guess ahead is silent and checked again at the
// stage's turn, so a wrong one costs only worker time.
//
// Main thread only, but for the listing's worker.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/routine.h"
#include "platform/worker.h"

namespace bs {

class BootContext;

struct FolderListing : WaitCondition {
    std::vector<Files::FileInfo> files;
    std::atomic<bool> done{false};
    bool IsDone() const override { return done.load(std::memory_order_acquire); }
};

// The data folder's files, listed on a worker. A folder that cannot be listed lists
// nothing, so nothing is guessed and the configuration and the manifest name the copies.
std::shared_ptr<FolderListing> ListDataFolder(const WorkerPoster& post);

// "v_name" of a hot-update copy's name, "v_name_<digest>.bytes"; nullopt for any other.
std::optional<std::string_view> StemOfVersionedName(std::string_view name);

// The newest file named prefix + digest + ".bytes", or nullptr.
const Files::FileInfo* NewestCopy(const std::vector<Files::FileInfo>& files, const std::string& prefix);

// Once the configuration is in: the web metadata stage's cached copies, guessed as
// above for its first images, are read ahead by the stage's rules (the read, the
// release check, unpacking, the digest; fetch/cached_reads_ahead.h), so the manifest's
// naming the same copies finds that work done. Only when the stage would read the
// data folder (the cache is trusted, the version is not the package's); nothing when
// requests ahead are off.
void ReadLikelyMetadataAhead(BootContext& boot);

}  // namespace bs
