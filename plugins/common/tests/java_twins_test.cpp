// The Java twins called from a real JVM: the test compiles the driver class with javac and
// runs it with java; the driver loads the probe library and calls its natives. Under the
// sanitizers the JVM gets the ASan runtime preloaded, since an instrumented library cannot be
// loaded into an uninstrumented process otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/temp_dir.h"

extern char** environ;

namespace plugin {
namespace {

using platform::testing::TempDir;

struct Outcome {
    int exitCode = -1;
    bool timedOut = false;
    std::string output;
};

// Runs a program with extra environment entries, output to a file, within a bound.
Outcome RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                   const std::filesystem::path& outputFile, std::chrono::seconds bound) {
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const auto& extra : extraEnv)
            replaced |=
                entry.substr(0, entry.find('=') + 1) == extra.substr(0, extra.find('=') + 1);
        if (!replaced) envText.push_back(entry);
    }
    envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    if (rc != 0) {
        outcome.output = "cannot start " + argv[0];
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            outcome.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    std::ifstream in(outputFile);
    std::stringstream text;
    text << in.rdbuf();
    outcome.output = text.str();
    return outcome;
}

std::vector<std::string> Lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The log line of a call without its thread id.
std::vector<std::string> CallsWithout(const std::vector<std::string>& lines,
                                      const std::string& call) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        if (line.rfind(call + " tid=", 0) != 0) continue;
        const auto args = line.find(' ', call.size() + 1);
        out.push_back(args == std::string::npos ? call : call + line.substr(args));
    }
    return out;
}

TEST(JavaTwins, CalledFromARealJvm) {
    TempDir dir;
    const auto classes = dir / "classes";
    std::filesystem::create_directories(classes);
    const auto compile =
        RunProgram({TANDELO_JAVAC, "-d", classes.string(), TANDELO_PROBE_JAVA_SOURCE}, {},
                   dir / "javac.txt", std::chrono::seconds(120));
    ASSERT_FALSE(compile.timedOut);
    ASSERT_EQ(compile.exitCode, 0) << compile.output;

    const auto log = dir / "probe.log";
    std::vector<std::string> env = {"TANDELO_PROBE_LOG=" + log.string()};
    if (std::string(TANDELO_ASAN_RUNTIME).size() > 0) {
        env.push_back(std::string("LD_PRELOAD=") + TANDELO_ASAN_RUNTIME);
        // The JVM handles SIGSEGV itself and keeps memory that LeakSanitizer would report.
        env.push_back("ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1");
    }
    const auto run = RunProgram({TANDELO_JAVA, "-Xshare:off", "-cp", classes.string(),
                                 "quorvix.nativecontrols.ProbeAppletDll", TANDELO_PROBE_LIBRARY},
                                env, dir / "java.txt", std::chrono::seconds(120));
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("done"), std::string::npos) << run.output;

    const auto lines = Lines(log);
    const auto inits = CallsWithout(lines, "Init");
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[0].rfind("Init a=7 b=8 c=9 d=0x", 0), 0u) << inits[0];
    EXPECT_NE(inits[0], "Init a=7 b=8 c=9 d=0x0")
        << "Initialize passes its bytes as the fourth value";
    EXPECT_EQ(inits[1], "Init a=1 b=2 c=3 d=0x0");
    EXPECT_EQ(CallsWithout(lines, "ReceiveMsg"),
              (std::vector<std::string>{"ReceiveMsg sender=nodeA length=5 data=0102030405",
                                        "ReceiveMsg sender=(null) length=7 data=09080706050403",
                                        "ReceiveMsg sender=(null) length=0 data="}));
    EXPECT_EQ(CallsWithout(lines, "DispatchMsg"),
              (std::vector<std::string>{"DispatchMsg kind=7 length=2 data=0102"}));
    EXPECT_EQ(CallsWithout(lines, "Stop").size(), 2u) << "Stop and Shutdown";
    EXPECT_EQ(CallsWithout(lines, "StartReturned").size(), 1u);
}

}  // namespace
}  // namespace plugin
