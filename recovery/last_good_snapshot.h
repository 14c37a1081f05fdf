#pragma once
// The last good release's snapshot: a content server's tree in the data folder,
// "recovery/last_good/", holding what that release's boot took from the server
// (configuration, manifest, versioned files, base bundle, background picture, and the
// release index with its signature when signed). A rollback points the loader at it
// as its content server, so every file goes through the boot's usual checks.
#include <map>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "recovery/recovery_state.h"

namespace bs {

std::string SnapshotFolder(const std::string& dataFolder);
// The folder as a content server's base address: "file://" + folder + "/", with what a
// URL cannot hold percent-encoded.
std::string SnapshotAddress(const std::string& dataFolder);

// Empty when every listed file is there with its size and SHA-256; else what is wrong
// with the first one that is not ("HotUpdate/x.bytes: SHA-256 differs").
std::string VerifySnapshot(const std::string& dataFolder, const std::vector<SnapshotFile>& files);

// Writes the files (by their path in the tree) as the new snapshot, replacing the old one
// only once all are written, and returns their list. Raises bs::Error when a file cannot
// be written; the old snapshot is then kept.
std::vector<SnapshotFile> WriteSnapshot(const std::string& dataFolder, const std::map<std::string, Bytes>& files);

}  // namespace bs
