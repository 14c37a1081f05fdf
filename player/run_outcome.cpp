/*
 * Turns a finished run's facts, recorded requests and log into an exit code, a result word, a
 * final line and, for some endings, a reason. DescribeRun chooses by how the run ended; for a
 * halt, ReasonOfHalt tries digest failures, then failed fetches, then the last error line, and
 * last the loading progress. The stage of a request is worked out from its address by
 * StageOfAddress, with the configuration telling code from metadata. Apart from that,
 * RequestChecks joins the log's check results to the requests by file and assembly name.
 */
#include "player/run_outcome.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/url_request.h"
#include "player/request_text.h"

namespace bs::player {
namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
    // The size test must come first, as the subtraction would wrap round for a text shorter than
    // the tail.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The listed assembly a versioned file name ("1.0.1_GameLib.dll_<digest>.bytes")
// belongs to, when the configuration lists one.
std::optional<std::string> AssemblyOfFile(const std::string& file, const std::optional<std::vector<std::string>>& names) {
    if (!names) return std::nullopt;
    // Underscores on both sides make the match exact: "Lib.dll" is not found in
    // "1.0.1_GameLib.dll_ab.bytes", while "GameLib.dll" is.
    for (const std::string& name : *names)
        if (file.find("_" + name + "_") != std::string::npos) return name;
    return std::nullopt;
}

std::optional<std::string> AssemblyOfFile(const std::string& file, const std::optional<HotUpdateData>& conf) {
    if (!conf) return std::nullopt;
    // The first list with a match wins, in the order hotfix, web, local.
    if (auto name = AssemblyOfFile(file, conf->hotfixDlls)) return name;
    if (auto name = AssemblyOfFile(file, conf->aotWebDlls)) return name;
    return AssemblyOfFile(file, conf->aotLocalDlls);
}

// A download tested against the manifest: a versioned file under HotUpdate/.
bool IsCheckedDownload(const std::string& url) {
    // All three conditions must hold, so a .json file under the same folder does not count as
    // checked.
    return ClassifyRequestSource(url, "", "") == RequestSource::ContentServer &&
           url.find("/HotUpdate/") != std::string::npos && EndsWith(FileOfUrl(url), ".bytes");
}

// Where the loading screen stood; the stages' progress values tell them apart.
std::string StageOfProgress(float progress) {
    struct Mark {
        float progress;
        const char* stage;
    };
    static constexpr Mark marks[] = {{0.05f, "manifest"}, {0.1f, "configuration"}, {0.15f, "metadata"},
                                     {0.2f, "metadata"},  {0.25f, "configuration"}, {0.3f, "code"},
                                     {0.35f, "game"}};
    // Floats are compared with a tolerance; the marks lie 0.05 apart, so 0.001 can never match two
    // of them. A value between marks, such as 0.12, falls through to "configuration".
    for (const Mark& mark : marks)
        if (std::fabs(progress - mark.progress) < 0.001f) return mark.stage;
    return "configuration";
}

std::string Seconds(double ms) {
    char text[32];
    // One decimal below ten seconds, none from there on: 9500 gives "9.5 s" and 120000 gives "120
    // s".
    if (ms < 10000)
        std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    else
        std::snprintf(text, sizeof text, "%.0f s", ms / 1000.0);
    return text;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
    // Zero takes the plural, as in "0 frames".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The file a storage error names ("cannot write /data/1.0.2_x.bytes: No space left on
// device"), or "" for any other error.
std::string FileOfWriteError(const std::string& error) {
    const std::string prefix = "cannot write ";
    const auto start = error.find(prefix);
    if (start == std::string::npos) return {};
    const std::string rest = error.substr(start + prefix.size());
    // The last ": " is taken as the end of the path, so a path that holds one itself stays whole.
    const auto end = rest.rfind(": ");
    return end == std::string::npos ? std::string() : FileOfUrl(rest.substr(0, end));
}

std::optional<HaltReason> ReasonOfDigests(const RunFacts& facts, const RunLog& log) {
    const auto failures = log.DigestFailures();
    if (failures.empty()) return std::nullopt;
    // The first failure logged is the one reported; later ones may only follow from it.
    const DigestFailure& failure = failures.front();
    // A file that matches no listed assembly, or a run without a configuration, is named by its
    // file name instead.
    const std::string name = AssemblyOfFile(failure.file, facts.configuration).value_or(failure.file);
    return HaltReason{failure.stage, failure.file,
                      name + " failed its digest check (expected " +
                          (failure.target.empty() ? std::string("no manifest entry") : failure.target) +
                          ", got " + failure.computed + ")"};
}

std::optional<HaltReason> ReasonOfRequests(const RunFacts& facts, const std::vector<RequestRecorder::Entry>& requests) {
    // Goes from the back, so of several failed requests the latest in the list is reported.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        const RequestState& r = *it->request;
        if (r.result == RequestResult::InProgress || r.result == RequestResult::Success) continue;
        const std::string stage = StageOfAddress(r.url, facts.configuration);
        // "splash" is the stage of addresses that fit no other, and a failure there is not taken
        // as the cause of the halt.
        if (stage == "splash") continue;
        const std::string file = FileOfUrl(r.url);
        return HaltReason{stage, file, file + " could not be fetched: " + FetchErrorText(r) + " (" + r.url + ")"};
    }
    return std::nullopt;
}

// The last file the stage received whole, from any source.
const RequestState* LastFileOfStage(const std::string& stage, const RunFacts& facts,
                                    const std::vector<RequestRecorder::Entry>& requests) {
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        const RequestState& r = *it->request;
        // The pointer leads into the recorded request, so it is good only as long as the entries
        // keep that request.
        if (r.result == RequestResult::Success && StageOfAddress(r.url, facts.configuration) == stage) return &r;
    }
    return nullptr;
}

