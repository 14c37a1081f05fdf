/*
 * Loads the supervisor's settings from the package and turns a missing file, an unreadable one, a
 * value out of range and a switch set to off into the same std::nullopt, so a caller has one test
 * to make.
 */
#include "recovery/recovery_settings.h"

#include <exception>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/log.h"

namespace bs {

std::optional<RecoverySettings> ReadRecoverySettings(const std::string& packageFolder) {
    const std::string path = Files::Combine(Files::Combine(packageFolder, "Android"), kRecoverySettingsFile);
    if (!Files::FileExists(path)) return std::nullopt;
    RecoverySettings settings;
    try {
        const Bytes bytes = Files::ReadAllBytes(path);
        settings = ReadJson<RecoverySettings>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                              kRecoverySettingsFile);
    } catch (const std::exception& e) {
        Log::Error(std::string("recovery: the supervisor stays off: ") + e.what());
        return std::nullopt;
    }
    // Zero passes for the retries and the two waits; maxFailedBoots needs at least 1.
    if (settings.automaticRetries < 0 || settings.firstRetrySeconds < 0 || settings.confirmAfterSeconds < 0 ||
        settings.maxFailedBoots < 1) {
        Log::Error(std::string("recovery: the supervisor stays off: ") + path +
                   " holds a negative value, or a maxFailedBoots below 1");
        return std::nullopt;
    }
    // Asked last, so a bad value is logged even when the file switches the supervisor off.
    if (!settings.enabled) return std::nullopt;
    return settings;
}

}  // namespace bs
