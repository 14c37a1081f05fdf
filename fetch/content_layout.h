#pragma once
// Where every file of a boot lives, built in one place: the content server's addresses,
// the package folder's "Android/" and "AssetBundles/" folders, and the data folder's
// names. The paths below the content server's base address are also the entries of
// the release index (fetch/release_index.h), which is where the publication puts each
// file, whatever address the configuration then gives for it.
//
// Addresses are plain concatenations: the base address is expected to end in "/", and
// nothing is put between it and a relative path or taken away, so a base without the
// "/" yields addresses without it, as the servers have always been asked.
#include <functional>
#include <string>

namespace bs {

// ---- paths below the content server's base address ----

// GameConf/release_<appVersion>.json and its detached signature.
inline std::string ReleaseIndexPath(const std::string& appVersion) { return "GameConf/release_" + appVersion + ".json"; }
inline std::string ReleaseSignaturePath(const std::string& appVersion) { return ReleaseIndexPath(appVersion) + ".sig"; }
inline std::string ConfigurationEntry(const std::string& appVersion) {
    return "GameConf/hotUpdateConf_" + appVersion + ".json";
}
inline std::string ManifestEntry(const std::string& version) { return "HotUpdate/dll_" + version + ".json"; }
inline std::string HotUpdateEntry(const std::string& fileName) { return "HotUpdate/" + fileName; }
inline std::string BundleEntry(const std::string& bundleFileName) { return "StreamingAssets/AssetBundles/" + bundleFileName; }
inline std::string PictureEntry(const std::string& bgPath) { return "StreamingAssets/" + bgPath; }
inline constexpr const char* kLogoEntry = "StreamingAssets/game_logo.png";

// ---- names ----

// In the package folder's "Android" subfolder.
inline constexpr const char* kReleaseKeyFile = "release_key.pem";
// The bundle the game's root object comes from.
inline constexpr const char* kBaseBundleName = "base.bundle";

// version + "_" + assembly name + "_" + digest + ".bytes": one name for a hot-update file
// in the package folder's "Android" subfolder, in the data folder and under "HotUpdate/".
// An unknown digest leaves its part empty, so the name still reads "1.2_A.dll_.bytes".
inline std::string VersionedFileName(const std::string& version, const std::string& assemblyName,
                                     const std::string& digest) {
    return version + "_" + assemblyName + "_" + digest + ".bytes";
}

class ContentLayout {
public:
    // `contentServer` gives the base address at the moment an address is built, so a
    // host path that arrives between two stages is used from the next address on.
    explicit ContentLayout(std::function<std::string()> contentServer);

    // ---- the content server ----
    std::string ContentServer() const;
    // The base address followed by a path of the section above.
    std::string Address(const std::string& relativePath) const;
    // CDN ends in "/", so this carries two slashes before GameConf; servers and caches
    // have always been asked for it that way, so it is sent as built.
    std::string ConfigurationAddress(const std::string& appVersion) const;
    std::string ManifestAddress(const std::string& version) const;
    std::string HotUpdateAddress(const std::string& fileName) const;
    // How the checksum error lines write a hot-update file's address: one "/" more.
    std::string HotUpdateAddressInLog(const std::string& fileName) const;
    std::string PictureAddress(const std::string& bgPath) const;
    std::string BaseBundleAddress() const;
    // "StreamingAssets/AssetBundles" + "/" + bundleName.
    static std::string BundleSubPath(const std::string& bundleName);
    // The logo lives below the configuration's own cdn field, not the content server's.
    static std::string LogoAddress(const std::string& configuredCdn);

    // ---- the package folder ----
    // The package folder's "Android" subfolder, ending in "/": the hot-update files, the
    // shipped manifests and the release key. "Android" on every platform: the package
    // is laid out once.
    static std::string PackageHotUpdateFolder();
    static std::string PackageFile(const std::string& fileName);
    static std::string PackageManifestPath(const std::string& version);
    static std::string PackageReleaseKeyPath();
    static std::string PackageBaseBundlePath();
    // The package folder's "AssetBundles" folder joined with a bundle name from the
    // configuration; raises bs::Error for a name that would leave the folder.
    static std::string PackageBundlePath(const std::string& bundleName);

    // ---- the data folder ----
    // The data folder joined with a name from the configuration or the manifest; raises
    // bs::Error for a name that would leave the folder.
    static std::string DataFile(const std::string& name);
    // Where an interrupted download of the base bundle is continued from.
    static std::string BaseBundlePartialFile();
    // The copy of the base bundle kept to be revalidated (fetch/kept_copy.h).
    static std::string BaseBundleKeptCopy();
    // The copy of the logo kept to be revalidated; named apart from game_logo.png, so a
    // background picture of that name does not take its place.
    static std::string LogoKeptCopy();

private:
    std::function<std::string()> contentServer_;
};

}  // namespace bs
