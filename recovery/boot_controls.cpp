/*
 * Turns a release into strings that others compare or build names from: a digest over its versions
 * and manifest, and the version an assembly's file name starts with.
 */
#include "recovery/boot_controls.h"

#include "platform/bytes.h"
#include "platform/digest.h"

namespace bs {

std::string ReleaseFingerprint(const BootRelease& release) {
    std::string text = release.version + "\n" + release.mainversion + "\n" + release.bundlesversion + "\n";
    // The map is walked in key order, so equal manifests give equal text.
    for (const auto& [name, digest] : release.manifest) text += name + "=" + digest + "\n";
    return Sha256Hex(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string VersionOfAssembly(const BootRelease& release, const std::string& name) {
    const bool main = name.find("MainCode") != std::string::npos;
    return main && !release.mainversion.empty() ? release.mainversion : release.version;
}

}  // namespace bs
