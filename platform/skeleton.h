// Link-time: defined once, in engine/skeleton/ (animation_state.cpp, skeleton_graphic.cpp).
#pragma once
// Skeletal animation for the UI: a skeleton renderer component whose animation state
// plays named animations on tracks and tells subscribers when one completes.
//
//   auto& state = skeleton->State();
//   int id = state.SubscribeComplete([&](TrackEntry& entry) { ... });
//   state.SetAnimation(0, "idle2", false);   // Complete once, when it reaches its end
//   state.SetAnimation(0, "idle", true);     // Complete at the end of every loop
//
// Only the timing is modelled; what a skeleton looks like is left to the renderer.
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"

namespace bs {

struct AnimationClip {
    std::string name;
    float duration = 0;  // seconds, above zero
};

// One animation playing on one track.
class TrackEntry {
public:
    int TrackIndex() const { return track_; }
    const std::string& AnimationName() const { return name_; }
    float Duration() const { return duration_; }
    bool Loop() const { return loop_; }
    // Seconds since the entry started playing; keeps counting past a one-shot's end.
    double TrackTime() const { return time_; }
    // Completions so far: loops finished, or 1 once a one-shot reached its end.
    std::int64_t Completions() const { return completions_; }

private:
    friend class AnimationState;
    int track_ = 0;
    std::string name_;
    float duration_ = 0;
    bool loop_ = false;
    double time_ = 0;
    std::int64_t completions_ = 0;
};

class AnimationState {
public:
    using CompleteHandler = std::function<void(TrackEntry&)>;

    AnimationState();
    ~AnimationState();
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    // The animations the skeleton knows. Entries already playing keep their own copy.
    void SetClips(std::vector<AnimationClip> clips);
    const std::vector<AnimationClip>& Clips() const { return clips_; }
    const AnimationClip* FindClip(std::string_view name) const;

    // Replaces what plays on the track (0 or above) and returns the new entry, valid
    // until the track is set or cleared again. For an unknown name or a negative track
    // it logs an error, keeps the current entry and returns nullptr.
    TrackEntry* SetAnimation(int track, std::string_view name, bool loop);
    // nullptr for a track with nothing on it.
    TrackEntry* GetCurrent(int track) const;
    void ClearTrack(int track);

    // Handlers run in subscription order. Unsubscribing (itself or another) inside a
    // handler is safe and takes effect at once; one subscribed inside a handler hears
    // from the next completion on. What a handler raises is logged, and the others run.
    int SubscribeComplete(CompleteHandler handler);
    void UnsubscribeComplete(int id);

    // Advances every track, lowest first. A one-shot entry completes once, when its time
    // reaches its duration; a looping one at the end of every loop, with one Complete
    // per call even when a long step spans several loops. An entry replaced by a
    // handler is not advanced further in this call.
    void Update(float deltaSeconds);

private:
    struct Subscription {
        int id;
        CompleteHandler handler;
        bool active = true;
    };
    // False once this state is destroyed, so a handler that destroys the skeleton
    // ends the walk instead of touching freed tracks.
    std::shared_ptr<bool> alive_;
    std::vector<AnimationClip> clips_;
    std::map<int, std::shared_ptr<TrackEntry>> tracks_;
    std::vector<std::shared_ptr<Subscription>> subscriptions_;
    int nextSubscription_ = 1;

    void NotifyComplete(TrackEntry& entry);
};

// The skeleton renderer of a UI element. Template fields:
//   "animations"          texts "name:seconds", e.g. ["idle:1.5", "idle2:0.8"]
//   "startingAnimation"   played on track 0 when the component is created, unless
//                         something set track 0 before; "" for none
//   "startingLoop"        whether the starting animation loops (true when absent)
// The state advances by Time::DeltaTime() in every update.
class SkeletonGraphic : public Component {
public:
    AnimationState& State() { return state_; }
    const AnimationState& State() const { return state_; }
    const std::string& StartingAnimation() const { return startingAnimation_; }
    bool StartingLoop() const { return startingLoop_; }

    // Raises bs::Error for an "animations" entry that is not "name:seconds" with a
    // positive duration, or that repeats a name.
    void Fields(FieldVisitor& v) override;

protected:
    void OnCreated() override;
    void OnUpdate() override;

private:
    AnimationState state_;
    std::string startingAnimation_;
    bool startingLoop_ = true;
};

// Registers "SkeletonGraphic" with the template format; call once at start-up.
void RegisterSkeletonComponents();

}  // namespace bs
