// The bootshell program: parses the command line and hands over to one command.
#include <CLI/CLI.hpp>

#include "player/run_command.h"
#include "player/version.h"

int main(int argc, char** argv) {
    CLI::App program("bootshell: the start-up shell of a mobile game, run on the desktop", "bootshell");
    program.set_version_flag("--version", std::string("bootshell ") + bs::player::kVersion);
    program.require_subcommand(1);

    bs::player::RunOptions runOptions;
    CLI::App& run = bs::player::AddRunCommand(program, runOptions);

    CLI11_PARSE(program, argc, argv);

    if (run.parsed()) return bs::player::Run(runOptions);
    return 0;
}
