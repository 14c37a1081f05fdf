/*
 * Reads a content server tree's release history, or moves the tree back to an earlier release,
 * from the command line. The two Add functions bind options to fields of a struct the caller owns,
 * so that struct must outlive the parse; Releases and Rollback read it afterwards. Both run their
 * work inside Guarded, which turns a thrown exception into an exit code, so the publish functions
 * they call can simply throw.
 */
#include "player/releases_command.h"

#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "player/publish/publish_error.h"
#include "player/publish/release_history.h"

namespace bs::player {

namespace {

constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0        done\n"
    "  1        a file could not be read or written\n"
    "  2        refused; the reason is on standard error\n"
    "  104-114  the command line was not understood";

template <class Body>
int Guarded(const char* command, Body body) {
    // Handlers are tried in order, so the PublishError one has to stay first: placed after the
    // general one, a refusal that is also a std::exception would exit with 1 instead of 2.
    try {
        body();
        return 0;
    } catch (const publish::PublishError& e) {
        std::cerr << "bootshell " << command << ": refused: " << e.what() << '\n';
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "bootshell " << command << ": " << e.what() << '\n';
        return 1;
    }
}

}  // namespace

CLI::App& AddReleasesCommand(CLI::App& program, ReleasesOptions& o) {
    CLI::App& cmd = *program.add_subcommand("releases", "List the releases published into a content server's tree");
    cmd.footer(kExitCodes);
    cmd.add_option("tree", o.treeFolder, "The content server's tree")->required()->check(CLI::ExistingDirectory);
    cmd.add_option("--app-version", o.appVersion, "The application version (default: the only one the tree holds)");
    return cmd;
}

CLI::App& AddRollbackCommand(CLI::App& program, publish::RollbackOptions& o) {
    CLI::App& cmd = *program.add_subcommand(
        "rollback", "Point a content server's tree back at a release published into it before");
    cmd.footer(kExitCodes);
    cmd.add_option("tree", o.treeFolder, "The content server's tree")->required()->check(CLI::ExistingDirectory);
    cmd.add_option("--to", o.version, "The hot-update version to return to (bootshell releases lists them)")->required();
    cmd.add_option("--app-version", o.appVersion, "The application version (default: the only one the tree holds)");
    cmd.add_option("--sign", o.signingKey, "The release key; a signed tree needs it for the new index")
        ->check(CLI::ExistingFile);
    cmd.add_option("--sequence", o.sequence, "The new index's sequence (default: the next one)")
        ->check(CLI::NonNegativeNumber);
    cmd.add_option("--published", o.published, "The new index's publication time (default: now, or SOURCE_DATE_EPOCH)");
    return cmd;
}

int Releases(const ReleasesOptions& o) {
    return Guarded("releases", [&] {
        const std::string appVersion = publish::TreeAppVersion(o.treeFolder, o.appVersion);
        const publish::ReleaseHistory history = publish::ReleaseHistory::Read(o.treeFolder, appVersion);
        std::cout << "releases of application version " << appVersion << " in " << o.treeFolder << ":\n";
        std::printf("  %-4s %-12s %-9s %-21s %s\n", "#", "version", "sequence", "published", "");
        for (const publish::HistoryEntry& e : history.entries) {
            std::string note;
            // The two remarks are joined: a last entry with rollbackOf 3 reads "rollback to #3,
            // current".
            if (e.rollbackOf > 0) note = "rollback to #" + std::to_string(e.rollbackOf);
            // Addresses are compared, not contents, so an earlier entry with the same version is
            // not marked. The loop variable must stay a reference, as a copy would never match.
            if (&e == &history.entries.back()) note += std::string(note.empty() ? "" : ", ") + "current";
            // A negative sequence prints as "-". The temporary strings behind c_str() live until
            // the whole call has ended.
            std::printf("  %-4d %-12s %-9s %-21s %s\n", e.number, e.version.c_str(),
                        e.sequence >= 0 ? std::to_string(e.sequence).c_str() : "-", e.published.c_str(), note.c_str());
        }
        std::fflush(stdout);
    });
}

int Rollback(const publish::RollbackOptions& o) {
    return Guarded("rollback", [&] {
        const publish::RollbackSummary summary = publish::Rollback(o);
        std::cout << "rolled back to release #" << summary.restored.number << " (" << summary.restored.version
                  << "), now #" << summary.number << ": " << summary.written.written << " file(s) written, "
                  << summary.written.unchanged << " unchanged\n";
    });
}

}  // namespace bs::player
