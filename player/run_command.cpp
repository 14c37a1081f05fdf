// `bootshell run`, in four phases: setup (folders, log, services), boot (start-up
// hooks, start scene, the host's path message), run (frames until the sequence is
// done) and cleanup (the report).
#include "player/run_command.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "backends/curl/curl_transport.h"
#include "backends/sqlite/resilient_settings_store.h"
#include "boot/boot_status.h"
#include "boot/script_bindings.h"
#include "boot/shell.h"
#include "boot/skip_velm_logo.h"
#include "boot/start_scene.h"
#include "engine/engine.h"
#include "engine/trace.h"
#include "fetch/patched_download.h"
#include "fetch/requests_ahead.h"
#include "loading_screen/ui_loader.h"
#include "platform/application.h"
#include "platform/hot_update.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "player/publish/ahead_of_time_list.h"
#include "platform/services.h"
#include "platform/trace.h"
#include "platform/url_request.h"
#include "player/example_site.h"
#include "boot/build_settings.h"
#include "boot/load_dll.h"
#include "player/cdn_address.h"
#include "player/data_folder_lock.h"
#include "native_bridge/payload_log.h"
#include "player/timeline/frame_times.h"
#include "player/log_file.h"
#include "player/memory_use.h"
#include "player/input/input_script.h"
#include "player/native_host.h"
#include "player/option_checks.h"
#include "player/release_check.h"
#include "player/recovery_outcome.h"
#include "player/request_recorder.h"
#include "player/run_log.h"
#include "player/run_outcome.h"
#include "player/run_report.h"
#include "player/run_until.h"
#include "player/stop_signal.h"
#include "player/terminal_line.h"
#include "player/window_run.h"

