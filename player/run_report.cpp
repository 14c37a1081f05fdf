/*
 * Turns the facts of a finished run into one JSON object and writes it over the file at the given
 * path. WriteRunReport builds the object in memory, from the outcome and error lines to the frame,
 * memory and request figures, and serialises it in one go at the end. WriteSetupFailureReport
 * writes a short form from the exit code, result and reason keys that a full report also uses. The
 * ordered JSON type keeps keys as they were assigned, so moving an assignment moves its key in the
 * file.
 */
#include "player/run_report.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/application.h"
#include "platform/error.h"
#include "player/bytes_by_source.h"
#include "player/timeline/request_chain.h"

namespace bs::player {

void WriteRunReport(const std::string& path, const RunReport& report,
                    const std::vector<RequestRecorder::Entry>& requests,
                    const std::vector<std::optional<std::string>>& checks) {
    nlohmann::ordered_json out;
    out["exit_code"] = report.exitCode;
    out["result"] = report.result;
    // Keys that only some runs have are left out rather than written as null, so a reader must
    // test for them.
    if (!report.limit.empty()) out["limit"] = report.limit;
    if (report.reason)
        out["reason"] = {{"stage", report.reason->stage}, {"file", report.reason->file}, {"error", report.reason->error}};
    if (report.recovery)
        out["recovery"] = {{"action", report.recovery->action}, {"from", report.recovery->from},
                           {"to", report.recovery->to}, {"kind", report.recovery->kind},
                           {"reason", report.recovery->reason}};
    out["errors"] = report.errors;
    out["error_lines"] = {{"script", report.scriptErrors},
                          {"shell", report.shellErrors},
                          {"hostless", report.hostlessErrors}};
    // An absent list and an empty one differ: without a list neither key is written, an empty one
    // gives "passed" with an empty array, and a single line gives "failed".
    if (report.problems) {
        out["check"] = report.problems->empty() ? "passed" : "failed";
        out["problems"] = *report.problems;
    }
    if (!report.missingScreenshots.empty()) out["missing_screenshots"] = report.missingScreenshots;
    out["frames"] = report.frames;
    out["ms"] = report.ms;
    out["progress"] = report.progress;
    out["status"] = report.status;
    out["frame_ms"] = {{"max", report.frameMs.max},
                       {"p50", report.frameMs.p50},
                       {"p99", report.frameMs.p99},
                       {"over_16_7", report.frameMs.over16_7},
                       {"over_33", report.frameMs.over33}};
    out["memory_mb"] = {{"start", report.startMemoryMb}, {"peak", report.peakMemoryMb}, {"scripts", report.scriptHeapMb}};
    // This reference points into out, which stores its ordered members in a vector: adding another
    // key can move them, so list must not be used after the next key is assigned.
    auto& list = out["requests"] = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto& entry = requests[i];
        const RequestState& r = *entry.request;
        // checks is matched to requests by index; a request beyond its end gets a null check.
        const std::optional<std::string> check = i < checks.size() ? checks[i] : std::nullopt;
        // Unlike the optional keys above, check and patched_from appear in every entry, as null
        // when there is nothing to tell.
        list.push_back({{"url", r.url},
                        {"method", r.headOnly ? "HEAD" : "GET"},
                        {"class", std::string(RequestResultName(r.result))},
                        {"code", r.responseCode},
                        {"error", r.error},
                        {"bytes", entry.bytes},
                        {"check", check ? nlohmann::ordered_json(*check) : nlohmann::ordered_json()},
                        {"patched_from", report.patchedFrom.count(r.url) ? nlohmann::ordered_json(report.patchedFrom.at(r.url))
                                                                         : nlohmann::ordered_json()},
                        {"frame_started", r.frameStarted},
                        {"frame_completed", r.frameCompleted},
                        {"start_ms", MillisecondsSince(report.began, r.startedAt)},
                        {"end_ms", MillisecondsSince(report.began, r.finishedAt)}});
    }
    std::vector<std::shared_ptr<const RequestState>> states;
    for (const auto& entry : requests) states.push_back(entry.request);
    out["longest_chain"] = LongestRequestChain(states);
    // Written while the engine still runs, so the application's folders are known.
    const BytesBySource bytes = CountBytesBySource(requests, Application::PackageFolder(), Application::DataFolder());
    out["bytes"] = {{"content_server", bytes.contentServer},
                    {"data_folder", bytes.dataFolder},
                    {"package_folder", bytes.packageFolder},
                    {"local_file", bytes.localFile}};
    out["bytes_saved"] = report.bytesSaved;
    // Opened only once the object is complete, so an exception while building it leaves an earlier
    // report as it was.
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    // Invalid UTF-8 from a server must not stop the report from being written.
    file << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    // A failed open puts the stream in an error state that the output above does not clear, so
    // this test covers it too.
    if (!file) throw Error("cannot write the report " + path);
}

void WriteSetupFailureReport(const std::string& path, const std::string& error) {
    nlohmann::ordered_json out;
    out["exit_code"] = static_cast<int>(kSetupFailed);
    out["result"] = "failed";
    // file is written empty so that reason has the same three keys as in a full report.
    out["reason"] = {{"stage", "setup"}, {"file", ""}, {"error", error}};
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    // With the default handler, invalid UTF-8 in the error text would throw here, after the old
    // file was already emptied.
    file << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    if (!file) throw Error("cannot write the report " + path);
}

}  // namespace bs::player
