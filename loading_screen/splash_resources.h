#pragma once
// The component kinds and the built-in template the splash visuals need.
#include <string_view>

namespace bs {

// The background animation shown when no bundle brings one.
inline constexpr std::string_view kBGAnimationTemplatePath = "Prefab/BGAnimation";

const char* BGAnimationTemplateText();

// Registers "SkeletonGraphic", "OssixAnimationController" and "Prefab/BGAnimation".
// Safe to call more than once.
void RegisterSplashResources();

}  // namespace bs
