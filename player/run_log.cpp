/*
 * Boils a run's log lines down to error counts and lists, download check results and a flag for
 * the awaited text. Lines reach Take through the subscription made in the constructor; error lines
 * are sorted by ClassifyErrorLine and, unless hostless, tried as digest failures, while other
 * lines are matched against fixed texts. The getters lock the same mutex as Take and return
 * copies, so they can be called while lines still arrive. All of it rests on exact wording: if a
 * log text changes at its source, the constant here must follow.
 */
#include "player/run_log.h"

#include <string_view>

#include "platform/log.h"

namespace bs::player {
namespace {

// The checked hand-overs of the two stages that test downloads against the manifest.
constexpr std::string_view kMetadataFailure = "LoadMetadataForAOTAssembliesFromWeb Error Name:";
constexpr std::string_view kCodeFailure = "LoadAssemblyCSharp Error Name:";
constexpr std::string_view kMetadataHandedOver = "LoadMetadataForAOTAssemblyFromWeb:";
constexpr std::string_view kContinuationFailed = "resumed download of ";
constexpr std::string_view kContinuationFailedEnd = " failed its check; downloading it whole";
// The assembly name follows this text with no separator: a line going on with "GameLib.dll.bytes"
// yields "GameLib.dll".
constexpr std::string_view kCodePassed = "LoadAssemblyCSharp Success AssemblyVersionName:assemblyversion";

constexpr std::string_view kHostless = "no native host is attached";
// What the script runtime puts before the errors it reports for the game's code.
constexpr std::string_view kScriptComponent = "ScriptComponent ";
constexpr std::string_view kScriptCallback = "script ";

// Without a newline find returns npos, and substr then keeps the whole message.
std::string FirstLine(const std::string& message) { return message.substr(0, message.find('\n')); }

// The text from `from` up to the next `before`, moving `from` past that.
std::optional<std::string> Between(std::string_view text, std::size_t& from, std::string_view before) {
    const std::size_t end = text.find(before, from);
    // A missing marker leaves `from` where it was; two markers side by side give an empty string,
    // not nullopt.
    if (end == std::string_view::npos) return std::nullopt;
    std::string piece(text.substr(from, end - from));
    from = end + before.size();
    return piece;
}

}  // namespace

// Reads the line from left to right, `at` marking how far it got. "LoadAssemblyCSharp Error
// Name:a.bytes  MD5: 12 TargetMD5: 34 url: u" gives stage "code", file "a.bytes", computed "12"
// and target "34".
std::optional<DigestFailure> ParseDigestFailure(const std::string& message) {
    DigestFailure failure;
    std::size_t at = 0;
    if (message.rfind(kMetadataFailure, 0) == 0) {
        failure.stage = "metadata";
        at = kMetadataFailure.size();
    } else if (message.rfind(kCodeFailure, 0) == 0) {
        failure.stage = "code";
        at = kCodeFailure.size();
    } else {
        return std::nullopt;
    }
    // Each search starts where the last one ended, and one missing marker empties all that follow,
    // so testing `target` alone is enough. An empty target is still accepted.
    auto file = Between(message, at, "  MD5: ");
    auto computed = file ? Between(message, at, " TargetMD5: ") : std::nullopt;
    auto target = computed ? Between(message, at, " url: ") : std::nullopt;
    if (!target) return std::nullopt;
    failure.file = *file;
    failure.computed = *computed;
    failure.target = *target;
    return failure;
}

ErrorKind ClassifyErrorLine(const std::string& message, const std::string& stackTrace) {
    // Tested first and anywhere in the text, so a hostless line that carries a stack trace does
    // not count as a script error.
    if (message.find(kHostless) != std::string::npos) return ErrorKind::Hostless;
    if (!stackTrace.empty() || message.rfind(kScriptComponent, 0) == 0 || message.rfind(kScriptCallback, 0) == 0)
        return ErrorKind::Script;
    return ErrorKind::Shell;
}

RunLog::RunLog(std::string untilText) : untilText_(std::move(untilText)) {
    // Subscribing comes last, when every member is set, since Take may be called from here on. The
    // callback holds `this`, so the object must stay at its address.
    subscription_ = Log::Subscribe([this](const std::string& message, const std::string& stackTrace, LogType type) {
        Take(message, stackTrace, type == LogType::Error || type == LogType::Assert || type == LogType::Exception);
    });
}

RunLog::~RunLog() { Log::Unsubscribe(subscription_); }

void RunLog::Take(const std::string& message, const std::string& stackTrace, bool isError) {
    std::lock_guard lock(mutex_);
    // Looked for before the error branch, so an error line can also be the awaited one. Once set,
    // the flag stays set and the search is skipped.
    if (!untilText_.empty() && !untilTextSeen_ && message.find(untilText_) != std::string::npos)
        untilTextSeen_ = true;
    if (isError) {
        ++errors_;
        switch (ClassifyErrorLine(message, stackTrace)) {
            // Returns rather than breaks: the line counts in errors_ but must not replace
            // lastError_, which would hide the real cause of a halt.
            case ErrorKind::Hostless: ++hostlessErrors_; return;
            case ErrorKind::Script: scriptErrors_.push_back(FirstLine(message)); break;
            case ErrorKind::Shell: shellErrors_.push_back(FirstLine(message)); break;
        }
        lastError_ = message;
        // A digest failure is thus recorded twice, here and as a script or shell error.
        if (auto failure = ParseDigestFailure(message)) digestFailures_.push_back(std::move(*failure));
        return;
    }
    if (message.rfind(kContinuationFailed, 0) == 0 && message.ends_with(kContinuationFailedEnd)) {
        const std::string_view rest = std::string_view(message).substr(kContinuationFailed.size());
        // The name is what stands between the two fixed texts; emplace_back copies it, as `rest`
        // only views the message.
        failedContinuations_.emplace_back(rest.substr(0, rest.size() - kContinuationFailedEnd.size()));
    } else if (message.rfind(kCodePassed, 0) == 0) {
        const std::string_view rest = std::string_view(message).substr(kCodePassed.size());
        const std::size_t end = rest.find(".bytes");
        // A line without the closing marker names no assembly and is dropped.
        if (end != std::string_view::npos) passedNames_.emplace_back(rest.substr(0, end));
    } else if (message.rfind(kMetadataHandedOver, 0) == 0) {
        const std::string_view rest = std::string_view(message).substr(kMetadataHandedOver.size());
        const std::size_t end = rest.find(". mode:");
        if (end != std::string_view::npos) passedNames_.emplace_back(rest.substr(0, end));
    }
}

int RunLog::Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}
std::optional<std::string> RunLog::LastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}
std::vector<std::string> RunLog::ErrorsOf(ErrorKind kind) const {
    std::lock_guard lock(mutex_);
    if (kind == ErrorKind::Script) return scriptErrors_;
    if (kind == ErrorKind::Shell) return shellErrors_;
    // Hostless lines are counted, not stored, so the list repeats the fixed text once for each.
    return std::vector<std::string>(static_cast<std::size_t>(hostlessErrors_), std::string(kHostless));
}
int RunLog::HostlessErrors() const {
    std::lock_guard lock(mutex_);
    return hostlessErrors_;
}
std::vector<DigestFailure> RunLog::DigestFailures() const {
    std::lock_guard lock(mutex_);
    return digestFailures_;
}
std::vector<std::string> RunLog::PassedNames() const {
    std::lock_guard lock(mutex_);
    return passedNames_;
}
std::vector<std::string> RunLog::FailedContinuations() const {
    std::lock_guard lock(mutex_);
    return failedContinuations_;
}
bool RunLog::UntilTextSeen() const {
    std::lock_guard lock(mutex_);
    return untilTextSeen_;
}

}  // namespace bs::player
