#pragma once
// The patch index of a release (HotUpdate/patches_<version>.json, written by publish
// beside the manifest): for a file of the release, the patches that rebuild it from the
// copies of earlier releases. A device that holds such a copy downloads the patch in
// place of the file (fetch/patched_download.h); the index only offers, it vouches for
// nothing: the result is checked as a downloaded file is.
//
// Which patch a download uses is decided here and nowhere else, so the stage's own
// request and the request made ahead of it always agree.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bs {

struct PatchEntry {
    std::string file;  // the result's path on the content server ("HotUpdate/1.0.2_A.dll_<md5>.bytes")
    std::string md5;   // of the result
    std::int64_t size = -1;
    std::string from;  // digest of the copy it applies to
    std::string fromVersion;
    // The base copy's path on the content server, whose name the device's copy has
    // ("HotUpdate/1.0.1.1_MainCode.dll_<from>.bytes"); absent for the base bundle.
    std::string fromFile;
    std::string patch;  // the patch's path on the content server
    std::int64_t patchSize = -1;
    std::string patchMd5;
    // The file as the content server holds it, packed when the release packs its files:
    // a rebuilt packed copy is stored only when it is these bytes.
    std::string servedMd5;
    std::int64_t servedSize = -1;

    template <class Visitor>
    void Fields(Visitor& v) {
        v("file", file);
        v("md5", md5);
        v("size", size);
        v("from", from);
        v("fromVersion", fromVersion);
        v("fromFile", fromFile);
        v("patch", patch);
        v("patchSize", patchSize);
        v("patchMd5", patchMd5);
        v("servedMd5", servedMd5);
        v("servedSize", servedSize);
    }
};

struct PatchIndex {
    std::optional<std::string> version;
    std::vector<PatchEntry> patches;

    template <class Visitor>
    void Fields(Visitor& v) {
        v("version", version);
        v("patches", patches);
    }
};

// HotUpdate/patches_<version>.json, below the content server's base address.
inline std::string PatchIndexEntry(const std::string& version) { return "HotUpdate/patches_" + version + ".json"; }

// Reads an index; raises bs::Error for text that is not one. Entries whose paths could
// lead anywhere but a patch file of the content tree (an absolute path, "..", a query)
// or whose sizes are missing are dropped: they are never offered.
PatchIndex ReadPatchIndex(const std::string& text);

// A patch chosen for one download.
struct PatchChoice {
    PatchEntry entry;
    std::string patchUrl;
    // The data-folder copy it applies to.
    std::string basePath;
};

// The patch for the file at `indexEntry` (its path on the content server) whose result
// is `expectedDigest`, from a copy the data folder holds, or nothing. `fileUrl` is the
// address the file would be downloaded from; the patch's lies beside it. `fileName` is
// the file's versioned name: the base copy has the same name with the older version and
// digest. For packed files (`filesPacked`) only entries that name the served bytes
// qualify: copies are kept as served, so a rebuilt file is packed again and must be them.
std::optional<PatchChoice> ChoosePatch(const PatchIndex* index, const std::string& indexEntry,
                                       const std::string& fileName, const std::string& fileUrl,
                                       const std::optional<std::string>& expectedDigest, bool filesPacked);

// The base bundle's patch: the bundle keeps its name across releases, so the entry is
// the one that starts from the kept copy's digest (`keptDigest`); its result digest is
// the index's, since no manifest lists the bundle. `bundleUrl` is its address.
std::optional<PatchChoice> ChooseBundlePatch(const PatchIndex* index, const std::string& bundleUrl,
                                             const std::string& keptDigest);

}  // namespace bs
