// `bootshell run` against a content server that stalls or sends bombs: the run ends
// within the transfer limits, with the stage's usual failure, in bounded memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/gzip/gzip_writer.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"

namespace bs::test {
namespace {

class HostileServerTest : public ::testing::Test {
protected:
    int Run(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"run",           "--cdn",           server.BaseUrl(),
                                         "--package",     package.Path().string(),
                                         "--data",        (work.Path() / "data").string(),
                                         "--app-version", "2.5.0",
                                         "--log",         LogPath().string(),
                                         "--report",      (work.Path() / "report.json").string(),
                                         "--fps",         "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunBootshell(args, work.Path() / "out.txt", work.Path() / "out.txt", &peakKilobytes);
    }
    std::filesystem::path LogPath() const { return work.Path() / "run.log"; }
    std::string Output() const { return ReadText(work.Path() / "out.txt"); }
    nlohmann::json Report() const { return nlohmann::json::parse(ReadText(work.Path() / "report.json")); }

    static constexpr const char* kConfPath = "GameConf/hotUpdateConf_2.5.0.json";
    static constexpr const char* kConfRequest = "//GameConf/hotUpdateConf_2.5.0.json";

    ContentServer server;
    PackageFolder package;
    TempDir work;
    long peakKilobytes = 0;
};

TEST_F(HostileServerTest, AStalledConfigurationEndsAsAConnectErrorAndTheSequenceHalts) {
    server.WriteFile(kConfPath, R"({"version": "2.5.1"})");
    server.Stall(kConfRequest);
    EXPECT_EQ(Run({"--low-speed-time", "1"}), 3) << Output();

    const auto report = Report();
    EXPECT_EQ(report["result"], "halted");
    EXPECT_FLOAT_EQ(report["progress"].get<float>(), 0.1f);
    ASSERT_EQ(report["requests"].size(), 1u);
    EXPECT_EQ(report["requests"][0]["class"], "ConnectionError");
    // The configuration stage ends quietly on a failed download; the report says why.
    EXPECT_NE(report["requests"][0]["error"].get<std::string>().find("too slow"), std::string::npos)
        << report["requests"][0]["error"];
}

TEST_F(HostileServerTest, AnEncodedManifestBombEndsAtItsCeilingInBoundedMemory) {
    server.WriteFile(kConfPath, R"({"version": "2.5.1"})");
    // 1 GiB of zeros in about 1 MiB on the wire, undone by the transport.
    server.WriteFile("HotUpdate/dll_2.5.1.json", GzipOfZeros(std::uint64_t{1} << 30));
    server.EncodeAsGzip("/HotUpdate/dll_2.5.1.json");
    EXPECT_EQ(Run(), 3) << Output();

    const auto report = Report();
    EXPECT_EQ(report["result"], "halted");
    const auto& requests = report["requests"];
    auto manifest = std::find_if(requests.begin(), requests.end(), [](const nlohmann::json& r) {
        return r["url"].get<std::string>().find("dll_2.5.1.json") != std::string::npos;
    });
    ASSERT_NE(manifest, requests.end()) << report.dump();
    EXPECT_EQ((*manifest)["class"], "DataProcessingError");
    EXPECT_NE((*manifest)["error"].get<std::string>().find("ceiling"), std::string::npos) << (*manifest)["error"];
    // The document ceiling is 32 MiB; the whole program stays far below the 1 GiB a
    // decoding without bound reaches.
    EXPECT_LT(peakKilobytes, 256 * 1024) << "peak resident memory in KiB";
}

}  // namespace
}  // namespace bs::test

namespace bs::test {
namespace {

TEST_F(HostileServerTest, FileAddressesInTheConfigurationAreRefusedAndNothingIsCopied) {
    server.WriteFile(kConfPath, nlohmann::json{{"version", "2.5.1"},
                                               {"bgabpath", "file:///etc/passwd"},
                                               {"bgabbundleName", "passwd"},
                                               {"logo", true},
                                               {"cdn", "file:///etc/"}}
                                    .dump());
    // An empty manifest, so the sequence reaches the logo; it halts at the missing base bundle.
    server.WriteFile("HotUpdate/dll_2.5.1.json", "{}");
    EXPECT_EQ(Run(), 3) << Output();

    const std::string log = ReadText(LogPath());
    EXPECT_NE(log.find("error\tBundle address refused. file:///etc/passwd : "), std::string::npos) << log;
    EXPECT_NE(log.find("error\tlogo address refused: file:///etc/StreamingAssets/game_logo.png : "), std::string::npos)
        << log;
    EXPECT_FALSE(std::filesystem::exists(work.Path() / "data" / "passwd"));
    // Kept in a local: a range over a member of a temporary outlives the temporary.
    const nlohmann::json report = Report();
    for (const auto& request : report["requests"])
        EXPECT_EQ(request["url"].get<std::string>().rfind("file:///etc", 0), std::string::npos) << request;
}

}  // namespace
}  // namespace bs::test
