#pragma once
// `bootshell rollback TREE --to VERSION`: points the tree back at an earlier published
// release, from the release history (release_history.h), without its sources. A signed
// tree gets a new index of that release with a higher sequence.
#include <cstdint>
#include <string>

#include "player/publish/content_tree.h"
#include "player/publish/release_history.h"

namespace bs::publish {

struct RollbackOptions {
    std::string treeFolder;
    std::string appVersion;  // empty: the only one the tree keeps a history of
    std::string version;     // the release to return to (its hot-update version)
    std::string signingKey;  // required for a signed tree
    std::int64_t sequence = -1;
    std::string published;
};

struct RollbackSummary {
    HistoryEntry restored;  // the publication returned to
    int number = 0;         // the rollback's own entry in the history
    ContentTree::WriteCount written;
};

// Raises PublishError when the tree has no such release, one of its files is gone or
// changed, or a signed tree is rolled back without the key.
RollbackSummary Rollback(const RollbackOptions& options);

// The application version a command means: `given`, or the only one the tree keeps a
// history of; raises PublishError otherwise.
std::string TreeAppVersion(const std::string& treeFolder, const std::string& given);

}  // namespace bs::publish