HaltReason ReasonOfHalt(const RunFacts& facts, const std::vector<RequestRecorder::Entry>& requests, const RunLog& log) {
    // Digest failures come first because the requests cannot show them: such a file was fetched
    // with success and failed only afterwards. The log's last error comes after both, being the
    // least specific.
    if (auto reason = ReasonOfDigests(facts, log)) return *reason;
    if (auto reason = ReasonOfRequests(facts, requests)) return *reason;
    const std::string stage = StageOfProgress(facts.progress);
    if (auto error = log.LastError()) {
        // The stage failed on a file it had in hand (one that would not unpack, load or
        // open): the line names it and where it came from, as a failed fetch does.
        if (const RequestState* file = LastFileOfStage(stage, facts, requests)) {
            const std::string name = FileOfUrl(file->url);
            // Name and address are each added only if the line lacks them, so neither appears
            // twice. An error "cannot open" about a.bytes becomes "a.bytes: cannot open" followed
            // by the address in brackets.
            std::string text = error->find(name) == std::string::npos ? name + ": " + *error : *error;
            if (text.find(file->url) == std::string::npos) text += " (" + file->url + ")";
            return {stage, name, text};
        }
        // Reached when the stage received no file whole. The file stays empty unless the error is
        // a write error that names one.
        return {stage, FileOfWriteError(*error), *error};
    }
    // No error was logged, so the arrival of base.bundle is the only clue left: if it came, the
    // fault lies in what it holds.
    if (stage == "game") {
        for (const auto& entry : requests)
            if (FileOfUrl(entry.request->url) == "base.bundle" && entry.request->result == RequestResult::Success)
                return {stage, "base.bundle",
                        "base.bundle arrived but started no game: it is not a bundle, or holds no Game.prefab (" +
                            entry.request->url + ")"};
    }
    return {stage, "", "the sequence stopped without a log line"};
}

// The first request still in flight, which a stopped run was waiting for.
const RequestState* Awaited(const std::vector<RequestRecorder::Entry>& requests) {
    // The result alone is not enough, as a released request can still read InProgress.
    for (const auto& entry : requests)
        if (entry.request->result == RequestResult::InProgress && !entry.request->released) return entry.request.get();
    return nullptr;
}

std::string StageWaitedIn(const RunFacts& facts, const RequestState* awaited) {
    // An awaited request's address tells the stage more closely than the progress, which serves
    // only when nothing is in flight.
    return awaited ? StageOfAddress(awaited->url, facts.configuration) : StageOfProgress(facts.progress);
}

// Needs a startFrame of 0 or more, which DescribeRun checks: a negative one would turn into a huge
// count in the cast below.
std::string StartedLine(const RunFacts& facts, const std::vector<RequestRecorder::Entry>& requests) {
    std::size_t serverBytes = 0, dataFiles = 0, packageFiles = 0, localFiles = 0;
    for (const auto& entry : requests) {
        switch (ClassifyRequestSource(entry.request->url, facts.packageFolder, facts.dataFolder)) {
            // Bytes are summed for the content server alone; the other sources are counted in
            // files.
            case RequestSource::ContentServer: serverBytes += entry.bytes; break;
            case RequestSource::DataFolder: ++dataFiles; break;
            case RequestSource::PackageFolder: ++packageFiles; break;
            case RequestSource::LocalFile: ++localFiles; break;
        }
    }
    std::string line = "started in " + Plural(static_cast<std::size_t>(facts.startFrame), "frame", "frames") + ", " +
                       std::to_string(static_cast<long long>(std::llround(facts.startMs))) + " ms: " +
                       Plural(requests.size(), "request", "requests") + ", " + ByteCount(serverBytes) +
                       " from the content server";
    if (facts.bytesSavedByPatches > 0)
        line += ", " + ByteCount(static_cast<std::size_t>(facts.bytesSavedByPatches)) + " saved by patches";
    // Sources that gave nothing are left out instead of being shown as zero.
    if (dataFiles) line += ", " + Plural(dataFiles, "file", "files") + " from the data folder";
    if (packageFiles) line += ", " + Plural(packageFiles, "file", "files") + " from the package folder";
    if (localFiles) line += ", " + Plural(localFiles, "local file", "local files");
    return line;
}

