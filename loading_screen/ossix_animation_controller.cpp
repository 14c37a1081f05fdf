#include "loading_screen/ossix_animation_controller.h"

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
    // The skeleton may outlive this controller (they can sit on different objects).
    completeSubscriptions_.push_back(state.SubscribeComplete([self = Ref<OssixAnimationController>(this)](TrackEntry& entry) {
        if (OssixAnimationController* controller = self.Get()) controller->OnFirstAnimationComplete(entry);
    }));
}

void OssixAnimationController::OnFirstAnimationComplete(TrackEntry&) {
    AnimationState& state = ossixAnimation->State();
    state.SetAnimation(0, defaultAnimation, true);
    if (!completeSubscriptions_.empty()) {
        state.UnsubscribeComplete(completeSubscriptions_.back());
        completeSubscriptions_.pop_back();
    }
}

void OssixAnimationController::OnDestroyed() {
    if (SkeletonGraphic* skeleton = ossixAnimation.Get())
        for (int id : completeSubscriptions_) skeleton->State().UnsubscribeComplete(id);
    completeSubscriptions_.clear();
}

}  // namespace bs
