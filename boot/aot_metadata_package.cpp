/*
 * Gathers the names of the packaged metadata images, drops those the web stage owns, and starts a
 * read for each one not yet handed over. A finished read passes its bytes to the shared hand-over,
 * which counts the entry and runs the stage's callback after the last one. A failed read ends the
 * sequence instead and is not counted.
 */
#include "boot/aot_metadata_package.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "boot/aot_metadata_run.h"
#include "boot/boot_chain.h"
#include "boot/boot_context.h"
#include "boot/hot_update_file.h"
#include "boot/load_dll.h"
#include "platform/application.h"
#include "platform/files.h"
#include "platform/log.h"

namespace bs {

void LoadMetadataForAOTAssemblies(BootContext& boot, StageCallback callback) {
    std::vector<std::string> list;
    auto appendNew = [&list](const std::string& name) {
        if (!ContainsName(list, name)) list.push_back(name);
    };
    for (const std::string& name : LoadDll::PatchedAOTAssemblyList) appendNew(name);
    appendNew(std::string(kAndroidJniModuleAssembly));
    if (boot.hotUpdateData.aotLocalDlls)
        for (const std::string& name : *boot.hotUpdateData.aotLocalDlls) appendNew(name);
    // What the web stage owns is never read from the package here.
    if (boot.hotUpdateData.aotWebDlls) {
        for (const std::string& name : *boot.hotUpdateData.aotWebDlls) {
            if (auto it = std::find(list.begin(), list.end(), name); it != list.end()) list.erase(it);
        }
    }
    // An empty list would never reach CountAotEntry, so the stage completes here.
    if (list.empty()) {
        if (callback) callback();
        return;
    }
    ReportProgress(BootStage::PackageMetadata);

    // The run's holding flag keeps its default of false, so images are handed over as their reads
    // finish, even while this loop is still starting others.
    auto run = std::make_shared<AotRun>();
    run->stage = AotStage::Package;
    run->aotMetaAssemblyFiles = list;
    run->callback = std::move(callback);
    const std::string version = TextOrEmpty(boot.hotUpdateData.version);
    for (const std::string& name : list) {
        AotEntry entry;
        entry.aotDllName = name;
        entry.aotName = name + ".bytes";
        entry.fileName = VersionedFileName(version, name, ManifestDigest(boot.md5, entry.aotName).value_or(""));
        if (boot.AotImageHandedOver(entry.aotName)) {
            CountAotEntry(boot, run);
            continue;
        }
        try {
            // Only the check matters, as the joined path is dropped; a refused name also leaves
            // the names after it unstarted.
            Files::SafeJoin(Application::PackageFolder(), entry.fileName);
        } catch (const std::exception& e) {
            Log::Error(e.what());
            boot.EndSequence();
            return;
        }
        boot.fetches.ReadBytesFromStreamingAssets(
            name, entry.fileName,
            [&boot, run, entry](const std::string&, const std::string&, const Bytes& bytes) {
                HandOverAotMetadata(boot, run, entry, bytes);
            },
            [&boot](const Bytes*) { boot.EndSequence(); });
    }
}

}  // namespace bs
