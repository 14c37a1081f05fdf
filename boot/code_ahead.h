#pragma once
// Code compiled ahead of its turn. As soon as the boot knows which data-folder copy the
// code stage will read for an assembly, a worker reads it (a read made ahead,
// fetch/cached_reads_ahead.h) and compiles it in a Lua state of its own, silently. At
// the assembly's turn the stage does everything it always does (the read, the digest
// check against the manifest, the lines, the version key, the order) and takes the
// compiled chunk only for exactly the bytes it has verified; for any other bytes it
// compiles them itself. So nothing compiled ahead runs before its check passed, a
// compile error is told at its turn in its usual words, and nothing compiled is kept
// past this boot: no compiled form is ever read from the data folder or the network.
//
// Once compiled, the chunk is also loaded into the game's script state while the main
// thread waits for the network (LoadedAhead): loading only makes the chunk's function,
// held outside every table a script reaches, with an environment of its own. It runs
// at the turn, for the verified bytes only; in every other case it is let go unrun, and
// the state collects it.
//
// Main thread only, but for the workers' side of each compile.
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/hot_update.h"
#include "platform/routine.h"

namespace bs {

class BootContext;

// The encoded wrapping around an assembly image; its bytes are discarded unread.
inline constexpr std::size_t kEncodedHead = 33;
inline constexpr std::size_t kEncodedTail = 18;

// The image inside a file as the configuration's isEncode says; nullopt when an encoded
// file is shorter than its wrapping.
std::optional<ByteView> AssemblyImage(ByteView bytes, bool encoded);

struct CompiledAhead {
    // Set once, by a worker, after what it guards is final.
    struct Flag : WaitCondition {
        std::atomic<bool> set{false};
        bool IsDone() const override { return set.load(std::memory_order_acquire); }
    };

    std::string assemblyName;
    std::string path;  // the copy it is compiled from
    // The manifest names this copy; otherwise it is a guess, which a later one replaces.
    bool named = false;
    // Unwrapped as encoded files are; final once imageKnown is set (a guess made before
    // the configuration tries both).
    std::atomic<bool> encoded{false};
    // The exact bytes compiled (the image, unwrapped when files are encoded); final once
    // imageKnown is set. Empty with compiles false: nothing was compiled.
    Bytes image;
    bool compiles = false;
    Flag imageKnown;
    // What the compile gave, final once compiled is set.
    std::optional<CompiledChunk> chunk;
    std::exception_ptr error;
    Flag compiled;
    // Nobody will take it: a compile not yet begun is skipped.
    std::atomic<bool> dropped{false};

    // Whether the compile was of exactly these bytes, for this name.
    bool CompiledFrom(const std::string& name, ByteView bytes) const;
};

// A compile made ahead, loaded into the game's script state (HotUpdateRuntime::
// StartAssembly) and not run. Main thread only: the run must end on the thread of the
// state, and before the runtime, which it holds.
struct LoadedAhead {
    std::shared_ptr<const CompiledAhead> from;
    std::shared_ptr<HotUpdateRuntime> runtime;
    std::unique_ptr<AssemblyRun> run;
};

// Compiles ahead the copy at dataPath that the code stage will likely read for the
// assembly, unwrapped as the configuration says now; one that is compiled ahead from
// another copy is dropped. Nothing when requests ahead are off or the copy is read
// ahead already.
void CompileAhead(BootContext& boot, const std::string& assemblyName, const std::string& dataPath,
                  const std::string& indexEntry, bool named = true);
// Before the manifest names the copies: the assembly's likely copy is the newest the
// data folder holds under `prefix` (its version and name, "v_name_") and a digest. The
// folder is listed on a worker; each such copy is then compiled ahead as above, unless
// the manifest's own copy is already, or what was asked ahead was cancelled meanwhile.
// Guesses for assemblies not among `copies` are dropped. The manifest's copy replaces a
// guess that was wrong.
struct LikelyCopy {
    std::string assemblyName;
    std::string prefix;
};
void CompileLikelyCopiesAhead(BootContext& boot, std::vector<LikelyCopy> copies);
// At the start of a boot, before the configuration: the copies the version keys vouch
// for, the newest data-folder file "v_name_digest.bytes" of each assembly whose key
// ("assemblyversion" + name + ".bytes") holds v. Not in a folder of many such files:
// each costs a look into the settings store, and the configuration is a round trip away.
void CompileRememberedCodeAhead(BootContext& boot);
// The download of the assembly's copy at dataPath is asked ahead: the returned hook,
// given to its streamed body (StreamedFile::WhenWhole), compiles the bytes on the worker
// that finished them, unwrapped as the configuration says now; given nothing, it leaves
// the compile to the stage. It takes the place of any compile made ahead for the
// assembly, and is taken at the turn as any other, for exactly the bytes verified then.
std::function<void(std::optional<ByteView>)> CompileDownloadAhead(BootContext& boot, const std::string& assemblyName,
                                                                  const std::string& dataPath);
// The compile made ahead for the assembly, taken out of the boot; nullptr when none.
std::shared_ptr<CompiledAhead> TakeCompiledAhead(BootContext& boot, const std::string& assemblyName);
// The load made ahead of `from` into the runtime in service, taken out of the boot;
// nullptr when none. Anything else loaded ahead under its name is dropped unrun.
std::unique_ptr<AssemblyRun> TakeLoadedAhead(BootContext& boot, const CompiledAhead& from);
// Whether a load made ahead may share the frame under way: a bytecode load at the turn
// then waits for the next frame to be drawn, so a frame never holds two of them.
bool LoadedAheadLately(const BootContext& boot);
// Drops every compile made ahead and not yet taken, and what was loaded of them (a
// halt, a stop, the stage is past).
void DropCompiledAhead(BootContext& boot);

}  // namespace bs
