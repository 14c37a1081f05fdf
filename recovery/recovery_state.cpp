/*
 * Turns the supervisor's records into tab-separated text in the settings store and back. The
 * writers pass their strings through Field, so a tab or line break in the stored text is a
 * separator and nothing else. The readers split on those, check the number of fields and give
 * std::nullopt when a record does not fit. A trial and a blocked release have the same layout and
 * share ReadCounted. Writers and readers have to change together, since the fields are known only
 * by their position.
 */
#include "recovery/recovery_state.h"

#include <charconv>
#include <string_view>

#include "platform/settings.h"

namespace bs {

namespace {

constexpr const char* kTrialKey = "recoverytrial";
constexpr const char* kPendingKey = "recoverypending";
constexpr const char* kBlockedKey = "recoveryblocked";
constexpr const char* kLastGoodKey = "recoverylastgood";

// A field may hold neither a tab nor a line break.
std::string Field(std::string text) {
    // Replaced, not escaped, so the text read back can differ from the one written: a tab between
    // two words returns as a space.
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// Gives one part more than there are separators, empty parts included: "a,,b" split at the comma
// is "a", "" and "b". Empty text gives one empty part, so the result always has a front().
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

template <class Number>
std::optional<Number> ParseNumber(const std::string& text) {
    // The whole text has to be the number: "12x" stops at the x and is refused, as is a value too
    // large for Number.
    Number value{};
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || at != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string MarkText(const ReleaseMark& mark) { return Field(mark.version) + "\t" + Field(mark.fingerprint); }

std::optional<Trial> ReadCounted(SettingsStore& store, const char* key) {
    const auto fields = Split(store.GetString(key), '\t');
    if (fields.size() != 3) return std::nullopt;
    const auto boots = ParseNumber<int>(fields[2]);
    // The fingerprint must be there, while an empty version is accepted.
    if (!boots || fields[1].empty()) return std::nullopt;
    return Trial{{fields[0], fields[1]}, *boots};
}

}  // namespace

std::optional<Trial> RecoveryState::ReadTrial() const { return ReadCounted(store_, kTrialKey); }
void RecoveryState::WriteTrial(const Trial& trial) {
    store_.SetString(kTrialKey, MarkText(trial.release) + "\t" + std::to_string(trial.boots));
}
void RecoveryState::ClearTrial() { store_.SetString(kTrialKey, ""); }

std::optional<Trial> RecoveryState::ReadBlocked() const { return ReadCounted(store_, kBlockedKey); }
void RecoveryState::WriteBlocked(const Trial& blocked) {
    store_.SetString(kBlockedKey, MarkText(blocked.release) + "\t" + std::to_string(blocked.boots));
}
void RecoveryState::ClearBlocked() { store_.SetString(kBlockedKey, ""); }

std::optional<PendingRollback> RecoveryState::ReadPending() const {
    const auto fields = Split(store_.GetString(kPendingKey), '\t');
    if (fields.size() != 4 || fields[1].empty()) return std::nullopt;
    return PendingRollback{{fields[0], fields[1]}, fields[2], fields[3]};
}
void RecoveryState::WritePending(const PendingRollback& pending) {
    store_.SetString(kPendingKey, MarkText(pending.from) + "\t" + Field(pending.kind) + "\t" + Field(pending.reason));
}
void RecoveryState::ClearPending() { store_.SetString(kPendingKey, ""); }

// Line 1: version, fingerprint, index digest, sequence; then one line a file: size,
// SHA-256, path.
std::optional<LastGood> RecoveryState::ReadLastGood() const {
    const auto lines = Split(store_.GetString(kLastGoodKey), '\n');
    const auto head = Split(lines.front(), '\t');
    if (head.size() != 4 || head[1].empty()) return std::nullopt;
    LastGood good;
    good.release = {head[0], head[1]};
    good.indexSha256 = head[2];
    // An unreadable sequence falls back to -1, the field's default, and keeps the record.
    good.sequence = ParseNumber<std::int64_t>(head[3]).value_or(-1);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = Split(lines[i], '\t');
        const auto size = fields.size() == 3 ? ParseNumber<std::uint64_t>(fields[0]) : std::nullopt;
        // One bad line drops the whole record: with a shortened list VerifySnapshot would pass
        // without looking at the files left out.
        if (!size) return std::nullopt;
        good.files.push_back({fields[2], *size, fields[1]});
    }
    return good;
}

void RecoveryState::WriteLastGood(const LastGood& good) {
    std::string text = MarkText(good.release) + "\t" + Field(good.indexSha256) + "\t" + std::to_string(good.sequence);
    // The line break goes before each file, so the text does not end in an empty line, which
    // ReadLastGood would refuse.
    for (const SnapshotFile& file : good.files)
        text += "\n" + std::to_string(file.size) + "\t" + Field(file.sha256) + "\t" + Field(file.path);
    store_.SetString(kLastGoodKey, text);
}

}  // namespace bs
