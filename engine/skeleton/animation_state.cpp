/*
 * Advances the animation tracks of a skeleton and reports when an animation reaches its end.
 * SetAnimation puts a fresh entry on a track, Update adds time to the entries, and NotifyComplete
 * calls the subscribed handlers. A handler may replace entries, unsubscribe or destroy the whole
 * state from inside the call, so the loops work on copies and check a shared alive flag before
 * touching members again.
 */
#include <cmath>

#include "platform/log.h"
#include "platform/skeleton.h"

namespace bs {

namespace {
// Frame times do not add up exactly (1/60 is not a binary fraction); an entry that is
// this close to its end counts as there, so it completes in the frame a person expects.
constexpr double EndTolerance = 1e-5;

std::string KnownNames(const std::vector<AnimationClip>& clips) {
    std::string names;
    for (auto& clip : clips) names += (names.empty() ? "" : ", ") + clip.name;
    return names.empty() ? "none" : names;
}
}  // namespace

AnimationState::AnimationState() : alive_(std::make_shared<bool>(true)) {}

// Update and NotifyComplete hold copies of this pointer, so they can still read the flag after the
// object is gone.
AnimationState::~AnimationState() { *alive_ = false; }

void AnimationState::SetClips(std::vector<AnimationClip> clips) { clips_ = std::move(clips); }

const AnimationClip* AnimationState::FindClip(std::string_view name) const {
    for (auto& clip : clips_)
        if (clip.name == name) return &clip;
    return nullptr;
}

TrackEntry* AnimationState::SetAnimation(int track, std::string_view name, bool loop) {
    if (track < 0) {
        Log::Error("AnimationState: track " + std::to_string(track) + " does not exist; tracks start at 0");
        return nullptr;
    }
    const AnimationClip* clip = FindClip(name);
    if (!clip) {
        Log::Error("AnimationState: no animation named '" + std::string(name) + "' (known: " + KnownNames(clips_) +
                   ")");
        return nullptr;
    }
    auto entry = std::make_shared<TrackEntry>();
    entry->track_ = track;
    entry->name_ = clip->name;
    entry->duration_ = clip->duration;
    entry->loop_ = loop;
    // The track owns the entry; the returned pointer must not be used after the track is set again
    // or cleared.
    TrackEntry* raw = entry.get();
    tracks_[track] = std::move(entry);
    return raw;
}

TrackEntry* AnimationState::GetCurrent(int track) const {
    auto it = tracks_.find(track);
    return it == tracks_.end() ? nullptr : it->second.get();
}

void AnimationState::ClearTrack(int track) { tracks_.erase(track); }

int AnimationState::SubscribeComplete(CompleteHandler handler) {
    const int id = nextSubscription_++;
    subscriptions_.push_back(std::make_shared<Subscription>(Subscription{id, std::move(handler)}));
    return id;
}

void AnimationState::UnsubscribeComplete(int id) {
    std::erase_if(subscriptions_, [&](const std::shared_ptr<Subscription>& s) {
        if (s->id != id) return false;
        s->active = false;  // a walk in progress holds its own copy of the list
        return true;
    });
}

void AnimationState::Update(float deltaSeconds) {
    // Written as a negation so that NaN is rejected too, along with zero and negative steps.
    if (!(deltaSeconds > 0) || !std::isfinite(deltaSeconds)) return;
    const auto alive = alive_;
    // The numbers are copied first since handlers may add or erase tracks. One that has gone is
    // skipped below, and a newly used number waits for the next Update.
    std::vector<int> indices;
    for (auto& [index, entry] : tracks_) indices.push_back(index);
    for (int index : indices) {
        auto it = tracks_.find(index);
        if (it == tracks_.end()) continue;
        // Held, so a handler that replaces this entry does not free it under us.
        std::shared_ptr<TrackEntry> entry = it->second;
        entry->time_ += deltaSeconds;
        const double duration = entry->duration_;
        bool completed = false;
        if (entry->loop_) {
            // Time is a running total and is not wrapped. With a duration of 0.5 and a single step
            // of 1.2, completions goes from 0 to 2 and the handlers are called once, not twice.
            // The division needs a duration above zero, which ParseClip enforces for clips read
            // from fields.
            const auto loops = static_cast<std::int64_t>(std::floor((entry->time_ + EndTolerance) / duration));
            if (loops > entry->completions_) {
                entry->completions_ = loops;
                completed = true;
            }
        } else if (entry->completions_ == 0 && entry->time_ + EndTolerance >= duration) {
            // The count doubles as the done mark, so an entry that does not loop reports its end
            // once, however long it stays on the track.
            entry->completions_ = 1;
            completed = true;
        }
        if (completed) NotifyComplete(*entry);
        if (!*alive) return;
    }
}

void AnimationState::NotifyComplete(TrackEntry& entry) {
    const auto alive = alive_;
    // Handlers subscribed during the walk are not in this copy and first hear of a later
    // completion.
    const auto subscriptions = subscriptions_;
    for (auto& subscription : subscriptions) {
        if (!subscription->active) continue;
        try {
            subscription->handler(entry);
        } catch (const std::exception& e) {
            Log::Error(std::string("AnimationState: a Complete handler raised: ") + e.what());
        }
        if (!*alive) return;
    }
}

}  // namespace bs