namespace bs::player {

namespace {
// Launches in one run: a start that returns to the last good release, and room for one
// more; an application that keeps asking to start again is stopped there.
constexpr int kMostLaunches = 3;
}  // namespace

CLI::App& AddRunCommand(CLI::App& program, RunOptions& o) {
    CLI::App& run = *program.add_subcommand(
        "run", "Boot the game against a content server, without a window unless --window is given");
    run.footer(
        "Exit codes:\n"
        "  0        the game started (with --until log:TEXT, the text was logged)\n"
        "  1        the run could not be set up (a folder, file or --cdn that cannot be used)\n"
        "  3        the boot sequence halted, or was not done when the screenshot frame or the input\n"
        "           script ended it; the final line and the report's reason say where\n"
        "  4        --timeout or --max-frames ran out first\n"
        "  104-114  the command line was not understood\n"
        "  130      interrupted by SIGINT (Ctrl-C); the report and final line are still written\n"
        "  143      ended by SIGTERM; the report and final line are still written");
    AddRunOptions(run, o);
    return run;
}

// Set o.check before calling this, since it decides whether --until exists at all. The options and
// the callback keep references to o and run, so both must stay alive until the command line has
// been parsed.
void AddRunOptions(CLI::App& run, RunOptions& o) {
    run.add_option("--cdn", o.cdn,
                   "Content server base address (http://, https:// or file://; a final / is added, a file:// "
                   "address is percent-decoded), sent as the host's path message before the first frame");
    run.add_option("--package", o.packageFolder,
                   "Package folder (read-only files shipped with the application); default: package. "
                   "Without --cdn and --package the bundled example is published, served and booted");
    run.add_option("--data", o.dataFolder, "Data folder (created when missing)")->capture_default_str();
    run.add_option("--app-version", o.appVersion, "The application's version text")->capture_default_str();
    run.add_option("--log", o.logPath, "Write every engine log message to FILE, one line each, after the milliseconds since the run began");
    // A check decides itself when to stop: --for seconds after the start.
    if (!o.check) {
        run.add_option("--until", o.until,
                       "When to stop: done = the game's root object exists; started = one frame later, after its "
                       "start and first update; frames:N = N frames after the game's root object exists; "
                       "log:TEXT = a log message containing TEXT; quit = the application quit (the game quit, or "
                       "the window closed). A halted sequence ends every kind (exit 3). Default: done; quit with "
                       "--window; started with --screenshot of the last frame")
            ->check(CLI::Validator(
                [](std::string& text) {
                    // An empty string tells CLI11 that the value is accepted. RunFrames and Run
                    // dereference the result of ParseRunUntil without testing it, and rely on this
                    // check having refused any text it cannot parse.
                    return ParseRunUntil(text) ? std::string() : "expected done, started, frames:N, log:TEXT or quit";
                },
                "done|started|frames:N|log:TEXT|quit"))
            ->capture_default_str();
    }
    run.add_option("--max-frames", o.maxFrames, "Stop after N frames (exit 4); negative runs without bound")
        ->capture_default_str();
    run.add_option("--timeout", o.timeoutSeconds, "Stop after SECONDS of wall time (exit 4); 0 runs without bound")
        ->check(NumberAtLeast(0, true, false, "seconds"))
        ->capture_default_str();
    run.add_option("--fps", o.fps, "Target frame rate to start with (the game may change it); 0 runs unpaced")
        ->check(NumberAtLeast(0, true, true, "a frame rate"))
        ->capture_default_str();
    run.add_option("--report", o.reportPath, "Write a JSON report of the run to FILE");
    CLI::Option* quiet =
        run.add_flag("--quiet,-q", o.quiet, "Print only the final line: no progress line and no notices");
    // Giving both flags is a command line error, so neither silently wins over the other.
    run.add_flag("--verbose,-v", o.verbose, "Print every log message to standard error instead of the progress line")
        ->excludes(quiet);
    run.add_option("--connect-timeout", o.connectTimeoutSeconds,
                   "Seconds a transfer may take to connect (name lookup, TCP, TLS)")
        ->check(NumberAtLeast(0, false, false, "seconds"))
        ->capture_default_str();
    run.add_option("--low-speed-limit", o.lowSpeedBytes,
                   "Bytes a second under which a transfer counts as stalled; 0 never does")
        ->check(NumberAtLeast(0, true, true, "bytes a second"))
        ->capture_default_str();
    run.add_option("--low-speed-time", o.lowSpeedSeconds, "Seconds a transfer may stay under --low-speed-limit")
        ->check(NumberAtLeast(0, false, true, "seconds"))
        ->capture_default_str();
    run.add_option("--transfer-timeout", o.transferTimeoutSeconds, "Seconds any one transfer may last")
        ->check(NumberAtLeast(0, false, false, "seconds"))
        ->capture_default_str();
    run.add_option("--max-document-size", o.maxDocumentBytes,
                   "Bytes the configuration or the manifest may hold, after any transfer decoding")
        ->check(NumberAtLeast(0, false, true, "bytes"))
        ->capture_default_str();
    run.add_option("--max-file-size", o.maxFileBytes,
                   "Bytes a hot-update file, picture or bundle may hold, received or unpacked")
        ->check(NumberAtLeast(0, false, true, "bytes"))
        ->capture_default_str();
    run.add_option("--lock-wait", o.lockWaitSeconds,
                   "Seconds to wait for another run on the same data folder to end before refusing (exit 1)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    run.add_option("--host", o.host,
                   "Start COMMAND (with /bin/sh) as the native host: calls as JSON lines on its standard input, "
                   "messages as JSON lines from its standard output (examples/host/reference_host.sh)");
    run.add_flag("--log-payloads", o.logPayloads,
                 "Log the native bridge's payloads in full (development only: they carry tokens and identifiers)");
    run.add_flag("--no-requests-ahead", o.noRequestsAhead,
                 "Make each request only when its stage asks for it, not as soon as its address is known");
    run.add_flag("--no-connections-ahead", o.noConnectionsAhead,
                 "Open a connection only when a request needs one, not a few to a content server at once");
    run.add_flag("--window", o.window, "Draw every frame in a window (offscreen when there is no display)");
    run.add_option("--size", o.size, "The window's size, WxH")
        ->check(CLI::Validator(
            [](std::string& text) {
                // The numbers parsed here are thrown away: the option keeps its text, and Run
                // parses it again when it fills the window's options. The same holds for --click
                // below.
                int width = 0, height = 0;
                return ParseWindowSize(text, width, height) ? std::string()
                                                            : "wants WxH, e.g. 1280x720, not '" + text + "'";
            },
            "WxH"))
        ->capture_default_str();
    run.add_option("--screenshot", o.screenshot, "Write a PNG of the last frame drawn (implies --window)");
    run.add_option("--screenshot-frame", o.screenshotFrame,
                   "Capture frame N instead of the last, and stop the run there")
        ->check(NumberAtLeast(0, true, true, "a frame"));
    run.add_option("--click", o.clicks, "X,Y@N: click the window at (X, Y) in frame N (repeatable; for tours and screenshots)")
        ->check(CLI::Validator(
            [](std::string& text) {
                WindowRunOptions::Click click{};
                return ParseClick(text, click) ? std::string() : "wants X,Y@N, e.g. 70,240@10, not '" + text + "'";
            },
            "X,Y@N"));
    run.add_option("--input", o.inputPath,
                   "Play FILE's input events into the window, one JSON object a line (docs/input.md; implies "
                   "--window); the run ends after the last one unless --until is given");
    // --window without --until runs until the window is closed; a screenshot of the
    // last frame ends the run once the game has started and the picture is written.
    run.callback([&o, &run] {
        // Runs once the options have been parsed. The window flag is settled first because the
        // choice of a default for --until below depends on it.
        if (!o.screenshot.empty() || !o.inputPath.empty()) o.window = true;
        // The test of o.check must come first: a check has no --until option, and CLI11 throws
        // when asked to count an option that was never added.
        const bool untilGiven = !o.check && run.count("--until") > 0;
        const bool oneShot = !o.screenshot.empty() && o.screenshotFrame < 0 && o.inputPath.empty();
        // With --screenshot alone the run ends at "started"; with --screenshot-frame 20 added, or
        // with an input script, the default is "quit" and the captured frame or the script's end
        // stops the run. An --until that was given is left alone.
        if (o.window && !untilGiven) o.until = oneShot ? "started" : "quit";
        o.untilInput = !o.inputPath.empty() && !untilGiven;
        if (o.check) {
            // Overrides what the lines above chose, so a check with a window or a script still
            // ends by its own clock in RunFrames.
            o.until = "started";
            o.untilInput = false;
            // A gate boots cold unless told otherwise: a fresh data folder, removed after.
            if (run.count("--data") == 0) o.dataFolder.clear();
        }
    });
    run.add_option("--trace", o.tracePath,
                   "Write the run's timeline to FILE as Trace Event JSON (Perfetto, chrome://tracing): frames, "
                   "stages, transfers and each file's check, store, inflate and hash on the thread that did it");
    run.add_option("--cacert", o.caBundle,
                   std::string("Trust the certificate authorities of this PEM file besides the system's, for a "
                               "staging server's own certificates; default: the file named by ") +
                       kCaBundleVariable + ". Certificates are always verified");
}

namespace {

struct Services {
    std::shared_ptr<CurlTransport> transport;
    std::shared_ptr<ResilientSettingsStore> settings;
    std::shared_ptr<HotUpdateRuntime> runtime;
};

// Creates the data folder if it is missing, so it has to run before anything that opens a file or
// takes the lock in there. An existing folder is left as it is, and a failure throws, which Run
// reports as a failed setup.
ApplicationInfo Setup(const RunOptions& o) {
    std::filesystem::create_directories(o.dataFolder);
    ApplicationInfo info;
    info.version = o.appVersion;
    // The shell reads local files through "file://" + path, which a relative path
    // would turn into a host name.
    info.packageFolder = std::filesystem::absolute(o.packageFolder).lexically_normal().string();
    info.dataFolder = std::filesystem::absolute(o.dataFolder).lexically_normal().string();
    info.targetFrameRate = o.fps;
    return info;
}

const char* CommandName(const RunOptions& o) { return o.check ? "bootshell check" : "bootshell run"; }

// Fractions of a millisecond are cut off, not rounded: 1.5 seconds gives 1500, while 0.0004 gives
// 0.
std::chrono::milliseconds Milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

TransferLimits Limits(const RunOptions& o) {
    TransferLimits limits;
    limits.connectTimeout = Milliseconds(o.connectTimeoutSeconds);
    limits.lowSpeedBytes = o.lowSpeedBytes;
    limits.lowSpeedTime = std::chrono::seconds(o.lowSpeedSeconds);
    limits.transferTimeout = Milliseconds(o.transferTimeoutSeconds);
    limits.maxDocumentBytes = o.maxDocumentBytes;
    limits.maxFileBytes = o.maxFileBytes;
    return limits;
}

// Builds one launch's services and registers them for the shell to find. The transport gets its
// limits, authorities and connection settings before it is registered, so no request can start
// under the defaults. The returned struct shares ownership with the caller, which needs the script
// runtime for its window.
Services ProvideServices(Engine& engine, RequestRecorder& recorder, const RunOptions& o) {
    Services services;
    // Holds the engine by reference, so this function may only be called while the launch's engine
    // exists.
    services.transport = std::make_shared<CurlTransport>([&engine] { return engine.FrameCount(); });
    services.transport->SetLimits(Limits(o));
    if (!o.caBundle.empty()) services.transport->TrustAuthorities(o.caBundle);
    if (o.noConnectionsAhead) services.transport->OpenConnectionsAhead(false);
    services.transport->KeepTlsSessionsIn((std::filesystem::path(o.dataFolder) / "tls_sessions").string());
    services.settings = std::make_shared<ResilientSettingsStore>(SqliteSettingsStore::DefaultPath(o.dataFolder));
    ProvideService<WebTransport>(services.transport);
    ProvideService<SettingsStore>(services.settings);
    // The application's ahead-of-time assemblies, as its package was published with.
    services.runtime = std::make_shared<HotUpdateRuntime>(publish::PackageAheadOfTimeAssemblies(o.packageFolder));
    RegisterShellScriptApi(services.runtime->Api());
    ProvideService<HotUpdateRuntime>(services.runtime);
    // Attached before Boot runs, so that requests the boot starts are recorded from the first one.
    recorder.Watch(*services.transport);
    return services;
}

// The order matters: the shell is registered before the engine boots its start scene, and the path
// message is addressed to an object by name, so it can only follow the boot. Without --cdn no
// message is sent here, and Run waits for the host's instead.
void Boot(Engine& engine, const RunOptions& o) {
    RegisterShell();
    engine.Boot(kStartSceneName);
    if (!o.cdn.empty())
        SendMessage(kLoaderObjectName, "GetMessage", nlohmann::json{{"path", o.cdn}, {"channel", "desktop"}}.dump());
}

// Runs the engine with a callback that decides after each frame whether the run is over, then
// gathers the measurements into RunFacts. The callback stores its reason in "ended"; if the engine
// stops without one, the reason is worked out after the loop. Limits of time are only looked at
// between frames, so one long frame can overrun them.
RunFacts RunFrames(Engine& engine, const RunOptions& o, const RunLog& log, const RequestRecorder& recorder,
                   const std::function<bool()>& stop) {
    const RunUntil until = *ParseRunUntil(o.until);
    // Under --verbose the log messages go to standard error too, where a progress line would get
    // mixed up with them.
    TerminalLine line(o.quiet || o.verbose ? TerminalLine::Style::Off : TerminalLine::StyleForStderr());
    // The loading screen and its texts may be absent, so each is tested before use. Bytes and
    // files are summed anew from the recorder each time and count measured requests only: with two
    // files done and a third in flight, the line shows two.
    auto drawScreen = [&line, &recorder] {
        UILoader* screen = UILoader::Instance();
        if (!screen) return;
        ProgressState state;
        state.progress = screen->progressValue();
        state.percent = screen->progressText ? screen->progressText->text : "";
        state.status = screen->messContext ? screen->messContext->text : "";
        for (const auto& entry : recorder.Entries()) {
            if (!entry.measured) continue;
            state.bytes += entry.bytes;
            ++state.filesDone;
        }
        line.Draw(state);
    };
    using Clock = std::chrono::steady_clock;
    // Measured before the clock starts, so that the measurement is not counted in the run's time.
    const double startMemoryMb = MeasureMemoryUse().residentMb;
    const auto start = Clock::now();
    auto msSinceStart = [&start] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    const bool timed = o.timeoutSeconds > 0;
    // With a timeout of 0 the deadline equals the start and means nothing; "timed" keeps it from
    // being tested.
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(timed ? o.timeoutSeconds : 0));
    RunFacts facts;
    facts.began = start;
    facts.startMemoryMb = startMemoryMb;
    facts.timeoutSeconds = o.timeoutSeconds;
    std::optional<RunEnd> ended;
    FrameTimes frameTimes(start);
    // Each status text of the loading screen is a stage of the timeline.
    std::string stage;
    auto stageBegin = trace::Clock::now();
    // A stage lasts until a different text arrives. For the texts A, A, B, the second A is
    // ignored, and B writes the span of A and begins its own. An empty text closes the open stage
    // without starting a span that would be written.
    auto traceStage = [&](const std::string& next) {
        if (next == stage) return;
        const auto now = trace::Clock::now();
        if (!stage.empty()) trace::Complete("stage", stage, stageBegin, now, "stages");
        stage = next;
        stageBegin = now;
    };
    // This static hook refers to local variables of this function, so it has to be cleared before
    // the function returns.
    if (trace::Enabled()) UILoader::statusShown = traceStage;
    const Engine::RunEnd end = engine.Run(o.maxFrames, [&] {
        frameTimes.Drawn(engine.LastDrawnAt());
        drawScreen();
        // The first matching branch wins, so a signal outranks every other end found in the same
        // frame. Noting the game's start is a branch of its own and ends nothing; the next test
        // decides on that, in the same frame.
        if (const int signal = StopSignal::Received()) {
            ended = signal == SIGINT ? RunEnd::Interrupted : RunEnd::Terminated;
        } else if (until.kind == RunUntil::Kind::Log && log.UntilTextSeen()) {
            ended = RunEnd::LogSeen;
        } else if (facts.startFrame < 0 && BootStatus::GameStarted()) {
            facts.startFrame = engine.FrameCount();
            facts.startMs = msSinceStart();
        } else if (facts.startFrame < 0 && BootStatus::Halted() && !o.untilInput) {
            // A script goes on over a halted boot: its screens are what it may be there to see.
            ended = RunEnd::Halted;
        }
        // In a run with frames:3 whose game started at frame 40, this holds from frame 43 on. In a
        // check with --for 10 whose game started at 2500 ms, it holds at the first frame at or
        // after 12500 ms. Waiting for a log text is left out, as the game's start must not end
        // such a run.
        if (!ended && facts.startFrame >= 0 && until.kind != RunUntil::Kind::Log &&
            (o.check ? msSinceStart() - facts.startMs >= o.checkSeconds * 1000.0
                     : engine.FrameCount() - facts.startFrame >= until.FramesAfterStart()))
            ended = RunEnd::Started;
        // Asked only when nothing else has ended the run. The window being done says nothing about
        // the boot, so the state decides: started if the game had started, halted if the boot had
        // halted, and captured if it was still under way.
        if (!ended && stop && stop())
            ended = facts.startFrame >= 0 ? RunEnd::Started : BootStatus::Halted() ? RunEnd::Halted : RunEnd::Captured;
        // Tested last, so a run that reaches its goal in the very frame the time runs out still
        // counts as having reached it.
        if (!ended && timed && Clock::now() >= deadline) ended = RunEnd::OutOfTime;
        return ended.has_value();
    });
    line.Finish();
    UILoader::statusShown = nullptr;
    // Closes the last stage, which no further status text would end. The stage text is empty when
    // tracing is off, so the call then does nothing.
    traceStage({});

