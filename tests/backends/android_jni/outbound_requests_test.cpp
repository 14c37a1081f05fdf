// The outbound bridge on a real Java VM: every request of the game reaches the Java
// host's method with its code, and every text arrives unit for unit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/backends/android_jni/jni_shell_fixture.h"
#include "tests/backends/android_jni/text_cases.h"

namespace bs::test {
namespace {

class JniOutboundTest : public JniShellFixture {};

// The expected payload, for how a mismatch of a long one is reported.
void ExpectData(const JavaCall& call, const std::u16string& expected) {
    // Sizes are compared separately so that a length mismatch shows as two numbers.
    EXPECT_EQ(call.data.size(), expected.size());
    // Comparing to a bool keeps the test framework from printing both texts whole, which matters
    // at 1 MB. The streamed call shows only its first 16 units.
    EXPECT_TRUE(call.data == expected) << call;
}

// Makes every request in the table first, then reads the recorded calls back by position, so row i
// must produce exactly one call, number i. Row 0, LoginSdk, is checked against Call(0): GetVelmMsg
// with code 1001 and the text "callLoginSdk".
TEST_F(JniOutboundTest, EveryRequestReachesTheHostWithItsCodeAndPayload) {
    // A caller's payload with a NUL byte and a character outside the basic plane.
    const std::string payload = Bytes(u8R"({"sku":"gem-😀","price":"€5"})") + std::string("\0end", 4);
    // The explicit length 4 keeps the NUL and "end"; without it the literal would end at its first
    // NUL. The emoji is four bytes in the payload but two units here, and the euro sign three
    // bytes but one unit.
    const std::u16string units = uR"({"sku":"gem-😀","price":"€5"})" + std::u16string(u"\0end", 4);
    struct Request {
        // Only labels failures through SCOPED_TRACE; the Java method expected is in the field
        // method.
        const char* name;
        std::function<void(AndroidMgr&)> make;
        const char* method;
        std::int32_t code;
        std::u16string data;
    };
    // The lambdas capture payload by reference, which holds because they run inside this test.
    // Send uses -7 to show that a negative code crosses with its sign. The clipboard row expects
    // 0, as that host method is passed a text and no code.
    const std::vector<Request> requests = {
        {"LoginSdk", [](AndroidMgr& m) { m.LoginSdk(); }, "GetVelmMsg", 1001, u"callLoginSdk"},
        {"LogoutSdk", [](AndroidMgr& m) { m.LogoutSdk(); }, "GetVelmMsg", 1002, u"callLogoutSdk"},
        {"SubmitInfoSdk", [&](AndroidMgr& m) { m.SubmitInfoSdk(payload); }, "GetVelmMsg", 1003, units},
        {"PaySdk", [&](AndroidMgr& m) { m.PaySdk(payload); }, "GetVelmMsg", 1004, units},
        {"ShowRewardVideo", [&](AndroidMgr& m) { m.ShowRewardVideo(payload); }, "GetVelmMsg", 1005, units},
        {"GetOSMsg", [](AndroidMgr& m) { m.GetOSMsg(); }, "GetVelmMsg", 1006, u"callosmsg"},
        {"switchAccount", [](AndroidMgr& m) { m.switchAccount(); }, "GetVelmMsg", 1007, u""},
        {"enterGameMain", [](AndroidMgr& m) { m.enterGameMain(); }, "GetVelmMsg", 1008, u""},
        {"shareLink", [&](AndroidMgr& m) { m.shareLink(payload); }, "GetVelmMsg", 1009, units},
        {"shareImg", [&](AndroidMgr& m) { m.shareImg(payload); }, "GetVelmMsg", 1010, units},
        {"platformEventReport", [&](AndroidMgr& m) { m.platformEventReport(payload); }, "GetVelmMsg", 1011, units},
        {"accountDelete", [](AndroidMgr& m) { m.accountDelete(); }, "GetVelmMsg", 1012, u""},
        {"openAccountManage", [](AndroidMgr& m) { m.openAccountManage(); }, "GetVelmMsg", 1013, u""},
        {"openFacebookService", [](AndroidMgr& m) { m.openFacebookService(); }, "GetVelmMsg", 1014, u""},
        {"bindAccount", [](AndroidMgr& m) { m.bindAccount(); }, "GetVelmMsg", 1015, u""},
        {"platformEventSetSuperPropertiesToTD", [&](AndroidMgr& m) { m.platformEventSetSuperPropertiesToTD(payload); },
         "GetVelmMsg", 1016, units},
        {"platformEventUserSetToTD", [&](AndroidMgr& m) { m.platformEventUserSetToTD(payload); }, "GetVelmMsg", 1017,
         units},
        {"LoadRewardVideo", [&](AndroidMgr& m) { m.LoadRewardVideo(payload); }, "GetVelmMsg", 1018, units},
        {"showAIHelper", [](AndroidMgr& m) { m.showAIHelper(); }, "GetVelmMsg", 1019, u""},
        {"StoreReview", [](AndroidMgr& m) { m.StoreReview(); }, "GetVelmMsg", 1020, u""},
        {"UserInvite", [&](AndroidMgr& m) { m.UserInvite(payload); }, "GetVelmMsg", 1021, units},
        {"Send", [&](AndroidMgr& m) { m.Send(-7, payload); }, "GetVelmMsg", -7, units},
        {"CopyTextToClipboard", [&](AndroidMgr& m) { m.CopyTextToClipboard(payload); }, "CopyTextToClipboard", 0,
         units},
        {"GetUUID", [&](AndroidMgr& m) { m.GetUUID(payload, [](const std::string&) {}); }, "GetUUID", 9001, units},
    };
    AndroidMgr& mgr = StartedBridge();
    // Without the activity object no request could reach Java, so the test ends here and prints
    // the logged errors.
    ASSERT_TRUE(mgr.jo) << ::testing::PrintToString(log.Errors());
    for (const Request& request : requests) request.make(mgr);

    // Must stop the test on a mismatch: with too few calls Call(i) would throw, and one extra or
    // lost call would shift every later row.
    ASSERT_EQ(javaHost.CallCount(), static_cast<int>(requests.size()));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].name);
        const JavaCall call = javaHost.Call(static_cast<int>(i));
        EXPECT_EQ(call.method, requests[i].method);
        EXPECT_EQ(call.code, requests[i].code);
        ExpectData(call, requests[i].data);
        // The requests run on the test's own thread, which created the VM, so no attached worker
        // may show up here.
        EXPECT_EQ(call.threadName, "main");
    }
    EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
}

