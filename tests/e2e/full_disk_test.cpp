// A phone's data folder that is full or read-only, through the built program: a warm
// boot starts from its verified copies, an update makes room by removing copies of
// versions no longer used, an optional bundle that does not fit is left out, and a
// boot that cannot go on says which file could not be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/disk/small_disk.h"
#include "tests/support/program/run_program.h"
#include "tests/support/publish/example_source.h"

namespace bs::test {
namespace {

// Room for the example's cached copies and its settings store, little more.
constexpr std::uint64_t kDiskBytes = 256 * 1024;

class FullDiskTest : public ::testing::Test {
protected:
    std::string Output() const { return ReadText(work.Path() / "out.txt"); }

    void Publish() {
        source.Save();
        ASSERT_EQ(RunBootshell(PublishArguments(source.Path(), server.Root(), package.Path(), server.BaseUrl()),
                               work.Path() / "out.txt", work.Path() / "out.txt"),
                  0)
            << Output();
    }

    // Boots with the small disk as the data folder; the exit status. The log and the
    // report are left in `log` and `report`.
    int Boot() {
        const std::string logPath = (work.Path() / "run.log").string();
        const std::string reportPath = (work.Path() / "report.json").string();
        std::filesystem::remove(reportPath);
        const int status = RunBootshell(RunArguments({.cdn = server.BaseUrl(),
                                                      .package = package.Path().string(),
                                                      .data = disk.Path().string(),
                                                      .log = logPath,
                                                      .report = reportPath}),
                                        work.Path() / "out.txt", work.Path() / "out.txt");
        log = ReadText(logPath);
        report = std::filesystem::exists(reportPath) ? nlohmann::json::parse(ReadText(reportPath)) : nlohmann::json();
        return status;
    }

    int Count(const std::string& text) const {
        int n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    std::set<std::string> DataFiles() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(disk.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }
    bool HasFileStartingWith(const std::string& prefix) const {
        for (const std::string& name : DataFiles())
            if (name.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Content-server requests for hot-update files since `before`.
    int HotUpdateDownloads(std::size_t before) const {
        int n = 0;
        const auto requests = server.RequestLog();
        for (std::size_t i = before; i < requests.size(); ++i)
            if (requests[i].find(".bytes") != std::string::npos) ++n;
        return n;
    }

    ContentServer server;
    ExampleSource source;
    PackageFolder package;
    TempDir work;
    SmallDisk disk{kDiskBytes};
    std::string log;
    nlohmann::json report;
};

TEST_F(FullDiskTest, AWarmBootOnAFullOrReadOnlyDiskStartsFromItsVerifiedCopies) {
    SKIP_UNLESS_MOUNTED(disk);
    Publish();
    ASSERT_EQ(Boot(), 0) << Output() << log;

    struct Case {
        const char* name;
        bool readOnly;
    };
    for (const Case c : {Case{"full", false}, Case{"read-only", true}}) {
        SCOPED_TRACE(c.name);
        if (c.readOnly) {
            std::filesystem::remove(disk.Path() / "filler");
            ASSERT_TRUE(disk.MakeReadOnly());
        } else {
            disk.Fill();
        }
        const std::size_t before = server.RequestLog().size();
        ASSERT_EQ(Boot(), 0) << Output() << log;
        EXPECT_EQ(report["result"], "started") << report.dump();
        EXPECT_TRUE(log.find("Example game 1.0.1 started") != std::string::npos) << log;
        // Every hot-update file came from the data folder, checked.
        EXPECT_EQ(HotUpdateDownloads(before), 0);
        // The settings store fell back, and said so once.
        EXPECT_EQ(Count("settings store: "), 1) << log;
        EXPECT_NE(log.find("in memory"), std::string::npos) << log;
    }
}

TEST_F(FullDiskTest, AnUpdateFitsOnceCopiesOfVersionsNoLongerUsedAreRemoved) {
    SKIP_UNLESS_MOUNTED(disk);
    Publish();
    ASSERT_EQ(Boot(), 0) << Output() << log;
    // An older release's copies and a file of someone else's fill the rest of the disk.
    for (int i = 0; i < 4; ++i) {
        std::ofstream old(disk.Path() / ("1.0.0_Old" + std::to_string(i) + ".dll_00ff.bytes"), std::ios::binary);
        old << std::string(24 * 1024, 'o');
    }
    { std::ofstream(disk.Path() / "notes.txt") << "not the shell's"; }
    disk.Fill();

    source.settings["version"] = "1.0.2";
    source.settings["bundlesversion"] = "1.0.2";
    Publish();
    ASSERT_EQ(Boot(), 0) << Output() << log;
    EXPECT_NE(log.find("HotUpdateData Version:1.0.2"), std::string::npos) << log;
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
    EXPECT_NE(log.find("removed a copy of a version no longer used, to make room: 1.0.0_Old"), std::string::npos);
    // The new version's copies are in; nothing of another kind went.
    EXPECT_TRUE(HasFileStartingWith("1.0.2_MainCode.dll_"));
    EXPECT_TRUE(HasFileStartingWith("1.0.2_GameLib.dll_"));
    for (const char* kept : {"notes.txt", "filler", "bg01.png", "bganimation.bundle", "settings.sqlite"})
        EXPECT_TRUE(DataFiles().contains(kept)) << kept;
    // The next start is warm.
    const std::size_t before = server.RequestLog().size();
    ASSERT_EQ(Boot(), 0) << Output() << log;
    EXPECT_EQ(HotUpdateDownloads(before), 0);
}

TEST_F(FullDiskTest, ABackgroundAnimationThatDoesNotFitIsLeftOutAndTheGameStarts) {
    SKIP_UNLESS_MOUNTED(disk);
    // Random bytes do not compress: the bundle is larger than the whole disk.
    {
        std::ofstream big(source.Path() / "bundles/bganimation/noise.bin", std::ios::binary);
        std::uint32_t x = 12345;
        for (int i = 0; i < 400 * 1024; ++i) {
            x = x * 1664525u + 1013904223u;
            big.put(static_cast<char>(x >> 24));
        }
    }
    Publish();
    for (int boot = 0; boot < 2; ++boot) {
        SCOPED_TRACE(boot);
        ASSERT_EQ(Boot(), 0) << Output() << log;
        EXPECT_TRUE(log.find("Example game 1.0.1 started") != std::string::npos) << log;
        EXPECT_NE(log.find("the background animation is not kept in the data folder"), std::string::npos) << log;
        EXPECT_FALSE(DataFiles().contains("bganimation.bundle"));
    }
}

TEST_F(FullDiskTest, ABootThatCannotStoreWhatItNeedsHaltsNamingTheFileAndTheReason) {
    SKIP_UNLESS_MOUNTED(disk);
    Publish();
    // Nothing cached and nothing to remove.
    disk.Fill();
    ASSERT_EQ(Boot(), 3) << Output() << log;
    ASSERT_TRUE(report.contains("reason")) << report.dump();
    const std::string file = report["reason"]["file"];
    EXPECT_NE(file.find(".bytes"), std::string::npos) << report.dump();
    EXPECT_NE(report["reason"]["error"].get<std::string>().find("No space left on device"), std::string::npos)
        << report.dump();
    EXPECT_NE(log.find("holds no copy of an old version to remove"), std::string::npos) << log;
}

}  // namespace
}  // namespace bs::test
