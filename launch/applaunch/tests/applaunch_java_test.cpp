// libapplaunch.so from a real JVM: the test compiles the applet's class and a driver with
// javac and runs them with java, the library's folder on java.library.path. Under the
// sanitizers the JVM gets the ASan runtime preloaded, since an instrumented library cannot be
// loaded into an uninstrumented process otherwise.
//
// The launch runs the real confconsole against the loopback server on Xvfb. This process is a
// child subreaper, so the console, which the library starts detached from the JVM, becomes its
// child and its end can be seen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launch/applaunch/applaunch.h"
#include "platform/registry.h"
#include "platform/tests/temp_dir.h"
#include "launch/applaunch/tests/pipe_listener.h"
#include "session/lifecycle/connection_search_settings.h"
#include "session/wire/message_ids.h"
#include "testserver/server.h"
#include "tests/support/virtual_display.h"

// Drives the library through a Java program and checks what it prints. The suite compiles the
// classes once; each test then gets its own home, registry root and environment map, which go to
// the JVM through RunBounded. The driver's name=value lines come back as a map to compare.
// Registry values and control sockets are shared between this process and the JVM through the same
// folders, so either side can see what the other did.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::TempDir;
using testserver::MessageFilter;

constexpr const char* kClientKey = "Software\\Halvern\\Tandelo32";

// The exit code stays -1 when the program could not be started or was ended by a signal, so a
// check for 0 fails in those cases too.
struct Outcome {
    int exitCode = -1;
    bool timedOut = false;
    std::string output;
    std::map<std::string, std::string> results;  // the driver's name=value lines
};

// Runs a program with the environment given, output to a file, within a bound.
Outcome RunBounded(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   const fs::path& outputFile, std::chrono::seconds bound) {
    // The name=value strings are all built before any pointer to them is taken: growing the vector
    // moves its strings and would leave earlier pointers dangling. Both pointer lists end in a
    // null, as posix_spawn requires.
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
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
    // Comes after the open, since file actions run in the order added: stderr then shares the file
    // already opened as stdout, and both streams land in one output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    // The program is argp[0] as a path; posix_spawn does not search PATH. Failure comes back as
    // the return value, not through errno.
    const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    if (rc != 0) {
        outcome.output = "cannot start " + argv[0];
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    // Waits for this pid only. As a subreaper the process may also hold an adopted console, and a
    // wait for any child could collect that one and lose its exit status.
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // The blocking wait after the kill collects the child, so no zombie stays behind. The
            // status now tells of a signal, and the exit code remains -1.
            waitpid(pid, &status, 0);
            outcome.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    std::ifstream in(outputFile);
    std::stringstream text;
    text << in.rdbuf();
    outcome.output = text.str();
    std::istringstream lines(outcome.output);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        // Splits at the first '=', so a value may itself contain one. Lines without '=' or with
        // nothing before it are kept in the output only, and a repeated name keeps its last value.
        if (eq != std::string::npos && eq > 0) outcome.results[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return outcome;
}

// Children of this process that run the program (the console, once its starter has gone).
std::vector<pid_t> ChildrenRunning(const fs::path& program) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        // Only the entries made of digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The program name in stat stands in parentheses and may hold blanks or parentheses
        // itself, so the search is for the last one. In "12 (a b) S 7 ..." the text two places
        // after it starts at "S 7": the state, then the parent's pid.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent != getpid()) continue;
        std::error_code linkError;
        // The link holds the resolved path and is compared as it stands, so the program must be
        // given without symbolic links. A process that has ended meanwhile gives an error and an
        // empty path, which does not match.
        if (fs::read_symlink(entry.path() / "exe", linkError) == program) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// Compiled classes belong to the whole suite, while folders, environment and registry are made
// anew for each test. The env_ map is what the JVM will see; changing it does not touch this
// process's own environment.
class ApplaunchJava : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        classes_ = new TempDir;
        const auto compile = RunBounded({TANDELO_JAVAC, "-d", classes_->Path().string(),
                                  TANDELO_APPLAUNCH_JAVA_DIR "/applaunchDll.java",
                                  TANDELO_APPLAUNCH_JAVA_DIR "/LaunchDriver.java"},
                                 BaseEnvironment(), *classes_ / "javac.txt", 180s);
        // A fatal check is left to SetUp, which fails every test with the compiler's output as its
        // message.
        compiled_ = !compile.timedOut && compile.exitCode == 0;
        if (!compiled_) compileOutput_ = compile.output;
    }
    static void TearDownTestSuite() {
        delete classes_;
        classes_ = nullptr;
    }

    static std::map<std::string, std::string> BaseEnvironment() {
        std::map<std::string, std::string> env;
        // Only these names are taken over, so other settings of the caller do not reach the JVM. A
        // variable that is not set is left out rather than passed on empty.
        for (const char* name : {"PATH", "HOME", "LANG", "TMPDIR"}) {
            if (const char* value = getenv(name)) env[name] = value;
        }
        return env;
    }

    void SetUp() override {
        ASSERT_TRUE(compiled_) << compileOutput_;
        home_ = dir_ / "home";
        fs::create_directories(home_ / "run");
        // Replaces the mode bits, so the runtime folder is 0700 whatever the umask was.
        fs::permissions(home_ / "run", fs::perms::owner_all);
        fs::create_directories(home_ / "plugins");
        env_ = BaseEnvironment();
        env_["HOME"] = home_.string();
        env_["XDG_RUNTIME_DIR"] = (home_ / "run").string();
        env_["XDG_CONFIG_HOME"] = (home_ / "config").string();
        env_["XDG_CACHE_HOME"] = (home_ / "cache").string();
        env_["TANDELO_REGISTRY_ROOT"] = (home_ / "registry").string();
        env_["TANDELO_PLUGIN_DIR"] = (home_ / "plugins").string();
        env_["TANDELO_TEST"] = "1";
        env_["LSAN_OPTIONS"] = "suppressions=" TANDELO_LSAN_SUPPRESSIONS;
        if (std::string(TANDELO_ASAN_RUNTIME).size() > 0) {
            env_["LD_PRELOAD"] = TANDELO_ASAN_RUNTIME;
            // The JVM handles SIGSEGV itself and keeps memory that LeakSanitizer would report.
            env_["ASAN_OPTIONS"] = "detect_leaks=0:handle_segv=0:allow_user_segv_handler=1";
        }
        // This process gets the same registry root as the JVM, and gets it before user_ is made.
        // Values written through user_ are then those the driver reads, and direct calls to the
        // exports see what the driver changed.
        setenv("TANDELO_REGISTRY_ROOT", env_["TANDELO_REGISTRY_ROOT"].c_str(), 1);
        user_.emplace(platform::RootKey::CurrentUser);
    }

    Outcome Java(const std::vector<std::string>& driverArgs, const std::string& log) {
        std::vector<std::string> argv = {TANDELO_JAVA,
                                         "-Xshare:off",
                                         "-Djava.library.path=" TANDELO_APPLAUNCH_DIR,
                                         "-cp",
                                         classes_->Path().string(),
                                         "quorvix.utilities.LaunchDriver"};
        argv.insert(argv.end(), driverArgs.begin(), driverArgs.end());
        // The bound covers the whole JVM run, including the time the driver spends waiting for the
        // test. The log goes into the test's own folder.
        return RunBounded(argv, env_, dir_ / log, 240s);
    }

    static TempDir* classes_;
    static bool compiled_;
    static std::string compileOutput_;
    // Members are destroyed from last to first: the store goes before the registry variable's
    // guard, and the folder that holds everything goes last.
    TempDir dir_;
    fs::path home_;
    std::map<std::string, std::string> env_;
    platform::testing::ScopedEnv registryRoot_{"TANDELO_REGISTRY_ROOT", std::nullopt};
    std::optional<platform::RegistryStore> user_;
};

