#include "loading_screen/ossix_animation_controller.h"

#include <memory>

namespace bs {

void OssixAnimationController::Fields(FieldVisitor& v) {
    v.Field("ossixAnimation", ossixAnimation);
    v.Field("defaultAnimation", defaultAnimation);
}

void OssixAnimationController::OnEnabled() { StartTransitionAniamtion(); }

void OssixAnimationController::StartTransitionAniamtion() {
    ossixAnimation->State().SetAnimation(0, defaultAnimation, true);
}

void OssixAnimationController::StartPlayInitAniamtion(const std::string& onceAniName) {
    AnimationState& state = ossixAnimation->State();
    state.SetAnimation(0, onceAniName, false);
    // Each handler must drop its own subscription: with two one-shots pending, dropping
    // another one would leave this handler to set the loop again at the loop's own end.
    auto id = std::make_shared<int>(0);
    // The skeleton may outlive this controller (they can sit on different objects).
    *id = state.SubscribeComplete([self = Ref<OssixAnimationController>(this), id](TrackEntry& entry) {
        if (OssixAnimationController* controller = self.Get()) {
            controller->completingSubscription_ = *id;
            controller->OnFirstAnimationComplete(entry);
        }
    });
    completeSubscriptions_.push_back(*id);
}

void OssixAnimationController::OnFirstAnimationComplete(TrackEntry&) {
    AnimationState& state = ossixAnimation->State();
    state.SetAnimation(0, defaultAnimation, true);
    state.UnsubscribeComplete(completingSubscription_);
    std::erase(completeSubscriptions_, completingSubscription_);
}

void OssixAnimationController::OnDestroyed() {
    if (SkeletonGraphic* skeleton = ossixAnimation.Get())
        for (int id : completeSubscriptions_) skeleton->State().UnsubscribeComplete(id);
    completeSubscriptions_.clear();
}

}  // namespace bs
