/*
 * Checks a kept copy again on a worker before it is used. KeptCopyPath finds where the copy lies,
 * ReadKeptCopy starts the job, and TakeKeptCopy collects its result, turning both a refusal and an
 * exception into a logged warning and an empty optional.
 */
#include "fetch/kept_copy_read.h"

#include <exception>
#include <utility>

#include "fetch/content_layout.h"
#include "platform/application.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/log.h"

namespace bs {

std::string KeptCopyPath(const std::string& flieName) {
    if (!Files::DirectoryExists(Application::DataFolder())) return {};
    try {
        return ContentLayout::DataFile(flieName);
    } catch (const Error&) {
        return {};
    }
}

WorkerJob<UnpackedFile> ReadKeptCopy(const std::string& path, const Validators& kept, UnpackWork work) {
    work.storeAt.clear();
    // The job captures its inputs by value, since it may run after the referenced arguments are
    // gone.
    return RunOnWorker([path, digest = kept.digest, work = std::move(work)] {
        UnpackedFile file = StoreUnpackAndDigest(Files::ReadAllBytes(path), work);
        // An earlier refusal keeps its own reason, and a copy kept without a digest skips the
        // comparison.
        if (file.refused.empty() && !digest.empty() && file.digest != digest)
            file.refused = "its digest " + file.digest + " is not the one it was kept with, " + digest;
        return file;
    });
}

std::optional<UnpackedFile> TakeKeptCopy(WorkerJob<UnpackedFile>& read, const std::string& label) {
    std::string why;
    try {
        UnpackedFile file = read.TakeResult();
        if (file.refused.empty()) return file;
        why = file.refused;
    } catch (const std::exception& e) {
        why = e.what();
    }
    Log::Warning("kept copy of " + label + " failed its check (" + why + "); downloading it whole");
    return std::nullopt;
}

}  // namespace bs
