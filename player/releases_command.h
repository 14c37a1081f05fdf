#pragma once
// `bootshell releases TREE` lists the tree's release history; `bootshell rollback TREE
// --to VERSION` points it back at an earlier release (player/publish/rollback.h).
#include <string>

#include "player/publish/rollback.h"

namespace CLI {
class App;
}

namespace bs::player {

struct ReleasesOptions {
    std::string treeFolder;
    std::string appVersion;
};

CLI::App& AddReleasesCommand(CLI::App& program, ReleasesOptions& options);
CLI::App& AddRollbackCommand(CLI::App& program, publish::RollbackOptions& options);

// 0 listed or rolled back; 2 refused (the reason on stderr); 1 a file could not be written.
int Releases(const ReleasesOptions& options);
int Rollback(const publish::RollbackOptions& options);

}  // namespace bs::player
