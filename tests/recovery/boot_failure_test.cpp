// Which failure an error line of a boot reports: the supervisor retries the network and
// returns to the last good release for the rest, so the line between them matters.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "recovery/boot_failure.h"

namespace bs {
namespace {

// One row of the table: a line as it is handed to ClassifyBootError, and the kind that must come
// back.
struct Case {
    const char* line;
    std::optional<FailureKind> kind;  // std::nullopt: the line ends no boot
};

// The rows come in near pairs that differ in one detail. Statuses 404 and 403 are Http, while 429,
// 502 and 503 are Network, although both groups can start with connectError. The same "its size
// differs" is Integrity for base.bundle and no failure for bganimation.bundle. A changed rule
// should therefore be tried against both sides of its pair.
TEST(BootFailureTest, EachErrorLineOfABootHasItsKind) {
    const Case cases[] = {
        {"connectError Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to serverhttp://h/x", FailureKind::Network},
        {"connectError Operation timed out after 15000 milliseconds with 0 bytes receivedhttp://h/x", FailureKind::Network},
        {"connectError certificate verify failed for https://127.0.0.1:8443: self-signed certificatehttps://h/x", FailureKind::Network},
        {"connectError HTTP/1.1 503 Service Unavailablehttp://h/HotUpdate/x.bytes", FailureKind::Network},
        {"connectError HTTP/1.1 429 Too Many Requestshttp://h/x", FailureKind::Network},
        {"connectError HTTP/1.1 404 Not Foundhttp://h/HotUpdate/x.bytes", FailureKind::Http},
        {"connectError HTTP 403http://h/x", FailureKind::Http},
        {"HTTP/1.1 404 Not Found", FailureKind::Http},
        {"HTTP/2 502", FailureKind::Network},
        {"release check failed: GameConf/release_1.0.0.json: not fetched: connectError HTTP/1.1 404 Not Foundhttp://h/x", FailureKind::Http},
        {"release check failed: GameConf/release_1.0.0.json: not fetched: connectError Couldn't connect to server", FailureKind::Network},
        {"release check failed: HotUpdate/1.0.1_GameLib.dll_x.bytes: its SHA-256 differs", FailureKind::Integrity},
        {"release check failed: StreamingAssets/AssetBundles/base.bundle: its size differs", FailureKind::Integrity},
        {"LoadAssemblyCSharp Error Name:1.0.2_GameLib.dll_x.bytes  MD5: a TargetMD5: b url: http://h/x", FailureKind::Integrity},
        {"LoadMetadataForAOTAssembliesFromWeb Error Name:x  MD5: a", FailureKind::Integrity},
        {"LoadAssembly MainCode.dll: MainCode.dll:1: the code is broken", FailureKind::Script},
        {"ScriptComponent Game.OnStarted on 'Game': MainCode.dll:18: the start is broken", FailureKind::GameStart},
        {"ERROR/ConnectionError", FailureKind::Network},
        {"ERROR/ProtocolError", FailureKind::Http},
        {"ERROR/DataProcessingError", FailureKind::Integrity},
        {"gzip: member unpacks to more than the 0 bytes its trailer gives", FailureKind::Integrity},
        {"hotUpdateConf: key 'hotfixDlls' must be a list of texts", FailureKind::Integrity},
        {"something nobody expected", FailureKind::Other},
        // What the boot goes on without.
        {"release check failed: StreamingAssets/game_logo.png: its SHA-256 differs", std::nullopt},
        {"release check failed: StreamingAssets/AssetBundles/bganimation.bundle: its size differs", std::nullopt},
        {"logo not loaded: ProtocolError HTTP 404 http://h/x", std::nullopt},
        {"background picture refused: not a PNG", std::nullopt},
        {"Bundle LoadFromMemory failed. http://h/x", std::nullopt},
        {"ERROR/ConnectionError PATH/http://h/bganimation.bundle", std::nullopt},
        {"no native host is attached: cannot find the class com.velm.player.VelmPlayerActivity", std::nullopt},
    };
    // Each row is classified by itself from its text alone, so the order of the rows doesn't
    // matter.
    for (const Case& c : cases) {
        const std::optional<BootFailure> failure = ClassifyBootError(c.line);
        // Catches both mistakes: a boot-ending line that was let pass, and a harmless one that was
        // taken for a failure. It has to be an ASSERT, because the dereference of c.kind below
        // relies on both sides agreeing. A mismatch ends the test, so later rows are not checked.
        ASSERT_EQ(failure.has_value(), c.kind.has_value()) << c.line;
        if (failure) {
            // The prefix "release check failed" alone doesn't settle the kind: with a 404 behind
            // it the row expects Http, with "Couldn't connect" Network, with a differing SHA-256
            // Integrity.
            EXPECT_EQ(FailureKindName(failure->kind), FailureKindName(*c.kind)) << c.line;
            // The failure keeps the whole line, prefix and URL included.
            EXPECT_EQ(failure->text, c.line);
        }
    }
}

}  // namespace
}  // namespace bs
