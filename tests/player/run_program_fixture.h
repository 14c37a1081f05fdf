/*
 * Gives the player tests a published game, a server to fetch it from and a way to run the program
 * on both. PublishExample() fills the server's folder and the package folder, Run() boots from
 * them, and the readers such as FinalLine() and Report() return what the latest run left in the
 * work folder. Publishing and running write to the same output files, so read the output of one
 * before starting the next.
 */
#pragma once
// `bootshell run` as a child process against a loopback content server that can hold
// the published example game, with the run's output, log and report in a work folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"
#include "tests/support/publish/example_source.h"

namespace bs::test {

// GoogleTest builds a new fixture object for each test, so tests share no server, source, package
// or work folder. Runs within one test do share them, which lets a second run find the first one's
// data.
class RunProgramTest : public ::testing::Test {
protected:
    // The extra arguments are added to the end, after the standard ones. The data folder is the
    // same for each call in a test.
    std::vector<std::string> RunArgs(const std::string& cdn, const std::string& appVersion,
                                     const std::vector<std::string>& extra) const {
        std::vector<std::string> args = {"run",      "--cdn",         cdn,
                                         "--package", package.Path().string(),
                                         "--data",    (work.Path() / "data").string(),
                                         "--app-version", appVersion,
                                         "--log",     LogPath().string(),
                                         "--report",  ReportPath().string(),
                                         "--fps",     "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // Adds nothing to the arguments, so the caller has to name the command and each path itself.
    // The output is still captured.
    int Bootshell(const std::vector<std::string>& args) { return RunBootshell(args, StdoutPath(), StderrPath()); }
    // The timeout is part of the default for extra, so a caller that passes its own list loses it
    // and has to repeat it if the run needs a limit.
    int Run(const std::string& cdn, const std::string& appVersion = "2.5.0",
            std::vector<std::string> extra = {"--timeout", kRunTimeoutSeconds}) {
        return RunBootshell(RunArgs(cdn, appVersion, extra), StdoutPath(), StderrPath());
    }

    // Publishes the example game (application version 1.0.0) into the server's folder.
    void PublishExample() { PublishExampleTo(server.Root(), server.BaseUrl()); }
    void PublishExampleTo(const std::filesystem::path& out, const std::string& cdn) {
        // The source has to be on disk before the program is started, because publishing reads it
        // from that folder.
        source.Save();
        // A failed assertion returns from this helper alone; the calling test goes on and fails at
        // its later checks too.
        ASSERT_EQ(RunBootshell({"publish", source.Path().string(), "--out", out.string(), "--package",
                                package.Path().string(), "--cdn", cdn},
                               StdoutPath(), StderrPath()),
                  0)
            << Stderr();
    }

    std::filesystem::path StdoutPath() const { return work.Path() / "stdout.txt"; }
    std::filesystem::path StderrPath() const { return work.Path() / "stderr.txt"; }
    std::filesystem::path LogPath() const { return work.Path() / "run.log"; }
    std::filesystem::path ReportPath() const { return work.Path() / "report.json"; }
    std::string Stderr() const { return bs::test::ReadText(StderrPath()); }
    // Empty when nothing was printed, so a comparison fails with a readable message where back()
    // on an empty list would be undefined.
    std::string FinalLine() const {
        const auto lines = Lines(Stderr());
        return lines.empty() ? std::string() : lines.back();
    }
    // Throws when the report is missing or is not JSON, which fails the test that asked for it.
    nlohmann::json Report() const { return nlohmann::json::parse(bs::test::ReadText(ReportPath())); }

    // The published file of an assembly under HotUpdate/, by the name it carries.
    std::filesystem::path PublishedFile(const std::string& assembly) const {
        // An empty result stays an empty path. Joining it to the folder would give a path that
        // exists, and a caller's check for a missing file would not notice.
        const std::string name = PublishedFileIn(server.Root(), assembly);
        return name.empty() ? std::filesystem::path() : server.Root() / "HotUpdate" / name;
    }
    // The file's name under a tree's HotUpdate/, empty when there is none.
    static std::string PublishedFileIn(const std::filesystem::path& tree, const std::string& assembly) {
        // The underscores on both sides bind the whole name: "_MainCode.dll_" matches
        // "1.0.1_MainCode.dll_" plus a digest, but not an assembly whose name merely ends the same
        // way. HotUpdate/ must exist, as the iterator throws otherwise. Of several matches it
        // returns the first that the directory yields, and that order is not specified.
        for (const auto& entry : std::filesystem::directory_iterator(tree / "HotUpdate"))
            if (entry.path().filename().string().find("_" + assembly + "_") != std::string::npos)
                return entry.path().filename().string();
        return {};
    }

    // Starts with two slashes because the base address ends in one and the program adds
    // "/GameConf/". The version is the one Run() uses by default, so a test that delays this
    // request has to run with it.
    static constexpr const char* kConfRequest = "//GameConf/hotUpdateConf_2.5.0.json";

    ContentServer server;
    ExampleSource source;
    PackageFolder package;
    TempDir work;
};

}  // namespace bs::test