    // The loop ends by itself when frames run out or the application quits (a game
    // that quit under --until quit has started).
    const RunEnd byItself = end == Engine::RunEnd::MaxFrames ? RunEnd::OutOfFrames
                            : facts.startFrame >= 0           ? RunEnd::Started
                                                              : RunEnd::Halted;
    // A reason found by the callback takes precedence over the one derived from how the engine
    // stopped.
    facts.end = ended.value_or(byItself);
    facts.frameMs = frameTimes.Summary();
    facts.ms = msSinceStart();
    facts.peakMemoryMb = MeasureMemoryUse().peakMb;
    // Without a script runtime the heap size keeps its initial value.
    if (auto* runtime = TryService<HotUpdateRuntime>())
        facts.scriptHeapMb = static_cast<double>(runtime->HeapBytes()) / (1024.0 * 1024.0);
    facts.frames = engine.FrameCount();
    if (UILoader* screen = UILoader::Instance()) facts.progress = screen->progressValue();
    // The configuration is copied only when it has a version; otherwise the facts carry none.
    if (LoadDll* loader = LoadDll::Instance(); loader && loader->hotUpdateData.version)
        facts.configuration = loader->hotUpdateData;
    facts.packageFolder = Application::PackageFolder();
    facts.dataFolder = Application::DataFolder();
    facts.bytesSavedByPatches = PatchLedger::BytesSaved();
    return facts;
}

// Joins the facts, the outcome and the log into the report. It also reads the loading screen, the
// patch ledger and the boot supervisor directly, so call it while the launch's state is still
// there. The exit code set here is provisional: Run writes it again once the check and the
// screenshots have had their say.
RunReport MakeReport(const RunFacts& facts, const RunOutcome& outcome, const RunLog& log) {
    RunReport report;
    report.began = facts.began;
    report.exitCode = outcome.exitCode;
    report.result = outcome.result;
    report.limit = outcome.limit;
    report.reason = outcome.reason;
    report.errors = log.Errors();
    report.scriptErrors = log.ErrorsOf(ErrorKind::Script);
    report.shellErrors = log.ErrorsOf(ErrorKind::Shell);
    report.hostlessErrors = log.HostlessErrors();
    report.frames = facts.frames;
    report.ms = facts.ms;
    report.progress = facts.progress;
    report.frameMs = facts.frameMs;
    report.startMemoryMb = facts.startMemoryMb;
    report.peakMemoryMb = facts.peakMemoryMb;
    report.scriptHeapMb = facts.scriptHeapMb;
    report.bytesSaved = facts.bytesSavedByPatches;
    // Keyed by the patch's address, so a second entry for the same patch replaces the first.
    for (const PatchedFile& file : PatchLedger::Patched()) report.patchedFrom[file.patchUrl] = file.fromVersion;
    report.recovery = BootSupervisor::LastAction();
    if (UILoader* screen = UILoader::Instance()) report.status = screen->messContext ? screen->messContext->text : "";
    return report;
}

}  // namespace

