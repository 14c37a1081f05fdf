#pragma once
// The remote configuration record and the host's path message, read from JSON by
// field name (platform/json.h). Texts and arrays that may be absent are optional:
// absent never equals a version, and absent counts as empty where emptiness is tested.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bs {

struct HotUpdateData {
    std::optional<std::string> version;
    std::optional<std::string> mainversion;
    std::optional<std::string> mainversionmd5;
    std::optional<std::vector<std::string>> hotfixDlls;
    std::optional<std::vector<std::string>> aotWebDlls;
    std::optional<std::vector<std::string>> aotLocalDlls;
    bool isEncode = false;
    bool isCompress = false;
    bool logo = false;
    std::optional<std::string> cdn;
    std::optional<std::string> bgPath;
    std::int32_t hideSlider = 0;
    std::optional<std::string> lockLoaderTips;
    std::int32_t hideHealTips = 0;
    std::optional<std::string> bundlesversion;
    bool bgabStreamingAssets = false;
    std::optional<std::string> bgabmd5;
    std::optional<std::string> bgabbundleName;
    std::optional<std::string> bgabpath;

    template <class Visitor>
    void Fields(Visitor& v) {
        v("version", version);
        v("mainversion", mainversion);
        v("mainversionmd5", mainversionmd5);
        v("hotfixDlls", hotfixDlls);
        v("aotWebDlls", aotWebDlls);
        v("aotLocalDlls", aotLocalDlls);
        v("isEncode", isEncode);
        v("isCompress", isCompress);
        v("logo", logo);
        v("cdn", cdn);
        v("bgPath", bgPath);
        v("hideSlider", hideSlider);
        v("lockLoaderTips", lockLoaderTips);
        v("hideHealTips", hideHealTips);
        v("bundlesversion", bundlesversion);
        v("bgabStreamingAssets", bgabStreamingAssets);
        v("bgabmd5", bgabmd5);
        v("bgabbundleName", bgabbundleName);
        v("bgabpath", bgabpath);
    }
};

struct PathData {
    std::optional<std::string> path;
    std::optional<std::string> channel;

    template <class Visitor>
    void Fields(Visitor& v) {
        v("path", path);
        v("channel", channel);
    }
};

// Absent texts read as empty where the shell tests for emptiness.
inline const std::string& TextOrEmpty(const std::optional<std::string>& text) {
    static const std::string empty;
    return text ? *text : empty;
}

// Absent texts never equal any version.
inline bool SameText(const std::optional<std::string>& text, const std::string& other) {
    return text && *text == other;
}

}  // namespace bs
