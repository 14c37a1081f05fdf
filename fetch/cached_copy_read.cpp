// The read of a cached hot-update file that both hot-update stages make.
#include <exception>
#include <memory>
#include <utility>

#include "fetch/cached_copy.h"
#include "fetch/fetch_primitives.h"
#include "fetch/streamed_file.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/url_request.h"
#include "platform/worker.h"

namespace bs {

Routine FetchPrimitives::ReadCachedCopy(std::string path, std::string indexEntry, std::optional<std::string> expectedDigest,
                                std::function<void(const Bytes&)> use,
                                std::function<void(const std::string&)> missing) {
    Log::Info(path);
    const std::string label = Files::GetFileName(path);
    auto request = UrlRequest::Get("file://" + path);
    // A packed copy is unpacked and hashed on the workers in pieces as it is read, as a
    // download is, so a warm boot does not wait for whole files before unpacking starts.
    // (An unpacked copy has nothing to overlap: its bytes are hashed once, whole.)
    std::shared_ptr<StreamedFile> stream;
    if (state_.FilesPacked()) {
        stream = std::make_shared<StreamedFile>(true, UnpackCeiling(), state_.AcceptedIndex() && !indexEntry.empty(),
                                                WorkerTaskPoster(), label);
        request.StreamTo(stream);
    }
    co_await request.Send();
    std::optional<UnpackedFile> usable;
    std::string why;
    if (request.Result() != RequestResult::Success || !request.Error().empty()) {
        why = "cannot be read: " +
              (request.Error().empty() ? std::string(RequestResultName(request.Result())) : request.Error());
        request.Release();
    } else {
        // isCompress is read now, when the bytes have arrived, as for every read. The
        // copy is checked as stored, before it is unpacked: the same rule as for the
        // download that wrote it.
        WorkerJob<UnpackedFile> job = [&] {
            if (!stream) return StartUnpack(request.TakeData(), {}, state_.FilesPacked(), indexEntry, label);
            // The copy itself is never the body's file: the body is held in memory, for the
            // one-pass work when the streamed work cannot stand for it.
            auto body = std::make_shared<StreamedBody>(std::string(), request.TakeData());
            UnpackWork work{{}, state_.FilesPacked(), UnpackCeiling(), state_.AcceptedIndex(), indexEntry, label};
            return RunOnWorker([stream, body = std::move(body), work = std::move(work)] {
                return FinishStreamedFile(*stream, *body, work);
            });
        }();
        request.Release();
        co_await job.Wait();
        try {
            UnpackedFile file = job.TakeResult();
            if (file.refused.empty())
                usable = std::move(file);
            else
                why = "release check failed: " + indexEntry + ": " + file.refused;
        } catch (const std::exception& e) {
            why = std::string("cannot be unpacked: ") + e.what();
        }
    }
    const std::optional<std::string> digest = usable ? std::optional(usable->digest) : std::nullopt;
    if (CachedCopyVerified(digest, expectedDigest)) {
        KnownDigest known(*this, *usable);
        if (use) use(usable->bytes);
        co_return;
    }
    if (why.empty()) why = "MD5: " + *digest + " TargetMD5: " + expectedDigest.value_or("");
    if (missing) missing(why);
}

}  // namespace bs
