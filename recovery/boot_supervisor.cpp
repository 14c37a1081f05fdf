/*
 * Watches each boot through the log and the loader's state, and returns the device to its last
 * good release when a newer one fails. Prepare chooses at startup between the server's release and
 * the kept snapshot; Take collects log lines, and OnUpdate decides from them how the attempt
 * ended. Network failures are retried in place, while other failures leave a request in the
 * settings and relaunch, for the next Prepare to act on. A confirmed game clears the failure
 * counts and may be kept as the new snapshot. The mutex guards the attempt flag and the collected
 * lines.
 */
#include "recovery/boot_supervisor.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <utility>

#include "fetch/release_index.h"
#include "loading_screen/ui_loader.h"
#include "platform/application.h"
#include "platform/digest.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/game_object.h"
#include "platform/gzip.h"
#include "platform/hot_update.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/object_ref.h"
#include "platform/scene.h"
#include "platform/script_api.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "platform/url_request.h"
#include "recovery/last_good_snapshot.h"

namespace bs {

namespace {

Ref<BootSupervisor> instance;
// Kept outside the object so that LastAction answers without an instance. Prepare empties it, and
// later steps replace or amend it.
std::optional<RecoveryAction> lastAction;

// The game's start: its enabling (while it is made), its start and its first updates.
constexpr std::int64_t kStartWatchFrames = 3;

std::string TextOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The part of a configuration that names a release, for checking a copy against it.
struct ReleaseVersions {
    // Optional, so that a configuration lacking a field still reads; SameVersions treats a missing
    // field and an empty one as equal.
    std::optional<std::string> version, mainversion, bundlesversion;
    template <class Visitor>
    void Fields(Visitor& v) {
        v("version", version);
        v("mainversion", mainversion);
        v("bundlesversion", bundlesversion);
    }
};

bool SameVersions(const ReleaseVersions& read, const BootRelease& release) {
    return read.version.value_or("") == release.version && read.mainversion.value_or("") == release.mainversion &&
           read.bundlesversion.value_or("") == release.bundlesversion;
}

// Version "1.2", name "Foo" and digest "ab" give "1.2_Foo_ab.bytes". A name the manifest lacks
// keeps its underscore with nothing after it: "1.2_Foo_.bytes".
std::string FileName(const BootRelease& release, const std::string& name) {
    const auto digest = release.manifest.find(name + ".bytes");
    return VersionOfAssembly(release, name) + "_" + name + "_" +
           (digest == release.manifest.end() ? std::string() : digest->second) + ".bytes";
}

SettingsStore* Settings() { return TryService<SettingsStore>(); }

// An empty string stands for no target. The store is written only when a target is set, so an
// ordinary start causes no write.
void ClearRollbackTarget() {
    if (SettingsStore* store = Settings(); store && !store->GetString(kReleaseRollbackKey).empty())
        store->SetString(kReleaseRollbackKey, "");
}

void RegisterScriptApi() {
    HotUpdateRuntime* runtime = TryService<HotUpdateRuntime>();
    if (!runtime) return;
    runtime->Api().Module("BootSupervisor").Function("Confirm", [](ScriptCall& call) {
        // Looked up at each call and not captured, so a script that calls after the supervisor has
        // gone gets an error instead of a dangling pointer.
        BootSupervisor* supervisor = BootSupervisor::Instance();
        if (!supervisor) throw Error(call.FunctionName() + ": the boot supervisor is off in this package");
        supervisor->Confirm();
    });
}

}  // namespace

// ---- class-wide ----

BootSupervisor* BootSupervisor::Instance() { return instance.Get(); }

// True from the start line of a boot until its outcome is decided, while a retry is timed
// (retryAt_ is negative when none is), and from the moment a relaunch is asked for.
bool BootSupervisor::Busy() {
    BootSupervisor* s = Instance();
    if (!s) return false;
    std::lock_guard lock(s->mutex_);
    return s->attemptOpen_ || s->retryAt_ >= 0 || s->relaunching_;
}

const std::optional<RecoveryAction>& BootSupervisor::LastAction() { return lastAction; }

void BootSupervisor::ResetClassState() {
    instance.Reset();
    lastAction.reset();
}

// Repeated calls return the first supervisor and ignore the new controls. Without recovery
// settings in the package nothing is created and the result is nullptr, so callers must allow for
// that. The controls and settings are assigned before Prepare, which uses both.
BootSupervisor* BootSupervisor::StartIfEnabled(const BootControls& controls) {
    if (BootSupervisor* existing = Instance()) return existing;
    std::optional<RecoverySettings> settings = ReadRecoverySettings(Application::PackageFolder());
    if (!settings) return nullptr;
    GameObject& object = GameObject::Create("BootSupervisor");
    DontDestroyOnLoad(object);
    BootSupervisor& supervisor = object.AddComponent<BootSupervisor>();
    supervisor.controls_ = controls;
    supervisor.settings_ = *settings;
    instance = Ref<BootSupervisor>(&supervisor);
    supervisor.Prepare();
    return &supervisor;
}

BootSupervisor::~BootSupervisor() {
    if (logSubscription_ >= 0) Log::Unsubscribe(logSubscription_);
}

// The log callback captures this, so it must be removed before the object goes. Setting the id to
// -1 keeps the destructor from unsubscribing a second time.
void BootSupervisor::OnDestroyed() {
    if (logSubscription_ >= 0) Log::Unsubscribe(logSubscription_);
    logSubscription_ = -1;
}

// ---- what this start boots ----

void BootSupervisor::Prepare() {
    lastAction.reset();
    // Script errors are recognised by their text whatever the log type, so Take gets the two facts
    // separately and may file one line in both lists.
    logSubscription_ = Log::Subscribe([this](const std::string& message, const std::string&, LogType type) {
        Take(message, IsScriptComponentError(message), type == LogType::Error || type == LogType::Exception);
    });
    // Done before the settings check, so that scripts find Confirm even when there is no store to
    // remember anything in.
    RegisterScriptApi();
    SettingsStore* store = Settings();
    if (!store) return;
    RecoveryState state(*store);
    // A rollback target outlives its boot only when that start was killed.
    ClearRollbackTarget();
    const std::optional<LastGood> lastGood = state.ReadLastGood();
    // The request is cleared as soon as it is read, so it serves one start. If this start is
    // killed, the next one decides from the trial and blocked records alone.
    std::optional<PendingRollback> why = state.ReadPending();
    if (why) state.ClearPending();
    const int most = settings_.maxFailedBoots;
    if (!why) {
        const std::optional<Trial> trial = state.ReadTrial();
        const std::optional<Trial> blocked = state.ReadBlocked();
        // A blocked release keeps sending starts to the last good one until CheckForNewer clears
        // the mark. When both records name the same fingerprint there is nothing different to
        // return to, so the boot goes on as usual.
        if (blocked && blocked->boots >= most && lastGood &&
            blocked->release.fingerprint != lastGood->release.fingerprint) {
            why = PendingRollback{blocked->release, "blocked",
                                  "it failed " + std::to_string(blocked->boots) +
                                      " times in a row; waiting for a newer release"};
            blocked_ = blocked->release;
        } else if (trial && trial->boots >= most && lastGood &&
                   trial->release.fingerprint != lastGood->release.fingerprint) {
            why = PendingRollback{trial->release, "crash",
                                  std::to_string(trial->boots) + " starts in a row never reached the confirmation"};
            // Reached when starts were killed before any failure could be handled. With
            // maxFailedBoots at 3, three starts leave a count of 3 and the fourth start lands
            // here. Writing the block makes later starts roll back as well, until a newer release
            // is offered.
            state.WriteBlocked(*trial);
            blocked_ = trial->release;
        }
    } else if (const std::optional<Trial> blocked = state.ReadBlocked();
               blocked && blocked->release.fingerprint == why->from.fingerprint && blocked->boots >= most) {
        // Remembered so that OnGameRunning, once the rollback runs, asks the server whether
        // another release has replaced this one.
        blocked_ = blocked->release;
    }
    if (!why) return;
    if (!lastGood) return;
    // VerifySnapshot answers with the reason for a refusal, or an empty string when the files are
    // sound. On a refusal the mode and server address stay as they are, so this start tries the
    // server's release again.
    if (const std::string refused = VerifySnapshot(Application::DataFolder(), lastGood->files); !refused.empty()) {
        Log::Error("recovery: the last good release " + lastGood->release.version +
                   " cannot be started: its snapshot is refused: " + refused);
        lastAction = RecoveryAction{"none", why->from.version, "", why->kind,
                                    "the last good release's snapshot is refused: " + refused};
        return;
    }
    mode_ = Mode::Rollback;
    // Read before the address is replaced: this is the only copy of the real server, and
    // OnGameRunning or OnFailure puts it back.
    hostServer_ = controls_.contentServer();
    snapshotAddress_ = SnapshotAddress(Application::DataFolder());
    controls_.setContentServer(snapshotAddress_);
    // The digest is filled only for a release that was kept with an index, so others set no
    // target.
    if (!lastGood->indexSha256.empty()) store->SetString(kReleaseRollbackKey, lastGood->indexSha256);
    lastAction = RecoveryAction{"rollback", why->from.version, lastGood->release.version, why->kind, why->reason};
    Log::Warning("recovery: starting the last good release " + lastGood->release.version + " instead of " +
                 why->from.version + ": " + why->reason);
}

// ---- watching a boot ----

void BootSupervisor::Take(const std::string& message, bool scriptError, bool error) {
    // OnUpdate, HaltFailure and Busy read the same state under this mutex.
    std::lock_guard lock(mutex_);
    // This exact line opens an attempt, the first one as well as every retry. Emptying the lists
    // keeps an earlier attempt's errors from being blamed on the new one, and gameFrame_ at -1
    // restarts the watch over the game's start.
    if (message == "LoadDll Start Game") {
        attemptOpen_ = true;
        errors_.clear();
        scriptErrors_.clear();
        gameFrame_ = -1;
        return;
    }
    // Lines written between attempts belong to no boot and are dropped.
    if (!attemptOpen_) return;
    if (scriptError) scriptErrors_.push_back(message);
    if (error) errors_.push_back(message);
}

// Counts the boot before its outcome is known, so a start that is killed still leaves its mark. A
// stored count of 2 for the same fingerprint becomes 3, while another fingerprint starts at 1. The
// earlier record is kept for UndoTrial. There must be a settings store; OnUpdate returns early
// without one.
void BootSupervisor::RecordTrial(const BootRelease& release) {
    RecoveryState state(*Settings());
    trialBefore_ = state.ReadTrial();
    Trial trial{{release.version, ReleaseFingerprint(release)}, 1};
    if (trialBefore_ && trialBefore_->release.fingerprint == trial.release.fingerprint)
        trial.boots = trialBefore_->boots + 1;
    state.WriteTrial(trial);
    trialRecorded_ = true;
}

// Puts back what RecordTrial replaced: a count raised from 2 to 3 is 2 again, and a first trial is
// removed. Resetting the flag lets the retry record its own trial.
void BootSupervisor::UndoTrial() {
    if (!trialRecorded_) return;
    RecoveryState state(*Settings());
    if (trialBefore_)
        state.WriteTrial(*trialBefore_);
    else
        state.ClearTrial();
    trialRecorded_ = false;
}

// Searches from the newest line back and skips those that end no boot. An empty text in the result
// means no line explained the stop, which OnUpdate tests for.
BootFailure BootSupervisor::HaltFailure() {
    std::lock_guard lock(mutex_);
    // The stage that ended the sequence wrote the last line that ends a boot.
    for (auto it = errors_.rbegin(); it != errors_.rend(); ++it)
        if (auto failure = ClassifyBootError(*it)) return *failure;
    return {FailureKind::Other, {}};
}

void BootSupervisor::OnUpdate() {
    if (relaunching_ || !Settings()) return;
    const double now = Time::RealtimeSinceStartup();
    // While a retry is timed nothing else is examined. startGame is called once when the time has
    // come, and the attempt opens again when Take sees its start line.
    if (retryAt_ >= 0) {
        if (now < retryAt_) return;
        retryAt_ = -1;
        controls_.startGame();
        return;
    }
    const bool started = controls_.gameStarted();
    // A path message from the host must not send a rollback's stages to the server.
    if (mode_ == Mode::Rollback && !started && controls_.contentServer() != snapshotAddress_) {
        // The newly given address is kept as the one to restore, so the running game gets the
        // latest server and not the one known at startup.
        hostServer_ = controls_.contentServer();
        controls_.setContentServer(snapshotAddress_);
    }
    bool open = false;
    {
        // The lock covers only the copy, because the code below writes log lines, and Take handles
        // those under the same mutex.
        std::lock_guard lock(mutex_);
        open = attemptOpen_;
    }
    // The release is unknown until the loader holds its manifest, so this is tried each frame
    // until it succeeds. A rollback boot is not counted: the record of the failed release must
    // survive it.
    if (open && mode_ == Mode::Newest && !trialRecorded_)
        if (auto release = controls_.release()) RecordTrial(*release);
    if (open) {
        if (started) {
            // The first frame that sees the game started. Both the frame watch and the
            // confirmation delay are measured from here.
            if (gameFrame_ < 0) {
                gameFrame_ = Time::FrameCount();
                gameSeconds_ = now;
            }
            std::optional<std::string> scriptError;
            {
                std::lock_guard lock(mutex_);
                // The first script error is reported, since later ones may only follow from it.
                if (!scriptErrors_.empty()) scriptError = scriptErrors_.front();
            }
            if (scriptError) {
                {
                    std::lock_guard lock(mutex_);
                    // Closed before judging, so that the next frame does not judge the same
                    // attempt again.
                    attemptOpen_ = false;
                }
                Judge({FailureKind::GameStart, *scriptError});
                return;
            }
            // First seen at frame 100, the game counts as running at frame 103 if no script error
            // came in between.
            if (Time::FrameCount() - gameFrame_ >= kStartWatchFrames) {
                {
                    std::lock_guard lock(mutex_);
                    attemptOpen_ = false;
                }
                OnGameRunning();
            }
        } else if (!controls_.waiting()) {
            {
                std::lock_guard lock(mutex_);
                attemptOpen_ = false;
            }
            const BootFailure failure = HaltFailure();
            // With neither an error line nor a release, the configuration may never have been
            // read. The probe requests it again to learn the cause and then calls Judge itself;
            // the attempt is already closed, so it is started once.
            if (failure.text.empty() && !controls_.release())
                StartCoroutine(ProbeConfiguration(controls_.contentServer() + "/GameConf/hotUpdateConf_" +
                                                  Application::Version() + ".json"));
            else
                Judge(failure.text.empty() ? BootFailure{FailureKind::Other, "the sequence stopped without an error line"}
                                           : failure);
            return;
        }
    }
    // Time alone confirms only a server release, and only when the settings do not leave that to
    // the game's script.
    if (running_ && !confirmed_ && mode_ == Mode::Newest && !settings_.confirmByScript &&
        now - gameSeconds_ >= settings_.confirmAfterSeconds)
        Confirm();
}

void BootSupervisor::Judge(const BootFailure& failure) {
    if (failure.kind == FailureKind::Network)
        OnNetworkFailure(failure);
    else
        OnFailure(failure);
}

// Takes back the boot's count, then either times another try or, once the automatic retries are
// used up, offers the player the disconnect dialog. Neither path relaunches the application or
// touches the last good release.
void BootSupervisor::OnNetworkFailure(const BootFailure& failure) {
    // The network is nobody's release: it counts against none.
    UndoTrial();
    const std::string from = controls_.release() ? controls_.release()->version : Application::Version();
    if (retries_ < settings_.automaticRetries) {
        // Each delay doubles the one before: with firstRetrySeconds at 2 the waits are 2, 4 and 8
        // seconds.
        const double delay = settings_.firstRetrySeconds * std::pow(2.0, retries_);
        ++retries_;
        retryAt_ = Time::RealtimeSinceStartup() + delay;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", delay);
        Log::Warning("recovery: the boot stopped for the network (" + failure.text + "); trying again in " + seconds +
                     " s (retry " + std::to_string(retries_) + " of " + std::to_string(settings_.automaticRetries) +
                     ")");
        lastAction = RecoveryAction{"retry", from, "", std::string(FailureKindName(failure.kind)), failure.text};
        return;
    }
    UILoader* screen = UILoader::Instance();
    if (!screen) return;
    Log::Warning("recovery: the boot stopped for the network (" + failure.text + "); showing the disconnect dialog");
    lastAction = RecoveryAction{"dialog", from, "", std::string(FailureKindName(failure.kind)), failure.text};
    // Looks the supervisor up when the button is used, since the dialog may outlast the object
    // that opened it.
    screen->Discconect([] {
        if (BootSupervisor* supervisor = Instance()) supervisor->Reconnect();
    });
}

void BootSupervisor::Reconnect() {
    // The dialog stays until its owner hides it: the boot it restarts shows its own progress.
    if (UILoader* screen = UILoader::Instance()) {
        if (GameObject* root = screen->DisconnectRoot.Get()) root->SetActive(false);
        if (GameObject* mask = screen->DisconnectMask.Get()) mask->SetActive(false);
    }
    // A reconnect asked for by hand gets the full number of automatic retries again.
    retries_ = 0;
    Log::Info("recovery: reconnecting");
    controls_.startGame();
}

// Handles failures that trying again would not cure. It works out which release failed and how
// often, checks that a different and sound last good release exists, and only then stores the
// reason and relaunches. On each early return the application stays where it stopped, with
// lastAction telling why.
void BootSupervisor::OnFailure(const BootFailure& failure) {
    const std::string kind(FailureKindName(failure.kind));
    SettingsStore& store = *Settings();
    RecoveryState state(store);
    // There is nothing further to fall back to, so no relaunch follows; another would only repeat
    // the rollback. The real server address is restored first.
    if (mode_ == Mode::Rollback) {
        ClearRollbackTarget();
        controls_.setContentServer(hostServer_);
        Log::Error("recovery: the last good release failed too (" + kind + "): " + failure.text);
        if (lastAction) lastAction->action = "rollback-failed";
        return;
    }
    const std::optional<BootRelease> release = controls_.release();
    // A boot that failed before its manifest was read has no fingerprint. "unread" can equal no
    // SHA-256 digest, so such a failure is never taken for the last good release.
    const ReleaseMark mark = release ? ReleaseMark{release->version, ReleaseFingerprint(*release)}
                                     : ReleaseMark{Application::Version(), "unread"};
    if (!trialRecorded_ && release) RecordTrial(*release);
    const std::optional<Trial> trial = state.ReadTrial();
    // A trial of another release says nothing about this one, so the count is then 1.
    const int boots = trial && trial->release.fingerprint == mark.fingerprint ? trial->boots : 1;
    const std::optional<LastGood> lastGood = state.ReadLastGood();
    lastAction = RecoveryAction{"none", mark.version, "", kind, failure.text};
    if (!lastGood) {
        Log::Error("recovery: " + mark.version + " failed (" + kind + "): " + failure.text +
                   "; there is no last good release to return to");
        return;
    }
    // Going back would start the same files that have just failed.
    if (lastGood->release.fingerprint == mark.fingerprint) {
        Log::Error("recovery: the last good release " + mark.version + " itself failed (" + kind + "): " + failure.text);
        return;
    }
    // Checked before the relaunch, so that the application does not restart for a snapshot Prepare
    // would refuse.
    if (const std::string refused = VerifySnapshot(Application::DataFolder(), lastGood->files); !refused.empty()) {
        Log::Error("recovery: " + mark.version + " failed (" + kind + "): " + failure.text + "; the last good release " +
                   lastGood->release.version + " cannot be started: its snapshot is refused: " + refused);
        lastAction->reason = failure.text + "; the last good release's snapshot is refused: " + refused;
        return;
    }
    // With maxFailedBoots at 3, the first two failures leave only the pending request: the next
    // start rolls back and the one after it tries the release again. The third also blocks it, and
    // starts then stay with the last good release.
    if (boots >= settings_.maxFailedBoots) state.WriteBlocked({mark, boots});
    state.WritePending({mark, kind, failure.text});
    Log::Warning("recovery: " + mark.version + " failed (" + kind + "): " + failure.text +
                 "; the application starts again with the last good release " + lastGood->release.version);
    // Set first, so that OnUpdate does nothing more and Busy stays true until the process ends.
    relaunching_ = true;
    Application::Relaunch();
}

// ---- a running game ----

void BootSupervisor::OnGameRunning() {
    // Ends the watch over the start but does not confirm the release: its trial count stays until
    // Confirm.
    running_ = true;
    retries_ = 0;
    if (mode_ == Mode::Rollback) {
        ClearRollbackTarget();
        // The game's own downloads go to the content server again.
        controls_.setContentServer(hostServer_);
        if (lastAction)
            Log::Warning("recovery: started the last good release " + lastAction->to + " after " + lastAction->from +
                         " failed: " + lastAction->reason);
        // Only a release that failed too often is blocked. A single failure needs no check,
        // because the next start tries the release again anyway.
        if (blocked_) StartCoroutine(CheckForNewer(hostServer_, *blocked_));
    }
}

// Reached from OnUpdate's timer or from a script, and takes effect once, after the game has
// started. In a rollback it stops before the records are touched: the last good release running
// well is no proof for the one that failed.
void BootSupervisor::Confirm() {
    if (confirmed_ || !controls_.gameStarted()) return;
    confirmed_ = true;
    SettingsStore* store = Settings();
    if (mode_ == Mode::Rollback || !store) return;
    const std::optional<BootRelease> release = controls_.release();
    if (!release) return;
    RecoveryState state(*store);
    state.ClearTrial();
    state.ClearBlocked();
    const std::string fingerprint = ReleaseFingerprint(*release);
    Log::Info("recovery: release " + release->version + " confirmed");
    const std::optional<LastGood> lastGood = state.ReadLastGood();
    // The same release with sound files needs no new downloads. If its snapshot has been damaged,
    // it is taken again.
    if (lastGood && lastGood->release.fingerprint == fingerprint &&
        VerifySnapshot(Application::DataFolder(), lastGood->files).empty())
        return;
    StartCoroutine(TakeSnapshot(*release, controls_.contentServer()));
}

// ---- the snapshot ----

Routine BootSupervisor::TakeSnapshot(BootRelease release, std::string server) {
    // Collects every file the release needs to boot, from the data folder where possible and
    // otherwise from the server, checks them against what this boot used, and writes them
    // together. The parameters are taken by value because the routine outlives its caller's locals
    // while it waits.
    const std::string appVersion = Application::Version();
    // Stays valid across the waits, since the routine's own release holds the shared pointer.
    const ReleaseIndex* index = release.index.get();
    std::map<std::string, Bytes> files;
    std::string problem;

    // Every file must be the one this boot took: the signed index says so exactly; an
    // unsigned release has its versions, its manifest and the files' digests.
    struct Wanted {
        std::string entry;
        bool optional = false;
        std::string digest;  // of a versioned file: the manifest's, of its unpacked content
    };
    std::vector<Wanted> wanted;
    const std::string configurationEntry = ConfigurationEntry(appVersion);
    const std::string manifestEntry = ManifestEntry(release.version);
    wanted.push_back({configurationEntry, false, ""});
    // A release with the application's own version has its manifest in the package, so none is
    // fetched.
    if (release.version != appVersion) wanted.push_back({manifestEntry, false, ""});
    // The index and its signature are not in the index: they are compared with the
    // accepted index below, and the boot that returns to them checks the signature.
    auto indexItself = [&](const std::string& entry) {
        return entry == ReleaseIndexPath(appVersion) || entry == ReleaseSignaturePath(appVersion);
    };
    auto sound = [&](const Wanted& want, const Bytes& bytes) {
        if (!indexItself(want.entry) && !CheckIndexedFile(index, want.entry, bytes).accepted) return false;
        // An empty digest means that the manifest has no say over this file.
        if (want.digest.empty()) return true;
        try {
            // The manifest's digest is of the unpacked content, so a compressed file is unpacked
            // first. One that does not unpack counts as unsound.
            return Md5Hex(release.isCompress ? GunzipMember(bytes) : bytes) == want.digest;
        } catch (const std::exception&) {
            return false;
        }
    };
    std::vector<std::string> names = release.hotfixDlls;
    names.insert(names.end(), release.aotWebDlls.begin(), release.aotWebDlls.end());
    for (const std::string& name : names) {
        // What the package ships is read from the package on every boot.
        if (VersionOfAssembly(release, name) == appVersion) continue;
        const std::string fileName = FileName(release, name);
        const auto digest = release.manifest.find(name + ".bytes");
        // "-" equals no MD5 text, so an assembly missing from the manifest is refused and the
        // snapshot with it, whereas an empty digest would have skipped the check.
        Wanted want{HotUpdateEntry(fileName), false, digest == release.manifest.end() ? "-" : digest->second};
        // The boot's own copy in the data folder, when it is still sound.
        const std::string cached = Files::Combine(Application::DataFolder(), fileName);
        // A sound local copy saves a download; an unreadable or changed one simply falls through
        // to the fetch.
        try {
            if (Files::FileExists(cached))
                if (Bytes bytes = Files::ReadAllBytes(cached); sound(want, bytes)) {
                    files[want.entry] = std::move(bytes);
                    continue;
                }
        } catch (const std::exception&) {
        }
        wanted.push_back(want);
    }
    if (release.bundlesversion != appVersion) wanted.push_back({BundleEntry("base.bundle"), false, ""});
    // A boot goes on without its picture; so does a snapshot.
    if (!release.bgPath.empty()) wanted.push_back({PictureEntry(release.bgPath), true, ""});
    if (index) {
        wanted.push_back({ReleaseIndexPath(appVersion), false, ""});
        wanted.push_back({ReleaseSignaturePath(appVersion), false, ""});
    }

    for (const Wanted& want : wanted) {
        const bool document = want.entry.rfind("GameConf/", 0) == 0 || want.entry == manifestEntry;
        auto request = UrlRequest::Get(server + want.entry, document ? BodyKind::Document : BodyKind::File);
        co_await request.Send();
        if (request.Result() != RequestResult::Success) {
            // Optional files are left out on failure. For any other file one failure ends the
            // loop, since an incomplete snapshot could not boot.
            if (want.optional) continue;
            problem = want.entry + " could not be fetched: " + request.Error();
            break;
        }
        Bytes bytes = request.TakeData();
        if (!sound(want, bytes)) {
            if (want.optional) continue;
            problem = want.entry + " is not the file this boot took";
            break;
        }
        files[want.entry] = std::move(bytes);
    }
    if (problem.empty()) {
        try {
            // The server may have published another release since this boot read its own. Matching
            // versions and manifest show that the fetched documents still belong together. Both
            // entries are present here, because a missing one would have set the problem.
            if (!SameVersions(ReadJson<ReleaseVersions>(TextOf(files[configurationEntry])), release))
                problem = configurationEntry + " names another release now";
            else if (release.version != appVersion && ReadJsonDictionary(TextOf(files[manifestEntry])) != release.manifest)
                problem = manifestEntry + " lists other files now";
        } catch (const std::exception& e) {
            problem = e.what();
        }
    }
    std::string indexSha256;
    if (problem.empty() && index) {
        const Bytes& bytes = files[ReleaseIndexPath(appVersion)];
        // The index the loader accepted: the same sequence and the same files.
        try {
            const ReleaseIndex read = ReadJson<ReleaseIndex>(TextOf(bytes), "release index");
            // With equal file counts, finding each fetched path in the accepted index is enough to
            // show that both list the same files.
            bool same = read.sequence == index->sequence && read.files.size() == index->files.size();
            for (const auto& [path, file] : read.files) {
                const auto it = index->files.find(path);
                same = same && it != index->files.end() && it->second.sha256 == file.sha256 &&
                       it->second.size == file.size;
            }
            if (!same) problem = ReleaseIndexPath(appVersion) + " is another release's now";
        } catch (const std::exception& e) {
            problem = ReleaseIndexPath(appVersion) + ": " + e.what();
        }
        indexSha256 = Sha256Hex(bytes);
    }
    // Nothing has been written yet, so the earlier last good release stays as it was.
    if (!problem.empty()) {
        Log::Warning("recovery: release " + release.version + " is not kept as the last good release: " + problem);
        co_return;
    }
    LastGood good;
    good.release = {release.version, ReleaseFingerprint(release)};
    good.indexSha256 = indexSha256;
    // -1 marks a release kept without an index.
    good.sequence = index ? index->sequence : -1;
    try {
        good.files = WriteSnapshot(Application::DataFolder(), files);
    } catch (const std::exception& e) {
        Log::Warning(std::string("recovery: release ") + release.version +
                     " is not kept as the last good release: " + e.what());
        co_return;
    }
    // Recorded only after the files are written, so that the record never names a snapshot whose
    // writing failed.
    if (SettingsStore* store = Settings()) RecoveryState(*store).WriteLastGood(good);
    Log::Info("recovery: release " + release.version + " is the last good release (" + std::to_string(files.size()) +
              " files kept in " + SnapshotFolder(Application::DataFolder()) + ")");
}

// Finds out why a boot stopped without saying so, by requesting the configuration once more and
// passing the outcome to Judge. No answer, a 5xx status or a sudden success is read as a
// connection failure, 408 and 429 are Network too, and any other status, such as 404, is Http.
Routine BootSupervisor::ProbeConfiguration(std::string url) {
    auto request = UrlRequest::Get(url, BodyKind::Document);
    co_await request.Send();
    // The prefix is one ClassifyBootError knows, so the text is judged like a stage's own error
    // line.
    const std::string text = "connectError " + (request.Result() == RequestResult::Success
                                                    ? std::string("the configuration did not arrive ")
                                                    : request.Error()) +
                             request.Url();
    // A configuration that arrives now failed only for the moment: that is the network.
    if (request.Result() == RequestResult::Success || request.ResponseCode() <= 0 || request.ResponseCode() >= 500)
        Judge(ClassifyBootError(text).value_or(BootFailure{FailureKind::Network, text}));
    else
        Judge(BootFailure{request.ResponseCode() == 408 || request.ResponseCode() == 429 ? FailureKind::Network
                                                                                          : FailureKind::Http,
                          text});
}

// After a rollback for a release that failed too often: the next start tries the
// server's release only once the server offers another one.
Routine BootSupervisor::CheckForNewer(std::string server, ReleaseMark blocked) {
    const std::string appVersion = Application::Version();
    // Only the versions and the manifest are filled in, as ReleaseFingerprint reads nothing else.
    // Whenever one of them cannot be read the routine ends quietly and the block stays, so the
    // next start keeps to the last good release.
    BootRelease offered;
    {
        auto request = UrlRequest::Get(server + ConfigurationEntry(appVersion), BodyKind::Document);
        co_await request.Send();
        if (request.Result() != RequestResult::Success) co_return;
        try {
            const ReleaseVersions read = ReadJson<ReleaseVersions>(request.Text());
            offered.version = read.version.value_or("");
            offered.mainversion = read.mainversion.value_or("");
            offered.bundlesversion = read.bundlesversion.value_or("");
        } catch (const std::exception&) {
            co_return;
        }
    }
    std::string manifest;
    // The server holds no separate manifest to ask for in this case; the one shipped with the
    // package is read.
    if (offered.version == appVersion) {
        try {
            manifest = TextOf(Files::ReadAllBytes(Application::PackageFolder() + "/Android/dll_" + offered.version + ".json"));
        } catch (const std::exception&) {
            co_return;
        }
    } else {
        auto request = UrlRequest::Get(server + ManifestEntry(offered.version), BodyKind::Document);
        co_await request.Send();
        if (request.Result() != RequestResult::Success) co_return;
        manifest = request.Text();
    }
    try {
        offered.manifest = ReadJsonDictionary(manifest);
    } catch (const std::exception&) {
        co_return;
    }
    // Compares content as well as version numbers: a release published again under the same
    // versions but with changed files counts as a new one.
    if (ReleaseFingerprint(offered) == blocked.fingerprint) {
        Log::Info("recovery: the content server still offers the failed release " + blocked.version);
        co_return;
    }
    if (SettingsStore* store = Settings()) {
        RecoveryState state(*store);
        // Both records must go. A trial left at the limit would make the next Prepare block the
        // old release again and roll back without trying the new one.
        state.ClearBlocked();
        state.ClearTrial();
    }
    Log::Info("recovery: the content server now offers " + offered.version + " in place of the failed " +
              blocked.version + "; the next start tries it");
}

}  // namespace bs
