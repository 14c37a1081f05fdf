/*
 * Builds addresses and paths by joining names to one of three roots: the content server's base,
 * the package folder or the data folder. Server addresses ask the callback for the base each time,
 * so they follow its changes; the folder paths are static and need no instance.
 */
#include "fetch/content_layout.h"

#include <utility>

#include "platform/application.h"
#include "platform/files.h"
#include "platform/url_request.h"

namespace bs {

ContentLayout::ContentLayout(std::function<std::string()> contentServer) : contentServer_(std::move(contentServer)) {}

// Without a callback the base is empty, and an address is then just the relative path.
std::string ContentLayout::ContentServer() const { return contentServer_ ? contentServer_() : std::string(); }

std::string ContentLayout::Address(const std::string& relativePath) const { return ContentServer() + relativePath; }

std::string ContentLayout::ConfigurationAddress(const std::string& appVersion) const {
    // With base "B/" and version "1.2" this gives "B//GameConf/hotUpdateConf_1.2.json".
    return Address("/" + ConfigurationEntry(appVersion));
}

std::string ContentLayout::ManifestAddress(const std::string& version) const { return Address(ManifestEntry(version)); }

std::string ContentLayout::HotUpdateAddress(const std::string& fileName) const {
    return Address(HotUpdateEntry(fileName));
}

std::string ContentLayout::HotUpdateAddressInLog(const std::string& fileName) const {
    // Base "B/" and file "x" give "B//HotUpdate/x", where HotUpdateAddress gives "B/HotUpdate/x".
    return Address("/" + HotUpdateEntry(fileName));
}

std::string ContentLayout::PictureAddress(const std::string& bgPath) const { return Address(PictureEntry(bgPath)); }

std::string ContentLayout::BaseBundleAddress() const { return Address(BundleSubPath(kBaseBundleName)); }

// Yields the same string as BundleEntry, so the two must change together.
std::string ContentLayout::BundleSubPath(const std::string& bundleName) {
    // The separator is the target's, which is "/" on every platform the shell serves.
    return std::string("StreamingAssets/AssetBundles") + "/" + bundleName;
}

std::string ContentLayout::LogoAddress(const std::string& configuredCdn) { return configuredCdn + kLogoEntry; }

// The trailing "/" is needed: PackageFile appends the name directly.
std::string ContentLayout::PackageHotUpdateFolder() { return Application::PackageFolder() + "/" + "Android" + "/"; }

std::string ContentLayout::PackageFile(const std::string& fileName) { return PackageHotUpdateFolder() + fileName; }

std::string ContentLayout::PackageManifestPath(const std::string& version) {
    // Version "7" gives "dll_7.json", the file name ManifestEntry uses on the server.
    return PackageFile("dll_" + version + ".json");
}

std::string ContentLayout::PackageReleaseKeyPath() { return PackageFile(kReleaseKeyFile); }

std::string ContentLayout::PackageBaseBundlePath() {
    return Application::PackageFolder() + "/AssetBundles/" + kBaseBundleName;
}

std::string ContentLayout::PackageBundlePath(const std::string& bundleName) {
    return Files::SafeJoin(Files::Combine(Application::PackageFolder(), "AssetBundles"), bundleName);
}

std::string ContentLayout::DataFile(const std::string& name) { return Files::SafeJoin(Application::DataFolder(), name); }

std::string ContentLayout::BaseBundleKeptCopy() { return Files::Combine(Application::DataFolder(), kBaseBundleName); }

std::string ContentLayout::LogoKeptCopy() { return Files::Combine(Application::DataFolder(), "kept_game_logo.png"); }

std::string ContentLayout::BaseBundlePartialFile() {
    // Derived from the same path as BaseBundleKeptCopy, so renaming the base bundle moves both
    // files.
    return PartialFileFor(Files::Combine(Application::DataFolder(), kBaseBundleName));
}

}  // namespace bs
