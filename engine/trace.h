#pragma once
// Turning the timeline of platform/trace.h on, and writing it as Trace Event JSON.
#include <string>

namespace bs::trace {

// Starts collecting; names the calling thread "main".
void Enable();
// Writes everything collected so far; raises bs::Error when the file cannot be written.
void WriteJson(const std::string& path);

}  // namespace bs::trace
