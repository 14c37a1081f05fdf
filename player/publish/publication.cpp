/*
 * Builds a whole release in memory from a parsed publish file and its source folder: one tree for
 * the content server, one for the package folder, and the manifest and configuration that name
 * their files. BuildPublication runs a single-use Builder whose steps all fill the same
 * Publication. Names are checked first; then metadata images, hot-fix assemblies, bundles and
 * pictures are read, tried out and added, leaving digests and names behind as they go. The
 * manifest and configuration become JSON last, because they record what the earlier steps found.
 * Input that fails a check raises PublishError, so the caller gets either a complete Publication
 * or none.
 */
#include "player/publish/publication.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/bundle.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/gzip.h"
#include "platform/hot_update.h"
#include "platform/log.h"
#include "player/publish/bundle_packer.h"
#include "player/publish/encoded_wrapping.h"
#include "player/publish/publish_error.h"

namespace bs::publish {
namespace {

// CheckedBundle insists on the matching template in each bundle. The logo's path is relative to
// the content tree and does not depend on the source file's name.
constexpr const char* kBaseBundleName = "base.bundle";
constexpr const char* kGameTemplate = "Game.prefab";
constexpr const char* kAnimationTemplate = "BGAnimation.prefab";
constexpr const char* kLogoPath = "StreamingAssets/game_logo.png";

// A case-sensitive substring match, so "MyMainCode2" counts as well; CheckNames therefore counts
// the matches when mainversion is set.
bool IsMainAssembly(const std::string& name) { return name.find("MainCode") != std::string::npos; }

// Versions and names become parts of file names on the server and on the device.
void RequirePlainName(const std::string& value, const std::string& what) {
    const bool odd = value.empty() || value == "." || value == ".." ||
                     std::any_of(value.begin(), value.end(), [](char c) {
                         // The cast matters where char is signed: the bytes of a non-ASCII UTF-8
                         // letter would be negative there, compare below 0x20 and have the name
                         // refused.
                         return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
                     });
    if (odd) throw PublishError(what + " \"" + value + "\" cannot be part of a file name");
}

// Collects what the scratch runtime and the bundle reader log while they check.
class LogCollector {
public:
    // The subscription captures this, which is why the object can be neither copied nor assigned
    // and must unsubscribe before it goes away.
    LogCollector() {
        id_ = Log::Subscribe([this](const std::string& message, const std::string&, LogType type) {
            // Plain log lines are skipped and a later message replaces an earlier one, so what
            // remains is the latest complaint.
            if (type != LogType::Log) last_ = message;
        });
    }
    ~LogCollector() { Log::Unsubscribe(id_); }
    LogCollector(const LogCollector&) = delete;
    LogCollector& operator=(const LogCollector&) = delete;
    // Empties the stored message as it hands it over, so a complaint is reported once.
    std::string Take() { return std::exchange(last_, {}); }

private:
    int id_ = 0;
    std::string last_;
};

// Serves one Build call: the result is moved out of out_ at the end. It keeps a reference to the
// publish file, which must outlive it.
class Builder {
public:
    Builder(const PublishFile& file, std::string sourceFolder, const std::string& cdn)
        : file_(file), source_(std::move(sourceFolder)), cdn_(cdn.empty() ? file.cdn : cdn) {
        // The rest of the code appends paths directly to cdn_, so "host/game" becomes
        // "host/game/". An empty address stays empty, which lets CheckNames notice that it is
        // missing.
        if (!cdn_.empty() && cdn_.back() != '/') cdn_ += '/';
    }

