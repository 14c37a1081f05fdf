// `bootshell run`, in four phases: setup (folders, log, services), boot (start-up
// hooks, start scene, the host's path message), run (frames until the sequence is
// done) and cleanup (the report).
#include "player/run_command.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "backends/curl/curl_transport.h"
#include "backends/sqlite/sqlite_settings_store.h"
#include "boot/boot_status.h"
#include "boot/script_bindings.h"
#include "boot/shell.h"
#include "boot/skip_velm_logo.h"
#include "boot/start_scene.h"
#include "engine/engine.h"
#include "loading_screen/ui_loader.h"
#include "platform/hot_update.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/web_request.h"
#include "player/example_site.h"
#include "player/log_file.h"
#include "player/request_recorder.h"
#include "player/run_report.h"
#include "player/terminal_line.h"

namespace bs::player {

CLI::App& AddRunCommand(CLI::App& program, RunOptions& o) {
    CLI::App& run = *program.add_subcommand("run", "Boot the start scene headless against a content server");
    run.add_option("--cdn", o.cdn, "Content server base address, sent as the host's path message before the first frame");
    run.add_option("--package", o.packageFolder,
                   "Package folder (read-only files shipped with the application); default: package. "
                   "Without --cdn and --package the bundled example is published, served and booted");
    run.add_option("--data", o.dataFolder, "Data folder (created when missing)")->capture_default_str();
    run.add_option("--app-version", o.appVersion, "The application's version text")->capture_default_str();
    run.add_option("--log", o.logPath, "Write every engine log message to FILE, one line each");
    run.add_option("--until", o.until, "When to stop: done = the game started (exit 0) or the sequence halted (exit 3)")
        ->check(CLI::IsMember({"done"}))
        ->capture_default_str();
    run.add_option("--max-frames", o.maxFrames, "Stop after N frames (exit 4); negative runs without bound")
        ->capture_default_str();
    run.add_option("--timeout", o.timeoutSeconds,
                   "Stop after SECONDS of wall time (exit 4, like running out of frames); 0 runs without bound")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    run.add_option("--fps", o.fps, "Frame rate; 0 runs unpaced")->check(CLI::NonNegativeNumber)->capture_default_str();
    run.add_option("--report", o.reportPath, "Write a JSON report of the run to FILE");
    run.add_option("--connect-timeout", o.connectTimeoutSeconds,
                   "Seconds a transfer may take to connect (name lookup, TCP, TLS)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    run.add_option("--low-speed-limit", o.lowSpeedBytes,
                   "Bytes a second under which a transfer counts as stalled; 0 never does")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    run.add_option("--low-speed-time", o.lowSpeedSeconds, "Seconds a transfer may stay under --low-speed-limit")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    run.add_option("--transfer-timeout", o.transferTimeoutSeconds, "Seconds any one transfer may last")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    run.add_option("--max-document-size", o.maxDocumentBytes,
                   "Bytes the configuration or the manifest may hold, after any transfer decoding")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    run.add_option("--max-file-size", o.maxFileBytes,
                   "Bytes a hot-update file, picture or bundle may hold, received or unpacked")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    run.add_option("--cacert", o.caBundle,
                   std::string("Trust the certificate authorities of this PEM file besides the system's, for a "
                               "staging server's own certificates; default: the file named by ") +
                       kCaBundleVariable + ". Certificates are always verified");
    return run;
}

namespace {

struct Services {
    std::shared_ptr<CurlTransport> transport;
    std::shared_ptr<SqliteSettingsStore> settings;
    std::shared_ptr<HotUpdateRuntime> runtime;
};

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

Services ProvideServices(Engine& engine, RequestRecorder& recorder, const RunOptions& o) {
    Services services;
    services.transport = std::make_shared<CurlTransport>([&engine] { return engine.FrameCount(); });
    services.transport->SetLimits(Limits(o));
    if (!o.caBundle.empty()) services.transport->TrustAuthorities(o.caBundle);
    services.settings = std::make_shared<SqliteSettingsStore>(SqliteSettingsStore::DefaultPath(o.dataFolder));
    ProvideService<WebTransport>(services.transport);
    ProvideService<SettingsStore>(services.settings);
    services.runtime = std::make_shared<HotUpdateRuntime>();
    RegisterShellScriptApi(services.runtime->Api());
    ProvideService<HotUpdateRuntime>(services.runtime);
    recorder.Watch(*services.transport);
    return services;
}

void Boot(Engine& engine, const RunOptions& o) {
    RegisterShell();
    engine.Boot(kStartSceneName);
    if (!o.cdn.empty())
        SendMessage(kLoaderObjectName, "GetMessage", nlohmann::json{{"path", o.cdn}, {"channel", "desktop"}}.dump());
}

RunReport RunFrames(Engine& engine, const RunOptions& o) {
    TerminalLine line;
    auto drawScreen = [&line] {
        if (UILoader* screen = UILoader::Instance())
            line.Draw(screen->progressValue(), screen->progressText ? screen->progressText->text : "",
                      screen->messContext ? screen->messContext->text : "");
    };
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const bool timed = o.timeoutSeconds > 0;
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(timed ? o.timeoutSeconds : 0));
    bool outOfTime = false;
    const Engine::RunEnd end = engine.Run(o.fps, o.maxFrames, [&] {
        drawScreen();
        if (BootStatus::GameStarted() || BootStatus::Halted()) return true;
        outOfTime = timed && Clock::now() >= deadline;
        return outOfTime;
    });
    line.Finish();

