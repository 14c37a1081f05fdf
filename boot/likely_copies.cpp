/*
 * Guesses which versioned files in the data folder the metadata stage will read and has them read
 * ahead. ReadLikelyMetadataAhead builds a name prefix for each image not yet handed over and
 * starts a routine, which lists the folder on a worker, waits for the listing, picks the newest
 * match per prefix and passes it to the fetches. Worker and main thread share the listing, so its
 * files may be read only once its flag is set.
 */
#include "boot/likely_copies.h"

#include <cstddef>
#include <exception>
#include <utility>

#include "boot/aot_metadata_run.h"
#include "boot/boot_context.h"
#include "fetch/cached_copy.h"
#include "fetch/content_layout.h"
#include "fetch/requests_ahead.h"
#include "platform/application.h"
#include "platform/digest.h"
#include "platform/error.h"
#include "platform/services.h"
#include "platform/settings.h"

namespace bs {

std::shared_ptr<FolderListing> ListDataFolder(const WorkerPoster& post) {
    auto listing = std::make_shared<FolderListing>();
    // The task holds its own share of the listing, so the worker can finish writing even if the
    // waiting routine is gone. The folder's path is taken here, on the calling thread.
    post([listing, folder = Application::DataFolder()] {
        try {
            listing->files = Files::ListFileInfo(folder);
        } catch (const std::exception&) {
        }
        // Set after a failed listing too, or the waiting routine would never go on. The release
        // order makes the files visible to whoever sees the flag.
        listing->done.store(true, std::memory_order_release);
    });
    return listing;
}

std::optional<std::string_view> StemOfVersionedName(std::string_view name) {
    constexpr std::string_view kSuffix = ".bytes";
    // The least length, 39, leaves room for the underscore, so the subtractions below cannot wrap.
    // With "1.2_a_", 32 digest characters and ".bytes" the size is 44, digestAt is 6 and the stem
    // is "1.2_a".
    if (name.size() < 1 + 32 + kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
    const std::size_t digestAt = name.size() - kSuffix.size() - 32;
    if (name[digestAt - 1] != '_' || !IsMd5Hex(name.substr(digestAt, 32))) return std::nullopt;
    return name.substr(0, digestAt - 1);
}

const Files::FileInfo* NewestCopy(const std::vector<Files::FileInfo>& files, const std::string& prefix) {
    const Files::FileInfo* newest = nullptr;
    for (const Files::FileInfo& file : files) {
        const std::optional<std::string_view> stem = StemOfVersionedName(file.name);
        // The prefix ends in an underscore that the stem lacks; one character more plus
        // starts_with therefore means an exact match, not merely a shared beginning.
        if (!stem || stem->size() + 1 != prefix.size() || !prefix.starts_with(*stem)) continue;
        if (!newest || file.modified > newest->modified) newest = &file;
    }
    return newest;
}

namespace {

// As many as the stage itself reads ahead once the manifest is in.
constexpr std::size_t kMaxLikelyImages = 16;

Routine ReadLikelyImages(BootContext& boot, std::vector<std::string> prefixes, WorkerPoster post) {
    const std::uint64_t cancellations = boot.fetches.Cancellations();
    const std::shared_ptr<FolderListing> listing = ListDataFolder(post);
    co_await ConditionAwaiter(std::shared_ptr<const WaitCondition>(listing));
    // A cancellation while the folder was being listed makes the guess stale, so nothing is asked
    // for.
    if (boot.fetches.Cancellations() != cancellations) co_return;
    for (const std::string& prefix : prefixes) {
        const Files::FileInfo* file = NewestCopy(listing->files, prefix);
        if (!file) continue;
        try {
            boot.fetches.ReadCachedCopyAhead(ContentLayout::DataFile(file->name), HotUpdateEntry(file->name));
        } catch (const std::exception&) {
            // A name the data folder cannot hold is the stage's to refuse.
        }
    }
}

}  // namespace

void ReadLikelyMetadataAhead(BootContext& boot) {
    const HotUpdateData& conf = boot.hotUpdateData;
    if (!RequestsAhead::enabled || !conf.aotWebDlls || SameText(conf.version, Application::Version()) ||
        !CacheTrusted(conf.version, Service<SettingsStore>().GetString(kAotVersionKey)) ||
        !Files::DirectoryExists(Application::DataFolder()))
        return;
    std::vector<std::string> prefixes;
    for (const std::string& name : *conf.aotWebDlls) {
        if (prefixes.size() == kMaxLikelyImages) break;
        if (!boot.AotImageHandedOver(name + ".bytes")) prefixes.push_back(TextOrEmpty(conf.version) + "_" + name + "_");
    }
    WorkerPoster post;
    try {
        post = WorkerTaskPoster();
    } catch (const Error&) {
        return;
    }
    if (!prefixes.empty()) boot.Start(ReadLikelyImages(boot, std::move(prefixes), std::move(post)));
}

}  // namespace bs
