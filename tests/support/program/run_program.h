#pragma once
// Runs the built bootshell program as a child process, for tests of the command line.
#include <filesystem>
#include <string>
#include <vector>

namespace bs::test {

// The wall-clock bound (`run --timeout`) of a program test's boot: generous, since a
// boot that works ends long before it, also on a loaded 2-core machine.
inline constexpr const char* kRunTimeoutSeconds = "120";

// A boot of the program against a content server with a test's own folders.
struct BootArguments {
    std::string cdn = {};
    std::string package = {};
    std::string data = {};
    std::string appVersion = "1.0.0";
    std::string log = {};     // empty: no log file
    std::string report = {};  // empty: no report
};

// "run" and the options for the boot: unpaced, bounded by kRunTimeoutSeconds.
std::vector<std::string> RunArguments(const BootArguments& boot);

// "publish" of a game's source folder into a content server's tree and a package
// folder, for the content server's address.
std::vector<std::string> PublishArguments(const std::filesystem::path& source, const std::filesystem::path& tree,
                                          const std::filesystem::path& package, const std::string& cdn);

// build/bin/bootshell of the build these tests belong to.
std::string BootshellPath();

// Runs bootshell with the arguments; standard output goes to stdoutPath and standard
// error to stderrPath (the same file is fine). The exit status, or -1 when it could
// not start or did not exit normally. Given peakKilobytes, the child's peak resident
// memory lands there.
int RunBootshell(const std::vector<std::string>& args, const std::filesystem::path& stdoutPath,
                 const std::filesystem::path& stderrPath, long* peakKilobytes = nullptr);

// The same, started without waiting: the child's process id, or -1. WaitBootshell
// returns its exit status as RunBootshell does.
int StartBootshell(const std::vector<std::string>& args, const std::filesystem::path& stdoutPath,
                   const std::filesystem::path& stderrPath);
int WaitBootshell(int pid, long* peakKilobytes = nullptr);

std::string ReadText(const std::filesystem::path& path);
std::vector<std::string> Lines(const std::string& text);

}  // namespace bs::test
