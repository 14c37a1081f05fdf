#pragma once
// Why a boot failed, read from the error line its failing stage wrote, so that the
// supervisor needs no hook into the stages: a network failure is retried, any other
// one sends the device back to its last good release.
#include <optional>
#include <string>
#include <string_view>

namespace bs {

enum class FailureKind {
    Network,    // no answer: connect error, time limit, TLS, or an HTTP status the server may lift (5xx, 408, 429)
    Http,       // the server answered that it has no such file (any other HTTP status)
    Integrity,  // a digest or release check refused a file, or a document did not read
    Script,     // the game's code did not load
    GameStart,  // the game's start raised an error
    Other,      // the sequence stopped for any other reason
};

// "network", "http", "integrity", "script", "game", "error": the report's words.
std::string_view FailureKindName(FailureKind kind);

struct BootFailure {
    FailureKind kind = FailureKind::Other;
    std::string text;  // the error line
};

// The failure an error line of a boot reports; std::nullopt for a line that ends no boot
// (the pictures, the background animation and the native bridge go on without theirs).
std::optional<BootFailure> ClassifyBootError(std::string_view line);

// An error line of the game's own scripts: during the game's start it is a failed start.
bool IsScriptComponentError(std::string_view line);

}  // namespace bs
