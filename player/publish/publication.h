#pragma once
// A release of a game as the shell will read it: the content server's tree and the
// package folder's copies, built in memory from a publish file and checked as a whole.
//
//   PublishFile file = PublishFile::Read(source + "/publish.json");
//   Publication release = BuildPublication(file, source, "http://127.0.0.1:8000/");
//   release.content.Write(out, {release.configurationPath});
//
// docs/publishing.md describes the tree and what is refused.
#include <map>
#include <string>
#include <vector>

#include "boot/hot_update_data.h"
#include "player/publish/content_tree.h"
#include "player/publish/publish_file.h"

namespace bs::publish {

struct Publication {
    ContentTree content;
    ContentTree package;
    HotUpdateData configuration;
    // Manifest key (name + ".bytes") to the MD5 of the file's unpacked content.
    std::map<std::string, std::string> manifest;
    std::string appVersion;
    std::string configurationPath;   // in content: "GameConf/hotUpdateConf_<app version>.json"
    std::string manifestPath;        // in content: "HotUpdate/dll_<version>.json"
    std::string packageManifestPath; // in package: "Android/dll_<version>.json"
    // Of a signed release (release_signing.h); empty otherwise.
    std::string indexPath;           // in content: "GameConf/release_<app version>.json"
    std::string signaturePath;       // in content: indexPath + ".sig"
    // Decisions worth telling whoever publishes, one sentence each.
    std::vector<std::string> notes;
};

// cdn, when not empty, replaces the publish file's `cdn`: the address the tree will be
// served from, which the logo and the animation bundle are addressed by. Raises
// PublishError for input that would publish a broken tree, before anything is written.
Publication BuildPublication(const PublishFile& file, const std::string& sourceFolder, const std::string& cdn = {});

// The configuration as the shell reads it: every field of HotUpdateData, in order.
std::string ConfigurationJson(const HotUpdateData& configuration);

}  // namespace bs::publish