    Publication Build() {
        // Runs before any source is read, so the later steps can build file names and addresses
        // without checking them again.
        CheckNames();
        HotUpdateData& c = out_.configuration;
        c.version = file_.version;
        c.mainversion = file_.mainversion;
        // Stays an empty text unless PublishCode finds a main assembly that has its own version.
        c.mainversionmd5 = std::string();
        c.isEncode = file_.isEncode;
        c.isCompress = file_.isCompress;
        c.bundlesversion = file_.bundlesversion;
        c.hideSlider = file_.hideSlider;
        c.hideHealTips = file_.hideHealTips;
        c.lockLoaderTips = file_.lockLoaderTips;

        PublishMetadata();
        PublishCode();
        PublishBundles();
        PublishPictures();
        // Must stay last: it writes out the manifest digests and configuration fields that the
        // steps above fill in.
        PublishManifestAndConfiguration();
        return std::move(out_);
    }

private:
    // Resolves a path from the publish file. `what` names the entry in the message, so a refusal
    // points to the key to correct rather than only to a path.
    std::string SourcePath(const std::string& relative, const std::string& what) const {
        std::string path;
        try {
            path = Files::SafeJoin(source_, relative);
        } catch (const Error&) {
            throw PublishError(what + " \"" + relative + "\" must be a path inside the source folder");
        }
        // Checked here so that a missing file is reported with the entry that asked for it.
        if (!Files::FileExists(path)) throw PublishError(what + " " + path + " is missing");
        return path;
    }
    Bytes ReadSource(const std::string& relative, const std::string& what) const {
        return Files::ReadAllBytes(SourcePath(relative, what));
    }

    void CheckNames() {
        RequirePlainName(file_.appVersion, "appVersion");
        RequirePlainName(file_.version, "version");
        // An empty mainversion is allowed: the main assembly then goes out under the release's
        // version like the others.
        if (!file_.mainversion.empty()) RequirePlainName(file_.mainversion, "mainversion");
        RequirePlainName(file_.bundlesversion, "bundlesversion");
        std::vector<std::string> seen;
        auto check = [&](const std::vector<NamedFile>& list, const char* key) {
            for (const NamedFile& entry : list) {
                RequirePlainName(entry.name, std::string("the name in ") + key);
                if (std::find(seen.begin(), seen.end(), entry.name) != seen.end())
                    throw PublishError(std::string(key) + ": \"" + entry.name + "\" is listed twice");
                seen.push_back(entry.name);
            }
        };
        // Both lists are checked against the same `seen`, so an image listed once in each is
        // refused just like one listed twice in a single list.
        check(file_.aotWebDlls, "aotWebDlls");
        check(file_.aotLocalDlls, "aotLocalDlls");
        seen.clear();
        check(file_.hotfixDlls, "hotfixDlls");
        if (file_.hotfixDlls.empty()) throw PublishError("hotfixDlls lists no assembly: the game would have no code");
        const auto mains = std::count_if(file_.hotfixDlls.begin(), file_.hotfixDlls.end(),
                                         [](const NamedFile& f) { return IsMainAssembly(f.name); });
        if (!file_.mainversion.empty() && mains == 0)
            throw PublishError("mainversion is set but no hot-fix assembly's name contains \"MainCode\"");
        if (!file_.mainversion.empty() && mains > 1)
            throw PublishError("mainversion is set but several hot-fix assemblies' names contain \"MainCode\"; "
                               "mainversionmd5 can check only one");
        // Compares emptiness only: both set or both empty passes, one without the other is
        // refused.
        if (file_.bgPath.empty() != file_.bgPicture.empty())
            throw PublishError("bgPath and bgPicture go together: the name to publish the picture under and its source");
        if (!file_.bgPath.empty()) {
            try {
                // Only the exception matters; the joined path is dropped. Unlike the plain names
                // above, bgPath may contain folders, so it gets this check instead of
                // RequirePlainName.
                Files::SafeJoin("StreamingAssets", file_.bgPath);
            } catch (const Error&) {
                throw PublishError("bgPath \"" + file_.bgPath + "\" must be a relative path without \"..\"");
            }
        }
        if (!file_.bgabFolder.empty()) RequirePlainName(file_.bgabbundleName, "bgabbundleName");
        if (file_.bgabFolder.empty() && !file_.bgabbundleName.empty())
            throw PublishError("bgabbundleName is set but bgabFolder names no animation bundle folder");
        // Tests cdn_, not file_.cdn, so an address passed by the caller is enough.
        if (cdn_.empty() && (!file_.logo.empty() || !file_.bgabFolder.empty()))
            throw PublishError("the logo and the animation bundle are addressed by the content server's address: "
                               "set cdn in the publish file or pass --cdn");
    }

