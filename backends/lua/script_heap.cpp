#include "backends/lua/script_heap.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if BS_WITH_MIMALLOC
#include <mimalloc.h>
#include <sys/mman.h>
#endif

namespace bs::lua {

namespace {

// As the auxiliary library's own state does: say what went wrong before Lua aborts.
int Panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n",
                 message ? message : "error object is not a string");
    return 0;
}

// Whether the thread that made a heap still runs: a thread's heaps end with it, and a
// later thread may be given the same id.
struct ThreadLife {
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
    ~ThreadLife() { running->store(false, std::memory_order_relaxed); }
};

std::shared_ptr<const std::atomic<bool>> ThisThreadRunning() {
    thread_local ThreadLife life;
    return life.running;
}

#if BS_WITH_MIMALLOC

// Address space only: pages become memory when first written. A game's scripts that
// outgrow it go on in the thread's ordinary heap.
constexpr std::size_t kScriptsSpace = sizeof(void*) >= 8 ? std::size_t{1} << 30 : std::size_t{128} << 20;
// mimalloc carves an arena into segments of 32 MiB, aligned to their size.
constexpr std::uintptr_t kArenaAlignment = std::uintptr_t{64} << 20;

struct ScriptsSpace {
    char* base = nullptr;
    std::size_t size = 0;
    mi_arena_id_t arena{};
    // What the game's states hold now, and the end of the furthest block handed out: the
    // part of the space in use starts at the base and reaches about that far.
    std::atomic<std::size_t> held{0};
    std::atomic<std::uintptr_t> furthest{0};
};

ScriptsSpace* MakeScriptsSpace() {
    const std::size_t reserved = kScriptsSpace + kArenaAlignment;
    void* mapped = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kArenaAlignment - 1) & ~(kArenaAlignment - 1);
    auto* space = new ScriptsSpace;
    space->base = reinterpret_cast<char*>(aligned);
    space->size = kScriptsSpace;
    // Never handed back: mimalloc keeps an arena for the rest of the process.
    if (!mi_manage_os_memory_ex(space->base, space->size, /*is_committed=*/true, /*is_large=*/false,
                                /*is_zero=*/true, /*numa_node=*/-1, /*exclusive=*/true, &space->arena)) {
        ::munmap(mapped, reserved);
        delete space;
        return nullptr;
    }
    return space;
}

// nullptr when the space could not be set aside; the heaps then come from anywhere.
ScriptsSpace* Space() {
    static ScriptsSpace* const space = MakeScriptsSpace();
    return space;
}

#endif

}  // namespace

ScriptHeap::ScriptHeap() : owner_(std::this_thread::get_id()), ownerRunning_(ThisThreadRunning()) {
#if BS_WITH_MIMALLOC
    if (ScriptsSpace* space = Space()) heap_ = mi_heap_new_in_arena(space->arena);
#endif
}

ScriptHeap::~ScriptHeap() {
#if BS_WITH_MIMALLOC
    // Elsewhere the heap is its thread's to end (with the thread, at the latest).
    if (heap_ && OnOwnThread()) mi_heap_delete(static_cast<mi_heap_t*>(heap_));
#endif
}

lua_State* ScriptHeap::NewState() {
    lua_State* L = lua_newstate(&ScriptHeap::Allocate, this);
    if (L) lua_atpanic(L, Panic);
    return L;
}

bool ScriptHeap::OnOwnThread() const noexcept {
    return std::this_thread::get_id() == owner_ && ownerRunning_->load(std::memory_order_relaxed);
}

// Lua's contract: a size of 0 frees (the block may be null) and returns null; otherwise
// the block is resized or made, and on failure null is returned with the old block
// untouched, which Lua turns into its memory error.
void* ScriptHeap::Allocate(void* self, void* block, std::size_t oldSize, std::size_t newSize) noexcept {
#if BS_WITH_MIMALLOC
    auto* heap = static_cast<ScriptHeap*>(self);
    ScriptsSpace* space = heap->heap_ ? Space() : nullptr;
    // Without a block, oldSize is the kind of object Lua makes, not a size.
    const std::size_t had = block ? oldSize : 0;
    if (newSize == 0) {
        mi_free(block);
        if (space) space->held.fetch_sub(had, std::memory_order_relaxed);
        return nullptr;
    }
    void* moved = nullptr;
    if (space && heap->OnOwnThread()) moved = mi_heap_realloc(static_cast<mi_heap_t*>(heap->heap_), block, newSize);
    // The space is full, or this is not the heap's thread.
    if (!moved) moved = mi_realloc(block, newSize);
    if (moved && space) {
        const auto start = reinterpret_cast<std::uintptr_t>(moved);
        const auto base = reinterpret_cast<std::uintptr_t>(space->base);
        const std::uintptr_t end = start + newSize;
        const bool inSpace = start >= base && end <= base + space->size;
        if (inSpace && end > space->furthest.load(std::memory_order_relaxed))
            space->furthest.store(end, std::memory_order_relaxed);
        if (newSize >= had)
            space->held.fetch_add(newSize - had, std::memory_order_relaxed);
        else
            space->held.fetch_sub(had - newSize, std::memory_order_relaxed);
    }
    return moved;
#else
    (void)self;
    (void)oldSize;
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, newSize);
#endif
}

void PrepareScriptsForLoad(std::size_t bytes) noexcept {
#if BS_WITH_MIMALLOC && defined(MADV_POPULATE_WRITE)
    ScriptsSpace* space = Space();
    if (!space) return;
    // The next blocks come from free room among those in use or just past them.
    const std::uintptr_t furthest = space->furthest.load(std::memory_order_relaxed);
    const std::size_t reached = furthest ? furthest - reinterpret_cast<std::uintptr_t>(space->base) : 0;
    const std::size_t inUse = std::max(reached, space->held.load(std::memory_order_relaxed));
    const std::size_t end = inUse + bytes < space->size ? inUse + bytes : space->size;
    // Faults the pages in as a write would, without writing: pages in use keep their
    // contents, so this may run beside the thread that uses them. Resident pages are
    // skipped. On a kernel without it, the load faults them in as before.
    ::madvise(space->base, end, MADV_POPULATE_WRITE);
#else
    (void)bytes;
#endif
}

void ReturnFreedMemory() noexcept {
#if BS_WITH_MIMALLOC
    // From now on for the whole process: the scripts' phase follows the files' quickly,
    // and pages kept a few milliseconds for reuse made the peak the sum of both phases
    // instead of the larger. A delay set in mimalloc's own environment variable is kept.
    static const bool returnAtOnce = [] {
        if (!std::getenv("MIMALLOC_DECOMMIT_DELAY")) mi_option_set(mi_option_decommit_delay, 0);
        return true;
    }();
    (void)returnAtOnce;
    mi_collect(true);
#endif
}

}  // namespace bs::lua
