/*
 * Reads a boot's error line and decides what kind of failure it reports, if any. ClassifyBootError
 * is a chain of text tests in which the first match wins, so the order of the tests is part of the
 * result: lines a boot survives are dropped first, exact prefixes come next, and loose word
 * searches come last. HttpStatus and OfStatus refine a line that carries a server's answer.
 */
#include "recovery/boot_failure.h"

#include <array>
#include <cctype>

namespace bs {

namespace {

bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The first "HTTP 404" or "HTTP/1.1 404" in the line, or 0.
int HttpStatus(std::string_view line) {
    // Goes on past an "HTTP" that no status follows: "HTTP error, HTTP/1.1 503" fails on the first
    // and gives 503 from the second.
    for (std::size_t at = line.find("HTTP"); at != std::string_view::npos; at = line.find("HTTP", at + 4)) {
        std::size_t i = at + 4;
        if (i < line.size() && line[i] == '/')
            while (i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == '.' || line[i] == '/'))
                ++i;
        if (i >= line.size() || line[i] != ' ') continue;
        ++i;
        if (i + 3 > line.size()) continue;
        int status = 0;
        bool digits = true;
        for (std::size_t k = i; k < i + 3; ++k) {
            if (!std::isdigit(static_cast<unsigned char>(line[k]))) digits = false;
            status = status * 10 + (line[k] - '0');
        }
        // A fourth digit means the number is no status: "HTTP 4041" is passed over. The value
        // built from a non-digit is dropped here too.
        if (digits && (i + 3 == line.size() || !std::isdigit(static_cast<unsigned char>(line[i + 3])))) return status;
    }
    return 0;
}

// 503, 408 and 429 give Network, which is retried; 404 gives Http, which is not.
FailureKind OfStatus(int status) {
    return status >= 500 || status == 408 || status == 429 ? FailureKind::Network : FailureKind::Http;
}

// A transfer's own error text (curl's words) that is about reaching the server.
bool SoundsLikeNetwork(std::string_view line) {
    static constexpr std::array<std::string_view, 12> words = {
        "connect",  "Connection", "timed out", "Timeout", "timeout", "resolve",
        "TLS",      "SSL",        "certificate", "reset", "refused", "ConnectionError"};
    for (std::string_view word : words)
        if (Contains(line, word)) return true;
    return false;
}

}  // namespace

std::string_view FailureKindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::Network: return "network";
        case FailureKind::Http: return "http";
        case FailureKind::Integrity: return "integrity";
        case FailureKind::Script: return "script";
        case FailureKind::GameStart: return "game";
        case FailureKind::Other: return "error";
    }
    return "error";
}

bool IsScriptComponentError(std::string_view line) { return StartsWith(line, "ScriptComponent "); }

std::optional<BootFailure> ClassifyBootError(std::string_view line) {
    const std::string text(line);
    // What the boot goes on without.
    if (StartsWith(line, "logo ") || StartsWith(line, "background picture") || StartsWith(line, "Bundle ") ||
        (StartsWith(line, "ERROR/") && Contains(line, " PATH/")) || Contains(line, "no native host is attached") ||
        StartsWith(line, "recovery: "))
        return std::nullopt;
    if (StartsWith(line, "release check failed: ")) {
        // Of the package's own files, a refused base.bundle alone ends a boot.
        if (StartsWith(line, "release check failed: StreamingAssets/") &&
            !Contains(line, "StreamingAssets/AssetBundles/base.bundle"))
            return std::nullopt;
        // A file that never arrived says nothing about its content, so it is judged by its status,
        // or as Network without one. Any other refusal is Integrity.
        if (Contains(line, ": not fetched: ")) {
            if (const int status = HttpStatus(line)) return BootFailure{OfStatus(status), text};
            return BootFailure{FailureKind::Network, text};
        }
        return BootFailure{FailureKind::Integrity, text};
    }
    if (IsScriptComponentError(line)) return BootFailure{FailureKind::GameStart, text};
    if (StartsWith(line, "LoadAssembly ")) return BootFailure{FailureKind::Script, text};
    if (StartsWith(line, "LoadAssemblyCSharp Error") || StartsWith(line, "LoadMetadataForAOTAssembliesFromWeb Error") ||
        Contains(line, "gzip") || StartsWith(line, "ERROR/DataProcessingError"))
        return BootFailure{FailureKind::Integrity, text};
    if (StartsWith(line, "ERROR/ConnectionError")) return BootFailure{FailureKind::Network, text};
    if (StartsWith(line, "ERROR/ProtocolError")) return BootFailure{FailureKind::Http, text};
    // Tested before the connectError prefix, so "connectError HTTP/1.1 404" is Http and not
    // Network.
    if (const int status = HttpStatus(line)) return BootFailure{OfStatus(status), text};
    if (StartsWith(line, "connectError ") || SoundsLikeNetwork(line)) return BootFailure{FailureKind::Network, text};
    // Comes after the network tests, because a transfer error may quote an address that ends in
    // .json.
    if (StartsWith(line, "hotUpdateConf") || StartsWith(line, "checksum manifest") || Contains(line, "JSON") ||
        Contains(line, "json"))
        return BootFailure{FailureKind::Integrity, text};
    return BootFailure{FailureKind::Other, text};
}

}  // namespace bs
