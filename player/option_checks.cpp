/*
 * Checks option values before a command starts its work. NumberAtLeast builds a CLI11 validator
 * that runs while the command line is parsed and answers with a message; the two path checks are
 * called directly and throw Error. They only look at the file system and create nothing.
 */
#include "player/option_checks.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <CLI/CLI.hpp>

#include "platform/error.h"

namespace bs::player {
namespace {

// 5.0 becomes "5", while 0.5 becomes "0.500000".
std::string NumberText(double value) {
    if (value == std::floor(value)) return std::to_string(static_cast<long long>(value));
    return std::to_string(value);
}

}  // namespace

// With least 1, inclusive and whole, the wanted text is "a whole number of 1 or more"; with least
// 0 and neither, "a number over 0".
CLI::Validator NumberAtLeast(double least, bool inclusive, bool whole, const std::string& what) {
    const std::string range = std::string(whole ? "a whole number" : "a number") + " of " + NumberText(least) +
                              (inclusive ? " or more" : "") ;
    const std::string wanted = inclusive ? range : std::string(whole ? "a whole number" : "a number") + " over " +
                                                       NumberText(least);
    const std::string description = what + ", " + wanted;
    // Captures by value, since the validator outlives this call. An empty string returned means
    // the value is accepted.
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            double value = 0;
            const char* begin = text.data();
            const char* end = begin + text.size();
            const auto [stop, error] = std::from_chars(begin, end, value);
            // stop == end refuses trailing text such as "12px", and isfinite refuses "inf" and
            // "nan", which from_chars can read.
            const bool number = !text.empty() && error == std::errc() && stop == end && std::isfinite(value);
            const bool inRange = number && (inclusive ? value >= least : value > least);
            if (number && inRange && (!whole || value == std::floor(value))) return {};
            return "wants " + description + ", not '" + text + "'";
        },
        description);
}

void CheckWritableFile(const std::string& path, const std::string& option) {
    namespace fs = std::filesystem;
    const fs::path file(path);
    // A bare "out.json" has no parent path, so the current folder is checked.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code error;
    const std::string said = option + " " + path + ": ";
    if (!fs::exists(folder, error)) throw Error(said + "the folder " + folder.string() + " does not exist");
    if (!fs::is_directory(folder, error)) throw Error(said + folder.string() + " is not a folder");
    if (fs::is_directory(file, error)) throw Error(said + "is a folder");
    // An existing file must itself be writable; a new one needs a folder that can be written and
    // entered.
    if (fs::exists(file, error) ? access(path.c_str(), W_OK) != 0 : access(folder.c_str(), W_OK | X_OK) != 0)
        throw Error(said + "cannot be written (" + std::generic_category().message(errno) + ")");
}

void CheckPackageFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    // With an error_code these calls return false instead of throwing, so a failed lookup ends in
    // the messages below.
    std::error_code error;
    const std::string said = "--package " + folder + ": ";
    if (!fs::exists(folder, error)) throw Error(said + "no such folder");
    if (!fs::is_directory(folder, error)) throw Error(said + "is not a folder");
    if (!fs::is_directory(fs::path(folder) / "Android", error))
        throw Error(said + "holds no package: it has no Android/ folder, which bootshell publish --package writes");
}

}  // namespace bs::player
