#include "player/publish/patches.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/digest.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/gzip.h"
#include "platform/patch.h"
#include "player/publish/json_file.h"
#include "player/publish/publish_error.h"
#include "player/publish/release_history.h"

namespace bs::publish {
namespace {

constexpr const char* kBaseBundlePath = "StreamingAssets/AssetBundles/base.bundle";
constexpr std::size_t kMaxFile = std::size_t{1} << 30;

// An earlier release found in a tree: its manifest and, when the tree's configuration
// names this version, its base bundle.
struct EarlierRelease {
    std::string version;
    std::string tree;
    std::map<std::string, std::string> manifest;  // key ("NAME.bytes") to digest
    bool hasBaseBundle = false;
};

// The base bundle a release served: the copy the tree's release history saved of its
// last publication, or the tree's own when the tree still serves that release.
std::optional<Bytes> BaseBundleOf(const EarlierRelease& release, const std::string& appVersion) {
    try {
        const ReleaseHistory history = ReleaseHistory::Read(release.tree, appVersion);
        for (auto it = history.entries.rbegin(); it != history.entries.rend(); ++it) {
            const auto saved = it->files.find(kBaseBundlePath);
            if (it->version != release.version || saved == it->files.end()) continue;
            HistoryEntry only = *it;  // read and checked alone, not the whole release
            only.files = {*saved};
            const ContentTree files = history.Files(release.tree, only);
            if (const Bytes* bundle = files.Find(kBaseBundlePath)) return *bundle;
        }
    } catch (const PublishError&) {
        // a history that does not read, or a copy gone or changed: fall back on the tree's own
    }
    if (release.hasBaseBundle) return Files::ReadAllBytes(Files::Combine(release.tree, kBaseBundlePath));
    return std::nullopt;
}

// "1.10.2" after "1.9.7": runs of digits compare as numbers, the rest as text.
bool VersionLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j || (a.size() - i == b.size() - j && a < b);
}


// A file's content, when its bytes (or what they unpack to) have the digest given:
// anything else in a tree is not what its name claims and is no base to patch from.
std::optional<Bytes> ContentWithDigest(Bytes stored, const std::string& digest) {
    if (Md5Hex(stored) == digest) return stored;
    try {
        Bytes unpacked = GunzipMember(stored, kMaxFile);
        if (Md5Hex(unpacked) == digest) return unpacked;
    } catch (const Error&) {
    }
    return std::nullopt;
}

// The stored name of a manifest entry's file: VERSION_NAME_DIGEST.bytes, VERSION being
// the release's or the main assembly's own.
std::optional<std::string> FindVersionedFile(const std::vector<std::string>& names, const std::string& key,
                                             const std::string& digest) {
    const std::string name = key.substr(0, key.size() - std::string(".bytes").size());
    const std::string suffix = "_" + name + "_" + digest + ".bytes";
    for (const std::string& file : names)
        if (file.size() > suffix.size() && file.ends_with(suffix)) return file;
    return std::nullopt;
}

std::vector<EarlierRelease> FindEarlierReleases(const Publication& release, const std::vector<std::string>& trees) {
    const std::string current = release.configuration.version.value_or("");
    std::map<std::string, EarlierRelease, decltype(&VersionLess)> found(&VersionLess);
    for (const std::string& tree : trees) {
        const std::string hotUpdate = Files::Combine(tree, "HotUpdate");
        if (!Files::DirectoryExists(hotUpdate)) continue;
        std::vector<std::string> names = Files::ListFiles(hotUpdate);
        std::sort(names.begin(), names.end());
        std::string baseVersion;
        if (auto conf = ReadJsonObject(Files::Combine(tree, release.configurationPath)))
            if (conf->contains("version") && (*conf)["version"].is_string()) baseVersion = (*conf)["version"];
        for (const std::string& file : names) {
            if (!file.starts_with("dll_") || !file.ends_with(".json")) continue;
            const std::string version = file.substr(4, file.size() - 9);
            if (version.empty() || found.count(version)) continue;
            auto manifest = ReadJsonObject(Files::Combine(hotUpdate, file));
            if (!manifest) continue;
            EarlierRelease earlier{version, tree, {}, false};
            for (const auto& [key, digest] : manifest->items())
                if (digest.is_string() && key.ends_with(".bytes")) earlier.manifest[key] = digest.get<std::string>();
            earlier.hasBaseBundle = version == baseVersion && Files::FileExists(Files::Combine(tree, kBaseBundlePath));
            found.emplace(version, std::move(earlier));
        }
    }
    std::vector<EarlierRelease> releases;
    for (auto& [version, earlier] : found) releases.push_back(std::move(earlier));
    std::reverse(releases.begin(), releases.end());  // nearest first
    // This version published before (a new mainversion keeps the version): devices hold
    // its files too, so it is the nearest when anything of it differs.
    auto same = std::find_if(releases.begin(), releases.end(), [&](const EarlierRelease& e) { return e.version == current; });
    if (same != releases.end()) {
        const Bytes* base = release.content.Find(kBaseBundlePath);
        const bool differs = same->manifest != release.manifest ||
                             (same->hasBaseBundle && base &&
                              Files::ReadAllBytes(Files::Combine(same->tree, kBaseBundlePath)) != *base);
        EarlierRelease republished = std::move(*same);
        releases.erase(same);
        if (differs) releases.insert(releases.begin(), std::move(republished));
    }
    return releases;
}

struct Target {
    std::string path;    // in the content tree
    std::string stem;    // what patch names start with: "HotUpdate/MainCode.dll"
    std::string digest;  // of the content
    Bytes content;
    std::size_t storedSize = 0;
    std::string servedMd5;
};

std::string PatchPath(const Target& target, const std::string& baseDigest) {
    return target.stem + "_" + target.digest + "_from_" + baseDigest + ".patch";
}

}  // namespace

