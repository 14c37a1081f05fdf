/*
 * Declares the `serve` subcommand and runs it. Parsing fills a ServeOptions; Serve then starts the
 * server, and the calling thread sleeps until a stop signal arrives. Request lines and the opening
 * and closing messages share one log.
 */
#include "player/serve_command.h"

#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <optional>

#include <CLI/CLI.hpp>

#include "player/serve/batched_lines.h"
#include "player/serve/content_tree_server.h"

namespace bs::player {

// The options are bound by reference, so `o` must outlive the parsing of the command line. The
// defaults shown in the help are the values it holds now.
CLI::App& AddServeCommand(CLI::App& program, ServeOptions& o) {
    CLI::App& cmd = *program.add_subcommand("serve", "Serve a content tree over HTTP (or HTTPS with --tls), logging each request");
    cmd.footer(
        "Exit codes:\n"
        "  0        stopped by SIGINT (Ctrl-C) or SIGTERM\n"
        "  1        the server could not start (the port is taken, or the address cannot be used)\n"
        "  104-114  the command line was not understood");
    cmd.add_option("folder", o.folder, "The folder to serve")->required()->check(CLI::ExistingDirectory);
    cmd.add_option("--port", o.port, "Port; 0 takes a free one")->check(CLI::Range(0, 65535))->capture_default_str();
    cmd.add_option("--host", o.host, "Address to listen on")->capture_default_str();
    cmd.add_option("--tls", o.tls, "Answer over HTTPS with this certificate and key (PEM files)")
        ->type_name("CERT KEY")
        ->expected(2)
        ->check(CLI::ExistingFile);
    return cmd;
}

int Serve(const ServeOptions& o) {
    // Blocked before the server's threads exist, so they inherit the mask and the
    // signals reach sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        std::optional<serve::TlsFiles> tls;
        // The parser takes exactly two values for --tls, so the list is either empty, meaning
        // plain HTTP, or the certificate followed by the key.
        if (o.tls.size() == 2) tls = serve::TlsFiles{o.tls[0], o.tls[1]};
        // Every line goes through it, so the first and the last stay first and last.
        serve::BatchedLines log(std::cout);
        // Declared after the log, and so destroyed before it: the callback holds a reference to
        // the log.
        serve::ContentTreeServer server(
            o.folder, o.host, o.port, [&log](const std::string& line) { log.Add(line); }, tls);
        // The address comes from the server, since with port 0 the options do not hold the real
        // number. Flushed at once, so it is out before the long wait.
        log.Add("serving " + o.folder + " at " + server.BaseUrl());
        log.Flush();
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // Stopped before the last line is added, so that "stopped" follows the request lines.
        server.Stop();
        log.Add("stopped");
        log.Flush();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "bootshell serve: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace bs::player
