#include "fetch/patch_index.h"

#include <exception>
#include <utility>

#include "fetch/content_layout.h"
#include "platform/files.h"
#include "platform/digest.h"
#include "platform/json.h"

namespace bs {

namespace {

// A path of the content tree that names a patch: relative, below HotUpdate/ or the
// bundles' folder, no step up, nothing a URL would read as more than a path.
bool IsPatchPath(const std::string& path) {
    if (!path.starts_with("HotUpdate/") && !path.starts_with("StreamingAssets/AssetBundles/")) return false;
    if (!path.ends_with(".patch") || path.find("..") != std::string::npos || path.find("//") != std::string::npos)
        return false;
    for (const char c : path)
        if (c == '\\' || c == '?' || c == '#' || c == '%' || static_cast<unsigned char>(c) <= ' ') return false;
    return true;
}

bool Usable(const PatchEntry& e) {
    return IsPatchPath(e.patch) && IsMd5Hex(e.md5) && IsMd5Hex(e.from) && e.size >= 0 && e.patchSize >= 0 &&
           !e.file.empty() && !e.fromVersion.empty();
}

}  // namespace

PatchIndex ReadPatchIndex(const std::string& text) {
    PatchIndex index = ReadJson<PatchIndex>(text, "patch index");
    std::vector<PatchEntry> usable;
    for (PatchEntry& entry : index.patches)
        if (Usable(entry)) usable.push_back(std::move(entry));
    index.patches = std::move(usable);
    return index;
}

std::optional<PatchChoice> ChoosePatch(const PatchIndex* index, const std::string& indexEntry,
                                       const std::string& fileName, const std::string& fileUrl,
                                       const std::optional<std::string>& expectedDigest, bool filesPacked) {
    if (!index || !expectedDigest || indexEntry.empty()) return std::nullopt;
    // The patch lies at its path below the same base address as the file.
    if (!fileUrl.ends_with(indexEntry)) return std::nullopt;
    const std::string base = fileUrl.substr(0, fileUrl.size() - indexEntry.size());
    for (const PatchEntry& entry : index->patches) {
        if (entry.file != indexEntry || entry.md5 != *expectedDigest) continue;
        if (filesPacked && entry.servedMd5.empty()) continue;
        // "<dir>/<name>_<md5>_from_<from>.patch": the file's name stem, which the base
        // copy shares with the file.
        const std::string patchName = entry.patch.substr(entry.patch.rfind('/') + 1);
        const std::string tail = "_" + entry.md5 + "_from_" + entry.from + ".patch";
        if (!patchName.ends_with(tail)) continue;
        const std::string stem = patchName.substr(0, patchName.size() - tail.size());
        std::string baseName;
        if (fileName == kBaseBundleName) {
            baseName = fileName;  // the kept copy keeps its name across releases
        } else {
            if (!fileName.ends_with("_" + stem + "_" + entry.md5 + ".bytes")) continue;
            // The copy's own name (a main assembly is named by its own version), else
            // the name the release's version gives it.
            const std::string ownName = "_" + stem + "_" + entry.from + ".bytes";
            if (entry.fromFile.starts_with("HotUpdate/") && entry.fromFile.ends_with(ownName) &&
                entry.fromFile.find('/', std::string("HotUpdate/").size()) == std::string::npos)
                baseName = entry.fromFile.substr(std::string("HotUpdate/").size());
            else
                baseName = VersionedFileName(entry.fromVersion, stem, entry.from);
        }
        std::string basePath;
        try {
            basePath = ContentLayout::DataFile(baseName);
        } catch (const std::exception&) {
            continue;
        }
        if (!Files::FileExists(basePath)) continue;
        return PatchChoice{entry, base + entry.patch, basePath};
    }
    return std::nullopt;
}

std::optional<PatchChoice> ChooseBundlePatch(const PatchIndex* index, const std::string& bundleUrl,
                                             const std::string& keptDigest) {
    if (!index) return std::nullopt;
    const std::string entry = BundleEntry(kBaseBundleName);
    PatchIndex fromKept;
    for (const PatchEntry& patch : index->patches)
        if (patch.file == entry && patch.from == keptDigest) fromKept.patches.push_back(patch);
    if (fromKept.patches.empty()) return std::nullopt;
    return ChoosePatch(&fromKept, entry, kBaseBundleName, bundleUrl, fromKept.patches.front().md5, false);
}

}  // namespace bs
