#pragma once
// `bootshell publish SOURCE --out DIR`: writes a content server's tree (and, with
// --package, the package folder) from a game's source folder and its publish file.
#include "player/publish/publish.h"

namespace CLI {
class App;
}

namespace bs::player {

CLI::App& AddPublishCommand(CLI::App& program, publish::PublishOptions& options);

// 0 when published; 2 when the input was refused, 1 when writing failed; the reason
// goes to stderr.
int Publish(const publish::PublishOptions& options);

}  // namespace bs::player
