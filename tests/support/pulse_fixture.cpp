/*
 * Runs a PulseAudio server whose configuration, socket, log and home all lie in one temporary
 * folder. The constructor makes the folder, Start writes the configuration, spawns the server and
 * polls it with pactl, and the destructor stops everything before removing the folder. Pactl and
 * Play name the server explicitly, because Start points PULSE_SERVER at a socket that is never
 * created. Start, SuspendSink and Play report failure by returning false.
 */
#include "tests/support/pulse_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/run_program.h"

extern char** environ;

namespace testsupport {

namespace {

// Starts a program with no input and no output; its errors go to errorLog when one is named.
// -1 when it did not start.
pid_t SpawnQuietly(std::vector<std::string> args, char* const* envp, const std::string& errorLog = {}) {
    // argv points into args, which is taken by value and so lives until posix_spawn returns. No
    // PATH search is made: the first argument must be a path to the program.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!errorLog.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace

PulseFixture::PulseFixture(std::vector<std::string> sinks) : sinks_(std::move(sinks)) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array. On failure
    // dir_ stays empty, which Start checks.
    char pattern[] = "/tmp/tandelo-pulse-XXXXXX";
    if (mkdtemp(pattern)) dir_ = pattern;
    socket_ = dir_ + "/native";
}

PulseFixture::~PulseFixture() {
    Stop();
    unsetenv("PULSE_SERVER");
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

bool PulseFixture::Start() {
    // The comma operator stores the message first and then returns false; the other failure
    // returns here work the same way.
    if (dir_.empty()) return error_ = "no folder", false;
    const std::string config = dir_ + "/server.pa";
    {
        // The inner block closes the stream, and so flushes the file, before the server is started
        // to read it.
        std::ofstream out(config);
        out << "load-module module-native-protocol-unix socket=" << socket_ << " auth-anonymous=1\n";
        for (const std::string& sink : sinks_)
            out << "load-module module-null-sink sink_name=" << sink
                << " rate=8000 channels=1 format=s16le\n";
    }
    const std::string runtime = "XDG_RUNTIME_DIR=" + dir_;
    const std::string home = "HOME=" + dir_;
    // The server gets these three variables and nothing else, so the user's own PulseAudio
    // settings and runtime folder do not reach it.
    std::vector<std::string> env = {runtime, home, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = SpawnQuietly({"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                         "--log-target=stderr", "--log-level=error", "-F", config},
                        envp.data(), dir_ + "/server.log");
    if (pid_ < 0) return error_ = "pulseaudio did not start", false;
    setenv("PULSE_SERVER", ("unix:" + dir_ + "/nowhere").c_str(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Pactl({"info"})) return true;
        int status = 0;
        // A server that has exited, for example over a bad configuration line, ends the wait
        // early. It is reaped here, so pid_ is cleared to keep Stop from signalling it. On a
        // timeout pid_ stays set and Stop still ends the server.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return error_ = "pulseaudio ended at start", false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return error_ = "pulseaudio did not answer", false;
}

void PulseFixture::Stop() {
    // Players go first, even when no server is running. One that reached the end of its file
    // remains unreaped until now, so its number still belongs to it and the kill does no harm.
    for (const pid_t player : players_) {
        kill(player, SIGKILL);
        waitpid(player, nullptr, 0);
    }
    players_.clear();
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // 100 checks 50 ms apart give the server about 5 s to end on SIGTERM before SIGKILL.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool PulseFixture::SuspendSink(const std::string& sink, bool suspend) {
    return Pactl({"suspend-sink", sink, suspend ? "1" : "0"});
}

bool PulseFixture::Play(const std::string& sink, const std::string& rawFile) {
    // True means only that the player was started. Raw data carries no format, so the file must
    // match these options: 16000 bytes are 8000 samples, or one second.
    const pid_t player = SpawnQuietly({"/usr/bin/paplay", "--server=" + Server(), "--device=" + sink, "--raw",
                                       "--format=s16le", "--rate=8000", "--channels=1", rawFile},
                                      environ);
    if (player < 0) return error_ = "paplay did not start", false;
    players_.push_back(player);
    return true;
}

bool PulseFixture::Pactl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/pactl", "--server=" + Server()};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::ProgramResult result;
    return platform::RunProgram(argv, 10000, result) == 0 && result.exitCode == 0;
}

}  // namespace testsupport
