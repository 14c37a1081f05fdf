#pragma once
// Build settings of the shell.

namespace bs::build_settings {

// The content server's base address before the host names one; ends in "/".
inline constexpr const char* kDefaultContentServer = "https://cdn.bootshell.invalid/";

}  // namespace bs::build_settings