std::string WhereItStood(const RunFacts& facts, const std::vector<RequestRecorder::Entry>& requests) {
    // Tested before the requests, since one still in flight after the start is not what the run
    // was waiting for.
    if (facts.startFrame >= 0) return "with the game running";
    if (const RequestState* awaited = Awaited(requests)) return "waiting for " + awaited->url;
    return "at the " + StageOfProgress(facts.progress) + " stage";
}

}  // namespace

std::string ByteCount(std::size_t bytes) {
    char text[32];
    // Units are decimal, not powers of two: 999 gives "999 B", 1500 gives "1.5 kB" and 2000000
    // gives "2.0 MB".
    if (bytes < 1000) return std::to_string(bytes) + " B";
    if (bytes < 1000 * 1000)
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1000.0);
    else if (bytes < std::size_t{1000} * 1000 * 1000)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

// The tests run from the most specific to the least. The configuration is known by its path, the
// others by file name, and whatever is left over is "splash".
std::string StageOfAddress(const std::string& url, const std::optional<HotUpdateData>& configuration) {
    const std::string file = FileOfUrl(url);
    if (url.find("GameConf/hotUpdateConf_") != std::string::npos) return "configuration";
    if (file.rfind("dll_", 0) == 0 && EndsWith(file, ".json")) return "manifest";
    if (file == "base.bundle") return "game";
    if (EndsWith(file, ".bytes")) {
        // Only the hotfix list makes a file "code". With GameLib.dll in that list,
        // "1.0.1_GameLib.dll_ab.bytes" is code; before a configuration is known the same file
        // counts as metadata.
        if (configuration && AssemblyOfFile(file, configuration->hotfixDlls)) return "code";
        return "metadata";
    }
    return "splash";
}

namespace {

// What the log says about the downloads' checks, read once for every request of a run.
struct CheckFacts {
    std::unordered_set<std::string> failedFiles;
    std::unordered_set<std::string> failedContinuations;
    std::unordered_set<std::string> passedNames;

    // Copies the log's lists into sets once, so lines logged later are not seen and each request
    // costs only lookups.
    explicit CheckFacts(const RunLog& log) {
        for (const DigestFailure& failure : log.DigestFailures()) failedFiles.insert(failure.file);
        for (const std::string& name : log.FailedContinuations()) failedContinuations.insert(name);
        for (const std::string& name : log.PassedNames()) passedNames.insert(name);
    }

    // Whether "_" + a passed name + "_" occurs in the file name: some two of its "_"
    // enclose exactly that name.
    bool Passed(const std::string& file) const {
        // In "1.0.1_GameLib.dll_ab.bytes" the cuts are 5 and 17, and the text between them is
        // "GameLib.dll". All pairs are tried, not just neighbours, because a name may hold "_"
        // itself: "My_Lib" lies between the first and third cut of "1_My_Lib_ab".
        std::vector<std::size_t> cuts;
        for (std::size_t at = file.find('_'); at != std::string::npos; at = file.find('_', at + 1)) cuts.push_back(at);
        for (std::size_t i = 0; i < cuts.size(); ++i)
            for (std::size_t j = i + 1; j < cuts.size(); ++j)
                if (passedNames.count(file.substr(cuts[i] + 1, cuts[j] - cuts[i] - 1))) return true;
        return false;
    }

    std::optional<std::string> Check(const RequestRecorder::Entry& entry) const {
        const RequestState& r = *entry.request;
        // A request of another kind, or one that did not succeed, has no check result at all.
        if (!IsCheckedDownload(r.url) || r.result != RequestResult::Success) return std::nullopt;
        const std::string file = FileOfUrl(r.url);
        // Failures are tested before passes because they name the exact file, while a pass names
        // only the assembly and would also match another version of it.
        if (failedFiles.count(file)) return "failed";
        // A continuation whose bytes failed was replaced by a whole download, which is
        // the one that may have passed.
        if (r.resumedAt > 0 && failedContinuations.count(file)) return "failed";
        if (Passed(file)) return "passed";
        // The file arrived, but the log says nothing of its check.
        return std::nullopt;
    }
};

}  // namespace

std::optional<std::string> RequestCheck(const RequestRecorder::Entry& entry, const RunLog& log) {
    // Reads the whole log again on each call; for a list of requests RequestChecks does that once.
    return CheckFacts(log).Check(entry);
}

