/*
 * Simulates a particle emitter by age alone: each particle is one float in `ages_`, without a
 * position. OnUpdate feeds the frame time to Simulate, which ages, removes and emits.
 */
#include "platform/particle_system.h"

#include <algorithm>

#include "platform/time.h"

namespace bs {

void ParticleSystem::Play() {
    // Resuming keeps the clock and the living particles; a fresh start resets the clock.
    if (paused_) {
        paused_ = false;
        playing_ = true;
        return;
    }
    if (playing_) return;
    playing_ = true;
    time_ = 0;
    emitDebt_ = 0;
}

void ParticleSystem::Pause() {
    if (!playing_) return;
    playing_ = false;
    paused_ = true;
}

void ParticleSystem::Stop() {
    playing_ = paused_ = false;
    time_ = emitDebt_ = 0;
    ages_.clear();
}

void ParticleSystem::Simulate(float dt) {
    if (!playing_ || dt <= 0) return;
    for (float& age : ages_) age += dt;
    std::erase_if(ages_, [&](float age) { return age >= settings_.startLifetime; });

    // Decided before the clock advances, so the frame that crosses the duration still emits.
    const bool emitting = settings_.loop || time_ < settings_.duration;
    time_ += dt;
    if (emitting) {
        // Fractions carry over: rate 10 and a dt of 0.25 owe 2.5, so two are emitted and 0.5
        // waits.
        emitDebt_ += settings_.rateOverTime * dt;
        const std::size_t limit = static_cast<std::size_t>(std::max(0, settings_.maxParticles));
        while (emitDebt_ >= 1) {
            emitDebt_ -= 1;
            // The debt is paid even at the limit, which prevents a burst once room appears.
            if (ages_.size() < limit) ages_.push_back(0);
        }
    } else if (ages_.empty()) {
        Stop();
    }
}

void ParticleSystem::OnStarted() {
    if (settings_.playOnAwake) Play();
}

void ParticleSystem::OnUpdate() { Simulate(bs::Time::DeltaTime()); }

void ParticleSystem::Fields(FieldVisitor& v) {
    v.Field("duration", settings_.duration);
    v.Field("loop", settings_.loop);
    v.Field("startLifetime", settings_.startLifetime);
    v.Field("maxParticles", settings_.maxParticles);
    v.Field("rateOverTime", settings_.rateOverTime);
    v.Field("playOnAwake", settings_.playOnAwake);
}

}  // namespace bs
