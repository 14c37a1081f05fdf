#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "platform/template.h"

namespace bs::test {
namespace {

// Text from a bundle is outside input: whatever is wrong with it comes out as bs::Error,
// never as the JSON library's own exception (which nothing above would catch).
TEST(TemplateParse, MalformedTemplatesRaiseTheSystemsError) {
    const char* cases[] = {
        "not json",
        "[1, 2]",
        R"({"objects": 5})",
        R"({"objects": [5]})",
        R"({"name": 55555555555555555555})",
        R"({"name": ["Game"]})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Template::Parse(text, "Game.prefab"), Error);
    }
}

TEST(TemplateParse, TheRootNameIsTheTemplatesOwnOrTheDefault) {
    EXPECT_EQ(Template::Parse(R"({"name": "Game"})", "a")->RootName(), "Game");
    EXPECT_EQ(Template::Parse(R"({"name": null})", "a")->RootName(), "GameObject");
    EXPECT_EQ(Template::Parse(R"({})", "a")->RootName(), "GameObject");
}

}  // namespace
}  // namespace bs::test