// Calls the activity directly, so the same bytes go through all three methods without a manager's
// request in between.
TEST_F(JniOutboundTest, TextsArriveUnitForUnitOnEachOfTheThreeMethods) {
    AndroidMgr& mgr = StartedBridge();
    ASSERT_TRUE(mgr.jo);
    // Runs on across the texts: text k owns calls 3k to 3k+2, so the second text, "ascii", is
    // checked against calls 3, 4 and 5.
    int index = 0;
    for (const TextCase& text : FaithfulTexts()) {
        SCOPED_TRACE(text.name);
        mgr.jo->GetVelmMsg(1004, text.bytes);
        mgr.jo->CopyTextToClipboard(text.bytes);
        mgr.jo->GetUUID(9001, text.bytes);
        // The order must match the three calls above, since calls are told apart by position
        // alone.
        for (const char* method : {"GetVelmMsg", "CopyTextToClipboard", "GetUUID"}) {
            const JavaCall call = javaHost.Call(index++);
            EXPECT_EQ(call.method, method);
            ExpectData(call, text.units);
        }
    }
}

// Pins the rule that each offending byte becomes one U+FFFD, rather than one for a whole broken
// sequence, and that decoding resumes at the next byte. For E2 82 followed by "z" the host holds
// U+FFFD, U+FFFD, "z": three bytes, three units.
TEST_F(JniOutboundTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // In these literals "z" also ends the \x escape before it, because it is not a hex digit; a
    // letter from a to f would be read as part of the byte's value.
    const std::vector<TextCase> cases = {
        {"a stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"a byte no UTF-8 has", "a\xFFz", u"a\uFFFDz"},
        {"an overlong NUL (modified UTF-8's)", "a\xC0\x80z", u"a\uFFFD\uFFFDz"},
        {"an overlong slash", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut off at the end", "ok\xF0\x9F\x98", u"ok\uFFFD\uFFFD\uFFFD"},
        {"cut off by an ASCII byte", "\xE2\x82z", u"\uFFFD\uFFFDz"},
    };
    AndroidMgr& mgr = StartedBridge();
    ASSERT_TRUE(mgr.jo);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // One request per case keeps the case number equal to the call number read on the next
        // line.
        mgr.PaySdk(cases[i].bytes);
        ExpectData(javaHost.Call(static_cast<int>(i)), cases[i].units);
    }
}

}  // namespace
}  // namespace bs::test
