// Starting other programs: one whose output we read and wait for, and one
// that runs on without us. Neither sees a descriptor of ours beyond the
// standard three, and neither reads our standard input.
#include "platform/linux/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace lumeno::platform::linux_desktop;

TEST(ChildProcess, RunsAProgramAndReadsItsOutput)
{
    // A descriptor of ours that does not close on exec stays behind.
    int leak[2];
    ASSERT_EQ(::pipe(leak), 0);
    const std::string leaked = std::to_string(leak[0]);
    EXPECT_EQ(runProgram({"sh", "-c", "echo out; cat; [ -e /proc/self/fd/" + leaked + " ] && echo leaked; true"}), "out\n");
    EXPECT_EQ(runProgram({"sh", "-c", "echo partial; exit 3"}), std::nullopt);
    EXPECT_EQ(runProgram({"lumeno-no-such-program"}), std::nullopt);
    ::close(leak[0]);
    ::close(leak[1]);
}

TEST(ChildProcess, StartsAProgramThatRunsOnWithoutUs)
{
    const std::filesystem::path mark =
        std::filesystem::temp_directory_path() / ("lumeno-detached-" + std::to_string(::getpid()));
    std::filesystem::remove(mark);
    ASSERT_TRUE(startDetached({"sh", "-c", "echo started > " + mark.string()}));
    for (int i = 0; i < 100 && !std::filesystem::exists(mark); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string text;
    std::getline(std::ifstream(mark), text);
    EXPECT_EQ(text, "started");
    std::filesystem::remove(mark);
    EXPECT_FALSE(startDetached({"lumeno-no-such-program"}));
}
