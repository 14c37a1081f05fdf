#include "boot/code_ahead.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "boot/boot_context.h"
#include "boot/hotfix_code.h"
#include "boot/likely_copies.h"
#include "fetch/content_layout.h"
#include "fetch/requests_ahead.h"
#include "platform/application.h"
#include "platform/digest.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/gzip.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "platform/trace.h"
#include "platform/worker.h"

namespace bs {

std::optional<ByteView> AssemblyImage(ByteView bytes, bool encoded) {
    if (!encoded) return bytes;
    if (bytes.size() < kEncodedHead + kEncodedTail) return std::nullopt;
    return bytes.subspan(kEncodedHead, bytes.size() - kEncodedHead - kEncodedTail);
}

bool CompiledAhead::CompiledFrom(const std::string& name, ByteView bytes) const {
    return compiles && name == assemblyName && bytes.size() == image.size() &&
           std::equal(bytes.begin(), bytes.end(), image.begin());
}

namespace {

// On a worker: the exact bytes the compile is made from, kept so the turn can tell
// they are the ones it verified. Unreadable or dropped, there is nothing to compile.
void KeepImage(CompiledAhead& record, std::optional<ByteView> bytes, bool encoded) {
    try {
        const std::optional<ByteView> image =
            bytes && !record.dropped.load(std::memory_order_acquire) ? AssemblyImage(*bytes, encoded) : std::nullopt;
        if (image) {
            record.image.assign(image->begin(), image->end());
            record.compiles = true;
        }
    } catch (const std::exception&) {
        record.image.clear();
        record.compiles = false;
    }
    record.imageKnown.set.store(true, std::memory_order_release);
}

// On a worker, unless dropped meanwhile.
void CompileKeptImage(CompiledAhead& record) {
    if (!record.dropped.load(std::memory_order_acquire)) {
        try {
            trace::Span span("code", "compile ahead " + record.assemblyName);
            record.chunk.emplace(HotUpdateRuntime::Compile(record.assemblyName, record.image));
        } catch (...) {
            // Told at the assembly's turn, if it is still these bytes.
            record.error = std::current_exception();
        }
    }
    record.compiled.set.store(true, std::memory_order_release);
}

void Drop(CompiledAhead& record) { record.dropped.store(true, std::memory_order_release); }

using CompiledByName = std::map<std::string, std::shared_ptr<CompiledAhead>>;

// The record leaves the boot, and what was loaded of it with it.
CompiledByName::iterator Forget(BootContext& boot, CompiledByName::iterator it) {
    Drop(*it->second);
    boot.loadedAhead.erase(it->first);
    return boot.compiledAhead.erase(it);
}

// Neither dropped, nor taken by its turn, nor replaced by another guess.
bool StillAhead(const BootContext& boot, const std::shared_ptr<CompiledAhead>& record) {
    auto it = boot.compiledAhead.find(record->assemblyName);
    return it != boot.compiledAhead.end() && it->second == record && !record->dropped.load(std::memory_order_acquire);
}

// Loading megabytes of bytecode takes about a frame's time: it is done just after a
// frame was drawn, so the rest before the next one is its own, and one a frame, while
// the main thread waits for the network anyway. What the load raises is told at the
// turn, which loads the chunk itself then.
Routine LoadAhead(BootContext& boot, std::shared_ptr<CompiledAhead> record) {
    co_await ConditionAwaiter(record->compiled);
    do {
        if (!StillAhead(boot, record) || !record->chunk) co_return;
        co_await EndOfFrame();
        if (!StillAhead(boot, record) || !record->chunk) co_return;
    } while (boot.loadAheadFrame == Time::FrameCount());
    std::shared_ptr<HotUpdateRuntime> runtime;
    try {
        runtime = SharedService<HotUpdateRuntime>();
        // Loaded by another loader of this process: the turn says so.
        if (runtime->FindAssembly(record->assemblyName)) co_return;
    } catch (const std::exception&) {
        co_return;
    }
    auto loaded = std::make_shared<LoadedAhead>();
    try {
        trace::Span span("code", "load ahead " + record->assemblyName);
        loaded->run = runtime->StartAssembly(*record->chunk);
    } catch (const std::exception&) {
        co_return;
    }
    boot.loadAheadFrame = Time::FrameCount();
    // The state holds the function now; a turn that cannot take it compiles again.
    record->chunk.reset();
    loaded->from = record;
    loaded->runtime = std::move(runtime);
    boot.loadedAhead[record->assemblyName] = std::move(loaded);
}

// The record joins the boot: taken at its turn, loaded once compiled.
void Keep(BootContext& boot, std::shared_ptr<CompiledAhead> record) {
    boot.compiledAhead[record->assemblyName] = record;
    boot.Start(LoadAhead(boot, std::move(record)));
}

// What a guessed copy may unpack to.
constexpr std::size_t kMaxGuessedImageBytes = std::size_t{256} << 20;

// Before the configuration says whether files are encoded: the bytes as they are, and
// if they do not compile, the image inside the wrapping. Neither: nothing is kept.
void CompileEitherWrapping(CompiledAhead& record, const UnpackedFile* file) {
    for (const bool encoded : {false, true}) {
        if (!file || record.dropped.load(std::memory_order_acquire)) break;
        const std::optional<ByteView> image = AssemblyImage(file->bytes, encoded);
        if (!image) break;
        try {
            trace::Span span("code", "compile ahead " + record.assemblyName);
            Bytes bytes(image->begin(), image->end());
            CompiledChunk chunk = HotUpdateRuntime::Compile(record.assemblyName, bytes);
            record.image = std::move(bytes);
            record.chunk.emplace(std::move(chunk));
            record.encoded = encoded;
            record.compiles = true;
            break;
        } catch (const std::exception&) {
            // The other wrapping, or nothing.
        }
    }
    record.imageKnown.set.store(true, std::memory_order_release);
    record.compiled.set.store(true, std::memory_order_release);
}

// The image a compile made ahead starts from, and its compile, on workers. `packed`
// nullopt: before the configuration, a copy is unpacked when it looks packed; `encoded`
// nullopt: unwrapped when that is what compiles.
void StartCompileAhead(BootContext& boot, const std::string& assemblyName, const std::string& dataPath,
                       const std::string& indexEntry, bool named, std::optional<bool> packed,
                       std::optional<bool> encoded) {
    if (!RequestsAhead::enabled) return;
    if (auto it = boot.compiledAhead.find(assemblyName); it != boot.compiledAhead.end()) {
        const CompiledAhead& known = *it->second;
        // A guess whose wrapping is not settled yet is kept: its bytes are compared at the turn.
        const bool sameWrapping = !encoded || !known.imageKnown.IsDone() || known.encoded.load() == *encoded;
        if (known.path == dataPath && sameWrapping) {
            it->second->named = it->second->named || named;
            // The stage's own read of the copy is made ahead once its rules are known
            // (the configuration is in), so the moment the manifest lands finds it done.
            if (packed) boot.fetches.ReadCachedCopyAhead(dataPath, indexEntry);
            return;
        }
        Forget(boot, it);
    }
    WorkerPoster post;
    try {
        post = WorkerTaskPoster();
    } catch (const Error&) {
        return;
    }
    auto record = std::make_shared<CompiledAhead>();
    record->named = named;
    record->encoded = encoded.value_or(false);
    record->assemblyName = assemblyName;
    record->path = dataPath;
    // On the worker that read the copy, before the stage may take its bytes: the image
    // is copied, and its compile goes to a worker of its own, so the read is handed over
    // as soon as it is done.
    auto compileRead = [record, encoded, post](const UnpackedFile* file) {
        if (!encoded) {
            CompileEitherWrapping(*record, file);
            return;
        }
        KeepImage(*record, file ? std::optional<ByteView>(file->bytes) : std::nullopt, *encoded);
        if (!record->compiles) {
            record->compiled.set.store(true, std::memory_order_release);
            return;
        }
        post([record] { CompileKeptImage(*record); });
    };
    // With the stage's rules known: one read serves the stage's check and the compile.
    if (packed && boot.fetches.ReadCachedCopyAhead(dataPath, indexEntry, compileRead)) {
        Keep(boot, std::move(record));
        return;
    }
    // Before the configuration a guess reads the copy for its compile alone: the
    // stage's rules are not known yet.
    post([record, dataPath, packed, compileRead = std::move(compileRead)] {
        UnpackedFile file;
        const UnpackedFile* gave = nullptr;
        if (!record->dropped.load(std::memory_order_acquire)) {
            try {
                trace::Span span("file", "read ahead " + Files::GetFileName(dataPath));
                Bytes bytes = Files::ReadAllBytes(dataPath);
                if (bytes.size() <= CachedReadsAhead::kMaxFileBytes) {
                    const bool unpack =
                        packed ? *packed : bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
                    file.bytes = unpack ? GunzipMember(bytes, kMaxGuessedImageBytes) : std::move(bytes);
                    gave = &file;
                }
            } catch (const std::exception&) {
                gave = nullptr;
            }
        }
        compileRead(gave);
    });
    Keep(boot, std::move(record));
}

Routine CompileLikelyCopies(BootContext& boot, std::vector<LikelyCopy> copies, WorkerPoster post) {
    const std::uint64_t cancellations = boot.fetches.Cancellations();
    const std::shared_ptr<FolderListing> listing = ListDataFolder(post);
    co_await ConditionAwaiter(std::shared_ptr<const WaitCondition>(listing));
    if (boot.fetches.Cancellations() != cancellations) co_return;
    for (const LikelyCopy& copy : copies) {
        if (auto it = boot.compiledAhead.find(copy.assemblyName); it != boot.compiledAhead.end() && it->second->named)
            continue;
        const Files::FileInfo* file = NewestCopy(listing->files, copy.prefix);
        if (!file) continue;
        std::string path;
        try {
            path = ContentLayout::DataFile(file->name);
        } catch (const std::exception&) {
            continue;
        }
        CompileAhead(boot, copy.assemblyName, path, HotUpdateEntry(file->name), false);
    }
}

// Guesses from the version keys are asked at most for this many files.
constexpr std::size_t kMaxRememberedCopies = 64;

Routine CompileRememberedCopies(BootContext& boot, WorkerPoster post) {
    const std::uint64_t cancellations = boot.fetches.Cancellations();
    const std::shared_ptr<FolderListing> listing = ListDataFolder(post);
    co_await ConditionAwaiter(std::shared_ptr<const WaitCondition>(listing));
    if (boot.fetches.Cancellations() != cancellations) co_return;
    std::vector<std::pair<const Files::FileInfo*, std::string>> versioned;  // file, "v_name"
    for (const Files::FileInfo& file : listing->files) {
        const std::optional<std::string_view> stem = StemOfVersionedName(file.name);
        if (!stem) continue;
        versioned.emplace_back(&file, std::string(*stem));
        if (versioned.size() > kMaxRememberedCopies) co_return;
    }
    SettingsStore& settings = Service<SettingsStore>();
    std::map<std::string, std::pair<const Files::FileInfo*, std::string>> newest;  // name -> file, prefix
    for (const auto& [file, stem] : versioned) {
        // "v_name": the version and the name may hold "_" themselves, so each split is asked.
        for (std::size_t at = stem.find('_'); at != std::string::npos; at = stem.find('_', at + 1)) {
            const std::string version = stem.substr(0, at);
            const std::string assemblyName = stem.substr(at + 1);
            if (version.empty() || assemblyName.empty() ||
                settings.GetString(AssemblyVersionKey(assemblyName)) != version)
                continue;
            auto& best = newest[assemblyName];
            if (!best.first || file->modified > best.first->modified) best = {file, stem + "_"};
        }
    }
    for (const auto& [assemblyName, best] : newest) {
        if (boot.compiledAhead.contains(assemblyName)) continue;
        std::string path;
        try {
            path = ContentLayout::DataFile(best.first->name);
        } catch (const std::exception&) {
            continue;
        }
        // Before the configuration: packed as the copy looks, wrapped as it compiles.
        StartCompileAhead(boot, assemblyName, path, HotUpdateEntry(best.first->name), false, std::nullopt,
                          std::nullopt);
    }
}

bool AheadPossible(WorkerPoster& post) {
    if (!RequestsAhead::enabled || !Files::DirectoryExists(Application::DataFolder())) return false;
    try {
        post = WorkerTaskPoster();
    } catch (const Error&) {
        return false;
    }
    return true;
}

}  // namespace

void CompileAhead(BootContext& boot, const std::string& assemblyName, const std::string& dataPath,
                  const std::string& indexEntry, bool named) {
    StartCompileAhead(boot, assemblyName, dataPath, indexEntry, named, boot.hotUpdateData.isCompress,
                      boot.hotUpdateData.isEncode);
}

void CompileLikelyCopiesAhead(BootContext& boot, std::vector<LikelyCopy> copies) {
    for (auto it = boot.compiledAhead.begin(); it != boot.compiledAhead.end();) {
        const bool listed = std::any_of(copies.begin(), copies.end(),
                                        [&](const LikelyCopy& copy) { return copy.assemblyName == it->first; });
        if (listed || it->second->named) {
            ++it;
            continue;
        }
        it = Forget(boot, it);
    }
    WorkerPoster post;
    if (copies.empty() || !AheadPossible(post)) return;
    boot.Start(CompileLikelyCopies(boot, std::move(copies), std::move(post)));
}

void CompileRememberedCodeAhead(BootContext& boot) {
    WorkerPoster post;
    if (AheadPossible(post)) boot.Start(CompileRememberedCopies(boot, std::move(post)));
}

std::function<void(std::optional<ByteView>)> CompileDownloadAhead(BootContext& boot, const std::string& assemblyName,
                                                                  const std::string& dataPath) {
    if (auto it = boot.compiledAhead.find(assemblyName); it != boot.compiledAhead.end()) Forget(boot, it);
    auto record = std::make_shared<CompiledAhead>();
    record->named = true;
    record->assemblyName = assemblyName;
    record->path = dataPath;
    record->encoded = boot.hotUpdateData.isEncode;
    // Loaded ahead too once compiled, as a cached copy's compile is.
    Keep(boot, record);
    return [record](std::optional<ByteView> bytes) {
        KeepImage(*record, bytes, record->encoded);
        if (record->compiles) CompileKeptImage(*record);
        else record->compiled.set.store(true, std::memory_order_release);
    };
}

std::shared_ptr<CompiledAhead> TakeCompiledAhead(BootContext& boot, const std::string& assemblyName) {
    auto it = boot.compiledAhead.find(assemblyName);
    if (it == boot.compiledAhead.end()) return nullptr;
    std::shared_ptr<CompiledAhead> record = std::move(it->second);
    boot.compiledAhead.erase(it);
    return record;
}

std::unique_ptr<AssemblyRun> TakeLoadedAhead(BootContext& boot, const CompiledAhead& from) {
    auto it = boot.loadedAhead.find(from.assemblyName);
    if (it == boot.loadedAhead.end()) return nullptr;
    const std::shared_ptr<LoadedAhead> loaded = std::move(it->second);
    boot.loadedAhead.erase(it);
    if (loaded->from.get() != &from || loaded->runtime.get() != TryService<HotUpdateRuntime>()) return nullptr;
    return std::move(loaded->run);
}

bool LoadedAheadLately(const BootContext& boot) {
    // The frame of the load, or the next one before it is drawn.
    return boot.loadAheadFrame && Time::FrameCount() - *boot.loadAheadFrame <= 1;
}

void DropCompiledAhead(BootContext& boot) {
    for (auto& [name, record] : boot.compiledAhead) Drop(*record);
    boot.compiledAhead.clear();
    boot.loadedAhead.clear();
}

}  // namespace bs
