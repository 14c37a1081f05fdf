#pragma once
// The boot's byte and text fetches: a download that keeps a data-folder copy, reads of
// the package and data folders, the read of a cached copy, and the unpacking and digest
// every hot-update file goes through. The loader's public fetch operations are these.
//
// Results travel only through the callbacks; errors raised while storing, unpacking or
// inside a callback end the routine and the engine logs them. The routines run on the
// component given at construction, so stopping its routines cancels every fetch.
//
// The configuration, the manifest from the content server, the background picture and
// every hot-update file are asked for here, below the stages, and so is the base bundle
// when it was asked ahead: a request made ahead (as soon as its address is known,
// fetch/requests_ahead.h) answers the stage's own request when the address and the
// rules match, without a stage asking differently; the logo's stage takes its request
// made ahead with TakeAhead. (The release index and the package's manifest still make
// their own requests.)
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <string_view>
#include <utility>
#include <vector>

#include "fetch/cached_reads_ahead.h"
#include "fetch/fetch_callbacks.h"
#include "fetch/patch_index.h"
#include "fetch/release_index.h"
#include "fetch/requests_ahead.h"
#include "fetch/unpacked_file.h"
#include "platform/bytes.h"
#include "platform/component.h"
#include "platform/object_ref.h"
#include "platform/routine.h"
#include "platform/worker.h"

namespace bs {

// What the fetches read of the boot's state, at the moment they need it.
class FetchState {
public:
    // Whether hot-update files are packed (the configuration's isCompress), read when a
    // file's bytes have arrived, not when its fetch started.
    virtual bool FilesPacked() const = 0;
    // The release index this run accepted, or nullptr (then nothing is checked).
    virtual const std::shared_ptr<const ReleaseIndex>& AcceptedIndex() const = 0;
    // The versions whose partial downloads are kept; the rest are removed.
    virtual std::vector<std::string> VersionsInUse() const = 0;
    // The patch index this run took (fetch/patch_index.h), or nullptr: every download
    // is then whole.
    virtual const PatchIndex* Patches() const { return nullptr; }

protected:
    ~FetchState() = default;
};

class FetchPrimitives {
public:
    FetchPrimitives(Component& runner, const FetchState& state);
    FetchPrimitives(const FetchPrimitives&) = delete;
    FetchPrimitives& operator=(const FetchPrimitives&) = delete;

    // ---- open to the game's code ----
    Routine HttpsGetRequestString(std::string url, TextSuccess succCall, TextFailure failCall);
    Routine HttpsGetRequest(std::string n, std::string flieName, std::string url, ByteSuccess succCall,
                            ByteFailure failCall, bool useCompress);
    void ReadDllFromWeb(std::string n, std::string file, std::string url, ByteSuccess succCall, ByteFailure failCall,
                        bool useCompress);
    Routine LoadStreamingAssetsPathWWW(std::string _name, std::string path, ByteSuccess succCall, ByteFailure failCall);
    void ReadBytesFromStreamingAssets(std::string _name, std::string file, ByteSuccess succCall, ByteFailure failCall);
    Routine LoadPersistentDataPathWWW(std::string _name, std::string path, ByteSuccess succCall, ByteFailure failCall);
    std::string CalculateMD5(ByteView data);

