#pragma once
// Drives the background animation's skeleton: a default animation loops while nothing
// else plays, and a one-shot (the "idle2" opening) returns to that loop when it ends.
// Nothing is done per frame; the skeleton advances itself.
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/object_ref.h"
#include "platform/skeleton.h"
#include "platform/template.h"

namespace bs {

class OssixAnimationController : public Component {
public:
    // ---- set in the template ----
    Ref<SkeletonGraphic> ossixAnimation;
    std::string defaultAnimation;

    // Loops the default animation on track 0.
    void StartTransitionAniamtion();
    // Plays the animation once on track 0, then loops the default animation again.
    void StartPlayInitAniamtion(const std::string& onceAniName);

    void Fields(FieldVisitor& v) override;

protected:
    void OnEnabled() override;
    void OnDestroyed() override;

private:
    // Returns to the loop and drops the subscription that called it, so it runs once
    // per one-shot.
    void OnFirstAnimationComplete(TrackEntry& entry);

    std::vector<int> completeSubscriptions_;
    // The subscription whose handler is running OnFirstAnimationComplete.
    int completingSubscription_ = 0;
};

}  // namespace bs
