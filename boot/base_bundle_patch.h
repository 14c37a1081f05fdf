#pragma once
// The base bundle rebuilt from a patch and the copy of it the data folder keeps, in
// place of its whole download. The bundle keeps its name across releases, so the patch
// is the one the patch index offers from the kept copy's digest, which is computed on a
// worker while the patch index is on its way. The bundle is then asked for only after
// the index: beside the patch goes a HEAD of the bundle, whose validators (ETag,
// Last-Modified) are kept with the rebuilt copy as a download's are, so the next start
// revalidates it and gets a 304. Without them nothing new is kept: the next start
// downloads the bundle, which a copy paired with the wrong validators could not mend.
//
// The rebuilt bundle is checked as a download is: the patch against its index digest
// (and the release index, signed), the kept copy against the digest the patch is for,
// the result against the index's digest and the release index. Anything that fails
// leaves one info line and the whole download, once, as for a hot-update file.
#include <memory>
#include <optional>
#include <string>

#include "fetch/kept_copy.h"
#include "fetch/patched_download.h"
#include "platform/bytes.h"
#include "platform/routine.h"

namespace bs {

class BootContext;

// Once the configuration is in: true when this run may patch the bundle (a patch index
// is wanted and a copy is kept with its validators). The kept copy's digest is then
// computed, and the bundle is asked for once the patch index is in.
bool StartBaseBundlePatch(BootContext& boot);

// Once the patch index is in: when a patch applies, asks for it and for the bundle's
// validators and rebuilds the bundle ahead (true); false: the bundle is asked for whole.
bool AskBaseBundlePatchAhead(BootContext& boot);

// The attempt at the bundle: the rebuilt bundle, checked, with the validators to keep it
// by (empty: keep nothing new), or nothing, and the whole download goes on. It is made
// as soon as the patch is chosen; what it says is said when the stage takes it.
class PatchedBaseBundle : public WaitCondition {
public:
    bool IsDone() const override { return done; }
    // The stage's part: the one line of a patch not used, or the patch in the ledger.
    void Report() const;

    bool done = false;
    std::optional<Bytes> bytes;
    Validators validators;
    std::string failure;  // why no bundle came of it; empty when no patch was tried
    std::optional<PatchedFile> patched;
};

// The attempt for the bundle at `address`, made ahead or started now; nullptr when this
// run has no patch for it.
std::shared_ptr<PatchedBaseBundle> PatchBaseBundle(BootContext& boot, const std::string& address);

}  // namespace bs
