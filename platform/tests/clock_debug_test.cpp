#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/read_file.h"
#include "platform/tests/temp_dir.h"

namespace platform {
namespace {

TEST(Clock, TimeSince1601IsUnixTimePlusTheEpochGap) {
    const std::uint64_t unixMs = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
    const std::uint64_t now = NowMs1601();
    ASSERT_GT(now, kMs1601To1970);
    const std::uint64_t asUnix = now - kMs1601To1970;
    EXPECT_LT(asUnix > unixMs ? asUnix - unixMs : unixMs - asUnix, 2000u);
}

TEST(Clock, SteadyClockAdvances) {
    const std::uint64_t a = SteadyMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::uint64_t b = SteadyMs();
    EXPECT_GE(b - a, 25u);
}

// Captures what DebugLine writes to stderr while `body` runs.
template <typename Body>
std::string CaptureStderr(Body&& body) {
    testing::TempDir dir;
    const auto file = dir / "stderr.txt";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    body();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text;
    ReadWholeFile(file, 1 << 20, text);
    return text;
}

TEST(Debug, OneLinePerCallOnlyWhenSwitchedOn) {
    {
        testing::ScopedEnv off("TANDELO_DEBUG", std::nullopt);
        EXPECT_EQ(CaptureStderr([] { DebugLine("hidden"); }), "");
    }
    testing::ScopedEnv on("TANDELO_DEBUG", "1");
    EXPECT_EQ(CaptureStderr([] {
                  DebugLine("first\n");
                  DebugLine("second");
                  DebugLine("third\r\n");
                  DebugLine("");
              }),
              "first\nsecond\nthird\n\n");
}

TEST(Debug, LinesFromManyThreadsStayWhole) {
    testing::ScopedEnv on("TANDELO_DEBUG", "1");
    const std::string text = CaptureStderr([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 200; ++i)
                    DebugLine("thread " + std::to_string(t) + " line " + std::to_string(i) +
                              std::string(100, 'x'));
            });
        for (auto& th : threads) th.join();
    });
    std::istringstream lines(text);
    const std::regex whole(R"(thread \d line \d+x{100})");
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    EXPECT_EQ(count, 8 * 200);
}

}  // namespace
}  // namespace platform
