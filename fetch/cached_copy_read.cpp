// The read of a cached hot-update file that both hot-update stages make.
#include <exception>
#include <utility>

#include "fetch/cached_copy.h"
#include "fetch/fetch_primitives.h"
#include "fetch/release_on_worker.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/url_request.h"

namespace bs {

Routine FetchPrimitives::ReadCachedCopy(std::string path, std::string indexEntry, std::optional<std::string> expectedDigest,
                                std::function<void(const Bytes&)> use,
                                std::function<void(const std::string&)> missing) {
    HaltUnlessSettled halt(*this);
    Log::Info(path);
    std::optional<UnpackedFile> usable;
    std::string why;
    auto request = UrlRequest::Get("file://" + path);
    co_await request.Send();
    if (request.Result() != RequestResult::Success || !request.Error().empty()) {
        why = "cannot be read: " +
              (request.Error().empty() ? std::string(RequestResultName(request.Result())) : request.Error());
        request.Release();
    } else {
        Bytes raw = request.TakeData();
        request.Release();
        // What a read made ahead made of exactly these bytes, with the rules in force now,
        // is what unpacking them again would make.
        if (std::shared_ptr<CachedReadsAhead::Read> ahead = readsAhead_.Take(path, CachedCopyRules(path, indexEntry))) {
            co_await ConditionAwaiter(std::shared_ptr<const WaitCondition>(ahead));
            if (ahead->file && ahead->raw == raw) usable = std::move(ahead->file);
        }
        if (!usable) {
            // isCompress is read now, when the bytes have arrived, as for every read. The
            // copy is checked as stored, before it is unpacked: the same rule as for the
            // download that wrote it.
            auto job = StartUnpack(std::move(raw), {}, state_.FilesPacked(), indexEntry, Files::GetFileName(path));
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
    }
    const std::optional<std::string> digest = usable ? std::optional(usable->digest) : std::nullopt;
    if (CachedCopyVerified(digest, expectedDigest)) {
        {
            KnownDigest known(*this, *usable);
            if (use) use(usable->bytes);
        }
        halt.Settled();
        ReleaseOnWorker(std::move(usable->bytes));
        co_return;
    }
    if (why.empty()) why = "MD5: " + *digest + " TargetMD5: " + expectedDigest.value_or("");
    if (missing) missing(why);
    halt.Settled();
}

}  // namespace bs
