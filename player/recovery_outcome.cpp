/*
 * Adds the supervisor's action to a run's final line. A start after a rollback gets the news in
 * front, a run that did not start gets it at the end, and a start after another action keeps its
 * line.
 */
#include "player/recovery_outcome.h"

namespace bs::player {

void TellRecovery(RunOutcome& outcome, const std::optional<RecoveryAction>& action) {
    if (!action) return;
    const RecoveryAction& a = *action;
    if (a.action == "rollback" && outcome.result == "started") {
        outcome.finalLine =
            "started the last good release " + a.to + " after " + a.from + " failed: " + a.reason + "; " + outcome.finalLine;
    } else if (outcome.result == "started") {
        // Returns here so that the endings below, worded for a run that did not start, stay off a
        // good start.
        return;
    } else if (a.action == "rollback") {
        outcome.finalLine += "; this start boots the last good release " + a.to + " after " + a.from + " failed";
    } else if (a.action == "rollback-failed") {
        outcome.finalLine += "; the last good release " + a.to + " failed too, after " + a.from + " failed: " + a.reason;
    } else if (a.action == "dialog") {
        outcome.finalLine += "; the disconnect dialog is open";
    } else if (a.action == "retry") {
        outcome.finalLine += "; a retry was due";
    } else if (a.action == "none") {
        outcome.finalLine += "; no last good release to return to";
    }
}

}  // namespace bs::player
