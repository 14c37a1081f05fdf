#include "boot/code_ahead.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

#include "boot/boot_context.h"
#include "fetch/content_layout.h"
#include "fetch/requests_ahead.h"
#include "platform/application.h"
#include "platform/error.h"
#include "platform/files.h"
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

void Drop(CompiledAhead& record) { record.dropped.store(true, std::memory_order_release); }

struct FolderListing : WaitCondition {
    std::vector<Files::FileInfo> files;
    std::atomic<bool> done{false};
    bool IsDone() const override { return done.load(std::memory_order_acquire); }
};

bool IsDigestText(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The newest file named prefix + digest + ".bytes", or nullptr.
const Files::FileInfo* NewestCopy(const std::vector<Files::FileInfo>& files, const std::string& prefix) {
    constexpr std::string_view kSuffix = ".bytes";
    const Files::FileInfo* newest = nullptr;
    for (const Files::FileInfo& file : files) {
        const std::string_view name = file.name;
        if (name.size() != prefix.size() + 32 + kSuffix.size() || !name.starts_with(prefix) || !name.ends_with(kSuffix))
            continue;
        if (!IsDigestText(name.substr(prefix.size(), 32))) continue;
        if (!newest || file.modified > newest->modified) newest = &file;
    }
    return newest;
}

Routine CompileLikelyCopies(BootContext& boot, std::vector<LikelyCopy> copies, WorkerPoster post) {
    const std::uint64_t cancellations = boot.fetches.Cancellations();
    auto listing = std::make_shared<FolderListing>();
    post([listing, folder = Application::DataFolder()] {
        try {
            listing->files = Files::ListFileInfo(folder);
        } catch (const std::exception&) {
            // Nothing is guessed; the manifest names the copies.
        }
        listing->done.store(true, std::memory_order_release);
    });
    co_await ConditionAwaiter(std::shared_ptr<const WaitCondition>(listing));
    if (boot.fetches.Cancellations() != cancellations) co_return;
    for (const LikelyCopy& copy : copies) {
        if (boot.compiledAhead.contains(copy.assemblyName)) continue;
        const Files::FileInfo* file = NewestCopy(listing->files, copy.prefix);
        if (!file) continue;
        std::string path;
        try {
            path = ContentLayout::DataFile(file->name);
        } catch (const std::exception&) {
            continue;
        }
        CompileAhead(boot, copy.assemblyName, path, HotUpdateEntry(file->name));
    }
}

}  // namespace

void CompileAhead(BootContext& boot, const std::string& assemblyName, const std::string& dataPath,
                  const std::string& indexEntry) {
    if (auto it = boot.compiledAhead.find(assemblyName); it != boot.compiledAhead.end()) {
        if (it->second->path == dataPath) return;
        Drop(*it->second);
        boot.compiledAhead.erase(it);
    }
    if (boot.fetches.ReadsCachedCopyAhead(dataPath)) return;
    WorkerPoster post;
    try {
        post = WorkerTaskPoster();
    } catch (const Error&) {
        return;
    }
    auto record = std::make_shared<CompiledAhead>();
    record->assemblyName = assemblyName;
    record->path = dataPath;
    const bool encoded = boot.hotUpdateData.isEncode;
    // On the worker that read the copy, before the stage may take its bytes: the image
    // is copied, and its compile goes to a worker of its own, so the read is handed over
    // as soon as it is done.
    auto compileRead = [record, encoded, post](const UnpackedFile* file) {
        try {
            const std::optional<ByteView> image =
                file && !record->dropped.load(std::memory_order_acquire) ? AssemblyImage(file->bytes, encoded)
                                                                         : std::nullopt;
            if (image) {
                record->image.assign(image->begin(), image->end());
                record->compiles = true;
            }
        } catch (const std::exception&) {
            record->image.clear();
            record->compiles = false;
        }
        record->imageKnown.set.store(true, std::memory_order_release);
        if (!record->compiles) {
            record->compiled.set.store(true, std::memory_order_release);
            return;
        }
        post([record] {
            if (!record->dropped.load(std::memory_order_acquire)) {
                try {
                    trace::Span span("code", "compile ahead " + record->assemblyName);
                    record->chunk.emplace(HotUpdateRuntime::Compile(record->assemblyName, record->image));
                } catch (...) {
                    // Told at the assembly's turn, if it is still these bytes.
                    record->error = std::current_exception();
                }
            }
            record->compiled.set.store(true, std::memory_order_release);
        });
    };
    if (boot.fetches.ReadCachedCopyAhead(dataPath, indexEntry, std::move(compileRead)))
        boot.compiledAhead[assemblyName] = std::move(record);
}

void CompileLikelyCopiesAhead(BootContext& boot, std::vector<LikelyCopy> copies) {
    if (copies.empty() || !RequestsAhead::enabled || !Files::DirectoryExists(Application::DataFolder())) return;
    WorkerPoster post;
    try {
        post = WorkerTaskPoster();
    } catch (const Error&) {
        return;
    }
    boot.Start(CompileLikelyCopies(boot, std::move(copies), std::move(post)));
}

std::shared_ptr<CompiledAhead> TakeCompiledAhead(BootContext& boot, const std::string& assemblyName) {
    auto it = boot.compiledAhead.find(assemblyName);
    if (it == boot.compiledAhead.end()) return nullptr;
    std::shared_ptr<CompiledAhead> record = std::move(it->second);
    boot.compiledAhead.erase(it);
    return record;
}

void DropCompiledAhead(BootContext& boot) {
    for (auto& [name, record] : boot.compiledAhead) Drop(*record);
    boot.compiledAhead.clear();
}

}  // namespace bs
