/*
 * Connects an animation state to the component system: its clips travel through templates as
 * "name:seconds" texts, and OnUpdate feeds the frame time to the state. Fields serves both
 * directions: it writes the clips out as text, lets the visitor read or replace that list, and
 * parses the result back.
 */
#include <charconv>
#include <cmath>
#include <set>

#include "platform/error.h"
#include "platform/skeleton.h"
#include "platform/template.h"
#include "platform/time.h"

namespace bs {

namespace {

std::string FormatClip(const AnimationClip& clip) {
    char number[32];
    // Without a precision, to_chars gives the shortest text that reads back to the same value, so
    // a copied clip keeps its exact duration. A "walk" of 1.5 seconds becomes "walk:1.5".
    auto written = std::to_chars(number, number + sizeof number, clip.duration);
    return clip.name + ":" + std::string(number, written.ptr);
}

// The last ':' splits, so a name may itself hold one ("intro:part1:2").
AnimationClip ParseClip(const std::string& text) {
    const auto fail = [&]() -> AnimationClip {
        throw Error("SkeletonGraphic field 'animations': entry '" + text +
                    "' must be \"name:seconds\" with a duration above zero");
    };
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return fail();
    AnimationClip clip;
    clip.name = text.substr(0, colon);
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, clip.duration);
    // Comparing end with last rejects trailing text, as in "walk:1.5s". The finite test is needed
    // because from_chars accepts "inf" and "nan".
    if (error != std::errc() || end != last || !std::isfinite(clip.duration) || !(clip.duration > 0)) return fail();
    return clip;
}

}  // namespace

void SkeletonGraphic::Fields(FieldVisitor& v) {
    std::vector<std::string> animations;
    for (auto& clip : state_.Clips()) animations.push_back(FormatClip(clip));
    v.Field("animations", animations);
    std::vector<AnimationClip> clips;
    std::set<std::string, std::less<>> names;
    for (auto& text : animations) {
        AnimationClip clip = ParseClip(text);
        if (!names.insert(clip.name).second)
            throw Error("SkeletonGraphic field 'animations': animation '" + clip.name + "' is listed twice");
        clips.push_back(std::move(clip));
    }
    // Reached only when every entry has parsed, so an error leaves the earlier clips untouched.
    state_.SetClips(std::move(clips));
    v.Field("startingAnimation", startingAnimation_);
    v.Field("startingLoop", startingLoop_);
}

void SkeletonGraphic::OnCreated() {
    // Another component of the template may have chosen track 0 already while the
    // instance was being set up; its choice wins.
    if (!startingAnimation_.empty() && !state_.GetCurrent(0))
        state_.SetAnimation(0, startingAnimation_, startingLoop_);
}

void SkeletonGraphic::OnUpdate() { state_.Update(Time::DeltaTime()); }

void RegisterSkeletonComponents() { ComponentRegistry::Register<SkeletonGraphic>("SkeletonGraphic"); }

}  // namespace bs
