// The request log of `bootshell serve`: lines from many workers, written by one thread.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "player/serve/batched_lines.h"

namespace bs::test {
namespace {

// Has eight threads add numbered lines at once and checks that none is lost, torn or out of its
// own thread's order after Flush(). The test below covers the other way out, where the object's
// end writes what is still held.
TEST(BatchedLines, EveryLineIsOutWholeAndInItsThreadsOrderOnceFlushed) {
    std::ostringstream out;
    constexpr int kThreads = 8, kLines = 500;
    {
        serve::BatchedLines lines(out, std::chrono::milliseconds(1));
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&lines, t] {
                for (int i = 0; i < kLines; ++i) lines.Add("GET /t" + std::to_string(t) + " " + std::to_string(i));
            });
        for (auto& writer : writers) writer.join();
        // Added after all writers have been joined, so it must come out last and can mark the end
        // of the text.
        lines.Add("stopped");
        lines.Flush();
        // Nothing is added after the flush, so the stream can be read here although the object is
        // still alive.
        const std::string text = out.str();
        EXPECT_TRUE(text.ends_with("stopped\n"));
        // The next number expected from each thread, starting at 0. Lines of different threads may
        // mix freely; only the order within one thread is checked.
        std::map<int, int> next;
        std::istringstream read(text);
        std::string line;
        int count = 0;
        while (std::getline(read, line) && line != "stopped") {
            int thread = -1, index = -1;
            // Two lines run together or cut apart would not yield both numbers in their places.
            ASSERT_EQ(std::sscanf(line.c_str(), "GET /t%d %d", &thread, &index), 2) << line;
            EXPECT_EQ(index, next[thread]++) << line;
            ++count;
        }
        // 8 threads with 500 lines each make 4000.
        EXPECT_EQ(count, kThreads * kLines);
    }
}

TEST(BatchedLines, WhatIsHeldIsWrittenWhenItGoesAway) {
    std::ostringstream out;
    {
        // An hour cannot pass within the test, so the lines can only come out because the object
        // is destroyed at the end of this block.
        serve::BatchedLines lines(out, std::chrono::hours(1));
        lines.Add("GET /a 200");
        lines.Add("GET /b 404");
    }
    EXPECT_EQ(out.str(), "GET /a 200\nGET /b 404\n");
}

}  // namespace
}  // namespace bs::test
