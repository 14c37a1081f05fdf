#pragma once
// The publish file: what a game team writes beside its sources to say what a release
// holds (docs/publishing.md describes every key). Paths are relative to the source folder.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bs::publish {

struct NamedFile {
    std::string name;  // the assembly name as the configuration lists it, e.g. "MainCode.dll"
    std::string file;  // its source: a metadata image or a Lua chunk
};

// The boot supervisor's switch and settings, written into the package as
// Android/recovery.json (docs/recovery.md describes each key).
struct RecoverySwitch {
    bool enabled = true;
    std::int32_t automaticRetries = 3;
    double firstRetrySeconds = 1;
    double confirmAfterSeconds = 10;
    bool confirmByScript = false;
    std::int32_t maxFailedBoots = 2;
};

struct PublishFile {
    std::string appVersion;
    std::string version;
    std::string mainversion;
    std::string bundlesversion;  // the publish file's value, or `version` when it has none
    bool isCompress = false;
    bool isEncode = false;
    std::string cdn;
    // The application's own ahead-of-time assemblies beyond the runtime's defaults.
    std::vector<std::string> aheadOfTimeAssemblies;
    std::vector<NamedFile> aotWebDlls;
    std::vector<NamedFile> aotLocalDlls;
    std::vector<NamedFile> hotfixDlls;  // in load order
    std::string baseBundle;             // a folder
    std::string bgPath;                 // the name the picture is published under
    std::string bgPicture;              // its source
    std::string logo;                   // the logo picture's source; empty for no logo
    std::int32_t hideSlider = 0;
    std::int32_t hideHealTips = 0;
    std::string lockLoaderTips;
    std::string bgabFolder;  // the animation bundle's folder; empty for none
    std::string bgabbundleName;
    bool bgabStreamingAssets = false;
    // Of a signed release (--sign): its sequence number (-1: none given) and publication
    // time; the command line may give them instead.
    std::int64_t sequence = -1;
    std::string published;
    // "recovery": present only when the publish file has the key.
    std::optional<RecoverySwitch> recovery;
    // How many earlier versions to write patches from (docs/patches.md); 0: none.
    std::int32_t patchVersions = 3;

    // Raises PublishError for a file that cannot be read, text that is not a JSON
    // object, a key of the wrong type, a missing required key, or an unknown key (a
    // misspelt key would otherwise silently publish a default).
    static PublishFile Read(const std::string& path);
    static PublishFile Parse(const std::string& text, const std::string& where);
};

}  // namespace bs::publish
