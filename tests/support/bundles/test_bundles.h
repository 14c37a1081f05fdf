#pragma once
// Background-animation bundles as a game team builds them (docs/bundles.md), made in
// memory with libzip, for the tests of the fetcher and the splash visuals.
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "tests/support/bundles/bundle_fixture.h"

namespace bs::test {

// An animation template whose default loop is `loop` (1 s) with the one-shot "idle2".
inline std::string AnimationTemplate(std::string_view rootName) {
    return std::string(R"({"name": ")") + std::string(rootName) + R"(",
  "components": [
    {"kind": "SkeletonGraphic", "id": "skeleton",
     "fields": {"animations": ["loop:1", "idle2:0.5"], "startingAnimation": "loop"}},
    {"kind": "OssixAnimationController",
     "fields": {"ossixAnimation": {"ref": "skeleton"}, "defaultAnimation": "loop"}}]})";
}

// A bundle with "BGAnimation.prefab" whose root object is named rootName, so a test
// can tell which bundle an animation came from.
inline Bytes AnimationBundle(std::string_view rootName = "BundleAnimation") {
    return MakeBundle({{"BGAnimation.prefab", TextBytes(AnimationTemplate(rootName))}});
}

// A bundle that holds something, but no animation.
inline Bytes BundleWithoutAnimation() { return MakeBundle({{"Other.prefab", TextBytes(R"({"name": "Other"})")}}); }

}  // namespace bs::test
