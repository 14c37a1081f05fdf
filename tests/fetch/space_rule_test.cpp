// Which data-folder files may go when a write fails for lack of space: one table of
// folders, what is kept, and what the rule removes, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fetch/space_rule.h"

namespace bs {
namespace {

// Gives FilesToReclaim plain lists in place of a real folder and compares the names it returns,
// order included. A file is a candidate when CopyVersion finds a version in its name, that version
// is not among the kept ones and the file is not in use. Candidates then go by age until the write
// would fit.
struct SpaceCase {
    const char* name;
    // Each file is its name, its size in bytes and its time; the smaller time is the older file.
    std::vector<StoredFile> files;
    // The versions to keep come first, then the names of files in use.
    SpaceKeep keep;
    std::uint64_t freeBytes;
    // With 0 free and 0 needed, as in the first row, every candidate goes, not none.
    std::uint64_t neededBytes;
    std::vector<std::string> removed;
};

const SpaceKeep kKeep102{{"1.0.2"}, {}};

TEST(SpaceRuleTest, OnlyCopiesOfVersionsNoLongerUsedGoOldestFirstAndOnlyAsManyAsNeeded) {
    const std::vector<SpaceCase> cases = {
        {"copies of other versions go, oldest first",
         {{"1.0.1_Game.dll_aa.bytes", 10, 20}, {"1.0.0_Game.dll_bb.bytes", 10, 10}, {"1.0.2_Game.dll_cc.bytes", 10, 5}},
         kKeep102, 0, 0,
         {"1.0.0_Game.dll_bb.bytes", "1.0.1_Game.dll_aa.bytes"}},
        {"version and mainversion both stay",
         {{"1.0.2_Game.dll_aa.bytes", 10, 1}, {"1.0.1.1_MainCode.dll_bb.bytes", 10, 2}, {"1.0.1_Old.dll_cc.bytes", 10, 3}},
         {KeptVersions("1.0.2", "1.0.1.1"), {}}, 0, 0,
         {"1.0.1_Old.dll_cc.bytes"}},
        {"a file in use stays whatever version it carries",
         {{"1.0.0_Shared.dll_aa.bytes", 10, 1}, {"1.0.0_Other.dll_bb.bytes", 10, 2}},
         {{"1.0.2"}, {"1.0.0_Shared.dll_aa.bytes"}}, 0, 0,
         {"1.0.0_Other.dll_bb.bytes"}},
        {"partial downloads of old versions go, those of a file in use stay",
         {{"1.0.0_A.dll_aa.bytes.part", 10, 1}, {"1.0.0_A.dll_aa.bytes.part.resume", 1, 2},
          {"1.0.0_B.dll_bb.bytes.part", 10, 3}},
         {{"1.0.2"}, {"1.0.0_B.dll_bb.bytes"}}, 0, 0,
         {"1.0.0_A.dll_aa.bytes.part", "1.0.0_A.dll_aa.bytes.part.resume"}},
        {"nothing of another kind ever goes",
         {{"bg01.png", 10, 1}, {"bganimation.bundle", 10, 2}, {"settings.sqlite", 10, 3}, {"bootshell.lock", 1, 4},
          {"notes_1.txt", 1, 5}, {"_x.bytes", 1, 6}, {"base.bundle", 10, 7}},
         kKeep102, 0, 0,
         {}},
        {"only as many as the write needs",
         {{"1.0.0_A.dll_aa.bytes", 100, 1}, {"1.0.0_B.dll_bb.bytes", 100, 2}, {"1.0.0_C.dll_cc.bytes", 100, 3}},
         kKeep102, 50, 200,
         {"1.0.0_A.dll_aa.bytes", "1.0.0_B.dll_bb.bytes"}},
        {"nothing when there is room already",
         {{"1.0.0_A.dll_aa.bytes", 100, 1}},
         kKeep102, 500, 200,
         {}},
        {"every candidate when even all of them are not enough",
         {{"1.0.0_A.dll_aa.bytes", 10, 2}, {"1.0.0_B.dll_bb.bytes", 10, 1}},
         kKeep102, 0, 1000,
         {"1.0.0_B.dll_bb.bytes", "1.0.0_A.dll_aa.bytes"}},
        {"equal times go by name",
         {{"1.0.0_B.dll_bb.bytes", 1, 5}, {"1.0.0_A.dll_aa.bytes", 1, 5}},
         kKeep102, 0, 0,
         {"1.0.0_A.dll_aa.bytes", "1.0.0_B.dll_bb.bytes"}},
        {"without a configured version only files in use are safe",
         {{"1.0.0_A.dll_aa.bytes", 1, 1}},
         {KeptVersions(std::nullopt, std::string()), {}}, 0, 0,
         {"1.0.0_A.dll_aa.bytes"}},
    };
    for (const SpaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FilesToReclaim(c.files, c.keep, c.freeBytes, c.neededBytes), c.removed);
    }
}

// A version needs text before an underscore: "Game.bytes" has no underscore and "_Game.bytes" has
// nothing before it, so neither counts as a copy.
TEST(SpaceRuleTest, TheVersionOfACopyIsWhatItsNameCarriesBeforeTheFirstUnderscore) {
    EXPECT_EQ(CopyVersion("1.0.1_Game.dll_aa.bytes"), "1.0.1");
    EXPECT_EQ(CopyVersion("1.0.1_Game.dll_aa.bytes.part"), "1.0.1");
    EXPECT_EQ(CopyVersion("1.0.1_Game.dll_aa.bytes.part.resume"), "1.0.1");
    EXPECT_EQ(CopyVersion("bg01.png"), std::nullopt);
    EXPECT_EQ(CopyVersion("Game.bytes"), std::nullopt);
    EXPECT_EQ(CopyVersion("_Game.bytes"), std::nullopt);
    // Equal versions fold into one, and an empty second version adds no entry of its own.
    EXPECT_EQ(KeptVersions("1.0.2", "1.0.2"), (std::set<std::string>{"1.0.2"}));
    EXPECT_EQ(KeptVersions("1.0.2", std::string()), (std::set<std::string>{"1.0.2"}));
}

}  // namespace
}  // namespace bs
