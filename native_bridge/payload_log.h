#pragma once
// What the bridge's log lines show of a payload. Log-in, payment and identifier
// traffic carries tokens, order signatures and device identifiers, and log lines reach
// log files and the on-screen console, so by default a payload that the game's code or
// the host supplied is written as its length only ("<37 bytes>"). A development run
// may switch full payloads on (bootshell run --log-payloads).
#include <string>
#include <string_view>

namespace bs {

enum class PayloadLogging { Masked, Full };

// Class-wide, for the process; Masked until set.
void SetPayloadLogging(PayloadLogging mode);
PayloadLogging CurrentPayloadLogging();

// The payload as a log line writes it: in full, or "<N bytes>" (empty stays empty).
std::string LoggedPayload(std::string_view payload);

}  // namespace bs
