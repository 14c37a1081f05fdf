/*
 * Defines the command line for publishing and turns the result into console output and an exit
 * code. AddPublishCommand ties the options to fields of one object, which the parser fills later
 * and Publish then reads, so that object has to outlive the parse. The publishing itself happens
 * in the publish namespace; here its summary goes to standard output, and its exceptions become
 * codes 1 and 2 with the reason on standard error.
 */
#include "player/publish_command.h"

#include <iostream>

#include <CLI/CLI.hpp>

#include "player/option_checks.h"
#include "player/publish/publish_error.h"

namespace bs::player {

CLI::App& AddPublishCommand(CLI::App& program, publish::PublishOptions& o) {
    CLI::App& cmd = *program.add_subcommand(
        "publish", "Write a content server's tree (and a package folder) from a game's source folder");
    // Codes 0 to 2 repeat what Publish returns and the last range is the parser's own, so a change
    // in Publish needs one here.
    cmd.footer(
        "Exit codes:\n"
        "  0        published\n"
        "  1        a file could not be read or written\n"
        "  2        the source or the publish file was refused; the reason is on standard error\n"
        "  104-114  the command line was not understood");
    cmd.add_option("source", o.sourceFolder, "The game's source folder")->required()->check(CLI::ExistingDirectory);
    // Unlike the source folder, this one is not checked for existence, since a first publication
    // creates it.
    cmd.add_option("--out", o.outputFolder, "Folder of the content server's tree (created when missing)")->required();
    cmd.add_option("--file", o.publishFile, "The publish file (default: SOURCE/publish.json)");
    cmd.add_option("--package", o.packageFolder, "Also write the package folder's copies here");
    cmd.add_option("--cdn", o.cdn, "The address the tree will be served from (replaces the publish file's cdn)");
    // A missing key file is caught while parsing, so it ends with one of the parser's codes and
    // not with 2.
    cmd.add_option("--sign", o.signingKey,
                   "Sign the release with this Ed25519 private key (bootshell keygen); with --package the package "
                   "gets the public key, and the shell then boots only what the signed index names")
        ->check(CLI::ExistingFile);
    cmd.add_option("--sequence", o.sequence,
                   "The signed release's sequence number, growing with every publication (replaces the publish "
                   "file's sequence)")
        ->check(NumberAtLeast(0, true, true, "a sequence number"));
    cmd.add_option("--published", o.published,
                   "The signed release's publication time, YYYY-MM-DDTHH:MM:SSZ (replaces the publish file's published)");
    cmd.add_option("--previous", o.previousTrees,
                   "A tree of earlier releases to write patches from, besides --out's (may be repeated)")
        ->check(CLI::ExistingDirectory);
    cmd.add_option("--patch-versions", o.patchVersions,
                   "How many earlier versions to write patches from (replaces the publish file's patchVersions; "
                   "0: none)")
        ->check(NumberAtLeast(0, true, true, "a count of versions"));
    cmd.add_flag("--quiet,-q", o.quiet, "Print nothing but errors: no notes, file list or hints");
    return cmd;
}

namespace {

// What the write did to the folder: each new and changed file, then the counts.
void PrintWrite(const char* what, const std::string& folder, const publish::ContentTree::WriteCount& count) {
    // Unchanged files are counted but not named: one edited file among 40 prints one changed line,
    // then 0 new, 1 changed, 39 unchanged.
    for (const std::string& path : count.added) std::cout << "  new      " << path << '\n';
    for (const std::string& path : count.changed) std::cout << "  changed  " << path << '\n';
    std::cout << what << " " << folder << ": " << count.added.size() << " new, " << count.changed.size()
              << " changed, " << count.unchanged << " unchanged\n";
}

}  // namespace

int Publish(const publish::PublishOptions& o) {
    try {
        // Qualified, because a bare Publish would also find this function, which takes the same
        // argument.
        const publish::PublishSummary summary = publish::Publish(o);
        // Quiet takes effect after the work is done; errors still print, as they come from the
        // handlers.
        if (o.quiet) return 0;
        for (const std::string& note : summary.notes) std::cout << "note: " << note << '\n';
        if (!o.signingKey.empty()) std::cout << "signed with " << o.signingKey << '\n';
        PrintWrite("published", o.outputFolder, summary.content);
        if (!o.packageFolder.empty()) PrintWrite("package", o.packageFolder, summary.package);
        for (const std::string& hint : summary.hints) std::cout << "hint: " << hint << '\n';
        return 0;
    } catch (const publish::PublishError& e) {
        // Handlers are tried in order, so a refusal is caught ahead of the general handler, which
        // would return 1.
        std::cerr << "bootshell publish: refused: " << e.what() << '\n';
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "bootshell publish: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace bs::player
