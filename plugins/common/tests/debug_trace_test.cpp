#include "plugins/common/debug_trace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/temp_dir.h"

namespace plugin {
namespace {

using platform::testing::ScopedEnv;
using platform::testing::TempDir;

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DebugTrace, WritesPrefixedLinesWithinTheThreshold) {
    TempDir dir;
    const auto path = dir / "trace.log";
    struct Case {
        std::uint32_t threshold;
        std::string expected;
    };
    for (const Case& c : {Case{1, "FTClientCtrl: one 1\n"},
                          Case{2, "FTClientCtrl: one 1\nFTClientCtrl: two 2\n"}, Case{0, ""}}) {
        DebugTrace trace;
        trace.Init("FTClientCtrl", path.c_str(), c.threshold);
        trace.Log(1, "one %d\n", 1);
        trace.Log(2, "two %d\n", 2);
        EXPECT_EQ(ReadAll(path), c.expected) << "threshold " << c.threshold;
    }
}

TEST(DebugTrace, WithoutAFileNothingIsWrittenAnywhere) {
    ScopedEnv debug("TANDELO_DEBUG", "1");
    DebugTrace trace;
    testing::internal::CaptureStderr();
    trace.Init("Quiet", nullptr, 2);
    trace.Log(1, "CMain::OnIdle(), Problems destroying window!\n");
    errno = ENOENT;
    trace.LogError(1, "failed\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(DebugTrace, PathThatCannotBeCreatedIsNotedOnceOnTheDebugOutput) {
    ScopedEnv debug("TANDELO_DEBUG", "1");
    TempDir dir;
    const auto path = (dir / "no-such-folder" / "trace.log").string();
    DebugTrace trace;
    testing::internal::CaptureStderr();
    trace.Init("X", path.c_str(), 2);
    trace.Log(1, "not written\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "DebugInit(), Unable to open file " + path + ".\n");
}

TEST(DebugTrace, LogErrorAddsTheLastErrorAndItsText) {
    TempDir dir;
    const auto path = dir / "trace.log";
    DebugTrace trace;
    trace.Init("PmXSLDComm", path.c_str(), 2);
    errno = ENOENT;
    trace.LogError(1, "CreateFile(%s) failed\n", "a.txt");
    EXPECT_EQ(ReadAll(path),
              "PmXSLDComm: CreateFile(a.txt) failed\n"
              " -(Last Error=2), No such file or directory\n");

    trace.Init(nullptr, path.c_str(), 2);  // truncates the file again
    errno = 98765;                         // no text for this number: the line alone
    trace.LogError(1, "odd\n");
    EXPECT_EQ(ReadAll(path), "PmXSLDComm: odd\n");

    trace.Init(nullptr, path.c_str(), 1);
    errno = EACCES;
    trace.LogError(2, "above the threshold\n");
    EXPECT_EQ(ReadAll(path), "");
}

TEST(DebugTrace, PrefixStartsAsPmDebugAndStaysWithoutAName) {
    TempDir dir;
    const auto path = dir / "trace.log";
    DebugTrace trace;
    EXPECT_EQ(trace.Prefix(), "PmDebug: ");
    trace.Init(nullptr, path.c_str(), 2);
    trace.Log(1, "a\n");
    trace.Init("Named", nullptr, 2);  // a name alone keeps the open file
    trace.Log(1, "b\n");
    trace.Init(nullptr, nullptr, 2);
    trace.Log(1, "c\n");
    EXPECT_EQ(ReadAll(path), "PmDebug: a\nNamed: b\nNamed: c\n");
}

TEST(DebugTrace, LinesAreCutAt255CharactersAndNeverInterleave) {
    TempDir dir;
    const auto path = dir / "trace.log";
    DebugTrace trace;
    trace.Init("Cut", path.c_str(), 2);
    const std::string longText(400, 'z');
    trace.Log(1, "%s", longText.c_str());
    const std::string once = ReadAll(path);
    ASSERT_EQ(once.size(), kTraceLineMax);
    EXPECT_EQ(once.substr(0, 5), "Cut: ");

    trace.Init(nullptr, path.c_str(), 2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&trace, t] {
            for (int i = 0; i < 200; ++i) trace.Log(1, "thread %d line %03d end\n", t, i);
        });
    }
    for (auto& th : threads) th.join();
    std::istringstream lines(ReadAll(path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_EQ(line.rfind("Cut: thread ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 4), " end") << line;
    }
    EXPECT_EQ(count, 800);
}

TEST(DebugTrace, LibraryFunctionsShareOneState) {
    TempDir dir;
    const auto path = dir / "trace.log";
    DebugInit("Library", path.c_str(), kTraceImportant);
    DebugLog(kTraceImportant, "kept %u\n", 5u);
    DebugLog(kTraceTidyUp, "dropped\n");
    errno = EBADF;
    DebugLogError(kTraceImportant, "closing\n");
    EXPECT_EQ(ReadAll(path),
              "Library: kept 5\nLibrary: closing\n -(Last Error=9), Bad file descriptor\n");
    DebugInit(nullptr, nullptr, 0);
}

}  // namespace
}  // namespace plugin
