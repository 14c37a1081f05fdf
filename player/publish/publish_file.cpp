/*
 * Turns the JSON text of a publish file into a PublishFile and refuses what it does not recognise.
 * Read loads the file and hands its text to Parse, which pulls each key through a Reader. The
 * Reader checks types and remembers every key it was asked for, so the check for unknown keys must
 * follow the last read. Absent optional keys leave the field's earlier value in place. Whether
 * names, paths and combinations make sense is mostly left to the code that builds the release.
 */
#include "player/publish/publish_file.h"

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "player/publish/publish_error.h"

namespace bs::publish {
namespace {

using nlohmann::json;

// Reads one JSON object, which must outlive it because only a reference is kept. `where_` starts
// every message, so errors name the file and, for a nested object, its place.
class Reader {
public:
    Reader(const json& document, std::string where) : document_(document), where_(std::move(where)) {}

    // `required` demands that the key is present and not null; an empty text still passes.
    void Text(const char* key, std::string& value, bool required = false) {
        const json* v = Find(key, required);
        if (!v) return;
        if (!v->is_string()) Fail(key, "a text");
        value = v->get<std::string>();
    }
    void Boolean(const char* key, bool& value) {
        if (const json* v = Find(key, false)) {
            if (!v->is_boolean()) Fail(key, "true or false");
            value = v->get<bool>();
        }
    }
    void Integer(const char* key, std::int32_t& value) {
        if (const json* v = Find(key, false)) {
            // The range is tested on the 64-bit value before narrowing, so 2147483648 is refused
            // instead of turning into a negative number.
            if (!v->is_number_integer() || v->get<std::int64_t>() < INT32_MIN || v->get<std::int64_t>() > INT32_MAX)
                Fail(key, "a 32-bit integer");
            value = static_cast<std::int32_t>(v->get<std::int64_t>());
        }
    }
    void Integer(const char* key, std::int64_t& value) {
        if (const json* v = Find(key, false)) {
            if (!v->is_number_integer()) Fail(key, "an integer");
            value = v->get<std::int64_t>();
        }
    }
    void Number(const char* key, double& value) {
        if (const json* v = Find(key, false)) {
            // Whole numbers are accepted as well as fractions; negative ones are refused.
            if (!v->is_number() || v->get<double>() < 0) Fail(key, "a number of 0 or more");
            value = v->get<double>();
        }
    }
    // An object of its own, read by its own Reader; nullptr when absent.
    const json* Object(const char* key) {
        // The key counts as known here, but the keys inside the object do not: the caller has to
        // check those with a second Reader.
        const json* v = Find(key, false);
        if (v && !v->is_object()) Fail(key, "an object");
        return v;
    }
    // ["...", ...], none of them empty
    void Names(const char* key, std::vector<std::string>& value) {
        const json* v = Find(key, false);
        if (!v) return;
        if (!v->is_array()) Fail(key, "a list of names");
        for (const json& item : *v) {
            if (!item.is_string() || item.get<std::string>().empty()) Fail(key, "a list of names");
            // Appends to the list, so anything the caller had put there would stay.
            value.push_back(item.get<std::string>());
        }
    }
    // [{"name": ..., "<fileKey>": ...}, ...]
    void Files(const char* key, const char* fileKey, std::vector<NamedFile>& value) {
        const json* v = Find(key, false);
        if (!v) return;
        const std::string shape = std::string("a list of {\"name\": ..., \"") + fileKey + "\": ...}";
        if (!v->is_array()) Fail(key, shape);
        for (const json& item : *v) {
            // Unknown keys inside list items are caught here by the size: with fileKey "image", an
            // item holding name, image and a third key is refused. The contains tests must come
            // before the indexing, because indexing a const JSON object by a missing key is not
            // allowed.
            if (!item.is_object() || item.size() != 2 || !item.contains("name") || !item.contains(fileKey) ||
                !item["name"].is_string() || !item[fileKey].is_string())
                Fail(key, shape);
            value.push_back({item["name"].get<std::string>(), item[fileKey].get<std::string>()});
        }
    }
    void RefuseUnknownKeys() const {
        // Compares against the keys asked for so far, so calling this before the last read would
        // refuse valid keys.
        for (const auto& [key, v] : document_.items())
            if (!seen_.count(key)) throw PublishError(where_ + ": unknown key \"" + key + "\"");
    }

private:
    const json* Find(const char* key, bool required) {
        // Recorded before the lookup, so a key whose value is null counts as known although it
        // reads as absent.
        seen_.insert(key);
        auto it = document_.find(key);
        if (it == document_.end() || it->is_null()) {
            if (required) throw PublishError(where_ + ": the key \"" + key + "\" is required");
            return nullptr;
        }
        return &*it;
    }
    [[noreturn]] void Fail(const char* key, const std::string& expected) const {
        throw PublishError(where_ + ": \"" + key + "\" must be " + expected);
    }

