#pragma once
// The loader on the start scene, driven by hand, with the three places a hot-update
// file can come from: the package folder's "Android" subfolder, the data folder and
// the content server's "HotUpdate/" folder. The application version is "1.0.0".
#include <filesystem>
#include <string>
#include <vector>

#include "boot/aot_metadata_package.h"
#include "boot/aot_metadata_web.h"
#include "boot/hot_update_file.h"
#include "platform/digest.h"
#include "platform/hot_update.h"
#include "tests/support/boot/byte_outcome.h"
#include "tests/support/shell/shell_fixture.h"

namespace bs::test {

// Where a request read from, told by its address.
enum class Source { Package, Cache, Server };

inline const char* SourceName(Source source) {
    switch (source) {
        case Source::Package: return "package";
        case Source::Cache: return "cache";
        case Source::Server: return "server";
    }
    return "?";
}

// A metadata image in the runtime's own format.
inline Bytes MetaImage(const std::string& assemblyName, const std::string& payload = "il") {
    return ToBytes("BSMETA1\n" + assemblyName + "\n" + payload);
}

class HotUpdateFixture : public ShellFixture {
protected:
    HotUpdateFixture() {
        LoadStartScene(StartSequence::Manually);
        Step();
        LoadDll::cdn = server.BaseUrl();
    }

    LoadDll& L() { return *Loader(); }

    void PutPackage(const std::string& fileName, const Bytes& bytes) {
        PutFile(packageFolder.Path() / "Android" / fileName, bytes);
    }
    void PutCache(const std::string& fileName, const Bytes& bytes) { PutFile(dataFolder.Path() / fileName, bytes); }
    void PutServer(const std::string& fileName, const Bytes& bytes) { server.WriteFile("HotUpdate/" + fileName, bytes); }
    Bytes CachedCopy(const std::string& fileName) { return ReadFile(dataFolder.Path() / fileName); }
    bool Cached(const std::string& fileName) { return std::filesystem::exists(dataFolder.Path() / fileName); }

    std::string PackagePath(const std::string& fileName) const {
        return packageFolder.Path().string() + "/Android/" + fileName;
    }

    // The sources of every request started so far, in order.
    std::vector<Source> Sources() const {
        std::vector<Source> sources;
        for (const auto& request : Requests()) {
            if (request->url.rfind("file://", 0) == 0)
                sources.push_back(Source::Cache);
            else if (request->url.rfind("http", 0) == 0)
                sources.push_back(Source::Server);
            else
                sources.push_back(Source::Package);
        }
        return sources;
    }
    std::vector<std::string> Urls() const {
        std::vector<std::string> urls;
        for (const auto& request : Requests()) urls.push_back(request->url);
        return urls;
    }

    // Steps until nothing of the loader waits any more.
    void Settle() { ASSERT_TRUE(StepUntil([this] { return !L().HasRoutines(); })); }
};

}  // namespace bs::test
