#pragma once
// `bootshell run`: boots the start scene headless against a content server, or, given
// neither --cdn nor --package, against the bundled example served in-process.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace bs::player {

struct RunOptions {
    std::string cdn;
    // Empty: "package"; and with no cdn either, the bundled example's published package.
    std::string packageFolder;
    std::string dataFolder = "data";
    std::string appVersion = "1.0.0";
    std::string logPath;
    std::string until = "done";
    std::int64_t maxFrames = -1;
    // Wall-clock bound in seconds; 0 runs without one.
    double timeoutSeconds = 120;
    int fps = 60;
    std::string reportPath;
    // --quiet: no progress and no notices, only the final line; --verbose: the log on
    // standard error instead of the progress line.
    bool quiet = false;
    bool verbose = false;
    // Every transfer's limits, as the transport's defaults unless given.
    double connectTimeoutSeconds = 15;
    long lowSpeedBytes = 1024;
    long lowSpeedSeconds = 15;
    double transferTimeoutSeconds = 600;
    std::size_t maxDocumentBytes = std::size_t{32} << 20;
    std::size_t maxFileBytes = std::size_t{512} << 20;
    // How long a run waits for another run on the same data folder to end.
    double lockWaitSeconds = 10;
    // A native host process speaking JSON lines; empty: no host.
    std::string host;
    // Bridge log lines show payloads in full instead of their length.
    bool logPayloads = false;
    // Every request waits for its stage, as without requests made ahead (to compare).
    bool noRequestsAhead = false;
    // Connections are opened only when a request needs one (to compare).
    bool noConnectionsAhead = false;
    // A window (offscreen when there is no display) drawn every frame.
    bool window = false;
    std::string size = "1280x720";
    std::string screenshot;
    std::int64_t screenshotFrame = -1;
    // "X,Y@N": scripted clicks in the window.
    std::vector<std::string> clicks;
    // A script of input events (JSON lines) played into the window.
    std::string inputPath;
    // Set with --input and no --until: the script, not the boot, ends the run.
    bool untilInput = false;
    // A PEM bundle of certificate authorities trusted beside the system's (a staging
    // server's own); empty: BOOTSHELL_CA_BUNDLE when set, else the system's alone.
    std::string caBundle;
    // Where the run's timeline goes (Trace Event JSON); empty: none is kept.
    std::string tracePath;
    // `bootshell check`: the game runs checkSeconds after its start, then every problem
    // of the run is a line and the exit code; an empty dataFolder is a fresh one.
    bool check = false;
    double checkSeconds = 5;
};

// The variable that names a CA bundle when --cacert is not given.
inline constexpr const char* kCaBundleVariable = "BOOTSHELL_CA_BUNDLE";

// Adds the command and its options to the program; options land in `options`.
CLI::App& AddRunCommand(CLI::App& program, RunOptions& options);
// The run's options on a command of its own (`check` shares them; with options.check
// set, --until is left out).
void AddRunOptions(CLI::App& command, RunOptions& options);

int Run(const RunOptions& options);

}  // namespace bs::player
