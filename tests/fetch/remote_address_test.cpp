// Which addresses from the remote configuration the shell may fetch, as a table.
#include <gtest/gtest.h>

#include <string>

#include "fetch/remote_address.h"

namespace bs {
namespace {

// Passes each address with the content server's own address to CheckRemoteAddress and compares the
// verdict. What is allowed depends on the server: under an https server the address must be https
// too, though the host may differ, and a local file is accepted only when the server is itself a
// local folder that contains it.
struct AddressCase {
    const char* name;
    const char* address;
    const char* contentServer;
    bool accepted;
};

class RemoteAddressRule : public ::testing::TestWithParam<AddressCase> {};

TEST_P(RemoteAddressRule, AcceptsOnlyWhatTheContentServersAddressAllows) {
    const AddressCase& c = GetParam();
    const AddressVerdict verdict = CheckRemoteAddress(c.address, c.contentServer);
    EXPECT_EQ(verdict.accepted, c.accepted) << verdict.reason;
    // Holds both ways: a refusal must give a reason, and an acceptance must leave it empty.
    EXPECT_EQ(verdict.reason.empty(), c.accepted) << "a refusal says why";
}

// A bare prefix test would not do for files. "/srv/cdn2/x" shares "/srv/cdn" but not the slash
// after it, and "/srv/cdn/../../etc/passwd" starts with the whole folder yet leads to /etc/passwd.
// Dot segments are refused, not resolved, so even "./x", which stays inside, fails, as does the
// escaped form %2e%2e.
INSTANTIATE_TEST_SUITE_P(
    Rows, RemoteAddressRule,
    ::testing::Values(
        AddressCase{"SameSchemeOtherHost", "https://other.example/ab/bg.bundle", "https://cdn.example/", true},
        AddressCase{"SchemeInAnyLetterCase", "HTTPS://cdn.example/ab/bg.bundle", "https://cdn.example/", true},
        AddressCase{"PlainHttpUnderAnHttpsServer", "http://cdn.example/ab/bg.bundle", "https://cdn.example/", false},
        AddressCase{"FileUnderAnHttpServer", "file:///etc/passwd", "http://127.0.0.1:8000/", false},
        AddressCase{"PlainPathUnderAnHttpServer", "/etc/passwd", "http://127.0.0.1:8000/", false},
        AddressCase{"OtherScheme", "ftp://cdn.example/x", "https://cdn.example/", false},
        AddressCase{"NoSchemeAtAll", "cdn.example/x", "https://cdn.example/", false},
        AddressCase{"FileInsideTheServersFolder", "file:///srv/cdn/ab/bg.bundle", "file:///srv/cdn/", true},
        AddressCase{"FileOutsideTheServersFolder", "file:///etc/passwd", "file:///srv/cdn/", false},
        AddressCase{"FileInAFolderThatOnlySharesAPrefix", "file:///srv/cdn2/x", "file:///srv/cdn/", false},
        AddressCase{"FileClimbingOut", "file:///srv/cdn/../../etc/passwd", "file:///srv/cdn/", false},
        AddressCase{"FileWithADotSegment", "file:///srv/cdn/./x", "file:///srv/cdn/", false},
        AddressCase{"FileWithEscapedDots", "file:///srv/cdn/%2e%2e/etc/passwd", "file:///srv/cdn/", false},
        AddressCase{"FileWithAHost", "file://evil/srv/cdn/x", "file:///srv/cdn/", false},
        AddressCase{"PlainPathInsideAPlainPathServer", "/srv/cdn/x", "/srv/cdn/", true},
        AddressCase{"EmptyAddress", "", "https://cdn.example/", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bs
