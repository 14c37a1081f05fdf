// The bootshell program: parses the command line and hands over to one command.
#include <signal.h>
#if defined(__GLIBC__) && !BS_WITH_MIMALLOC
#include <malloc.h>
#endif

#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "player/check_command.h"
#include "player/command_suggestion.h"
#include "player/keygen_command.h"
#include "player/publish_command.h"
#include "player/releases_command.h"
#include "player/run_command.h"
#include "player/serve_command.h"
#include "player/version.h"

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) must end a write with an error (EFBIG) that its
    // caller reports, not kill the program before it can say what happened.
    ::signal(SIGXFSZ, SIG_IGN);
#if BS_WITH_MIMALLOC
    // mimalloc keeps freed pages a few milliseconds for the thread to reuse, which the
    // many small files of a tree gain from; once scripts are compiled, the script
    // runtime makes it return them at once (backends/lua/script_heap.h).
#elif defined(__GLIBC__)
    // A boot's large buffers (files unpacked, then handed over) go back to the system
    // when freed. By default the allocator raises this bound to the largest block freed
    // so far, and from then on keeps such blocks in its per-thread pools, where the
    // next phase (the scripts' own heap) cannot reuse them: the peak became the sum of
    // both phases instead of the larger.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Fixing that bound also fixes the one for giving back the free top of a pool at its
    // default, 128 kB, which every transfer's receive buffer (512 kB, freed when it ends)
    // passes: each file then cost a trim of its thread's pool (an madvise that flushes
    // every core's address cache) and fresh pages for the next. Twice the bound above is
    // the allocator's own rule when it adjusts both.
    ::mallopt(M_TRIM_THRESHOLD, 2 << 20);
#endif
    CLI::App program("bootshell: the start-up shell of a mobile game, run on the desktop", "bootshell");
    program.set_version_flag("--version", std::string("bootshell ") + bs::player::kVersion);
    program.require_subcommand(1);

    bs::player::RunOptions runOptions;
    CLI::App& run = bs::player::AddRunCommand(program, runOptions);
    bs::publish::PublishOptions publishOptions;
    CLI::App& publish = bs::player::AddPublishCommand(program, publishOptions);
    bs::player::ServeOptions serveOptions;
    CLI::App& serve = bs::player::AddServeCommand(program, serveOptions);
    bs::player::RunOptions checkOptions;
    CLI::App& check = bs::player::AddCheckCommand(program, checkOptions);
    bs::player::KeygenOptions keygenOptions;
    CLI::App& keygen = bs::player::AddKeygenCommand(program, keygenOptions);

    bs::player::ReleasesOptions releasesOptions;
    CLI::App& releases = bs::player::AddReleasesCommand(program, releasesOptions);
    bs::publish::RollbackOptions rollbackOptions;
    CLI::App& rollback = bs::player::AddRollbackCommand(program, rollbackOptions);

    try {
        program.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = program.exit(e);
        // A mistyped command or option gets the nearest one named.
        if (code != 0)
            if (const std::string hint = bs::player::SuggestionFor(program, argc, argv); !hint.empty())
                std::cerr << hint << '\n';
        return code;
    }

    if (run.parsed()) return bs::player::Run(runOptions);
    if (check.parsed()) return bs::player::Check(checkOptions);
    if (publish.parsed()) return bs::player::Publish(publishOptions);
    if (serve.parsed()) return bs::player::Serve(serveOptions);
    if (keygen.parsed()) return bs::player::Keygen(keygenOptions);
    if (releases.parsed()) return bs::player::Releases(releasesOptions);
    if (rollback.parsed()) return bs::player::Rollback(rollbackOptions);
    return 0;
}
