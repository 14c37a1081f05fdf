#include "fetch/fetch_primitives.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fetch/content_layout.h"
#include "fetch/kept_copy.h"
#include "fetch/kept_copy_read.h"
#include "fetch/local_file_read.h"
#include "fetch/patched_download.h"
#include "fetch/release_on_worker.h"
#include "fetch/streamed_file.h"
#include "platform/application.h"
#include "platform/digest.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/gzip.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/url_request.h"
#include "platform/worker.h"

namespace bs {

FetchPrimitives::FetchPrimitives(Component& runner, const FetchState& state) : runner_(runner), state_(state) {}

void FetchPrimitives::LogRefused(const std::string& what, const std::string& reason) {
    Log::Error("release check failed: " + what + ": " + reason);
}

bool FetchPrimitives::IndexAccepts(const std::string& entry, ByteView bytes) const {
    const IndexVerdict verdict = CheckIndexedFile(state_.AcceptedIndex().get(), entry, bytes);
    if (!verdict.accepted) LogRefused(entry, verdict.reason);
    return verdict.accepted;
}

Routine FetchPrimitives::HttpsGetRequestString(std::string url, TextSuccess succCall, TextFailure failCall) {
    // A local of the frame: released on every way out, also when a callback raises or
    // the routine is stopped while it waits.
    std::optional<RequestsAhead::Taken> ahead = ahead_.Take(url, std::nullopt, BodyKind::Document);
    auto request = ahead ? std::move(ahead->request) : UrlRequest::Get(std::move(url), BodyKind::Document);
    co_await request.Send();
    if (request.Result() == RequestResult::Success) {
        std::string text = request.Text();
        request.Release();
        if (succCall) succCall(text);
    } else {
        std::string message = "connectError " + request.Error() + request.Url();
        request.Release();
        if (failCall) failCall(message);
    }
}

Routine FetchPrimitives::HttpsGetRequest(std::string n, std::string flieName, std::string url, ByteSuccess succCall,
                                 ByteFailure failCall, bool useCompress) {
    // Open to the game's code, which may fetch what no release index names: unchecked.
    return DownloadChecked({}, std::move(n), std::move(flieName), std::move(url), std::move(succCall),
                           std::move(failCall), useCompress);
}

Routine FetchPrimitives::DownloadChecked(std::string indexEntry, std::string n, std::string flieName, std::string url,
                                 ByteSuccess succCall, ByteFailure failCall, bool useCompress,
                                 std::optional<std::string> expectedDigest, bool keepValidators) {
    // A copy kept with the validators of its answer is asked for only if it changed
    // (fetch/kept_copy.h, the 304 below).
    const std::string keptAt = keepValidators ? KeptCopyPath(flieName) : std::string();
    std::optional<Validators> kept = keptAt.empty() ? std::nullopt : KeptValidators(keptAt);
    // The partial file lies beside the copy; a name that would leave the data folder
    // gets none, and raises below as it always did, once the download has arrived.
    std::string partial;
    try {
        partial = PartialFileFor(ContentLayout::DataFile(flieName));
    } catch (const Error&) {
    }
    // Released when the routine ends, however it ends.
    struct PartialClaim {
        std::shared_ptr<std::unordered_set<std::string>> inFlight;
        std::string path;
        ~PartialClaim() {
            if (!path.empty()) inFlight->erase(path);
        }
    } claim{partialsInFlight_, {}};
    if (!partial.empty()) {
        if (partialsInFlight_->insert(partial).second)
            claim.path = partial;
        else
            partial.clear();
    }
    // One more try each: from the first byte after a damaged continuation, and after
    // making room when the device was full.
    bool whole = false, madeRoom = false;
    HaltUnlessSettled halt(*this);
    if (std::optional<PatchChoice> patch = PatchFor(indexEntry, flieName, url, useCompress, expectedDigest)) {
        std::optional<RequestsAhead::Taken> taken = ahead_.Take(patch->patchUrl, std::nullopt);
        UrlRequest request = taken ? std::move(taken->request) : UrlRequest::Get(patch->patchUrl);
        co_await request.Send();
        PatchOutcome outcome;
        std::shared_ptr<const PatchWork> work;
        if (request.Result() != RequestResult::Success) {
            outcome.failure = "connectError " + request.Error() + request.Url();
            request.Release();
        } else {
            work = std::make_shared<const PatchWork>(PatchWork{
                patch->basePath, patch->entry.from, request.TakeData(), patch->entry.patchMd5, patch->entry.patch,
                static_cast<std::uint64_t>(patch->entry.size), *expectedDigest, indexEntry,
                ContentLayout::DataFile(flieName), state_.AcceptedIndex(), flieName, useCompress && state_.FilesPacked(),
                patch->entry.servedMd5, UnpackCeiling()});
            request.Release();
            auto job = RunOnWorker([work] { return ApplyPatchedFile(*work); });
            co_await job.Wait();
            outcome = job.TakeResult();
        }
        if (outcome.file) {
            PatchLedger::Record({url, patch->patchUrl, patch->entry.fromVersion,
                                 static_cast<std::uint64_t>(patch->entry.servedSize >= 0 ? patch->entry.servedSize
                                                                                        : patch->entry.size),
                                 work->patch.size()});
            // Stored beside the boot: packing it again as served costs many times the
            // patch. Shared with the worker, which may outlive this routine.
            auto file = std::make_shared<const UnpackedFile>(std::move(*outcome.file));
            std::shared_ptr<PatchStoreTask> store =
                StartPatchStore(work, file, StoreRoom{Application::DataFolder(), state_.VersionsInUse()});
            // What a whole download says, so nothing downstream can tell them apart.
            Log::Info("connectSuccess " + url);
            RemoveStalePartials();
            {
                KnownDigest known(*this, *file);
                if (succCall) succCall(n, flieName, file->bytes);
            }
            halt.Settled();
            // The store makes room itself when the folder is full; its lines are logged
            // here, or by whoever waits for the stores once the run has ended.
            co_await ConditionAwaiter(std::shared_ptr<const WaitCondition>(store));
            PatchLedger::LogStoreLines();
            co_return;
        }
        Log::Info("patch for " + flieName + " not used (" + outcome.failure + "); downloading the whole file");
    }
    for (;;) {
        // Unpacked and hashed as it arrives, on the workers; what is left at the end is
        // the check and the rename of the copy into place.
        const RequestsAhead::Streaming streaming = StreamingFor(indexEntry, flieName, useCompress);
        // The request is a local of the frame, so it is released on every way out: a
        // return, a raised error, or the routine being stopped while it waits. One made
        // ahead with the same address and rules is already on its way.
        UrlRequest request;
        std::shared_ptr<StreamedFile> stream;
        if (!whole && !madeRoom) {
            if (std::optional<RequestsAhead::Taken> taken = ahead_.Take(url, streaming)) {
                request = std::move(taken->request);
                stream = std::move(taken->stream);
            }
        }
        if (!request.Valid()) {
            stream = std::make_shared<StreamedFile>(streaming.unpack, streaming.maxUnpackedBytes, streaming.hashForIndex,
                                                    WorkerTaskPoster(), flieName);
            request = UrlRequest::Get(url);
            if (!partial.empty()) request.ResumeInto(partial);
            if (kept) request.Revalidate(kept->etag, kept->lastModified);
            request.StreamTo(stream);
        }
        // This routine consumes the file: it goes before those asked ahead, and its
        // bytes leave the budget when the routine is done with them, however it ends.
        stream->Claim();
        struct BudgetRelease {
            std::shared_ptr<StreamedFile> stream;
            ~BudgetRelease() { stream->ReleaseBudget(); }
        } budgetRelease{stream};
        co_await request.Send();
        if (kept && request.ResponseCode() == 304) {
            // Unchanged: the kept copy, checked on a worker as the download would be.
            Log::Info("connectSuccess " + request.Url());
            request.Release();
            auto read = ReadKeptCopy(keptAt, *kept, UnpackWork{{}, useCompress && state_.FilesPacked(), UnpackCeiling(),
                                                              state_.AcceptedIndex(), indexEntry, flieName});
            co_await read.Wait();
            if (std::optional<UnpackedFile> copy = TakeKeptCopy(read, flieName)) {
                KnownDigest known(*this, *copy);
                if (succCall) succCall(n, flieName, copy->bytes);
                halt.Settled();
                co_return;
            }
            ForgetValidators(keptAt);
            kept.reset();
            continue;
        }
        // Any other answer: the kept copy's validators no longer stand for the file.
        kept.reset();
        if (request.Result() != RequestResult::Success) {
            if (request.NoSpace() && !madeRoom) {
                madeRoom = true;
                Log::Warning("connectError " + request.Error() + request.Url());
                if (MakeRoom(request.TotalBytes())) continue;
            }
            Log::Error("connectError " + request.Error() + request.Url());
            if (failCall) failCall(nullptr);
            halt.Settled();
            co_return;
        }
        Log::Info("connectSuccess " + request.Error() + request.Url());
        const std::uint64_t resumedAt = request.ResumedAt();
        if (resumedAt > 0)
            Log::Info("resumed at " + std::to_string(resumedAt) + " of " + std::to_string(request.TotalBytes()) +
                      " bytes");
        // flieName comes from the remote configuration, so it must not leave the data
        // folder. The copy replaces any earlier one atomically: deleting it first would
        // only open a moment with no file at all.
        const std::string path = ContentLayout::DataFile(flieName);
        // Checked against the release index as the server holds it, then stored, on a
        // worker; a failure to store or unpack raises here. isCompress is read now, when
        // the data has arrived: work streamed on another assumption is done again.
        std::uint64_t neededBytes = request.TotalBytes();
        Validators answered{request.ETag(), request.LastModified(), {}};
        auto body = std::make_shared<StreamedBody>(request.TakeBodyFile(), Bytes());
        if (body->partialFile.empty()) body->inMemory = request.TakeData();
        if (neededBytes == 0) neededBytes = body->inMemory.size();
        request.Release();
        UnpackWork work{path, useCompress && state_.FilesPacked(), UnpackCeiling(), state_.AcceptedIndex(), indexEntry,
                        flieName};
        // A file kept out of the budget while it arrived waits for room to be unpacked.
        co_await ConditionAwaiter(stream->AdmitFinish());
        // A stage's copy is read back only through ReadCachedCopy, which checks it.
        work.checkedOnRead = expectedDigest.has_value();
        auto job = RunOnWorker([stream, body = std::move(body), work = std::move(work), keptAt,
                                answered = std::move(answered)]() mutable {
            // The old validators go before the copy is replaced, the new ones come after.
            if (!keptAt.empty()) ForgetValidators(keptAt);
            UnpackedFile file = FinishStreamedFile(*stream, *body, work);
            if (!keptAt.empty() && file.refused.empty()) {
                answered.digest = file.digest;
                KeepValidators(keptAt, answered);
            }
            return file;
        });
        co_await job.Wait();
        std::optional<UnpackedFile> taken;
        std::string noSpace;
        bool unusable = false;
        try {
            taken = job.TakeResult();
        } catch (const Files::NoSpaceError& e) {
            noSpace = e.what();
        } catch (const Error&) {
            // Continued bytes that do not even unpack are damaged like those that fail
            // their digest; anything else raises as it always did.
            if (resumedAt == 0 || whole) throw;
            unusable = true;
        }
        if (unusable) {
            Log::Warning("resumed download of " + flieName + " failed its check; downloading it whole");
            whole = true;
            continue;
        }
        if (!taken) {
            // Room is made once; a file that still does not fit fails like a failed
            // download, so an optional picture is left out and a stage names the file.
            bool retry = false;
            if (!madeRoom) {
                madeRoom = true;
                Log::Warning(noSpace);
                retry = MakeRoom(neededBytes);
            }
            if (retry) continue;
            Log::Error(noSpace);
            if (failCall) failCall(nullptr);
            halt.Settled();
            co_return;
        }
        const UnpackedFile& file = *taken;
        // Bytes kept on disk across a crash can be damaged where nothing else is: such a
        // file gets one download from the first byte before anyone is told.
        const bool damaged = !file.refused.empty() || (expectedDigest && file.digest != *expectedDigest);
        if (resumedAt > 0 && damaged && !whole) {
            Log::Warning("resumed download of " + flieName + " failed its check; downloading it whole");
            whole = true;
            continue;
        }
        if (!file.refused.empty()) {
            LogRefused(indexEntry, file.refused);
            if (failCall) failCall(nullptr);
            halt.Settled();
            co_return;
        }
        RemoveStalePartials();
        {
            KnownDigest known(*this, file);
            if (succCall) succCall(n, flieName, file.bytes);
        }
        halt.Settled();
        ReleaseOnWorker(std::move(taken->bytes));
        co_return;
    }
}

std::optional<PatchChoice> FetchPrimitives::PatchFor(const std::string& indexEntry, const std::string& flieName,
                                                     const std::string& url, bool useCompress,
                                                     const std::optional<std::string>& expectedDigest) const {
    return ChoosePatch(state_.Patches(), indexEntry, flieName, url, expectedDigest, useCompress && state_.FilesPacked());
}

RequestsAhead::Streaming FetchPrimitives::StreamingFor(const std::string& indexEntry, const std::string& flieName,
                                                      bool useCompress) const {
    return {useCompress && state_.FilesPacked(), state_.AcceptedIndex() && !indexEntry.empty(), UnpackCeiling(),
            flieName};
}

std::unordered_set<std::string> FetchPrimitives::PartialDownloadsPresent() const {
    std::unordered_set<std::string> partials;
    try {
        for (std::string& name : Files::ListFiles(Application::DataFolder()))
            if (name.ends_with(PartialFileFor(""))) partials.insert(std::move(name));
    } catch (const Error&) {
        // No data folder yet: nothing lies there.
    }
    return partials;
}

std::shared_ptr<StreamedFile> FetchPrimitives::AskFileAhead(const std::string& indexEntry, const std::string& flieName,
                                                            const std::string& url, bool useCompress,
                                                            const std::optional<std::string>& expectedDigest,
                                                            bool keepValidators,
                                                            const std::unordered_set<std::string>* partialsPresent) {
    // A cancelled request made ahead removes its partial file, so only one that this
    // request started may be there: an interrupted download lying in the data folder
    // is the stage's to continue.
    std::string partial;
    try {
        partial = PartialFileFor(ContentLayout::DataFile(flieName));
    } catch (const Error&) {
        return nullptr;
    }
    if (partialsPresent ? partialsPresent->contains(Files::GetFileName(partial)) : Files::FileExists(partial))
        return nullptr;
    if (std::optional<PatchChoice> patch = PatchFor(indexEntry, flieName, url, useCompress, expectedDigest)) {
        ahead_.Ask(patch->patchUrl, std::nullopt, {});
        return nullptr;
    }
    const std::string keptAt = keepValidators ? KeptCopyPath(flieName) : std::string();
    const std::optional<Validators> kept = keptAt.empty() ? std::nullopt : KeptValidators(keptAt);
    return ahead_.Ask(url, StreamingFor(indexEntry, flieName, useCompress), partial, BodyKind::File,
                      [kept](UrlRequest& request) {
                          // Just looked for: the transport need not look again.
                          request.NoPartialYet();
                          if (kept) request.Revalidate(kept->etag, kept->lastModified);
                      });
}

void FetchPrimitives::AskAhead(const std::string& url, const std::string& partialFile, const std::string& ifNoneMatch,
                               const std::string& ifModifiedSince) {
    if (!partialFile.empty() && Files::FileExists(partialFile)) return;
    ahead_.Ask(url, std::nullopt, partialFile, BodyKind::File, [ifNoneMatch, ifModifiedSince](UrlRequest& request) {
        request.Revalidate(ifNoneMatch, ifModifiedSince);
    });
}

void FetchPrimitives::AskDocumentAhead(const std::string& url) { ahead_.Ask(url, std::nullopt, {}, BodyKind::Document); }

UrlRequest FetchPrimitives::TakeAhead(const std::string& url) {
    if (std::optional<RequestsAhead::Taken> taken = ahead_.Take(url, std::nullopt)) return std::move(taken->request);
    return UrlRequest::Get(url);
}

FetchPrimitives::HaltUnlessSettled::~HaltUnlessSettled() {
    if (!settled_ && runner_.Get()) fetches_.CancelAhead();
}

void FetchPrimitives::RemoveStalePartials() {
    std::vector<std::string> kept = state_.VersionsInUse();
    if (sweptFor_ == kept) return;
    sweptFor_ = kept;
    const std::string folder = Application::DataFolder();
    std::vector<std::string> names;
    try {
        names = Files::ListFiles(folder);
    } catch (const Error&) {
        return;
    }
    for (const std::string& name : names) {
        // Only what a download of a versioned hot-update file leaves: version + "_" ...
        // ".bytes" + the partial's suffixes. Every other file of the folder stays.
        const std::string partialSuffix = PartialFileFor(".bytes");
        if (!name.ends_with(partialSuffix) && !name.ends_with(ResumeSidecar(partialSuffix))) continue;
        const auto cut = name.find('_');
        if (cut == std::string::npos || cut == 0) continue;
        const std::string fileVersion = name.substr(0, cut);
        if (std::find(kept.begin(), kept.end(), fileVersion) != kept.end()) continue;
        try {
            Files::Delete(Files::Combine(folder, name));
            Log::Info("removed the partial download of an old version: " + name);
        } catch (const Error& e) {
            Log::Warning(e.what());
        }
    }
}

void FetchPrimitives::ReadDllFromWeb(std::string n, std::string file, std::string url, ByteSuccess succCall,
                             ByteFailure failCall, bool useCompress) {
    runner_.StartCoroutine(HttpsGetRequest(std::move(n), std::move(file), std::move(url), std::move(succCall),
                                   std::move(failCall), useCompress));
}

Routine FetchPrimitives::LoadStreamingAssetsPathWWW(std::string _name, std::string path, ByteSuccess succCall,
                                            ByteFailure failCall) {
    Log::Info("LoadStreamingAssetsPathWWW：" + path);
    // The package folder may lie inside the application package, so it is read through
    // the request facility rather than as a plain file.
    HaltUnlessSettled halt(*this);
    auto request = UrlRequest::Get(path);
    co_await request.Send();
    if (request.Result() != RequestResult::Success) {
        Log::Error(request.Error());
        if (failCall) failCall(nullptr);
        halt.Settled();
        co_return;
    }
    // isCompress is read now, when the data has arrived, not when the read was started.
    auto job = StartUnpack(request.TakeData(), {}, state_.FilesPacked(), {}, Files::GetFileName(path));
    request.Release();
    co_await job.Wait();
    const UnpackedFile file = job.TakeResult();
    KnownDigest known(*this, file);
    if (succCall) succCall(_name, path, file.bytes);
    halt.Settled();
}

void FetchPrimitives::ReadBytesFromStreamingAssets(std::string _name, std::string file, ByteSuccess succCall,
                                           ByteFailure failCall) {
    const std::string folder = ContentLayout::PackageHotUpdateFolder();
    Log::Info("ReadBytesFromStreamingAssets：" + folder);
    runner_.StartCoroutine(LoadStreamingAssetsPathWWW(std::move(_name), folder + file, std::move(succCall),
                                              std::move(failCall)));
}

Routine FetchPrimitives::LoadPersistentDataPathWWW(std::string _name, std::string path, ByteSuccess succCall,
                                           ByteFailure failCall) {
    // isCompress is read when the bytes have arrived, not when the read started.
    return ReadLocalFile(
        path,
        [this, _name = std::move(_name), path, succCall = std::move(succCall)](Bytes bytes) {
            if (state_.FilesPacked()) bytes = Decompress(bytes);
            if (succCall) succCall(_name, path, bytes);
        },
        [failCall = std::move(failCall)] {
            if (failCall) failCall(nullptr);
        });
}

// The trailer's length is checked against what the member really inflates to, never used
// to size the output, and a short or damaged member raises instead of being handed on
// padded with zeros. The transport's file ceiling bounds the output too, so a small
// member cannot inflate into more memory than a download may take.
Bytes FetchPrimitives::Decompress(ByteView bytes) const { return GunzipMember(bytes, UnpackCeiling()); }

std::size_t FetchPrimitives::UnpackCeiling() const {
    const WebTransport* transport = TryService<WebTransport>();
    return (transport ? transport->Limits() : TransferLimits{}).maxFileBytes;
}

UnpackWork FetchPrimitives::CachedCopyRules(const std::string& path, const std::string& indexEntry) const {
    return UnpackWork{{}, state_.FilesPacked(), UnpackCeiling(), state_.AcceptedIndex(), indexEntry,
                      Files::GetFileName(path)};
}

bool FetchPrimitives::ReadCachedCopyAhead(const std::string& path, const std::string& indexEntry,
                                          CachedReadsAhead::Then then) {
    if (!RequestsAhead::enabled) return false;
    return readsAhead_.Ask(path, CachedCopyRules(path, indexEntry), std::move(then));
}

void FetchPrimitives::CancelAhead() {
    ++cancellations_;
    ahead_.CancelAll();
    readsAhead_.DropAll();
    for (const auto& drop : alsoDropped_) drop();
    // Nothing more is unpacked for this boot: the game gets that memory back.
    ReleaseKeptOutputBuffers();
}

WorkerJob<UnpackedFile> FetchPrimitives::StartUnpack(Bytes bytes, std::string storeAt, bool unpack, std::string indexEntry,
                                             std::string label) const {
    UnpackWork work{std::move(storeAt), unpack, UnpackCeiling(), state_.AcceptedIndex(), std::move(indexEntry), std::move(label)};
    return RunOnWorker([bytes = std::move(bytes), work = std::move(work)]() mutable {
        return StoreUnpackAndDigest(std::move(bytes), work);
    });
}

FetchPrimitives::KnownDigest::KnownDigest(FetchPrimitives& fetches, const UnpackedFile& file) : fetches_(fetches) {
    fetches_.knownDigests_.emplace_back(&file, file.digest);
}

FetchPrimitives::KnownDigest::~KnownDigest() { fetches_.knownDigests_.pop_back(); }

std::string FetchPrimitives::CalculateMD5(ByteView data) {
    for (auto it = knownDigests_.rbegin(); it != knownDigests_.rend(); ++it) {
        const Bytes& known = it->first->bytes;
        if (data.data() == known.data() && data.size() == known.size()) return std::string(it->second);
    }
    return Md5Hex(data);
}

}  // namespace bs