    // ---- for the stages ----
    // HttpsGetRequest with the release check of `indexEntry` on the bytes as received,
    // before they are stored or unpacked; a refused file fails like a failed download.
    // The download continues what an interrupted one left in the data folder; a
    // continued file that the index refuses, or whose digest (as delivered) is not
    // `expectedDigest`, is fetched again whole, once, before the callbacks see it.
    // When the patch index offers a patch from a copy the data folder holds
    // (ChoosePatch), the patch is downloaded and applied instead; the callbacks, the
    // log and the stored copy are those of the whole download, and a patch that fails
    // in any way leaves one line and the whole download.
    // With keepValidators, the copy is kept with its answer's validators and the next
    // download asks only whether it changed: a 304 hands over the kept copy once it has
    // passed the download's checks and its recorded digest; one that fails them is
    // downloaded whole.
    Routine DownloadChecked(std::string indexEntry, std::string n, std::string flieName, std::string url,
                            ByteSuccess succCall, ByteFailure failCall, bool useCompress,
                            std::optional<std::string> expectedDigest = std::nullopt, bool keepValidators = false);
    // Reads a data-folder copy of a hot-update file as the rules of cached_copy.h say:
    // `use` gets the bytes (unpacked when files are packed) only when their digest is
    // `expectedDigest`; a copy that cannot be read or unpacked or fails its digest goes
    // to `missing` with the reason, and the stage downloads the file as if no copy existed.
    // A copy that fails the release check of indexEntry counts as missing too.
    Routine ReadCachedCopy(std::string path, std::string indexEntry, std::optional<std::string> expectedDigest,
                           std::function<void(const Bytes&)> use, std::function<void(const std::string&)> missing);
    // ---- requests made ahead ----
    // Starts now the download that DownloadChecked with the same indexEntry, flieName,
    // url and useCompress will make, so that it is answered from this one. Not when an
    // interrupted download of the file lies in the data folder: continuing it is the
    // stage's, with its log line. Nothing is stored or logged before the stage asks.
    // With the stage's `expectedDigest`, the patch the stage will use is asked for in
    // place of the file. With keepValidators, asked as DownloadChecked with
    // keepValidators asks.
    // Given partialsPresent (PartialDownloadsPresent of this pass), the data folder is
    // not asked again for each file. Returns the file's body as it streams, when the
    // file itself was asked now (not a patch); nullptr otherwise.
    std::shared_ptr<StreamedFile> AskFileAhead(const std::string& indexEntry, const std::string& flieName, const std::string& url,
                      bool useCompress, const std::optional<std::string>& expectedDigest = std::nullopt,
                      bool keepValidators = false, const std::unordered_set<std::string>* partialsPresent = nullptr);
    // The file names of the partial downloads lying in the data folder now, listed once,
    // for a pass that asks thousands of files ahead.
    std::unordered_set<std::string> PartialDownloadsPresent() const;
    // Starts now a GET of url whose whole body a stage will take with TakeAhead, kept
    // in partialFile as it arrives when one is given and none lies there yet.
    // With validators of a kept copy, it asks only whether the file changed.
    void AskAhead(const std::string& url, const std::string& partialFile, const std::string& ifNoneMatch = {},
                  const std::string& ifModifiedSince = {});
    // Starts now the GET of a document that HttpsGetRequestString of url will take.
    void AskDocumentAhead(const std::string& url);
    // The request made ahead for url by AskAhead, already started (Send waits for it);
    // otherwise a new request, not yet sent.
    UrlRequest TakeAhead(const std::string& url);
    // Starts now, on a worker, the read that ReadCachedCopy of path and indexEntry will
    // make (fetch/cached_reads_ahead.h), with the rules in force now; `then` runs on the
    // worker with the bytes it gave. True when it started now.
    bool ReadCachedCopyAhead(const std::string& path, const std::string& indexEntry,
                             CachedReadsAhead::Then then = {});
    bool ReadsCachedCopyAhead(const std::string& path) const { return readsAhead_.Holds(path); }
    // Cancels what was asked ahead and not yet taken: the sequence halted, or the stages
    // that would have asked are past. The reads made ahead go too, and whatever was
    // made of them (DropAlsoWhenCancelled).
    void CancelAhead();
    // Called whenever what was asked ahead is cancelled.
    void DropAlsoWhenCancelled(std::function<void()> drop) { alsoDropped_.push_back(std::move(drop)); }
    // How often CancelAhead ran: work that began before a cancel asks nothing after it.
    std::uint64_t Cancellations() const { return cancellations_; }
    const RequestsAhead& Ahead() const { return ahead_; }

