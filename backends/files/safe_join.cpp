// The only way a path built from remote input reaches the file system.
#include <string_view>

#include "platform/error.h"
#include "platform/files.h"

namespace bs::Files {
namespace {

// NUL bytes would cut the path short at the system call, so the message shows them.
std::string Printable(const std::string& path) {
    std::string shown;
    for (char c : path) {
        if (c == '\0') shown += "\\0";
        else shown += c;
    }
    return shown;
}

[[noreturn]] void Refuse(const std::string& relative, const char* why) {
    throw Error("refused path \"" + Printable(relative) + "\": " + why);
}

}  // namespace

std::string SafeJoin(const std::string& folder, const std::string& relative) {
    if (relative.empty()) Refuse(relative, "empty");
    if (relative.front() == '/') Refuse(relative, "absolute");
    if (relative.find('\0') != std::string::npos) Refuse(relative, "holds a NUL byte");
    if (relative.find('\\') != std::string::npos) Refuse(relative, "holds a backslash");

    std::string_view rest(relative);
    for (;;) {
        auto slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        if (segment == "..") Refuse(relative, "leaves the folder");
        if (slash == std::string_view::npos) {
            if (segment == ".") Refuse(relative, "names the folder itself");
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    return Combine(folder, relative);
}

}  // namespace bs::Files
