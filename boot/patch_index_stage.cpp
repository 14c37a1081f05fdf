/*
 * Decides whether an index of patches is worth fetching for the configured version and, if so,
 * downloads, checks and parses it into boot.patchIndex. PatchIndexWanted holds the rule for both
 * the request ahead and the stage, and both build the address the same way. A failed download,
 * check or parse leaves no index and still calls back, so the boot goes on without patches.
 */
#include "boot/patch_index_stage.h"

#include <exception>
#include <string>
#include <utility>

#include "boot/aot_metadata_run.h"
#include "boot/boot_context.h"
#include "boot/hotfix_code.h"
#include "fetch/patch_index.h"
#include "fetch/release_index.h"
#include "platform/application.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/settings.h"

namespace bs {

namespace {

// A version key that names another version than the one the run wants: the data
// folder may hold that version's copy to patch from.
bool HeldFromAnother(const std::string& stored, const std::string& wanted) {
    return !stored.empty() && stored != wanted;
}

std::string PatchIndexAddress(const BootContext& boot) {
    return boot.layout.Address(PatchIndexEntry(TextOrEmpty(boot.hotUpdateData.version)));
}

}  // namespace

bool PatchIndexWanted(const BootContext& boot) {
    const HotUpdateData& conf = boot.hotUpdateData;
    if (TextOrEmpty(conf.version).empty() || SameText(conf.version, Application::Version())) return false;
    const std::string version = *conf.version;
    SettingsStore& settings = Service<SettingsStore>();
    // One key covers all metadata images, while each assembly below has its own.
    if (conf.aotWebDlls && !conf.aotWebDlls->empty() &&
        HeldFromAnother(settings.GetString(kAotVersionKey), version))
        return true;
    if (conf.hotfixDlls) {
        const std::string mainversion = TextOrEmpty(conf.mainversion);
        for (const std::string& name : *conf.hotfixDlls) {
            const std::string stored = settings.GetString(AssemblyVersionKey(name));
            // An assembly held at the main version does not count. Wanting 1.3 with main version
            // 1.0, a stored 1.2 gives true, a stored 1.0 or an empty key false; without a main
            // version, 1.0 gives true as well.
            if (HeldFromAnother(stored, version) && (mainversion.empty() || stored != mainversion)) return true;
        }
    }
    return false;
}

void AskPatchIndexAhead(BootContext& boot) {
    if (PatchIndexWanted(boot)) boot.fetches.AskDocumentAhead(PatchIndexAddress(boot));
}

void LoadPatchIndex(BootContext& boot, StageCallback callback) {
    // Cleared before anything else, so that no path below can leave an index from an earlier run
    // in place.
    boot.patchIndex.reset();
    if (!PatchIndexWanted(boot)) {
        if (callback) callback();
        return;
    }
    // The lambda keeps its own copy, so the reply is checked against the version that was asked
    // for even if the configuration changes meanwhile.
    const std::string version = TextOrEmpty(boot.hotUpdateData.version);
    boot.Start(boot.fetches.HttpsGetRequestString(
        PatchIndexAddress(boot),
        [&boot, callback, version](const std::string& text) {
            const std::string entry = PatchIndexEntry(version);
            // The text is checked against the accepted release index before it is parsed; a
            // refused one never reaches ReadPatchIndex.
            const IndexVerdict verdict = CheckIndexedFile(boot.AcceptedIndex().get(), entry, BytesOf(text));
            if (!verdict.accepted) {
                Log::Info("patch index not used (release check failed: " + entry + ": " + verdict.reason +
                          "); downloading whole files");
            } else {
                try {
                    PatchIndex index = ReadPatchIndex(text);
                    if (index.version && *index.version == version)
                        boot.patchIndex = std::move(index);
                    else
                        Log::Info("patch index not used (it is for version " + index.version.value_or("") +
                                  "); downloading whole files");
                } catch (const std::exception& e) {
                    Log::Info(std::string("patch index not used (") + e.what() + "); downloading whole files");
                }
            }
            // Reached after success, refusal and parse error alike, since exceptions from reading
            // the index end in the catch above.
            if (callback) callback();
        },
        // No index on the server (a release published without patches): nothing to say.
        [callback](const std::string&) {
            if (callback) callback();
        }));
}

}  // namespace bs