TempDir* ApplaunchJava::classes_ = nullptr;
bool ApplaunchJava::compiled_ = false;
std::string ApplaunchJava::compileOutput_;

// One JVM run makes all the driver's calls, then the plain exports are called here against the
// same registry. The Installed mark is therefore already used up when this process asks for it.
TEST_F(ApplaunchJava, TheTwinsGiveWhatThePlainExportsGiveAndKeepToTheirArrays) {
    user_->SetString(kClientKey, "Version", "5.1");
    user_->SetNumber(kClientKey, "Installed", 1);
    // A listener where the driver's commands go.
    applaunch::testing::PipeListener listener(home_ / "run" / "applaunchIpc");
    ASSERT_TRUE(listener.Ok());
    // No JAVA_HOME and no java on PATH: the VM found is the one running the driver.
    env_.erase("JAVA_HOME");
    env_["PATH"] = (dir_ / "nothing").string();

    const auto run = Java({"basics"}, "basics.txt");
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Version results read as code, size, then the bytes in hex. "5.1" with its NUL is 35 2e 31
    // 00, so the size is 4, and the 24 further zeros are the 12 untouched bytes of a 16-byte
    // array. In versionOverstated the array has 2 bytes: the smaller size wins, 4 do not fit, and
    // the result is 234 with nothing copied. The first install call deletes the mark, so the
    // second gives 2.
    const std::map<std::string, std::string> expected = {
        {"jvms", "2"},
        {"install1", "0"},
        {"install2", "2"},
        {"version", "0 4 352e3100" + std::string(24, '0')},
        {"versionOverstated", "234 4 0000"},
        {"versionExact", "0 4 352e3100"},
        {"versionNullBuffer", "87"},
        {"versionNullSize", "87"},
        {"controlNull", "87"},
        {"launchNull", "87"},
        {"controlWhole", "0"},
        {"controlNul", "0"},
    };
    // A line the driver never printed shows as "(missing)" instead of throwing from at().
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(run.results.count(name) ? run.results.at(name) : "(missing)", value) << name;
    }
    // The messages are read in the order in which they were sent.
    EXPECT_EQ(listener.Receive(), "PING") << "the whole array, no NUL";
    EXPECT_EQ(listener.Receive(), "DOCS") << "up to the NUL";
    // The plain exports give the same in this process.
    unsigned char buffer[16] = {};
    std::uint32_t size = 2;
    // Room for 2 bytes with 4 stored: the more-data code comes back and size becomes 4.
    EXPECT_EQ(Version(buffer, &size), 234);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(InstallCheck(), 2);
}

