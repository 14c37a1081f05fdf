#pragma once
// Cold boots of the program killed at random moments, for tests that a kill never
// leaves a damaged copy under a real name.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program/run_program.h"
#include "tests/support/publish/example_source.h"

namespace bs::test {

// Boots twice to measure a cold boot's length, then `rounds` times: empties `data`,
// starts the boot, kills it with SIGKILL at a random moment within the first two thirds
// of that length (later boots of a busy machine may run faster than the one measured,
// and a kill after the end tests nothing), and checks that every ".bytes" copy under a
// real name is the file `served` holds, whole. `afterKill(round)` then runs the test's
// own checks. Returns how many kills landed while the boot ran.
inline int KillColdBoots(const std::vector<std::string>& boot, const std::filesystem::path& data,
                         const std::filesystem::path& served, const std::filesystem::path& out, int rounds,
                         unsigned seed, const std::function<void(int round)>& afterKill) {
    // The shorter of two cold boots: the first of a process often runs slower than the
    // rest (cold caches, a busy machine), and kills timed by it would land after the end.
    auto length = std::chrono::steady_clock::duration::max();
    for (int measure = 0; measure < 2; ++measure) {
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunBootshell(boot, out, out), 0) << ReadText(out);
        length = std::min(length, std::chrono::steady_clock::now() - start);
    }
    std::uniform_int_distribution<long long> when(
        0, std::chrono::duration_cast<std::chrono::microseconds>(length).count() * 2 / 3);
    std::mt19937 random(seed);

    int killed = 0;
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        const int pid = StartBootshell(boot, out, out);
        if (pid <= 0) {
            ADD_FAILURE() << "round " << round << ": the boot did not start";
            return killed;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
        kill(pid, SIGKILL);
        killed += WaitBootshell(pid) == -1;
        for (const auto& entry : std::filesystem::directory_iterator(data)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".bytes" || name.rfind(".bs-write-", 0) == 0) continue;
            EXPECT_EQ(ReadBytes(entry.path()), ReadBytes(served / name))
                << "round " << round << ": " << name << " is damaged";
        }
        afterKill(round);
    }
    return killed;
}

}  // namespace bs::test
