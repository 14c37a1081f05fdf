// Interface: backends/device implements it (the window backend implements Display).
#pragma once
// Device inspection for the debugger's information pages: memory figures and the
// clean-ups that free memory, the screen and its resolution, and the quality levels.
// The player provides one of each as a service (Service<MemoryProfiler>() ...); the
// tests provide fakes.
#include <cstdint>
#include <string>
#include <vector>

namespace bs {

class MemoryProfiler {
public:
    virtual ~MemoryProfiler() = default;
    // Bytes the process reserved from the system for its heap.
    virtual std::int64_t TotalReservedMemory() = 0;
    // Bytes of that in use.
    virtual std::int64_t TotalAllocatedMemory() = 0;
    // Bytes reserved but not in use.
    virtual std::int64_t TotalUnusedReservedMemory() = 0;
    // The managed heap: the script runtime's heap, its size and the part in use.
    virtual std::int64_t ManagedHeapSize() = 0;
    virtual std::int64_t ManagedUsedSize() = 0;
    // Starts unloading every loaded asset that nothing references; not waited for.
    virtual void UnloadUnusedAssets() = 0;
    // A full collection of the managed heap, done when the call returns.
    virtual void CollectGarbage() = 0;
};

struct Resolution {
    int width = 0;
    int height = 0;
    int refreshRate = 0;
    friend bool operator==(const Resolution&, const Resolution&) = default;
};

// "1920 x 1080 @ 60Hz" (no refresh rate part when it is unknown, 0).
inline std::string ResolutionText(const Resolution& r) {
    std::string text = std::to_string(r.width) + " x " + std::to_string(r.height);
    if (r.refreshRate > 0) text += " @ " + std::to_string(r.refreshRate) + "Hz";
    return text;
}

class Display {
public:
    virtual ~Display() = default;
    // The drawing area in pixels.
    virtual int Width() = 0;
    virtual int Height() = 0;
    virtual float Dpi() = 0;
    // The display's current mode.
    virtual Resolution CurrentResolution() = 0;
    virtual bool FullScreen() = 0;
    virtual void SetResolution(int width, int height, bool fullScreen) = 0;
};

// What the debugger's System page shows of the machine; texts are empty and numbers 0
// where they are not known.
struct SystemFacts {
    std::string operatingSystem;  // e.g. "Linux 6.1.0-18-amd64 x86_64"
    std::string deviceName;
    int processorCount = 0;
    std::int64_t memoryBytes = 0;
};

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    virtual SystemFacts Facts() = 0;
};

class QualitySettings {
public:
    virtual ~QualitySettings() = default;
    virtual std::vector<std::string> Names() = 0;
    virtual int QualityLevel() = 0;
    // One step down or up; nothing at the lowest or highest level.
    virtual void DecreaseLevel() = 0;
    virtual void IncreaseLevel() = 0;
};

}  // namespace bs
