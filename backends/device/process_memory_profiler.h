#pragma once
// Memory figures of this process from its C heap (glibc's malloc statistics), with
// the managed heap and the clean-ups supplied by whoever owns them (the script
// runtime, the window's textures).
#include <cstdint>
#include <functional>

#include "platform/device.h"

namespace bs {

class ProcessMemoryProfiler : public MemoryProfiler {
public:
    struct Hooks {
        std::function<std::int64_t()> managedHeapBytes;  // empty: 0
        std::function<void()> collectGarbage;
        std::function<void()> unloadUnusedAssets;
    };
    explicit ProcessMemoryProfiler(Hooks hooks) : hooks_(std::move(hooks)) {}

    std::int64_t TotalReservedMemory() override;
    std::int64_t TotalAllocatedMemory() override;
    std::int64_t TotalUnusedReservedMemory() override;
    // The script heap grows and shrinks with what it holds: its size is what it uses.
    std::int64_t ManagedHeapSize() override { return ManagedUsedSize(); }
    std::int64_t ManagedUsedSize() override { return hooks_.managedHeapBytes ? hooks_.managedHeapBytes() : 0; }
    void UnloadUnusedAssets() override {
        if (hooks_.unloadUnusedAssets) hooks_.unloadUnusedAssets();
    }
    void CollectGarbage() override {
        if (hooks_.collectGarbage) hooks_.collectGarbage();
    }

private:
    Hooks hooks_;
};

// The quality levels of a desktop run, lowest first; a step past either end does nothing.
class QualityLevels : public QualitySettings {
public:
    std::vector<std::string> Names() override { return names_; }
    int QualityLevel() override { return level_; }
    void DecreaseLevel() override { level_ = level_ > 0 ? level_ - 1 : 0; }
    void IncreaseLevel() override {
        if (level_ + 1 < static_cast<int>(names_.size())) ++level_;
    }

private:
    std::vector<std::string> names_{"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    int level_ = 3;
};

}  // namespace bs
