#pragma once
// Reaches the loader's private stages and helpers for tests and benchmarks, so they can
// be driven one at a time with callbacks of the test's choosing.
#include <utility>

#include "boot/load_dll.h"

namespace bs {

class LoadDllTestAccess {
public:
    static Bytes Decompress(LoadDll& loader, ByteView bytes) { return loader.Decompress(bytes); }
    static void LoadDllMd5(LoadDll& loader, StageCallback callback) { loader.LoadDllMd5(std::move(callback)); }
    static void LoadMetadataForAOTAssembliesFromWeb(LoadDll& loader, StageCallback callback) {
        loader.LoadMetadataForAOTAssembliesFromWeb(std::move(callback));
    }
    static void LoadMetadataForAOTAssemblies(LoadDll& loader, StageCallback callback) {
        loader.LoadMetadataForAOTAssemblies(std::move(callback));
    }
    static const std::map<std::string, std::shared_ptr<Assembly>>& HotUpdateAss(const LoadDll& loader) {
        return loader._hotUpdateAss;
    }
    static void LoadGame(LoadDll& loader) { loader.LoadGame(); }
    static Routine DownloadFromStreamingAssetsIOS(LoadDll& loader, std::string path) {
        return loader.DownloadFromStreamingAssetsIOS(std::move(path));
    }
};

}  // namespace bs