    // Adds a hot-update file to the server's HotUpdate/ and the package's Android/.
    void AddHotUpdateFile(const std::string& version, const std::string& name, const std::string& digest,
                          const Bytes& unpacked) {
        // With version 1.2, name Foo and digest D the file is "1.2_Foo_D.bytes". The digest is
        // that of the unpacked content, so switching isCompress changes the stored bytes but not
        // the name.
        const std::string fileName = version + "_" + name + "_" + digest + ".bytes";
        Bytes stored = file_.isCompress ? GzipMember(unpacked) : unpacked;
        // The first Add receives a copy because the same bytes are still needed for the package;
        // the second may take them over.
        out_.content.Add("HotUpdate/" + fileName, stored);
        out_.package.Add("Android/" + fileName, std::move(stored));
    }

    // Tries every listed metadata image in a scratch runtime, publishes it, then works out which
    // names the web stage has to load.
    void PublishMetadata() {
        const std::string jni(kAndroidJniModuleAssembly);
        auto listed = [](const std::vector<NamedFile>& list, const std::string& name) {
            return std::any_of(list.begin(), list.end(), [&](const NamedFile& f) { return f.name == name; });
        };
        if (!listed(file_.aotWebDlls, jni) && !listed(file_.aotLocalDlls, jni))
            throw PublishError("the package metadata stage always loads " + jni +
                               ": list its metadata image in aotLocalDlls (or aotWebDlls)");

        // Shared by all images of both lists and dropped at the end; only the images' bytes go
        // into the release.
        HotUpdateRuntime scratch;
        LogCollector log;
        auto publish = [&](const NamedFile& entry, const char* key) {
            Bytes image = ReadSource(entry.file, std::string(key) + " image of " + entry.name);
            const int code = scratch.SupplementMetadata(image, kMetadataModeSuperSet);
            if (code != kMetadataOk)
                throw PublishError(std::string(key) + " image " + entry.file + " of " + entry.name + " is refused (" +
                                   std::string(HotUpdateRuntime::ResultCodeName(code)) + "): " + log.Take());
            // An image can be accepted and still belong to another assembly. Asking for the listed
            // name catches an entry that pairs a name with the wrong file.
            if (!scratch.HasMetadata(entry.name))
                throw PublishError(std::string(key) + " image " + entry.file + " is not the image of " + entry.name);
            // Taken before AddHotUpdateFile compresses anything, so the manifest describes the
            // unpacked image.
            const std::string digest = Md5Hex(image);
            out_.manifest[entry.name + ".bytes"] = digest;
            AddHotUpdateFile(file_.version, entry.name, digest, image);
        };
        std::vector<std::string> web, local, packageStage;
        for (const NamedFile& entry : file_.aotWebDlls) {
            publish(entry, "aotWebDlls");
            web.push_back(entry.name);
        }
        for (const NamedFile& entry : file_.aotLocalDlls) {
            publish(entry, "aotLocalDlls");
            local.push_back(entry.name);
        }
        // What the package stage reads: the JNI module and aotLocalDlls, less what the
        // web stage owns.
        packageStage.push_back(jni);
        // The JNI module may also be in aotLocalDlls; the search keeps it from appearing twice.
        for (const std::string& name : local)
            if (std::find(packageStage.begin(), packageStage.end(), name) == packageStage.end())
                packageStage.push_back(name);
        // Removing what the web list already has also keeps the append below free of duplicates.
        // If the JNI module is only in aotWebDlls it drops out here, so each name left was
        // published from aotLocalDlls.
        std::erase_if(packageStage, [&](const std::string& name) {
            return std::find(web.begin(), web.end(), name) != web.end();
        });
        // The package stage names its files with the configured version, so a package
        // shipped with the application can only hold them for the application's own
        // version: for any other, the web stage has to fetch them.
        if (file_.version != file_.appVersion && !packageStage.empty()) {
            // For example, with web [A] and local [Jni, B], where Jni stands for the JNI module,
            // the package stage is [Jni, B] and web becomes [A, Jni, B]. The local list is left as
            // it was.
            std::string names;
            for (const std::string& name : packageStage) {
                web.push_back(name);
                names += (names.empty() ? "" : ", ") + name;
            }
            out_.notes.push_back("version " + file_.version + " is not the application's " + file_.appVersion +
                                 ": the package cannot hold its images, so aotWebDlls also lists " + names);
        }
        out_.configuration.aotWebDlls = web;
        out_.configuration.aotLocalDlls = local;
    }

