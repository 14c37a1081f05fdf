// Link-time: defined once, in engine/audio_source.cpp.
#pragma once
// Sound: a clip and the source that plays it. The source keeps the play state and
// the play position; the engine advances the position with the scaled frame time.
#include <memory>
#include <string>

#include "platform/component.h"
#include "platform/template.h"

namespace bs {

class AudioClip {
public:
    AudioClip(std::string name, float length) : name_(std::move(name)), length_(length) {}
    const std::string& Name() const { return name_; }
    // Seconds.
    float Length() const { return length_; }

private:
    std::string name_;
    float length_;
};

class AudioSource : public Component {
public:
    enum class State { Stopped, Playing, Paused };

    // nullptr: nothing to play.
    std::shared_ptr<AudioClip> clip;
    bool mute = false;
    bool loop = false;
    bool playOnAwake = true;

    float Volume() const { return volume_; }
    // Kept in 0..1.
    void SetVolume(float volume);

    // From the start of the clip; without a clip a warning is logged and nothing plays.
    void Play();
    // Keeps the position; only while playing.
    void Pause();
    // Goes on from the paused position; only while paused.
    void UnPause();
    void Stop();
    bool IsPlaying() const { return state_ == State::Playing; }
    State PlayState() const { return state_; }
    // Seconds into the clip.
    float Time() const { return time_; }

    // Template fields: "clip" ("name:seconds", "" for none), "mute", "loop",
    // "playOnAwake", "volume".
    void Fields(FieldVisitor& v) override;

protected:
    void OnStarted() override;
    void OnUpdate() override;

private:
    float volume_ = 1;
    State state_ = State::Stopped;
    float time_ = 0;
};

}  // namespace bs
