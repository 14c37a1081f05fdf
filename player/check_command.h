#pragma once
// `bootshell check`: a release gate. Boots a published tree (or, given neither --cdn
// nor --package, the bundled example) as `bootshell run` does, lets the game run
// --for seconds after its start, and exits 2 with one "problem: ..." line each when a
// stage halted, the boot ran out of time, a file was refused or could not be fetched,
// the game's scripts or the shell logged an error, or the game quit early.
namespace CLI {
class App;
}

namespace bs::player {

struct RunOptions;

CLI::App& AddCheckCommand(CLI::App& program, RunOptions& options);

int Check(const RunOptions& options);

}  // namespace bs::player