    // The release check of one document or file (fetch/release_index.h), with the error
    // line when it fails; always true when no release index was accepted.
    bool IndexAccepts(const std::string& entry, ByteView bytes) const;
    // The error line of a refused document or file.
    static void LogRefused(const std::string& what, const std::string& reason);
    // The unpacking of a member as the reads of the data folder do it.
    Bytes Decompress(ByteView bytes) const;

private:
    // Removes partial downloads of hot-update files whose version the configuration no
    // longer names; called when a file of a configured version has been stored. It lists
    // the data folder, so it runs once for each set of versions in use (in practice once
    // a boot), not once a file: a folder of thousands of files would otherwise make
    // every download cost as much as the folder.
    void RemoveStalePartials();
    // A write of `neededBytes` (0: not known) failed for lack of space: removes what the
    // space rule (fetch/space_rule.h) lets go, keeping the versions in use. True when
    // anything went, so the write is worth one more try.
    bool MakeRoom(std::uint64_t neededBytes) const;
    // What unpacking may produce: the transport's file ceiling. Main thread.
    std::size_t UnpackCeiling() const;
    // Stores, unpacks (when `unpack`) and digests the bytes on a worker.
    // With `indexEntry`, the accepted release index checks the bytes first.
    // `label` names the file in the trace.
    WorkerJob<UnpackedFile> StartUnpack(Bytes bytes, std::string storeAt, bool unpack, std::string indexEntry,
                                        std::string label) const;

    // While one lives, CalculateMD5 of exactly the file's bytes answers with the digest
    // the worker computed, so a callback's check does not hash the file a second time.
    class KnownDigest {
    public:
        KnownDigest(FetchPrimitives& fetches, const UnpackedFile& file);
        ~KnownDigest();
        KnownDigest(const KnownDigest&) = delete;
        KnownDigest& operator=(const KnownDigest&) = delete;

    private:
        FetchPrimitives& fetches_;
    };

    // A fetch of a stage that ends by a raised error (storing, unpacking, a callback)
    // or is stopped halts the sequence: what was asked ahead for later stages goes.
    class HaltUnlessSettled {
    public:
        explicit HaltUnlessSettled(FetchPrimitives& fetches) : fetches_(fetches), runner_(&fetches.runner_) {}
        ~HaltUnlessSettled();
        HaltUnlessSettled(const HaltUnlessSettled&) = delete;
        HaltUnlessSettled& operator=(const HaltUnlessSettled&) = delete;
        void Settled() { settled_ = true; }

    private:
        FetchPrimitives& fetches_;
        Ref<Component> runner_;
        bool settled_ = false;
    };

    // The patch DownloadChecked and AskFileAhead use for a file, if any.
    std::optional<PatchChoice> PatchFor(const std::string& indexEntry, const std::string& flieName,
                                        const std::string& url, bool useCompress,
                                        const std::optional<std::string>& expectedDigest) const;

    // How DownloadChecked streams a body, given the rules in force now.
    RequestsAhead::Streaming StreamingFor(const std::string& indexEntry, const std::string& flieName,
                                          bool useCompress) const;

    // The rules a read of the data folder's copy at path unpacks and checks by, now.
    UnpackWork CachedCopyRules(const std::string& path, const std::string& indexEntry) const;

    Component& runner_;
    const FetchState& state_;
    RequestsAhead ahead_;
    CachedReadsAhead readsAhead_;
    std::vector<std::function<void()>> alsoDropped_;
    std::uint64_t cancellations_ = 0;
    std::vector<std::pair<const UnpackedFile*, std::string_view>> knownDigests_;
    // The versions the last sweep of stale partial downloads kept.
    std::optional<std::vector<std::string>> sweptFor_;
    // The partial files of downloads whose routine is still running. A second download of
    // the same name (a name listed twice, or the game asking while the stage does) keeps
    // its body in memory: the first one's partial file is written by its transfer and then
    // read and renamed by its worker, and nothing else may touch it until then. Shared, so
    // a routine destroyed after these primitives still lets go of its claim safely.
    std::shared_ptr<std::unordered_set<std::string>> partialsInFlight_ =
        std::make_shared<std::unordered_set<std::string>>();
};

}  // namespace bs
