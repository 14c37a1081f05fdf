// The JSON-lines form of the host contract: what a call line looks like, and which
// host lines are messages.
#include <gtest/gtest.h>

#include "backends/host_process/host_lines.h"

namespace bs {
namespace {

// The code is optional: without one its key is left out, not written as null. Empty data is still
// written as an empty text.
TEST(HostLinesTest, CallLinesCarryTheCallItsCodeAndItsData) {
    EXPECT_EQ(HostCallLine("GetVelmMsg", 1001, "callLoginSdk"),
              "{\"call\":\"GetVelmMsg\",\"code\":1001,\"data\":\"callLoginSdk\"}\n");
    // The line break inside the data is escaped, so the only raw one is at the end and a reader
    // can split on it.
    EXPECT_EQ(HostCallLine("CopyTextToClipboard", std::nullopt, "a\"b\nc"),
              "{\"call\":\"CopyTextToClipboard\",\"data\":\"a\\\"b\\nc\"}\n");
    EXPECT_EQ(HostCallLine("GetUUID", 9001, ""), "{\"call\":\"GetUUID\",\"code\":9001,\"data\":\"\"}\n");
    // A payload that is not UTF-8 still makes one valid line.
    EXPECT_EQ(HostCallLine("GetVelmMsg", 1004, "\xff"), "{\"call\":\"GetVelmMsg\",\"code\":1004,\"data\":\"\xEF\xBF\xBD\"}\n");
}

// Object and method must be non-empty texts, while data may be empty. Key order and extra keys do
// not matter.
TEST(HostLinesTest, OnlyObjectsWithThreeTextsAreMessages) {
    struct Case {
        std::string line;
        std::string error;  // "" for a message
    };
    // Each refused line has a single fault, so the expected reason does not depend on which check
    // runs first.
    const std::vector<Case> cases = {
        {R"({"object": "AndroidMsgReceive", "method": "onMsgReceive", "data": "1001|{}"})", ""},
        {R"({"data": "", "method": "GetMessage", "object": "LoadDll", "extra": 1})", ""},
        {"garbage", "not JSON"},
        {R"({"object": "A", "method": "m", "data": "x")", "not JSON"},
        {"[1, 2]", "not a JSON object"},
        {R"("text")", "not a JSON object"},
        {R"({"method": "m", "data": "x"})", "no text \"object\""},
        {R"({"object": "A", "data": "x"})", "no text \"method\""},
        {R"({"object": "A", "method": "m"})", "no text \"data\""},
        {R"({"object": "A", "method": "m", "data": 1001})", "no text \"data\""},
        {R"({"object": "", "method": "m", "data": "x"})", "an empty object or method name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ParsedHostLine parsed = ParseHostLine(c.line);
        EXPECT_EQ(parsed.error, c.error);
        // A message is present exactly when the error is empty, so a caller may test either one.
        EXPECT_EQ(parsed.message.has_value(), c.error.empty());
    }
    const auto message = ParseHostLine(cases[0].line).message;
    ASSERT_TRUE(message);
    EXPECT_EQ(message->object, "AndroidMsgReceive");
    EXPECT_EQ(message->method, "onMsgReceive");
    // The data arrives as plain text; the part after the bar is not parsed, though it looks like
    // JSON.
    EXPECT_EQ(message->data, "1001|{}");
}

}  // namespace
}  // namespace bs