// Takes a run from its options to its exit code. It works on a copy, since defaults and the
// example's addresses are filled in on the way. Objects are declared in the order their lifetimes
// need: locals are destroyed in reverse, so what the engine may still use while shutting down
// stands above it. An exception from any step ends in the handler at the bottom, as a failed
// setup.
int Run(const RunOptions& options) {
    try {
        // ---- setup ----
        RunOptions o = options;
        if (!o.cdn.empty()) o.cdn = NormaliseCdn(o.cdn);
        // Every file the run will write is checked before the boot, or the example's
        // publication, so a mistyped path costs nothing.
        if (!o.reportPath.empty()) CheckWritableFile(o.reportPath, "--report");
        if (!o.logPath.empty()) CheckWritableFile(o.logPath, "--log");
        if (!o.tracePath.empty()) CheckWritableFile(o.tracePath, "--trace");
        if (!o.screenshot.empty()) CheckWritableFile(o.screenshot, "--screenshot");
        // With --for 10, a --timeout of 10 is refused and 11 is accepted. A timeout of 0 sets no
        // bound and passes.
        if (o.check && o.timeoutSeconds > 0 && o.timeoutSeconds <= o.checkSeconds)
            throw std::runtime_error("--timeout bounds the whole check, so it must be longer than --for");
        // A script is refused before anything starts, not halfway through the run.
        std::vector<InputEvent> input;
        if (!o.inputPath.empty()) input = ReadInputScript(o.inputPath);
        // Outlives the engine, whose requests may still reach it while it shuts down.
        std::unique_ptr<ExampleSite> example;
        // Only when neither is given; with one of them, the other falls to its own default below.
        // Filling in both here also keeps those defaults, and the notice about a missing --cdn,
        // from applying to the example.
        if (o.cdn.empty() && o.packageFolder.empty()) {
            example = std::make_unique<ExampleSite>(ExampleSite::DefaultExampleFolder(),
                                                    ExampleSite::DefaultSiteFolder());
            o.cdn = example->BaseUrl();
            o.packageFolder = example->PackageFolder();
            if (!o.quiet)
                std::cerr << CommandName(o) << ": the example game, served at " << o.cdn << " with the package "
                          << o.packageFolder << std::endl;
        }
        // Noted before the default is filled in, because afterwards a default cannot be told from
        // a given "package", and the error message below differs between them.
        const bool packageDefaulted = o.packageFolder.empty();
        if (packageDefaulted) o.packageFolder = "package";
        // A mistyped folder would boot as an application without its package: a signed
        // release unchecked.
        try {
            CheckPackageFolder(o.packageFolder);
        } catch (const std::exception& e) {
            if (!packageDefaulted) throw;
            throw std::runtime_error(std::string(e.what()) + " (the default; name the package folder with --package)");
        }
        if (o.cdn.empty() && !o.quiet)
            std::cerr << CommandName(o) << ": no --cdn given, so the boot uses the built-in content server address "
                      << build_settings::kDefaultContentServer
                      << (o.host.empty() ? "" : " unless the host's path message names another") << std::endl;
        // The environment variable is only a fallback: a --cacert on the command line wins.
        if (o.caBundle.empty())
            if (const char* bundle = std::getenv(kCaBundleVariable)) o.caBundle = bundle;
        const ApplicationInfo info = Setup(o);
        // Has to precede the recorder and the frame loop, which ask whether tracing is on before
        // they record a span.
        if (!o.tracePath.empty()) trace::Enable();
        LogFile logFile(o.logPath, o.verbose);
        RunLog runLog(ParseRunUntil(o.until)->text);
        // Held until everything that writes the data folder has gone.
        const DataFolderLock folderLock(o.dataFolder, Milliseconds(o.lockWaitSeconds));
        if (!folderLock.Unlocked().empty()) Log::Warning(folderLock.Unlocked() + "; the run goes on without it");
        // Outlives the engine, which may still cancel requests while it shuts down.
        RequestRecorder recorder;
        StopSignal stopSignal;
        SkipVelmLogo::RegisterStartupHooks();
        WindowRunOptions windowOptions;
        if (o.window) {
            // Both were checked as the command line was read.
            ParseWindowSize(o.size, windowOptions.width, windowOptions.height);
            windowOptions.screenshot = o.screenshot;
            windowOptions.screenshotFrame = o.screenshotFrame;
            for (const std::string& text : o.clicks) {
                WindowRunOptions::Click click{};
                ParseClick(text, click);
                windowOptions.clicks.push_back(click);
            }
            // Filled once, outside the launch loop: a fresh launch builds its window from the same
            // options and so gets the same clicks and input events.
            windowOptions.input = std::move(input);
            windowOptions.endWithInput = o.untilInput;
        }
        // ---- boot and run: a launch, and a fresh one each time the application asks to
        // start again (the boot supervisor's return to the last good release) ----
        PatchLedger::Clear();
        // Each pass owns its engine, services, host and window, and "continue" destroys them
        // before the next begins. The recorder, the run log and the patch ledger live outside the
        // loop, so the outcome and the report also cover the launches that were given up.
        for (int launch = 1;; ++launch) {
            Engine engine(info);
            Services services = ProvideServices(engine, recorder, o);
            SetPayloadLogging(o.logPayloads ? PayloadLogging::Full : PayloadLogging::Masked);
            RequestsAhead::enabled = !o.noRequestsAhead;
            NativeHost host(engine, o.host);
            std::unique_ptr<WindowRun> window;
            if (o.window) window = std::make_unique<WindowRun>(engine, windowOptions, services.runtime.get());

            Boot(engine, o);
            // With --cdn the path message went out during Boot. Without it the host may name the
            // content server, so its first message is awaited before the first frame runs.
            if (o.cdn.empty()) host.WaitForFirstMessage();

            // Without a window this function returns false each time, so it never ends the run.
            const RunFacts facts =
                RunFrames(engine, o, runLog, recorder, [&window] { return window && window->Done(); });
            // A run that ends as the game starts still leaves the copies that patches
            // rebuilt, as one that downloaded them whole does.
            PatchLedger::WaitForStores(30);
            // With a limit of 3, the first and second launches may be followed by another, while
            // the third is final even if it asks again. A signal rules a new launch out, or Ctrl-C
            // would merely restart the game.
            const bool again = engine.RelaunchRequested() && launch < kMostLaunches &&
                               facts.end != RunEnd::Interrupted && facts.end != RunEnd::Terminated;
            if (again) {
                // Static state survives the engine, so without this the next launch would begin
                // with what this one left behind.
                ResetShellStatics();
                continue;
            }
            // A screenshot asked for and not written fails the run, which still reports.
            const bool picturesWritten = !window || window->Finish();

            // ---- cleanup, while the last launch's engine still runs ----
            RunOutcome outcome = DescribeRun(facts, recorder.Entries(), runLog);
            // Comes before MakeReport, which copies the outcome's texts, so that what is told
            // about a recovery can reach the report as well as the final line.
            TellRecovery(outcome, BootSupervisor::LastAction());
            RunReport report = MakeReport(facts, outcome, runLog);
            if (o.check) {
                // The problems are stored in the report, so the lines printed here and the
                // report's list cannot differ.
                report.problems = ReleaseProblems(facts, outcome, recorder.Entries(), runLog, o.checkSeconds);
                for (const std::string& problem : *report.problems) std::cerr << "problem: " << problem << '\n';
                std::cerr << CheckVerdict(outcome, *report.problems) << std::endl;
                // A signal keeps its own exit code, 130 or 143. Otherwise the check's verdict
                // replaces the run's code: a halted boot, which is 3 in a plain run, becomes 2.
                const bool stopped = outcome.exitCode == kInterrupted || outcome.exitCode == kTerminated;
                if (!stopped) outcome.exitCode = report.problems->empty() ? kGameStarted : kCheckFailed;
            } else {
                std::cerr << outcome.finalLine << std::endl;
            }
            // Placed after the check's verdict so that it overrides it: a check that found nothing
            // still exits with 1 when a picture is missing. The window exists here, since a run
            // without one counts its pictures as written.
            if (!picturesWritten) {
                outcome.exitCode = kSetupFailed;
                report.missingScreenshots = window->MissingScreenshots();
            }
            // The report still holds the code from before the check and the screenshots, so it is
            // refreshed just before it is written.
            report.exitCode = outcome.exitCode;
            if (!o.reportPath.empty()) {
                const std::vector<std::optional<std::string>> checks = RequestChecks(recorder.Entries(), runLog);
                WriteRunReport(o.reportPath, report, recorder.Entries(), checks);
            }
            if (!o.tracePath.empty()) trace::WriteJson(o.tracePath);
            return outcome.exitCode;
        }
    } catch (const std::exception& e) {
        // The copy made inside the try block is gone here, so the caller's options are used. The
        // report path is the same in both.
        std::cerr << CommandName(options) << ": " << e.what() << '\n';
        // A run that ends here still leaves its report, for whoever reads it instead.
        if (!options.reportPath.empty()) {
            // A failure to write this report is printed as a second message. It must not escape,
            // or the caller would get an exception in place of the exit code.
            try {
                WriteSetupFailureReport(options.reportPath, e.what());
            } catch (const std::exception& reportError) {
                std::cerr << CommandName(options) << ": " << reportError.what() << '\n';
            }
        }
        return kSetupFailed;
    }
}

}  // namespace bs::player
