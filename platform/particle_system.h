// Link-time: defined once, in engine/particle_system.cpp.
#pragma once
// A particle emitter. While it plays it emits at its rate up to its maximum, and
// every particle lives for the start lifetime; a system that does not loop stops
// emitting after its duration and stops playing once its last particle is gone.
#include <cstddef>
#include <vector>

#include "platform/component.h"
#include "platform/template.h"

namespace bs {

class ParticleSystem : public Component {
public:
    struct Settings {
        float duration = 5;
        bool loop = true;
        float startLifetime = 5;
        int maxParticles = 1000;
        // Particles per second.
        float rateOverTime = 10;
        bool playOnAwake = true;
    };

    // A handle of the main settings of one system; valid while the system lives.
    class MainModule {
    public:
        bool Loop() const { return system_->settings_.loop; }
        void SetLoop(bool loop) { system_->settings_.loop = loop; }
        Settings& Values() const { return system_->settings_; }

    private:
        friend class ParticleSystem;
        explicit MainModule(ParticleSystem& system) : system_(&system) {}
        ParticleSystem* system_;
    };

    MainModule Main() { return MainModule(*this); }

    // Starts, or goes on after a pause.
    void Play();
    // Keeps the particles and the time where they are.
    void Pause();
    // Stops emitting and clears every particle.
    void Stop();
    bool IsPlaying() const { return playing_; }
    bool IsPaused() const { return paused_; }
    std::size_t ParticleCount() const { return ages_.size(); }

    // Advances the system by dt seconds (the engine calls it every frame with the
    // frame time).
    void Simulate(float dt);

    // Template fields: "duration", "loop", "startLifetime", "maxParticles",
    // "rateOverTime", "playOnAwake".
    void Fields(FieldVisitor& v) override;

protected:
    void OnStarted() override;
    void OnUpdate() override;

private:
    Settings settings_;
    bool playing_ = false;
    bool paused_ = false;
    float time_ = 0;
    float emitDebt_ = 0;
    std::vector<float> ages_;
};

}  // namespace bs
