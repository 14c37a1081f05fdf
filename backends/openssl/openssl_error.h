#pragma once
// One way to turn OpenSSL's error queue into a raised bs::Error.
#include <openssl/err.h>

#include <string>

#include "platform/error.h"

namespace bs {

// Raises "<what> failed at <step>: <reason>" with the queue's first reason, and clears
// the queue so a later call does not report this failure again.
[[noreturn]] inline void RaiseOpenSslError(const std::string& what, const char* step) {
    unsigned long code = ERR_get_error();
    char reason[256] = "no reason given";
    if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
    ERR_clear_error();
    throw Error(what + " failed at " + step + ": " + reason);
}

}  // namespace bs