    const json& document_;
    std::string where_;
    std::set<std::string> seen_;
};

}  // namespace

// `where` only labels the messages; no file is opened here.
PublishFile PublishFile::Parse(const std::string& text, const std::string& where) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception& e) {
        throw PublishError(where + ": not JSON: " + e.what());
    }
    // Reader looks keys up by name, so a valid document such as a list or a number is turned away
    // first.
    if (!document.is_object()) throw PublishError(where + ": must hold a JSON object");
    PublishFile p;
    Reader r(document, where);
    r.Text("appVersion", p.appVersion, true);
    r.Text("version", p.version, true);
    r.Text("mainversion", p.mainversion);
    // Set before the read so that it acts as the default: version "1.4" without a bundlesversion
    // gives "1.4" for both.
    p.bundlesversion = p.version;
    r.Text("bundlesversion", p.bundlesversion);
    r.Boolean("isCompress", p.isCompress);
    r.Boolean("isEncode", p.isEncode);
    r.Text("cdn", p.cdn);
    r.Names("aheadOfTimeAssemblies", p.aheadOfTimeAssemblies);
    r.Files("aotWebDlls", "image", p.aotWebDlls);
    r.Files("aotLocalDlls", "image", p.aotLocalDlls);
    r.Files("hotfixDlls", "source", p.hotfixDlls);
    r.Text("baseBundle", p.baseBundle, true);
    r.Text("bgPath", p.bgPath);
    r.Text("bgPicture", p.bgPicture);
    r.Text("logo", p.logo);
    r.Integer("hideSlider", p.hideSlider);
    r.Integer("hideHealTips", p.hideHealTips);
    r.Text("lockLoaderTips", p.lockLoaderTips);
    r.Text("bgabFolder", p.bgabFolder);
    r.Text("bgabbundleName", p.bgabbundleName);
    r.Boolean("bgabStreamingAssets", p.bgabStreamingAssets);
    r.Integer("sequence", p.sequence);
    r.Text("published", p.published);
    if (const json* recovery = r.Object("recovery")) {
        // Its own Reader keeps a separate set of seen keys and adds "recovery" to the messages, so
        // a misspelt key inside the object is reported there.
        Reader rr(*recovery, where + ": recovery");
        // Creates the value even for an empty object, so "recovery": {} gives a switch with its
        // defaults, while an absent or null key leaves p.recovery as it was.
        RecoverySwitch& on = p.recovery.emplace();
        rr.Boolean("enabled", on.enabled);
        rr.Integer("automaticRetries", on.automaticRetries);
        rr.Number("firstRetrySeconds", on.firstRetrySeconds);
        rr.Number("confirmAfterSeconds", on.confirmAfterSeconds);
        rr.Boolean("confirmByScript", on.confirmByScript);
        rr.Integer("maxFailedBoots", on.maxFailedBoots);
        rr.RefuseUnknownKeys();
        if (on.automaticRetries < 0) throw PublishError(where + ": recovery: \"automaticRetries\" must be 0 or more");
        if (on.maxFailedBoots < 1) throw PublishError(where + ": recovery: \"maxFailedBoots\" must be 1 or more");
    }
    r.Integer("patchVersions", p.patchVersions);
    if (p.patchVersions < 0) throw PublishError(where + ": \"patchVersions\" must be 0 or more");
    // Must stay after every read through r; a key read below this line would be refused as unknown
    // whenever a file used it.
    r.RefuseUnknownKeys();
    return p;
}

PublishFile PublishFile::Read(const std::string& path) {
    // Binary mode passes the bytes on unchanged, without line-end conversion on Windows.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PublishError("cannot read the publish file " + path);
    std::stringstream text;
    text << in.rdbuf();
    return Parse(text.str(), path);
}

}  // namespace bs::publish
