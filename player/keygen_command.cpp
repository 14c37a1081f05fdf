/*
 * Defines the keygen subcommand and carries it out. Keygen creates the folder, refuses when a
 * private key is already there, generates the pair in memory, then writes the private file
 * followed by the public one. The steps report failure by throwing, and Keygen turns that into one
 * line on stderr and exit status 1.
 */
#include "player/keygen_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include <CLI/CLI.hpp>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/signature.h"

namespace bs::player {
namespace {

// Created with its final mode in one step, so the key is never readable by others,
// not even for a moment, and an existing file is never replaced.
void WritePrivateKey(const std::string& path, const std::string& pem) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) throw Error("cannot create " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    // write may take only part of the data, so each round goes on from done; a call interrupted by
    // a signal is simply repeated.
    while (done < pem.size()) {
        const ssize_t n = ::write(fd, pem.data() + done, pem.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Copied before close and unlink, which may change errno. The partial file is removed
            // because O_EXCL would make the next run fail on it.
            const std::string reason = std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            throw Error("cannot write " + path + ": " + reason);
        }
        done += static_cast<std::size_t>(n);
    }
    // The umask may have taken bits away, never added any; say exactly what is meant.
    const bool synced = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && ::fsync(fd) == 0;
    const std::string reason = synced ? std::string() : std::strerror(errno);
    ::close(fd);
    if (!synced) {
        ::unlink(path.c_str());
        throw Error("cannot write " + path + ": " + reason);
    }
}

}  // namespace

CLI::App& AddKeygenCommand(CLI::App& program, KeygenOptions& o) {
    CLI::App& cmd = *program.add_subcommand("keygen", "Make the Ed25519 key pair that signs a game's releases");
    cmd.add_option("--out", o.outputFolder, "Folder for the two PEM files (created when missing)")->required();
    return cmd;
}

int Keygen(const KeygenOptions& o) {
    try {
        std::filesystem::create_directories(o.outputFolder);
        const std::string privatePath = Files::Combine(o.outputFolder, kPrivateKeyFile);
        const std::string publicPath = Files::Combine(o.outputFolder, kPublicKeyFile);
        // Gives a clear message before any key is made. Should the file appear after this check,
        // O_EXCL in WritePrivateKey still refuses it.
        if (std::filesystem::exists(privatePath))
            throw Error(privatePath + " already exists; releases signed with it need it, so it is not replaced");
        const SigningKeyPair keys = GenerateSigningKey();
        // Private key first: if it cannot be created, a public key file already in the folder
        // stays untouched.
        WritePrivateKey(privatePath, keys.privatePem);
        Files::WriteAllBytes(publicPath, Bytes(keys.publicPem.begin(), keys.publicPem.end()));
        std::cout << "private key " << privatePath << " (keep it off the content server)\n"
                  << "public key " << publicPath << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "bootshell keygen: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace bs::player
