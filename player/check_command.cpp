/*
 * Registers the check subcommand and carries it out through the same Run as an ordinary run, with
 * the options' check flag set. When no data folder was named, Check makes a temporary one, hands
 * it to Run in a copy of the options and deletes it afterwards.
 */
#include "player/check_command.h"

#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include <CLI/CLI.hpp>

#include "player/option_checks.h"
#include "player/release_check.h"
#include "player/run_command.h"
#include "player/run_outcome.h"

namespace bs::player {

CLI::App& AddCheckCommand(CLI::App& program, RunOptions& o) {
    CLI::App& check = *program.add_subcommand(
        "check", "Boot a published tree as a release gate: one line per problem, exit 2 when there is any");
    check.footer(
        "Exit codes:\n"
        "  0        the game started and ran --for seconds with no problem\n"
        "  1        the check could not be set up (a folder, file or --cdn that cannot be used)\n"
        "  2        a problem: a halted stage, a timeout, a refused or missing file, a script or shell error\n"
        "  104-114  the command line was not understood\n"
        "  130      interrupted by SIGINT (Ctrl-C)\n"
        "  143      ended by SIGTERM");
    // This is set on registration, before the command line is parsed, so it holds for `o` whether
    // or not check is the command chosen.
    o.check = true;
    AddRunOptions(check, o);
    // Parsing writes the value straight into `o`, which must therefore outlive the parse.
    check.add_option("--for", o.checkSeconds, "Seconds the game must run after its start without a problem")
        ->check(NumberAtLeast(0, true, false, "seconds"))
        ->capture_default_str();
    return check;
}

int Check(const RunOptions& options) {
    // A folder the caller named is used as it stands and kept afterwards.
    if (!options.dataFolder.empty()) return Run(options);
    // A cold boot, as a device that installs the application: a data folder of its own.
    std::string pattern = (std::filesystem::temp_directory_path() / "bootshell-check-XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on `pattern` is the real folder name.
    if (!mkdtemp(pattern.data())) {
        std::cerr << "bootshell check: cannot make a data folder under " << std::filesystem::temp_directory_path()
                  << '\n';
        return kSetupFailed;
    }
    RunOptions o = options;
    o.dataFolder = pattern;
    const int code = Run(o);
    // With an error code the removal does not throw on a filesystem error, and the run's exit code
    // is still returned.
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return code;
}

}  // namespace bs::player
