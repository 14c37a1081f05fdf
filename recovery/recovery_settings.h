#pragma once
// The package's switch for the boot supervisor, Android/recovery.json, as `bootshell
// publish` writes it from the publish file's "recovery" object (docs/recovery.md lists
// the keys). A package without the file, or with "enabled": false, boots as it always has.
#include <cstdint>
#include <optional>
#include <string>

namespace bs {

inline constexpr const char* kRecoverySettingsFile = "recovery.json";

struct RecoverySettings {
    bool enabled = false;
    // Automatic retries of a boot the network stopped, before the disconnect dialog; the
    // first waits firstRetrySeconds, each later one twice as long as the one before.
    std::int32_t automaticRetries = 3;
    float firstRetrySeconds = 1;
    // A release whose game has run this long is the device's last good release...
    float confirmAfterSeconds = 10;
    // ...unless the game's code confirms it itself (BootSupervisor.Confirm()): then only
    // that call does.
    bool confirmByScript = false;
    // Boots in a row of one release that failed or never reached the confirmation
    // before the device stops trying it and waits for a newer one.
    std::int32_t maxFailedBoots = 2;

    template <class Visitor>
    void Fields(Visitor& v) {
        v("enabled", enabled);
        v("automaticRetries", automaticRetries);
        v("firstRetrySeconds", firstRetrySeconds);
        v("confirmAfterSeconds", confirmAfterSeconds);
        v("confirmByScript", confirmByScript);
        v("maxFailedBoots", maxFailedBoots);
    }
};

// The package's settings when they switch the supervisor on; std::nullopt when the
// package has no file or it says "enabled": false. A file that cannot be read or holds
// a value out of range is an error line and leaves the supervisor off.
std::optional<RecoverySettings> ReadRecoverySettings(const std::string& packageFolder);

}  // namespace bs
