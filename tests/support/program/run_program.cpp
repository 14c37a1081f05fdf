/*
 * Argument lists built here go to StartBootshell, which spawns the program with its output sent to
 * files, and WaitBootshell reaps it and turns its end into one number. RunBootshell chains the
 * two, and a failed start passes through the wait as -1. A caller that starts the program itself
 * has to wait for it too, or the child stays a zombie.
 */
#include "tests/support/program/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace bs::test {

std::vector<std::string> RunArguments(const BootArguments& boot) {
    std::vector<std::string> args = {"run",           "--cdn",  boot.cdn, "--package", boot.package,
                                     "--data",        boot.data, "--app-version", boot.appVersion,
                                     "--fps",         "0",      "--timeout", kRunTimeoutSeconds};
    if (!boot.log.empty()) args.insert(args.end(), {"--log", boot.log});
    if (!boot.report.empty()) args.insert(args.end(), {"--report", boot.report});
    return args;
}

std::vector<std::string> PublishArguments(const std::filesystem::path& source, const std::filesystem::path& tree,
                                          const std::filesystem::path& package, const std::string& cdn) {
    return {"publish", source.string(), "--out", tree.string(), "--package", package.string(), "--cdn", cdn};
}

// The folder is a macro fixed when the tests are compiled, so the working folder and PATH play no
// part.
std::string BootshellPath() { return std::string(BS_BUILD_FOLDER) + "/bin/bootshell"; }

int StartBootshell(const std::vector<std::string>& args, const std::filesystem::path& stdoutPath,
                   const std::filesystem::path& stderrPath) {
    const std::string program = BootshellPath();
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers refer to the strings in all, so they are taken only once it is complete; adding
    // a string later could move the others.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string out = stdoutPath.string(), err = stderrPath.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Opening one file twice would give two separate write positions, and the streams would
    // overwrite each other. Duplicating descriptor 1 makes them share one position. The paths are
    // compared as text.
    if (err == out)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno, so anything but 0 means there
    // is no child.
    return spawned == 0 ? pid : -1;
}

int WaitBootshell(int pid, long* peakKilobytes) {
    // wait4 takes -1 as "any child", so without this check a failed start could reap some other
    // process.
    if (pid < 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) return -1;
    if (peakKilobytes) *peakKilobytes = usage.ru_maxrss;
    // A child ended by a signal also gives -1; KillColdBoots counts its kills by that.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunBootshell(const std::vector<std::string>& args, const std::filesystem::path& stdoutPath,
                 const std::filesystem::path& stderrPath, long* peakKilobytes) {
    return WaitBootshell(StartBootshell(args, stdoutPath, stderrPath), peakKilobytes);
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Empty lines are kept and a final newline adds none: "a\n\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace bs::test
