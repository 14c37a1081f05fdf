#pragma once
// `bootshell check`'s verdict on a run: every problem a release must not ship with,
// one line each. A stage that halted or a boot that ran out of time, a file the shell
// refused or could not fetch (digest, release check, HTTP), each error line of the
// game's scripts and of the shell, and a game that quit before the time asked for.
// The bridge's "no native host is attached" line of a run without --host is expected
// and is no problem.
#include <string>
#include <vector>

#include "player/request_recorder.h"
#include "player/run_log.h"
#include "player/run_outcome.h"

namespace bs::player {

// Exit code of a check that found a problem.
inline constexpr int kCheckFailed = 2;

std::vector<std::string> ReleaseProblems(const RunFacts& facts, const RunOutcome& outcome,
                                         const std::vector<RequestRecorder::Entry>& requests, const RunLog& log,
                                         double seconds);

// The check's last line: "check passed: <the run's final line>" or "check failed: N problems".
std::string CheckVerdict(const RunOutcome& outcome, const std::vector<std::string>& problems);

}  // namespace bs::player
