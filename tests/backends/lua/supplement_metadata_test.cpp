#include <gtest/gtest.h>

#include "tests/backends/lua/script_fixture.h"

namespace bs::test {
namespace {

Bytes Image(std::string_view assembly, std::string_view payload = "IL image bytes") {
    std::string text = "BSMETA1\n";
    text += assembly;
    text += '\n';
    text += payload;
    return ToBytes(text);
}

struct MetadataCase {
    const char* what;
    Bytes image;
    int mode;
    int expected;
    const char* warning;  // nullptr when none is expected
};

class SupplementMetadata : public ScriptFixture, public ::testing::WithParamInterface<MetadataCase> {};

TEST_P(SupplementMetadata, ReturnsTheCodeOfTheImage) {
    const MetadataCase& c = GetParam();
    // An earlier image of the core library, so that giving it again can be tested.
    ASSERT_EQ(runtime.SupplementMetadata(Image("mscorlib.dll"), kMetadataModeSuperSet), kMetadataOk);
    EXPECT_EQ(runtime.SupplementMetadata(c.image, c.mode), c.expected)
        << c.what << ": " << HotUpdateRuntime::ResultCodeName(runtime.SupplementMetadata(c.image, c.mode));
    if (c.warning)
        EXPECT_TRUE(log.Contains(c.warning)) << c.what;
    else
        EXPECT_TRUE(log.Entries().empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SupplementMetadata,
    ::testing::Values(
        MetadataCase{"good image", Image(kAndroidJniModuleAssembly), kMetadataModeSuperSet, kMetadataOk, nullptr},
        MetadataCase{"consistent mode", Image("System.Core.dll"), kMetadataModeConsistent, kMetadataOk, nullptr},
        MetadataCase{"same assembly again", Image("mscorlib.dll", "other bytes"), kMetadataModeSuperSet,
                     kMetadataAlreadyLoaded, "already supplemented"},
        MetadataCase{"bad magic", ToBytes("BSMETA2\nmscorlib.dll\nxx"), kMetadataModeSuperSet, kMetadataBadImage,
                     "BSMETA1 header"},
        MetadataCase{"empty", Bytes{}, kMetadataModeSuperSet, kMetadataBadImage, "the image is empty"},
        MetadataCase{"shorter than the header", ToBytes("BSME"), kMetadataModeSuperSet, kMetadataBadImage,
                     "BSMETA1 header"},
        MetadataCase{"no name line end", ToBytes("BSMETA1\nmscorlib.dll"), kMetadataModeSuperSet,
                     kMetadataBadImage, "not terminated"},
        MetadataCase{"empty name", Image(""), kMetadataModeSuperSet, kMetadataBadImage, "name is empty"},
        MetadataCase{"no payload", Image("System.dll", ""), kMetadataModeSuperSet, kMetadataBadImage,
                     "has no payload"},
        MetadataCase{"unknown assembly", Image("Game.AOT.dll"), kMetadataModeSuperSet, kMetadataUnknownAssembly,
                     "not an ahead-of-time assembly"},
        MetadataCase{"unknown mode", Image("System.dll"), 7, kMetadataBadMode, "unknown mode 7"}),
    [](const auto& info) {
        std::string name;
        for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(MetadataNames, CodesAndModesHaveTheirNames) {
    EXPECT_EQ(HotUpdateRuntime::ResultCodeName(kMetadataOk), "OK");
    EXPECT_EQ(HotUpdateRuntime::ResultCodeName(kMetadataBadImage), "BAD_IMAGE");
    EXPECT_EQ(HotUpdateRuntime::ResultCodeName(kMetadataUnknownAssembly), "UNKNOWN_ASSEMBLY");
    EXPECT_EQ(HotUpdateRuntime::ResultCodeName(kMetadataAlreadyLoaded), "ALREADY_LOADED");
    EXPECT_EQ(HotUpdateRuntime::ResultCodeName(kMetadataBadMode), "BAD_MODE");
    EXPECT_EQ(HotUpdateRuntime::ResultCodeName(99), "UNKNOWN");
    EXPECT_EQ(HotUpdateRuntime::ModeName(kMetadataModeConsistent), "Consistent");
    EXPECT_EQ(HotUpdateRuntime::ModeName(kMetadataModeSuperSet), "SuperSet");
    EXPECT_EQ(HotUpdateRuntime::ModeName(-1), "Unknown");
}

using AheadOfTimeList = ScriptFixture;

TEST_F(AheadOfTimeList, TheApplicationsOwnAheadOfTimeListDecidesWhatIsKnown) {
    HotUpdateRuntime custom({"Game.AOT.dll"});
    EXPECT_EQ(custom.SupplementMetadata(Image("Game.AOT.dll"), kMetadataModeSuperSet), kMetadataOk);
    EXPECT_TRUE(custom.HasMetadata("Game.AOT.dll"));
    EXPECT_EQ(custom.SupplementMetadata(Image(kAndroidJniModuleAssembly), kMetadataModeSuperSet),
              kMetadataUnknownAssembly);
    log.Clear();
}

}  // namespace
}  // namespace bs::test
