#pragma once
// Where a Lua state's memory comes from.
//
// Built with mimalloc (BS_WITH_MIMALLOC), the game's state allocates in a heap of its
// own, carved from one stretch of address space set aside for the scripts once per
// process. Loading a large assembly's bytecode makes tens of thousands of small objects
// in one call on the main thread, and most of that call's time went to the page faults
// of fresh memory; because the scripts' memory is one known stretch, a worker can fault
// in the pages the next load will use while the main thread still draws frames
// (PrepareScriptsForLoad). Without mimalloc both are the system allocator, and the
// preparation does nothing.
#include <lua.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

namespace bs::lua {

class ScriptHeap {
public:
    // The heap belongs to the calling thread: only there does it hand out memory. A state
    // used from another thread still works, with that thread's own heap.
    ScriptHeap();
    ~ScriptHeap();
    ScriptHeap(const ScriptHeap&) = delete;
    ScriptHeap& operator=(const ScriptHeap&) = delete;

    // A new Lua state on this heap (nullptr when there is no memory). The state must be
    // closed before the heap is destroyed.
    lua_State* NewState();

private:
    static void* Allocate(void* heap, void* block, std::size_t oldSize, std::size_t newSize) noexcept;
    bool OnOwnThread() const noexcept;

    [[maybe_unused]] void* heap_ = nullptr;  // the mimalloc heap, when built with it
    std::thread::id owner_;
    std::shared_ptr<const std::atomic<bool>> ownerRunning_;
};

// From any thread: makes the next `bytes` the game's scripts allocate resident now, so a
// load that follows does not stop for page faults. Bounded by the stretch set aside.
void PrepareScriptsForLoad(std::size_t bytes) noexcept;

// From a worker, after a large transient Lua state is closed: gives the memory this
// thread freed back to the system now, so it is not still counted when the main thread
// loads what the worker made; from then on the whole process gives freed pages back at
// once rather than after the allocator's delay.
void ReturnFreedMemory() noexcept;

}  // namespace bs::lua
