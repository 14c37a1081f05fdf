#include "loading_screen/splash_resources.h"

#include <string>

#include "loading_screen/ossix_animation_controller.h"
#include "platform/scene.h"
#include "platform/skeleton.h"
#include "platform/template.h"

namespace bs {

// The skeleton comes before its controller, so the controller's default loop is what
// plays from the first frame; the screen then starts "idle2" once over it.
const char* BGAnimationTemplateText() {
    return R"json({
  "name": "BGAnimation",
  "components": [
    {"kind": "SkeletonGraphic", "id": "skeleton",
     "fields": {"animations": ["idle:1.5", "idle2:0.8"], "startingAnimation": "idle"}},
    {"kind": "OssixAnimationController",
     "fields": {"ossixAnimation": {"ref": "skeleton"}, "defaultAnimation": "idle"}}
  ]
})json";
}

void RegisterSplashResources() {
    RegisterSkeletonComponents();
    ComponentRegistry::Register<OssixAnimationController>("OssixAnimationController");
    const std::string path(kBGAnimationTemplatePath);
    RegisterResource(path, Template::Parse(BGAnimationTemplateText(), path));
}

}  // namespace bs