    // Loads each assembly in listed order into one scratch runtime, then wraps, digests and
    // publishes it.
    void PublishCode() {
        HotUpdateRuntime scratch;
        std::vector<std::string> names;
        for (const NamedFile& entry : file_.hotfixDlls) {
            Bytes image = ReadSource(entry.file, "hotfixDlls source of " + entry.name);
            try {
                // The plain image is tried, before any wrapping, so a failure here concerns the
                // assembly itself.
                scratch.LoadAssembly(entry.name, image);
            } catch (const std::exception& e) {
                throw PublishError("hot-fix assembly " + entry.name + " (" + entry.file + ") does not load: " + e.what());
            }
            // When isEncode is set the digest covers the wrapped bytes, not the assembly as it was
            // read. Wrapping comes before the digest and compression after it; changing that order
            // would make the manifest disagree with the unpacked file.
            const Bytes content = file_.isEncode ? WrapEncoded(image) : std::move(image);
            const std::string digest = Md5Hex(content);
            out_.manifest[entry.name + ".bytes"] = digest;
            // With version 7 and mainversion 5, the main assembly is stored as "5_..." and the
            // others as "7_...". Its digest still goes into the manifest of version 7, and also
            // into mainversionmd5.
            const bool ownVersion = IsMainAssembly(entry.name) && !file_.mainversion.empty();
            if (ownVersion) out_.configuration.mainversionmd5 = digest;
            AddHotUpdateFile(ownVersion ? file_.mainversion : file_.version, entry.name, digest, content);
            names.push_back(entry.name);
        }
        out_.configuration.hotfixDlls = names;
    }

    // Packs a source folder and loads the packed bytes back, so the checks apply to exactly what
    // will be published.
    Bytes CheckedBundle(const std::string& folder, const char* templateName, const char* what) {
        std::string path;
        try {
            path = Files::SafeJoin(source_, folder);
        } catch (const Error&) {
            throw PublishError(std::string(what) + " folder \"" + folder + "\" must be a path inside the source folder");
        }
        Bytes packed = PackBundle(path);
        LogCollector log;
        std::shared_ptr<Bundle> bundle = Bundle::LoadFromMemory(packed);
        if (!bundle) throw PublishError(std::string(what) + " " + path + " is not a bundle: its bundle.json must be {\"format\": 1}");
        // Asked separately from loading, so an absent template and a malformed one give different
        // messages.
        if (!bundle->Contains(templateName))
            throw PublishError(std::string(what) + " " + path + " has no template " + templateName);
        if (!bundle->LoadTemplate(templateName))
            throw PublishError(std::string(what) + " " + path + ": " + templateName + " is not a valid template: " +
                               log.Take());
        bundle->Unload(false);
        return packed;
    }

