#pragma once
// The boot supervisor: beside the loader, never inside it. It watches each boot that
// StartGame(true) runs and, when the package enables it (Android/recovery.json):
//   - a boot the network stopped is started again, after a pause that doubles each time
//     (automaticRetries, firstRetrySeconds), then the disconnect dialog is opened with a
//     reconnect that starts it once more;
//   - a release whose game has run confirmAfterSeconds (or whose code called
//     BootSupervisor.Confirm(), with confirmByScript) becomes the device's last good
//     release: its files are kept as a snapshot in the data folder;
//   - a newer release that fails for any other reason, or whose starts never reach the
//     confirmation maxFailedBoots times in a row (a crash loop), sends the application
//     to start again with the last good release, booted from its snapshot through the
//     loader's own chain and checks.
// docs/recovery.md describes what a player sees and what the team does.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/routine.h"
#include "recovery/boot_controls.h"
#include "recovery/boot_failure.h"
#include "recovery/recovery_settings.h"
#include "recovery/recovery_state.h"

namespace bs {

// What the supervisor did in this start, for the run's report.
struct RecoveryAction {
    // "retry" (a boot the network stopped is tried again), "dialog" (the disconnect
    // dialog is open), "rollback" (the last good release was started instead of a newer
    // one), "rollback-failed" (and it failed too), "none" (a boot failed with no last
    // good release to return to, or its snapshot was refused).
    std::string action;
    std::string from;    // the release that failed
    std::string to;      // the release started instead; empty when none was
    std::string kind;    // FailureKindName of the failure
    std::string reason;  // the failure's error line
};

class BootSupervisor : public Component {
public:
    // Called by whatever starts the boot, right before StartGame(true): with the
    // package's switch on, makes the supervisor (once; later calls reuse it) and decides
    // what this start boots, which may point the loader at the snapshot. Without the
    // switch it does nothing at all and returns nullptr.
    static BootSupervisor* StartIfEnabled(const BootControls& controls);
    static BootSupervisor* Instance();
    // True while a boot it watches has not been judged yet, a retry is due, or the
    // application is starting again: the sequence has not come to rest.
    static bool Busy();
    // What the supervisor did in this start; std::nullopt when it did nothing.
    static const std::optional<RecoveryAction>& LastAction();
    static void ResetClassState();

    // The game's code confirms its release (BootSupervisor.Confirm() from a script).
    void Confirm();

    ~BootSupervisor() override;

protected:
    void OnUpdate() override;
    void OnDestroyed() override;

private:
    enum class Mode { Newest, Rollback };

    void Prepare();
    void Take(const std::string& message, bool scriptError, bool error);
    void RecordTrial(const BootRelease& release);
    void UndoTrial();
    void Judge(const BootFailure& failure);
    void OnNetworkFailure(const BootFailure& failure);
    void OnFailure(const BootFailure& failure);
    void OnGameRunning();
    void Reconnect();
    BootFailure HaltFailure();
    Routine TakeSnapshot(BootRelease release, std::string server);
    Routine CheckForNewer(std::string server, ReleaseMark blocked);
    // The configuration stage ends without a line of its own: asking for the same
    // address once more tells a network failure from a missing file.
    Routine ProbeConfiguration(std::string url);

    BootControls controls_;
    RecoverySettings settings_;
    Mode mode_ = Mode::Newest;
    int logSubscription_ = -1;

    std::mutex mutex_;
    bool attemptOpen_ = false;
    std::vector<std::string> errors_;
    std::vector<std::string> scriptErrors_;

    std::int64_t gameFrame_ = -1;
    double gameSeconds_ = 0;
    bool running_ = false;
    bool confirmed_ = false;
    bool trialRecorded_ = false;
    std::optional<Trial> trialBefore_;
    int retries_ = 0;
    double retryAt_ = -1;
    bool relaunching_ = false;

    // Of a rollback start.
    std::string hostServer_;
    std::string snapshotAddress_;
    std::optional<ReleaseMark> blocked_;
};

}  // namespace bs