// The driver runs on a second thread while this one watches for the console process and for its
// join at the server. Writing the go file then lets the driver send its stop, after which the
// goodbye, the exit status and the missing listener are checked in turn.
TEST_F(ApplaunchJava, LaunchStartsTheConsoleAndStopEndsIt) {
    testsupport::VirtualDisplay display("1280x1024x24");
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    testserver::Server server;
    ASSERT_EQ(server.Start(), 0);
    const std::string port = std::to_string(server.Port());
    // The console's connection goes straight to the server.
    netsession::SavedConnectionSettings direct;
    direct.port = port;
    ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", direct), 0);
    user_->SetString(kClientKey, "Version", "5.1");
    // Image and Executable together give back the full path of the real console.
    user_->SetString(kClientKey, "Image", fs::path(TANDELO_CONFCONSOLE).parent_path().string());
    user_->SetString(kClientKey, "Executable", "confconsole");
    env_["DISPLAY"] = display.Name();
    env_["QT_QPA_PLATFORM"] = "xcb";
    env_["QT_ACCESSIBILITY"] = "0";

    // Taken before the launch, so the search for the goodbye looks only at messages after this
    // point.
    const auto before = server.LastSequence();
    const fs::path go = dir_ / "go";
    std::optional<Outcome> run;
    // Java blocks until the driver ends, hence the thread. It alone writes run, which is read only
    // after the join.
    std::thread java([&] {
        run = Java({"launch", go.string(), "127.0.0.1:" + port, "127.0.0.1", port, "S1", "hal", "Host",
                    "en OEM=4"},
                   "launch.txt");
    });
    // The console is this process's child once the library's starter has gone.
    std::vector<pid_t> consoles;
    const auto end = std::chrono::steady_clock::now() + 120s;
    // No ASSERT stands between the thread's start and its join: a fatal check returns from the
    // test, and destroying a thread that can still be joined ends the process. Time running out
    // here is judged further down.
    while (consoles.empty() && std::chrono::steady_clock::now() < end) {
        consoles = ChildrenRunning(TANDELO_CONFCONSOLE);
        std::this_thread::sleep_for(50ms);
    }
    const auto join =
        server.WaitForMessage(MessageFilter().Id(netsession::kMsgJoin).WithString(2, "hal"), 120s);
    // Written even when no join was seen, so the driver does not wait for a file that never comes.
    std::ofstream(go).put('\n');  // the driver may stop the console now
    java.join();
    ASSERT_TRUE(run);
    ASSERT_FALSE(run->timedOut) << run->output;
    ASSERT_EQ(run->exitCode, 0) << run->output;
    ASSERT_EQ(consoles.size(), 1u) << run->output;
    ASSERT_TRUE(join) << run->output;
    // The texts of the launch arrive in the join message: "S1" as string 0, "hal" as string 2,
    // which the filter matched, and "Host" as string 3.
    EXPECT_EQ(join->String(0), "S1");
    EXPECT_EQ(join->String(3), "Host");
    EXPECT_EQ(run->results["launch"], "0");
    EXPECT_EQ(run->results["ping"], "0");
    EXPECT_EQ(run->results["stop"], "0");
    // The driver's last ping finds no listener, which is error 2.
    EXPECT_EQ(run->results["pingAfterStop"], "2");

    // STOP closed the console: its goodbye reached the server and the process ended.
    const auto goodbye =
        server.WaitForMessage(MessageFilter().Id(netsession::kMsgGoodbye).After(before), 60s);
    EXPECT_TRUE(goodbye);
    int status = -1;
    const auto exitEnd = std::chrono::steady_clock::now() + 60s;
    pid_t waited = 0;
    // Zero means the console is still running. Its pid ends the loop with a status, and -1 ends it
    // too and is handled as a failure below.
    while ((waited = waitpid(consoles[0], &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < exitEnd) {
        std::this_thread::sleep_for(20ms);
    }
    if (waited != consoles[0]) {
        // Killed and collected first, because FAIL returns at once and the console would otherwise
        // outlive the test.
        kill(consoles[0], SIGKILL);
        waitpid(consoles[0], nullptr, 0);
        FAIL() << "the console did not end";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // And the pipe is gone for good.
    setenv("XDG_RUNTIME_DIR", env_["XDG_RUNTIME_DIR"].c_str(), 1);
    // Called in this process, which looks for the socket through its own environment; the line
    // above points that at the folder the console used.
    EXPECT_EQ(Control(0, "PING"), 2);
    server.Stop();
}

}  // namespace
