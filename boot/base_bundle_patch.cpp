/*
 * Rebuilds the base bundle from a kept copy and a patch, in steps spread over the boot.
 * StartBaseBundlePatch leaves a plan in the boot context and has a worker digest the kept copy.
 * Once the patch index is in, AskBaseBundlePatchAhead drops the plan, starts the attempt or leaves
 * it for later. PatchBaseBundle then takes the plan out of the context and returns the attempt
 * already made, a new one, or nullptr for a whole download. Both routes run the same routine,
 * RunBundlePatch, which reports through a shared outcome.
 */
#include "boot/base_bundle_patch.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <utility>

#include "boot/boot_context.h"
#include "boot/patch_index_stage.h"
#include "fetch/content_layout.h"
#include "fetch/patch_index.h"
#include "fetch/patched_download.h"
#include "fetch/release_index.h"
#include "fetch/requests_ahead.h"
#include "platform/application.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/url_request.h"
#include "platform/worker.h"

namespace bs {

struct BaseBundlePatch {
    // The kept copy's MD5, computed on a worker; empty when it could not be read.
    struct KeptDigest : WaitCondition {
        // Pairs with the release store in StartBaseBundlePatch: whoever sees true also sees the
        // finished md5, so md5 must not be read before this holds.
        bool IsDone() const override { return done.load(std::memory_order_acquire); }
        std::atomic<bool> done{false};
        std::string md5;
    };
    std::shared_ptr<KeptDigest> keptDigest;
    // The attempt made ahead; nullptr until then.
    std::shared_ptr<PatchedBaseBundle> outcome;
};

namespace {

// Gives nothing while the digest is pending as well as when the copy was unreadable, so a caller
// that must tell the two apart checks IsDone first.
std::optional<PatchChoice> ChooseFor(const BootContext& boot, const BaseBundlePatch& plan) {
    if (!plan.keptDigest->IsDone() || plan.keptDigest->md5.empty()) return std::nullopt;
    return ChooseBundlePatch(boot.Patches(), boot.layout.BaseBundleAddress(), plan.keptDigest->md5);
}

// Validators describe the rebuilt bytes only when the answer is the file's own (200)
// and of the same length; otherwise keeping them could pair the copy with another file.
Validators ValidatorsFor(const UrlRequest& head, std::size_t size) {
    // For a rebuilt file of 1000 bytes, a 200 announcing 1000 yields the validators; a 304, or a
    // 200 announcing 1001, yields empty ones.
    if (head.Result() != RequestResult::Success || head.ResponseCode() != 200 || head.TotalBytes() != size) return {};
    return {head.ETag(), head.LastModified()};
}

// Runs on a worker, so it reads only what the work carries and never the boot context, which
// belongs to the main thread.
PatchOutcome ApplyAndCheck(const PatchWork& work) {
    PatchOutcome applied = ApplyPatchedFile(work);
    // The bundle has no manifest digest: the release index covers the result itself.
    if (applied.file && work.index) {
        const IndexVerdict verdict = CheckIndexedFile(work.index.get(), work.indexEntry, applied.file->bytes);
        if (!verdict.accepted)
            return {std::nullopt, "release check failed: " + work.indexEntry + ": " + verdict.reason};
    }
    return applied;
}

// The plan, address and outcome are taken by value because the routine outlives the call that
// starts it; `boot` is a reference and must outlive the routine.
Routine RunBundlePatch(BootContext& boot, std::shared_ptr<BaseBundlePatch> plan, std::string address,
                       std::shared_ptr<PatchedBaseBundle> outcome) {
    // Done however the routine ends, so the stage never waits on a stopped one.
    struct Done {
        PatchedBaseBundle& outcome;
        ~Done() { outcome.done = true; }
    } done{*outcome};
    // An attempt made ahead finds the digest ready; one started by PatchBaseBundle may still have
    // to wait here.
    co_await ConditionAwaiter(std::shared_ptr<const WaitCondition>(plan->keptDigest));
    const std::optional<PatchChoice> choice = ChooseFor(boot, *plan);
    // Leaves both bytes and failure empty, so Report stays silent.
    if (!choice) co_return;
    UrlRequest patch = UrlRequest::Get(choice->patchUrl);
    UrlRequest head = UrlRequest::Head(address);
    // Both in flight at once: the validators cost no round trip of their own.
    (void)head.Send();
    co_await patch.Send();
    std::optional<UnpackedFile> file;
    std::string failure;
    std::uint64_t patchBytes = 0;
    if (patch.Result() != RequestResult::Success) {
        failure = "connectError " + patch.Error() + patch.Url();
        patch.Release();
    } else {
        auto work = std::make_shared<const PatchWork>(PatchWork{
            choice->basePath, choice->entry.from, patch.TakeData(), choice->entry.patchMd5, choice->entry.patch,
            static_cast<std::uint64_t>(choice->entry.size), choice->entry.md5, BundleEntry(kBaseBundleName),
            ContentLayout::BaseBundleKeptCopy(), boot.AcceptedIndex(), kBaseBundleName, false, choice->entry.servedMd5,
            0});
        patchBytes = work->patch.size();
        auto job = RunOnWorker([work] { return ApplyAndCheck(*work); });
        co_await job.Wait();
        PatchOutcome applied = job.TakeResult();
        failure = std::move(applied.failure);
        file = std::move(applied.file);
    }
    if (!file) {
        head.Release();
        // Report prints only a non-empty failure, hence the fallback text.
        outcome->failure = failure.empty() ? std::string("it did not apply") : failure;
        co_return;
    }
    co_await head.Send();
    // A negative servedSize means size is recorded instead: -1 with a size of 5000 records 5000,
    // while a servedSize of 0 stays 0.
    outcome->patched = PatchedFile{address, choice->patchUrl, choice->entry.fromVersion,
                                   static_cast<std::uint64_t>(choice->entry.servedSize >= 0 ? choice->entry.servedSize
                                                                                           : choice->entry.size),
                                   patchBytes};
    // Must come before the move below, which empties the bytes whose length is compared.
    outcome->validators = ValidatorsFor(head, file->bytes.size());
    outcome->bytes = std::move(file->bytes);
}

}  // namespace

void PatchedBaseBundle::Report() const {
    if (patched) PatchLedger::Record(*patched);
    if (!bytes && !failure.empty())
        Log::Info(std::string("patch for ") + kBaseBundleName + " not used (" + failure +
                  "); downloading the whole file");
}

bool StartBaseBundlePatch(BootContext& boot) {
    // A plan left from an earlier start must not survive the early returns below.
    boot.bundlePatch.reset();
    if (!Files::DirectoryExists(Application::DataFolder()) || !PatchIndexWanted(boot)) return false;
    const std::string kept = ContentLayout::BaseBundleKeptCopy();
    if (!KeptValidators(kept)) return false;
    auto plan = std::make_shared<BaseBundlePatch>();
    plan->keptDigest = std::make_shared<BaseBundlePatch::KeptDigest>();
    // The task holds the digest alone, not the plan or the context, so it can finish after either
    // is gone.
    WorkerTaskPoster()([digest = plan->keptDigest, kept] {
        try {
            digest->md5 = Md5Hex(Files::ReadAllBytes(kept));
        } catch (const std::exception&) {
            // Unreadable: no patch, and the stage downloads the bundle as before.
        }
        // Set after a failed read too, otherwise a routine waiting on the digest would never
        // resume.
        digest->done.store(true, std::memory_order_release);
    });
    boot.bundlePatch = std::move(plan);
    return true;
}

bool AskBaseBundlePatchAhead(BootContext& boot) {
    BaseBundlePatch* plan = boot.bundlePatch.get();
    if (!plan) return false;
    // The digest is not in yet: the stage decides when its turn comes.
    if (!plan->keptDigest->IsDone()) return true;
    const std::optional<PatchChoice> choice = ChooseFor(boot, *plan);
    if (!choice) {
        // With the plan gone, PatchBaseBundle returns nullptr for this run.
        boot.bundlePatch.reset();
        return false;
    }
    // The plan stays without an outcome, which makes PatchBaseBundle start the attempt itself.
    if (!RequestsAhead::enabled) return true;
    plan->outcome = std::make_shared<PatchedBaseBundle>();
    boot.Start(RunBundlePatch(boot, boot.bundlePatch, boot.layout.BaseBundleAddress(), plan->outcome));
    return true;
}

std::shared_ptr<PatchedBaseBundle> PatchBaseBundle(BootContext& boot, const std::string& address) {
    // Taking the plan makes the attempt single-use: a second call gets nullptr until
    // StartBaseBundlePatch sets a new plan.
    std::shared_ptr<BaseBundlePatch> plan = std::move(boot.bundlePatch);
    boot.bundlePatch.reset();
    // This attempt may still be running, so its results count only once IsDone is true.
    if (plan && plan->outcome) return plan->outcome;
    if (!plan || !boot.Patches()) return nullptr;
    auto outcome = std::make_shared<PatchedBaseBundle>();
    boot.Start(RunBundlePatch(boot, std::move(plan), address, outcome));
    return outcome;
}

}  // namespace bs
