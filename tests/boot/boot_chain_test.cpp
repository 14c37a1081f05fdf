// The chain as a table: the steps in the order the loader walks them, each with the
// stage it starts, what that stage shows on the loading screen and the step that
// follows, and every stage exactly once.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "boot/boot_chain.h"

namespace bs {
namespace {

struct Row {
    const char* step;
    const char* stage;
    std::optional<float> progress;
    const char* status;
    const char* next;
};

TEST(BootChainTest, WalksTheStepsInOrderWithTheirStagesAndProgress) {
    const std::vector<Row> expected{
        {"LoadPathCallBack", "LoadReleaseIndex", 0.1f, "加载配置", "LoadPathCallBack"},
        {"LoadPathCallBack", "LoadHotFixConf", 0.1f, "加载配置", "LoadHotFixCallBack"},
        {"LoadHotFixCallBack", "LoadBgAni", std::nullopt, "", "LoadbgABWebRequest"},
        {"LoadbgABWebRequest", "LoadDllMd5", 0.05f, "MD5加载", "LoadbgABWebRequest"},
        {"LoadbgABWebRequest", "LoadPatchIndex", std::nullopt, "", "loadbg"},
        {"loadbg", "LoadBg", std::nullopt, "", "calllogo"},
        {"calllogo", "LoadLogo", std::nullopt, "", "callback1"},
        {"callback1", "LoadMetadataForAOTAssembliesFromWeb", 0.15f, "加载Meta配置", "callback2"},
        {"callback2", "LoadMetadataForAOTAssemblies", 0.2f, "加载Meta配置", "callback3"},
        {"callback3", "LoadAssemblyCSharps", 0.3f, "加载代码", "callback4"},
        {"callback4", "LoadGame", 0.35f, "加载核心", nullptr},
    };
    const auto chain = BootChain();
    ASSERT_EQ(chain.size(), expected.size());
    std::set<BootStage> stages;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        SCOPED_TRACE(expected[i].stage);
        const ChainStep& step = chain[i];
        EXPECT_STREQ(step.step, expected[i].step);
        EXPECT_STREQ(step.stageName, expected[i].stage);
        ASSERT_EQ(step.progress.has_value(), expected[i].progress.has_value());
        if (step.progress) {
            EXPECT_FLOAT_EQ(step.progress->value, *expected[i].progress);
            EXPECT_STREQ(step.progress->text, expected[i].status);
        }
        if (expected[i].next) {
            EXPECT_STREQ(step.next, expected[i].next);
        } else {
            EXPECT_EQ(step.next, nullptr);
        }
        // The step a stage's completion runs is the next row's, so the table cannot
        // skip or repeat a step.
        if (i + 1 < chain.size()) {
            EXPECT_STREQ(step.next, chain[i + 1].step);
        }
        EXPECT_NE(step.start, nullptr);
        EXPECT_TRUE(stages.insert(step.stage).second) << "a stage runs twice";
        EXPECT_EQ(&ChainStepOf(step.stage), &step);
    }
}

}  // namespace
}  // namespace bs
