#pragma once
// The JSON-lines form of the host contract. Calls go to the host's standard input,
// one object a line:
//   {"call": "GetVelmMsg", "code": 1001, "data": "callLoginSdk"}
//   {"call": "CopyTextToClipboard", "data": "text"}
//   {"call": "GetUUID", "code": 9001, "data": "argument"}
// Each line the host writes on its standard output is a message for a scene object:
//   {"object": "AndroidMsgReceive", "method": "onMsgReceive", "data": "1001|{}"}
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bs {

struct HostMessage {
    std::string object;
    std::string method;
    std::string data;
};

// One call line, with its line feed. Bytes that are not UTF-8 become U+FFFD.
std::string HostCallLine(std::string_view call, std::optional<std::int32_t> code, std::string_view data);

// The message of one host line (without its line feed), or the reason it is none; the
// reason never quotes the line, which may carry the host's data.
struct ParsedHostLine {
    std::optional<HostMessage> message;
    std::string error;
};
ParsedHostLine ParseHostLine(std::string_view line);

}  // namespace bs
