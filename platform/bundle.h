// Link-time: defined once, in backends/zip/ (bundle.cpp, bundle_opening.cpp).
#pragma once
// Bundles: zip archives of object templates and the pictures they use (docs/bundles.md
// describes the format and how to build one).
//
//   auto bundle = Bundle::LoadFromFile(path);          // nullptr: missing or not a bundle
//   if (auto game = bundle ? bundle->LoadTemplate("Game.prefab") : nullptr) Instantiate(*game);
//   bundle->Unload(false);                              // the game object lives on
//
// Opening from bytes can also run off the main thread; a routine waits for it:
//
//   auto opening = Bundle::LoadFromMemoryAsync(std::move(bytes));
//   co_await opening.Wait();
//   std::shared_ptr<Bundle> bundle = opening.Result();
//
// Main thread only, except the work an asynchronous opening does on its worker.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "platform/routine.h"
#include "platform/template.h"

namespace bs {

class BundleOpening;

class Bundle {
public:
    // The entry every bundle holds; it tells a bundle from any other zip archive.
    static constexpr std::string_view MarkerName = "bundle.json";

    // nullptr for bytes that are not a bundle; logs nothing either way.
    static std::shared_ptr<Bundle> LoadFromMemory(Bytes bytes);
    // Reads the whole file first, so replacing the file later does not disturb the open
    // bundle. nullptr when the file is missing, unreadable or not a bundle; logs nothing.
    static std::shared_ptr<Bundle> LoadFromFile(const std::string& path);
    // Opens on the engine's workers and publishes the result on the main thread, during
    // a later frame's transport step. Needs a running engine (raises otherwise).
    static BundleOpening LoadFromMemoryAsync(Bytes bytes);

    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // The template stored under that entry name (exact, case-sensitive), parsed once and
    // shared. nullptr when there is no such entry (nothing logged), when the entry is
    // not a valid template (an error naming it is logged), or after Unload.
    std::shared_ptr<const Template> LoadTemplate(std::string_view assetName);
    bool Contains(std::string_view assetName) const;

    // Releases the archive. With unloadAllLoadedObjects every object instantiated from
    // this bundle's templates that is still alive is destroyed at once (objects copied
    // from such an instance with Instantiate(original) are not counted). Pictures that
    // were already decoded stay with whoever holds them. A second call does nothing.
    void Unload(bool unloadAllLoadedObjects);
    bool Loaded() const;

    // Process-wide figures, for diagnostics: bundles loaded now (opened, neither
    // unloaded nor destroyed yet) and bundles opened since the process started.
    static std::size_t LoadedCount();
    static std::uint64_t OpenedCount();

    struct Impl;

private:
    explicit Bundle(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A bundle being opened from bytes. A WaitCondition: IsDone flips once, on the main
// thread. Destroying it before it is done is safe: the bundle it would have delivered
// is released and nothing is told.
class BundleOpening : public WaitCondition {
public:
    BundleOpening(BundleOpening&& other) noexcept;
    BundleOpening& operator=(BundleOpening&& other) noexcept;
    BundleOpening(const BundleOpening&) = delete;
    BundleOpening& operator=(const BundleOpening&) = delete;
    ~BundleOpening() override;

    bool IsDone() const override;
    std::uint64_t CompletionOrder() const override;
    // What a routine awaits; it stays valid when the opening is moved.
    ConditionAwaiter Wait() const;
    // The bundle, or nullptr while not done and when the bytes were not a bundle.
    std::shared_ptr<Bundle> Result() const;

    struct State;

private:
    friend class Bundle;
    explicit BundleOpening(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

}  // namespace bs
