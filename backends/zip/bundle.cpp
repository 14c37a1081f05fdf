#include "platform/bundle.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "backends/zip/bundle_impl.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace bs {

namespace {

// Bundles open on workers and are released on the main thread.
std::atomic<std::size_t> loadedBundles{0};
std::atomic<std::uint64_t> openedBundles{0};

// The marker is a JSON object with "format": 1; a later format gets a new number so an
// older shell refuses it instead of misreading it.
bool HoldsBundleMarker(const ZipArchive& archive) {
    try {
        auto marker = archive.Read(Bundle::MarkerName);
        if (!marker) return false;
        auto document = nlohmann::json::parse(marker->begin(), marker->end());
        if (!document.is_object()) return false;
        auto format = document.find("format");
        return format != document.end() && format->is_number_integer() && format->get<long long>() == 1;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void BundleInstances::Add(GameObject& root) {
    // Pruned here, so a bundle whose instances come and go does not grow without end.
    std::erase_if(roots, [](const Ref<GameObject>& r) { return !r; });
    roots.emplace_back(root);
}

std::shared_ptr<Bundle> Bundle::LoadFromMemory(Bytes bytes) {
    std::shared_ptr<const ZipArchive> archive = ZipArchive::Open(std::move(bytes));
    if (!archive || !HoldsBundleMarker(*archive)) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->assets = std::make_shared<BundleAssetResolver>(archive);
    impl->archive = std::move(archive);
    impl->instances = std::make_shared<BundleInstances>();
    return std::shared_ptr<Bundle>(new Bundle(std::move(impl)));
}

std::shared_ptr<Bundle> Bundle::LoadFromFile(const std::string& path) {
    std::error_code error;
    // A folder opens as a stream on some systems and only fails on reading.
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    Bytes bytes;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return nullptr;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
    return LoadFromMemory(std::move(bytes));
}

Bundle::Bundle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    ++openedBundles;
    ++loadedBundles;
}

// Releasing by destruction never destroys objects: it may run on an opening's worker
// thread, far from the scene.
Bundle::~Bundle() {
    if (Loaded()) --loadedBundles;
}

std::size_t Bundle::LoadedCount() { return loadedBundles; }
std::uint64_t Bundle::OpenedCount() { return openedBundles; }

bool Bundle::Loaded() const { return impl_->archive != nullptr; }

bool Bundle::Contains(std::string_view assetName) const {
    return Loaded() && impl_->archive->Contains(assetName);
}

std::shared_ptr<const Template> Bundle::LoadTemplate(std::string_view assetName) {
    if (!Loaded() || assetName == MarkerName) return nullptr;
    if (auto it = impl_->templates.find(assetName); it != impl_->templates.end()) return it->second;
    std::optional<Bytes> bytes;
    try {
        bytes = impl_->archive->Read(assetName);
    } catch (const std::exception& e) {
        Log::Error(std::string("Bundle: cannot read template: ") + e.what());
        return nullptr;
    }
    if (!bytes) return nullptr;
    auto remember = [instances = std::weak_ptr<BundleInstances>(impl_->instances)](GameObject& root) {
        if (auto list = instances.lock()) list->Add(root);
    };
    std::shared_ptr<const Template> loaded;
    try {
        loaded = Template::Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                 std::string(assetName), impl_->assets, std::move(remember));
    } catch (const std::exception& e) {
        Log::Error(std::string("Bundle: ") + e.what());
        return nullptr;
    }
    impl_->templates.emplace(std::string(assetName), loaded);
    return loaded;
}

void Bundle::Unload(bool unloadAllLoadedObjects) {
    if (!Loaded()) return;
    --loadedBundles;
    impl_->archive.reset();
    impl_->templates.clear();
    auto instances = std::exchange(impl_->instances, nullptr);
    if (!unloadAllLoadedObjects || !instances) return;
    // Taken out first: an OnDestroyed may instantiate or unload again while we walk.
    auto roots = std::move(instances->roots);
    for (auto& root : roots)
        if (GameObject* object = root.Get()) DestroyImmediate(*object);
}

}  // namespace bs
