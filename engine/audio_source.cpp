/*
 * Keeps the playback state of an audio source: playing, paused or stopped, and how far into the
 * clip it is. Play starts the clock, OnUpdate advances it by the frame's delta time, and the
 * clip's end loops or stops it. Fields turns the clip into text and back.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/audio.h"
#include "platform/error.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/time.h"

namespace bs {

void AudioSource::SetVolume(float volume) { volume_ = std::clamp(volume, 0.0f, 1.0f); }

void AudioSource::Play() {
    if (!clip) {
        Log::Warning("AudioSource on '" + gameObject().Name() + "' has no clip to play");
        return;
    }
    state_ = State::Playing;
    // Play restarts from the beginning even after a pause; UnPause is what keeps the position.
    time_ = 0;
}

void AudioSource::Pause() {
    if (state_ == State::Playing) state_ = State::Paused;
}

void AudioSource::UnPause() {
    if (state_ == State::Paused) state_ = State::Playing;
}

void AudioSource::Stop() {
    state_ = State::Stopped;
    time_ = 0;
}

void AudioSource::OnStarted() {
    if (playOnAwake && clip) Play();
}

void AudioSource::OnUpdate() {
    if (state_ != State::Playing || !clip) return;
    time_ += bs::Time::DeltaTime();
    const float length = clip->Length();
    if (time_ < length) return;
    // fmod keeps the overshoot: 2.6 s into a 2.5 s clip goes on at 0.1 s. With a length of 0 it
    // would give NaN, so such a clip stops instead.
    if (loop && length > 0)
        time_ = std::fmod(time_, length);
    else
        Stop();
}

void AudioSource::Fields(FieldVisitor& v) {
    // "name:seconds"; the last ':' splits, so a name may hold one.
    std::string text = clip ? clip->Name() + ":" + std::to_string(clip->Length()) : "";
    v.Field("clip", text);
    if (text.empty()) {
        clip = nullptr;
    } else {
        // "a:b:2.5" gives the name a:b and the length 2.5; without a colon the whole text is the
        // name and the length is 0.
        const auto colon = text.rfind(':');
        float length = 0;
        if (colon != std::string::npos) {
            try {
                length = std::stof(text.substr(colon + 1));
            } catch (const std::exception&) {
                throw Error("field 'clip': '" + text + "' is not \"name:seconds\"");
            }
        }
        clip = std::make_shared<AudioClip>(text.substr(0, colon), std::max(0.0f, length));
    }
    v.Field("mute", mute);
    v.Field("loop", loop);
    v.Field("playOnAwake", playOnAwake);
    v.Field("volume", volume_);
    // The visitor gets volume_ itself, past SetVolume, so the range is enforced again here.
    volume_ = std::clamp(volume_, 0.0f, 1.0f);
}

}  // namespace bs