    // The same bundle goes into both trees under different folders. Bundles are added as packed,
    // whatever isCompress says.
    void PublishBundles() {
        Bytes base = CheckedBundle(file_.baseBundle, kGameTemplate, "base bundle");
        out_.content.Add(std::string("StreamingAssets/AssetBundles/") + kBaseBundleName, base);
        out_.package.Add(std::string("AssetBundles/") + kBaseBundleName, std::move(base));

        HotUpdateData& c = out_.configuration;
        c.bgabStreamingAssets = file_.bgabStreamingAssets;
        if (file_.bgabFolder.empty()) {
            // Without an animation folder these are written as empty texts, and no second bundle
            // is added.
            c.bgabpath = c.bgabbundleName = c.bgabmd5 = std::string();
            return;
        }
        Bytes animation = CheckedBundle(file_.bgabFolder, kAnimationTemplate, "animation bundle");
        c.bgabbundleName = file_.bgabbundleName;
        // Plain concatenation works because CheckNames has refused an empty address for this case
        // and the constructor has ensured the final slash.
        c.bgabpath = cdn_ + "StreamingAssets/AssetBundles/" + file_.bgabbundleName;
        // Covers the packed bundle, which is byte for byte what both trees store.
        c.bgabmd5 = Md5Hex(animation);
        out_.content.Add("StreamingAssets/AssetBundles/" + file_.bgabbundleName, animation);
        out_.package.Add("AssetBundles/" + file_.bgabbundleName, std::move(animation));
    }

    // Pictures go only into the content tree; the package gets no copy.
    void PublishPictures() {
        HotUpdateData& c = out_.configuration;
        c.bgPath = file_.bgPath;
        if (!file_.bgPath.empty())
            out_.content.Add("StreamingAssets/" + file_.bgPath, ReadSource(file_.bgPicture, "bgPicture"));
        // The configuration carries only a flag for the logo, since the picture is always stored
        // at kLogoPath.
        c.logo = !file_.logo.empty();
        c.cdn = cdn_;
        if (c.logo) out_.content.Add(kLogoPath, ReadSource(file_.logo, "logo"));
    }

    void PublishManifestAndConfiguration() {
        nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
        // out_.manifest is a sorted map and the JSON object keeps insertion order, so equal
        // digests give identical text whatever order the assemblies were listed in.
        for (const auto& [key, digest] : out_.manifest) manifest[key] = digest;
        const std::string text = manifest.dump(2) + "\n";
        out_.manifestPath = "HotUpdate/dll_" + file_.version + ".json";
        out_.packageManifestPath = "Android/dll_" + file_.version + ".json";
        out_.content.Add(out_.manifestPath, Bytes(text.begin(), text.end()));
        // The package gets the same manifest text under its own folder. The configuration below
        // goes to the content tree alone.
        out_.package.Add(out_.packageManifestPath, Bytes(text.begin(), text.end()));
        out_.appVersion = file_.appVersion;
        // Named by the application's version, while the manifest is named by the release's:
        // releasing 1.3 for application 1.0 gives hotUpdateConf_1.0.json and dll_1.3.json.
        out_.configurationPath = "GameConf/hotUpdateConf_" + file_.appVersion + ".json";
        const std::string configuration = ConfigurationJson(out_.configuration);
        out_.content.Add(out_.configurationPath, Bytes(configuration.begin(), configuration.end()));
    }

    const PublishFile& file_;
    std::string source_;
    std::string cdn_;
    Publication out_;
};

// The visitor that HotUpdateData::Fields calls for its fields; the overload is chosen by the
// field's type, so a field of a new type may need another one here.
class JsonWriter {
public:
    explicit JsonWriter(nlohmann::ordered_json& out) : out_(out) {}
    // An unset text is written as "" and an unset list as [], so the key is present in either
    // case.
    void operator()(const char* name, const std::optional<std::string>& v) { out_[name] = v.value_or(""); }
    void operator()(const char* name, const std::optional<std::vector<std::string>>& v) {
        out_[name] = v.value_or(std::vector<std::string>{});
    }
    void operator()(const char* name, bool v) { out_[name] = v; }
    void operator()(const char* name, std::int32_t v) { out_[name] = v; }

private:
    nlohmann::ordered_json& out_;
};

}  // namespace

Publication BuildPublication(const PublishFile& file, const std::string& sourceFolder, const std::string& cdn) {
    return Builder(file, sourceFolder, cdn).Build();
}

std::string ConfigurationJson(const HotUpdateData& configuration) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    JsonWriter writer(out);
    // Fields works on a copy, so the caller's configuration cannot change. The keys come out in
    // the order in which Fields visits them.
    HotUpdateData copy = configuration;
    copy.Fields(writer);
    return out.dump(2) + "\n";
}

}  // namespace bs::publish
