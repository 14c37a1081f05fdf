/*
 * Keeps one process-wide switch, read each time a line is built, so a change affects later lines
 * only; masked, "abc" becomes "<3 bytes>".
 */
#include "native_bridge/payload_log.h"

namespace bs {

namespace {
PayloadLogging payloadLogging = PayloadLogging::Masked;
}

void SetPayloadLogging(PayloadLogging mode) { payloadLogging = mode; }

PayloadLogging CurrentPayloadLogging() { return payloadLogging; }

std::string LoggedPayload(std::string_view payload) {
    if (payloadLogging == PayloadLogging::Full || payload.empty()) return std::string(payload);
    return "<" + std::to_string(payload.size()) + (payload.size() == 1 ? " byte>" : " bytes>");
}

}  // namespace bs