std::vector<std::optional<std::string>> RequestChecks(const std::vector<RequestRecorder::Entry>& entries,
                                                      const RunLog& log) {
    const CheckFacts facts(log);
    std::vector<std::optional<std::string>> checks;
    checks.reserve(entries.size());
    // Entries without a result still get an empty slot, so checks[i] belongs to entries[i].
    for (const RequestRecorder::Entry& entry : entries) checks.push_back(facts.Check(entry));
    return checks;
}

RunOutcome DescribeRun(const RunFacts& facts, const std::vector<RequestRecorder::Entry>& requests, const RunLog& log) {
    RunOutcome out;
    // Stays empty when the game never started; the cases below test startFrame again before they
    // put it in front of their own text.
    const std::string started = facts.startFrame >= 0 ? StartedLine(facts, requests) : "";
    switch (facts.end) {
        case RunEnd::Started:
            out.exitCode = kGameStarted;
            out.result = "started";
            out.finalLine = started;
            // Adds nothing when the run ended on the start frame itself. With a start at frame 100
            // and 120 frames in all, it says 20 frames.
            if (facts.frames > facts.startFrame)
                out.finalLine += "; the game then ran " +
                                 Plural(static_cast<std::size_t>(facts.frames - facts.startFrame), "frame", "frames");
            return out;
        case RunEnd::LogSeen:
            out.exitCode = kGameStarted;
            // The exit code is the same either way; only the result word tells whether the game
            // had started when the text came.
            out.result = facts.startFrame >= 0 ? "started" : "logged";
            out.finalLine = (facts.startFrame >= 0 ? started + "; " : std::string()) + "the awaited text was logged after " +
                            Plural(static_cast<std::size_t>(facts.frames), "frame", "frames");
            return out;
        case RunEnd::Halted:
            out.exitCode = kHalted;
            out.result = "halted";
            // Must be set before the final line, which reads the stage and the error out of it.
            out.reason = ReasonOfHalt(facts, requests, log);
            out.finalLine = "halted at the " + out.reason->stage + " stage: " + out.reason->error;
            return out;
        case RunEnd::OutOfTime:
        case RunEnd::OutOfFrames: {
            out.exitCode = kOutOfTime;
            out.result = "timeout";
            const bool time = facts.end == RunEnd::OutOfTime;
            // Both limits share the exit code and the result word, so this field is what tells
            // them apart.
            out.limit = time ? "time" : "frames";
            const std::string where = WhereItStood(facts, requests);
            // For time this is the limit that was set, not the time measured; for frames it is the
            // number that ran.
            const std::string spent = time ? Seconds(facts.timeoutSeconds * 1000.0)
                                           : Plural(static_cast<std::size_t>(facts.frames), "frame", "frames");
            // A reason is given only if the game never started. A run that got that far still ends
            // with kOutOfTime, but its final line opens with the start summary.
            if (facts.startFrame < 0) {
                const RequestState* awaited = Awaited(requests);
                out.reason = HaltReason{StageWaitedIn(facts, awaited), awaited ? FileOfUrl(awaited->url) : "",
                                        "gave up after " + spent + " " + where};
            }
            out.finalLine = (facts.startFrame >= 0 ? started + "; " : std::string()) + "gave up after " + spent + " " + where;
            return out;
        }
        case RunEnd::Captured:
            // The run was for the picture: it ended where it was asked to, mid-boot, and
            // the boot was not done, as a script that ends before it.
            out.exitCode = kHalted;
            // No reason is set, as nothing failed; the final line alone says where the boot stood.
            out.result = "captured";
            out.finalLine = "captured frame " + std::to_string(facts.frames) + " for the screenshot " +
                            WhereItStood(facts, requests);
            return out;
        case RunEnd::Interrupted:
        case RunEnd::Terminated: {
            // Both signals give the result "interrupted"; the exit code and the text say which it
            // was.
            const bool sigint = facts.end == RunEnd::Interrupted;
            out.exitCode = sigint ? kInterrupted : kTerminated;
            out.result = "interrupted";
            // Here the time is the one measured, since no limit was reached.
            const std::string text = std::string("interrupted by ") + (sigint ? "SIGINT" : "SIGTERM") + " after " +
                                     Seconds(facts.ms) + " " + WhereItStood(facts, requests);
            if (facts.startFrame < 0) {
                const RequestState* awaited = Awaited(requests);
                out.reason = HaltReason{StageWaitedIn(facts, awaited), awaited ? FileOfUrl(awaited->url) : "", text};
            }
            out.finalLine = (facts.startFrame >= 0 ? started + "; " : std::string()) + text;
            return out;
        }
    }
    // Every case above returns, so this serves only a value that none of them names and gives back
    // an outcome with its defaults.
    return out;
}

}  // namespace bs::player
