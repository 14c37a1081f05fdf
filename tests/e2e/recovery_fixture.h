/*
 * Boots the built program against a local content server and collects the evidence: exit status,
 * printed output, log and JSON report. A test edits the settings or code held in `source`, Publish
 * stamps a version into them and fills the server and package folders, and Boot runs the program
 * on those folders and refreshes `log` and `report`. The data folder lasts from one boot to the
 * next within a test, so what a start leaves there shapes the following one. ServerFile and
 * ServeMainCode work on an already published tree, so they belong between a Publish and a Boot.
 */
#pragma once
// The program booted against a real content server and data folder with the boot
// supervisor switched on: publishing releases, booting them, and reading what the run
// said. Shared by the supervisor's program tests and its window test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/digest.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"
#include "tests/support/publish/example_source.h"

namespace bs::test {


inline constexpr int kStarted = 0;
// Also the status of a run that ends with the disconnect dialog open, so the status alone does not
// tell the two apart.
inline constexpr int kHalted = 3;

// Flips the lowest bit of the middle byte: in a 9-byte file, index 4. Length and name stay the
// same, so only a check of the content notices. The file must not be empty, as there would be no
// byte to index.
inline void ChangeOneByte(const std::filesystem::path& file) {
    Bytes bytes = ReadBytes(file);
    bytes[bytes.size() / 2] ^= 0x01;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class RecoveryTest : public ::testing::Test {
protected:
    RecoveryTest() {
        // Plain files, so a test can put a chunk of its own on the server.
        source.settings["isCompress"] = false;
        source.settings["isEncode"] = false;
        // With no automatic retries, a failure gets its verdict at the first attempt. A test that
        // wants other values changes them before Publish.
        source.settings["recovery"] = {{"confirmAfterSeconds", 0.2}, {"automaticRetries", 0}};
    }

    int Bootshell(const std::vector<std::string>& args) {
        // Both streams share one file, so Output and FinalLine see errors and normal output
        // together.
        return RunBootshell(args, work.Path() / "out.txt", work.Path() / "out.txt");
    }
    std::string Output() const { return ReadText(work.Path() / "out.txt"); }
    // The run's final line.
    std::string FinalLine() const {
        const auto lines = Lines(Output());
        return lines.empty() ? "" : lines.back();
    }

    void Publish(const std::string& version, const std::vector<std::string>& extra = {}) {
        source.settings["version"] = version;
        source.settings["bundlesversion"] = version;
        // Every version's code differs, as a real release's does.
        const std::filesystem::path main = source.Path() / "code/MainCode.lua";
        std::string code = ReadText(main);
        // Replaces from the opening of the VERSION line up to its newline, so whatever version
        // stood there goes: 1.0.1 becomes 1.0.2. Other edits to the code survive into later
        // releases. Without such a line, replace throws std::out_of_range.
        code.replace(code.find("local VERSION = \""), code.find('\n', code.find("local VERSION")) - code.find("local VERSION = \""),
                     "local VERSION = \"" + version + "\"");
        WriteText(main, code);
        source.Save();
        std::vector<std::string> args = {"publish", source.Path().string(), "--out", server.Root().string(),
                                         "--package", package.Path().string(), "--cdn", server.BaseUrl()};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_EQ(Bootshell(args), 0) << Output();
    }

    std::vector<std::string> RunArgs(const std::string& until, const std::string& cdn = {}) const {
        return {"run",     cdn.empty() ? server.BaseUrl() : cdn,
                "--package", package.Path().string(),
                "--data",  data.Path().string(),
                "--log",   (work.Path() / "run.log").string(),
                "--report", (work.Path() / "report.json").string(),
                "--until", until,
                "--fps",   "0",
                "--timeout", kRunTimeoutSeconds};
    }
    int Boot(const std::string& until = "frames:10", const std::string& cdn = {}) {
        std::vector<std::string> args = RunArgs(until, cdn);
        // RunArgs leaves the address bare at index 1; the flag goes in front of it, giving `run
        // --cdn <address> --package ...`.
        args.insert(args.begin() + 1, "--cdn");
        const int status = Bootshell(args);
        log = ReadText(work.Path() / "run.log");
        // Text that is not JSON yields a discarded value instead of an exception, so the caller
        // still gets the exit status.
        report = nlohmann::json::parse(ReadText(work.Path() / "report.json"), nullptr, false);
        return status;
    }
    bool Logged(const std::string& text) const { return log.find(text) != std::string::npos; }

    // 1.0.1 boots and is confirmed: the device's last good release.
    void BootTheGoodRelease(const std::vector<std::string>& publishExtra = {}) {
        Publish("1.0.1", publishExtra);
        // Ends on the confirmation's own log line, since ten frames could pass before the 0.2 s
        // are over.
        ASSERT_EQ(Boot("log:is the last good release"), kStarted) << Output() << log;
        ASSERT_TRUE(std::filesystem::exists(data.Path() / "recovery/last_good/GameConf/hotUpdateConf_1.0.0.json"));
    }

    // Matches by prefix because the rest of a hot-update name is a digest the test does not know.
    // No match records a failure but does not stop the test; the caller gets an empty path.
    std::filesystem::path ServerFile(const std::string& prefix) const {
        for (const auto& [path, bytes] : TreeOf(server.Root()))
            if (path.rfind(prefix, 0) == 0) return server.Root() / path;
        ADD_FAILURE() << "no " << prefix << " on the server";
        return {};
    }

    // Puts `chunk` on the server as 1.0.2's MainCode, with its digest in the manifest.
    void ServeMainCode(const std::string& chunk) {
        const std::string digest = Md5Hex(Bytes(chunk.begin(), chunk.end()));
        // The old name carries the old digest, so writing the new file would not replace it.
        std::filesystem::remove(ServerFile("HotUpdate/1.0.2_MainCode.dll_"));
        server.WriteFile("HotUpdate/1.0.2_MainCode.dll_" + digest + ".bytes", chunk);
        auto manifest = nlohmann::json::parse(ReadText(server.Root() / "HotUpdate/dll_1.0.2.json"));
        manifest["MainCode.dll.bytes"] = digest;
        server.WriteFile("HotUpdate/dll_1.0.2.json", manifest.dump(2));
    }

    ContentServer server;
    ExampleSource source;
    PackageFolder package;
    TempDir data, work;
    std::string log;
    nlohmann::json report;
};

}  // namespace bs::test
