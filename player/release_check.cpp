/*
 * Judges a finished run by collecting its problems in plain words. ReleaseProblems begins with the
 * run's final line if it did not start, then goes through failed requests, shell errors, script
 * errors and an early quit, leaving out fetch and shell errors that an earlier line already tells.
 * CheckVerdict passes only when that list is empty.
 */
#include "player/release_check.h"

#include <cstdio>
#include <string_view>

#include "platform/url_request.h"
#include "player/request_text.h"

namespace bs::player {
namespace {

constexpr std::string_view kReleaseCheckFailed = "release check failed: ";

// An empty part counts as not found, because find would match it in any text and an empty address
// would then silence every shell error.
bool Contains(const std::string& text, const std::string& part) {
    return !part.empty() && text.find(part) != std::string::npos;
}

}  // namespace

std::vector<std::string> ReleaseProblems(const RunFacts& facts, const RunOutcome& outcome,
                                         const std::vector<RequestRecorder::Entry>& requests, const RunLog& log,
                                         double seconds) {
    std::vector<std::string> problems;
    // A halt, or a boot that ran out of time or frames: the run's own line says where.
    const bool ranToTheEnd = outcome.result == "started";
    if (!ranToTheEnd) problems.push_back(outcome.finalLine);
    const std::string halt = ranToTheEnd ? std::string() : outcome.finalLine;

    // Fetches that failed, splash pictures included: a release whose logo is missing
    // boots, but not as the team published it.
    std::vector<std::string> failedUrls;
    for (const auto& entry : requests) {
        const RequestState& r = *entry.request;
        // A request still running when the run ends is not counted as a failure.
        if (r.result == RequestResult::InProgress || r.result == RequestResult::Success) continue;
        // Noted before the halt test, so a shell error about this address is dropped below even
        // when the final line already told of it.
        failedUrls.push_back(r.url);
        if (Contains(halt, r.url)) continue;
        problems.push_back(FileOfUrl(r.url) + " could not be fetched: " + FetchErrorText(r) + " (" + r.url + ")");
    }

    for (const std::string& line : log.ErrorsOf(ErrorKind::Shell)) {
        if (Contains(halt, line)) continue;
        bool saidAlready = false;
        for (const std::string& url : failedUrls) saidAlready = saidAlready || Contains(line, url);
        if (saidAlready) continue;
        if (auto digest = ParseDigestFailure(line)) {
            if (outcome.reason && outcome.reason->file == digest->file) continue;
            problems.push_back("refused: " + digest->file + " failed its digest check (expected " +
                               (digest->target.empty() ? std::string("no manifest entry") : digest->target) +
                               ", got " + digest->computed + ")");
        } else if (line.rfind(kReleaseCheckFailed, 0) == 0) {
            problems.push_back("refused: " + line.substr(kReleaseCheckFailed.size()));
        } else {
            problems.push_back("shell error: " + line);
        }
    }
    // Unlike shell errors, these are not compared with the failed addresses or the final line, so
    // each one counts.
    for (const std::string& line : log.ErrorsOf(ErrorKind::Script)) problems.push_back("script error: " + line);

    // A game that quits by itself before the time is up did not show that it runs.
    if (ranToTheEnd && facts.startFrame >= 0) {
        // With a start at 2000 ms, an end at 5000 ms and 10 seconds asked for, 3000 is below 10000
        // and the text says 3.0 s and 10.0 s. A negative startFrame skips this test.
        const double ranMs = facts.ms - facts.startMs;
        if (ranMs < seconds * 1000.0) {
            char text[160];
            std::snprintf(text, sizeof text, "the game quit %.1f s after it started, before the %.1f s the check runs it",
                          ranMs / 1000.0, seconds);
            problems.emplace_back(text);
        }
    }
    return problems;
}

std::string CheckVerdict(const RunOutcome& outcome, const std::vector<std::string>& problems) {
    if (problems.empty()) return "check passed: " + outcome.finalLine;
    return "check failed: " + std::to_string(problems.size()) + (problems.size() == 1 ? " problem" : " problems");
}

}  // namespace bs::player
