#pragma once
// `bootshell publish` as a call: build the release, then write the content tree and,
// when asked, the package folder.
#include <cstdint>
#include <string>
#include <vector>

#include "player/publish/content_tree.h"

namespace bs::publish {

struct PublishOptions {
    std::string sourceFolder;
    std::string publishFile;  // empty: sourceFolder + "/publish.json"
    std::string outputFolder;
    std::string packageFolder;  // empty: no package copies
    std::string cdn;            // empty: the publish file's
    // A private key file: sign the release (release_signing.h). Empty: unsigned.
    std::string signingKey;
    // Of a signed release, in place of the publish file's: -1 and "" take the file's.
    std::int64_t sequence = -1;
    std::string published;
    // Trees of earlier releases to patch from, besides the output folder (patches.h).
    std::vector<std::string> previousTrees;
    int patchVersions = -1;  // -1: the publish file's
    // The command prints nothing but its errors (the library ignores it).
    bool quiet = false;
};

struct PublishSummary {
    ContentTree::WriteCount content;
    ContentTree::WriteCount package;
    std::vector<std::string> notes;
    // Advice on what the release costs players compared with the one it replaces.
    std::vector<std::string> hints;
};

// Raises PublishError for input that would publish a broken tree, before anything is
// written, and bs::Error when a file cannot be written.
PublishSummary Publish(const PublishOptions& options);

// The sequence a signed publication into the tree takes: `wanted` (negative: none given),
// which must be higher than the tree's current index's, or else the next one. Raises
// PublishError for a sequence that is not higher.
std::int64_t NextSequence(const std::string& treeFolder, const std::string& appVersion, std::int64_t wanted);

}  // namespace bs::publish
