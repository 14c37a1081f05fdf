/*
 * Forks a child that rewrites one 8 MiB file over and over, kills it after a random delay of up to
 * 60 ms, then reads the file back in the parent, eight rounds on the same path.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "platform/files.h"
#include "tests/backends/files/temporary_folder.h"

namespace bs {
namespace {

// A writer killed at any moment must leave one whole content under the real name.
TEST(FilesWriteAllBytes, KilledWriterNeverLeavesATornFile) {
    test::TemporaryFolder folder;
    const std::string path = folder / "big.bytes";
    const std::size_t size = 8 * 1024 * 1024;
    const Bytes first(size, 0x11);
    const Bytes second(size, 0x22);
    Files::WriteAllBytes(path, first);

    // The fixed seed repeats the same delays on each run, but where a kill lands within a write
    // still depends on scheduling.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayMicroseconds(0, 60000);
    for (int round = 0; round < 8; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < 1000; ++i) Files::WriteAllBytes(path, i % 2 ? first : second);
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(delayMicroseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that got through its 1000 writes would exit normally, and the round would then
        // say nothing about interruption.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";

        const Bytes found = Files::ReadAllBytes(path);
        // A short file, or one mixing 0x11 and 0x22 bytes, equals neither content.
        ASSERT_TRUE(found == first || found == second) << "round " << round << ": torn file of " << found.size()
                                                       << " bytes";
    }
}

}  // namespace
}  // namespace bs
