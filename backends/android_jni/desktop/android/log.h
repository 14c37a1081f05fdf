#pragma once
// The desktop build's stand-in for the NDK's logging header, with only what the JNI
// backend uses: what the backend writes to the system log on a phone goes to the engine
// log here, where the tests read it. The tag only sorts the system log, so the engine
// log gets the text alone. The priorities keep the NDK's numbering.
#include <string>

#include "platform/log.h"

enum android_LogPriority {
    ANDROID_LOG_INFO = 4,
    ANDROID_LOG_WARN = 5,
    ANDROID_LOG_ERROR = 6,
};

inline int __android_log_write(int priority, const char* /*tag*/, const char* text) {
    const std::string line = text ? text : "";
    if (priority >= ANDROID_LOG_ERROR)
        bs::Log::Error(line);
    else if (priority == ANDROID_LOG_WARN)
        bs::Log::Warning(line);
    else
        bs::Log::Info(line);
    return 1;
}