    RunReport report;
    report.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    report.frames = engine.FrameCount();
    if (BootStatus::GameStarted()) {
        report.result = "started";
    } else if (outOfTime) {
        report.result = "timeout";
        report.limit = "time";
    } else if (end == Engine::RunEnd::MaxFrames) {
        report.result = "timeout";
        report.limit = "frames";
    } else {
        report.result = "halted";
    }
    if (UILoader* screen = UILoader::Instance()) {
        report.progress = screen->progressValue();
        report.status = screen->messContext ? screen->messContext->text : "";
    }
    return report;
}

// The shell's configuration stage ends quietly on a failed download, so a halted run
// says itself which request failed last, and why: on standard error, as the run's last
// line, and in the log.
void ExplainHalt(const RunReport& report, const std::vector<RequestRecorder::Entry>& requests) {
    if (report.result != "halted") return;
    auto failed = std::find_if(requests.rbegin(), requests.rend(), [](const RequestRecorder::Entry& entry) {
        const RequestResult result = entry.request->result;
        return result != RequestResult::Success && result != RequestResult::InProgress;
    });
    if (failed == requests.rend()) return;
    const RequestState& request = *failed->request;
    const std::string line = "bootshell run: halted; the last failed request: " + request.error + " (" + request.url + ")";
    Log::Warning(line);
    std::cerr << line << std::endl;
}

int ExitCode(const RunReport& report) {
    if (report.result == "started") return kGameStarted;
    if (report.result == "timeout") return kOutOfFrames;
    return kHalted;
}

}  // namespace

int Run(const RunOptions& options) {
    try {
        // ---- setup ----
        RunOptions o = options;
        // Outlives the engine, whose requests may still reach it while it shuts down.
        std::unique_ptr<ExampleSite> example;
        if (o.cdn.empty() && o.packageFolder.empty()) {
            example = std::make_unique<ExampleSite>(ExampleSite::DefaultExampleFolder(),
                                                    ExampleSite::DefaultSiteFolder());
            o.cdn = example->BaseUrl();
            o.packageFolder = example->PackageFolder();
            std::cout << "bootshell run: the example game, served at " << o.cdn << " with the package "
                      << o.packageFolder << std::endl;
        }
        if (o.packageFolder.empty()) o.packageFolder = "package";
        if (o.caBundle.empty())
            if (const char* bundle = std::getenv(kCaBundleVariable)) o.caBundle = bundle;
        const ApplicationInfo info = Setup(o);
        LogFile logFile(o.logPath);
        // Outlives the engine, which may still cancel requests while it shuts down.
        RequestRecorder recorder;
        SkipVelmLogo::RegisterStartupHooks();
        Engine engine(info);
        Services services = ProvideServices(engine, recorder, o);

        // ---- boot ----
        Boot(engine, o);

        // ---- run ----
        RunReport report = RunFrames(engine, o);
        ExplainHalt(report, recorder.Entries());

        // ---- cleanup ----
        if (!o.reportPath.empty()) WriteRunReport(o.reportPath, report, recorder.Entries());
        return ExitCode(report);
    } catch (const std::exception& e) {
        std::cerr << "bootshell run: " << e.what() << '\n';
        return kSetupFailed;
    }
}

}  // namespace bs::player