std::string PatchIndexPath(const std::string& version) { return "HotUpdate/patches_" + version + ".json"; }

std::string AddPatches(Publication& release, const PatchSources& sources) {
    if (sources.versions <= 0) return {};
    std::vector<std::string> trees;
    if (!sources.outputFolder.empty()) trees.push_back(sources.outputFolder);
    trees.insert(trees.end(), sources.previousTrees.begin(), sources.previousTrees.end());
    std::vector<EarlierRelease> earlier = FindEarlierReleases(release, trees);
    if (earlier.empty()) return {};
    if (earlier.size() > static_cast<std::size_t>(sources.versions)) earlier.resize(sources.versions);

    // What this release's files are, as a device holds them once checked.
    std::map<std::string, Target> targets;  // by manifest key, and "" for the base bundle
    // A file goes under the release's version, or the main assembly's own.
    std::vector<std::string> ownVersions = {release.configuration.version.value_or("")};
    if (release.configuration.mainversion && !release.configuration.mainversion->empty())
        ownVersions.push_back(*release.configuration.mainversion);
    for (const auto& [key, digest] : release.manifest) {
        const std::string name = key.substr(0, key.size() - std::string(".bytes").size());
        for (const std::string& version : ownVersions) {
            const std::string path = "HotUpdate/" + version + "_" + name + "_" + digest + ".bytes";
            const Bytes* stored = release.content.Find(path);
            if (!stored) continue;
            if (auto content = ContentWithDigest(*stored, digest))
                targets[key] = {path, "HotUpdate/" + name, digest, std::move(*content), stored->size(), Md5Hex(*stored)};
            break;
        }
    }
    if (const Bytes* base = release.content.Find(kBaseBundlePath))
        targets[""] = {kBaseBundlePath, kBaseBundlePath, Md5Hex(*base), *base, base->size(), Md5Hex(*base)};

    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    // By file and base digest, the entry made (nullopt: the patch was not worth keeping).
    // Copies of the same bytes under the names of several releases share one patch.
    std::map<std::pair<std::string, std::string>, std::optional<nlohmann::ordered_json>> done;
    std::set<std::pair<std::string, std::string>> listedBases;  // by file: the base copies' names
    std::size_t made = 0, kept = 0, keptBytes = 0, wholeBytes = 0;
    for (const EarlierRelease& from : earlier) {
        const std::string hotUpdate = Files::Combine(from.tree, "HotUpdate");
        std::vector<std::string> names = Files::ListFiles(hotUpdate);
        std::sort(names.begin(), names.end());
        for (const auto& [key, target] : targets) {
            std::optional<Bytes> base;
            std::string baseDigest;
            std::string baseFile;  // the copy's path in the tree, as a device names it
            if (key.empty()) {
                base = BaseBundleOf(from, release.appVersion);
                if (!base) continue;
                baseDigest = Md5Hex(*base);
                // The kept copy keeps its name: an unchanged bundle is revalidated, not patched.
                if (baseDigest == target.digest) continue;
            } else {
                auto old = from.manifest.find(key);
                if (old == from.manifest.end()) continue;
                baseDigest = old->second;
                // The release's own name for it first: a tree holds the same bytes under
                // the name of every release that served them.
                const std::string own = from.version + "_" + key.substr(0, key.size() - 6) + "_" + baseDigest + ".bytes";
                const auto file = std::binary_search(names.begin(), names.end(), own)
                                      ? std::optional<std::string>(own)
                                      : FindVersionedFile(names, key, baseDigest);
                if (!file) continue;
                baseFile = "HotUpdate/" + *file;
                // The same bytes under the same name: the device already holds the file.
                if (baseFile == target.path || !listedBases.insert({key, baseFile}).second) continue;
                if (auto it = done.find({key, baseDigest}); it != done.end()) {
                    if (it->second) {  // one more name for a base already patched from
                        nlohmann::ordered_json entry = *it->second;
                        entry["fromVersion"] = from.version;
                        entry["fromFile"] = baseFile;
                        entries.push_back(std::move(entry));
                    }
                    continue;
                }
                base = ContentWithDigest(Files::ReadAllBytes(Files::Combine(hotUpdate, *file)), baseDigest);
            }
            if (!base || done.count({key, baseDigest})) continue;
            std::optional<nlohmann::ordered_json>& record = done[{key, baseDigest}];
            if (base->size() > kMaxFile || target.content.size() > kMaxFile) continue;
            Bytes patch = MakePatch(*base, target.content);
            ++made;
            if (static_cast<double>(patch.size()) >= kKeptPatchShare * static_cast<double>(target.storedSize)) continue;
            ++kept;
            keptBytes += patch.size();
            wholeBytes += target.storedSize;
            const std::string path = PatchPath(target, baseDigest);
            nlohmann::ordered_json entry;
            entry["file"] = target.path;
            entry["md5"] = target.digest;
            entry["size"] = target.content.size();
            entry["from"] = baseDigest;
            entry["fromVersion"] = from.version;
            if (!baseFile.empty()) entry["fromFile"] = baseFile;
            entry["patch"] = path;
            entry["patchSize"] = patch.size();
            entry["patchMd5"] = Md5Hex(patch);
            // The file as served (packed when the release packs): what a device that
            // rebuilt it must store.
            entry["servedMd5"] = target.servedMd5;
            entry["servedSize"] = target.storedSize;
            record = entry;
            entries.push_back(std::move(entry));
            release.content.Add(path, std::move(patch));
        }
    }
    nlohmann::ordered_json index = nlohmann::ordered_json::object();
    index["version"] = release.configuration.version.value_or("");
    index["patches"] = std::move(entries);
    const std::string text = index.dump(2) + "\n";
    const std::string indexPath = PatchIndexPath(release.configuration.version.value_or(""));
    release.content.Add(indexPath, Bytes(text.begin(), text.end()));

    std::string versions;
    for (const EarlierRelease& e : earlier) versions += (versions.empty() ? "" : ", ") + e.version;
    release.notes.push_back("patches from " + versions + ": " + std::to_string(kept) + " of " + std::to_string(made) +
                            " kept (under half the file), " + std::to_string(keptBytes) + " bytes in place of " +
                            std::to_string(wholeBytes));
    return indexPath;
}

}  // namespace bs::publish
