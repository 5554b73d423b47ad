/*
 * Brings up a private D-Bus session bus and a gnome-keyring secret service on it, with their files
 * in a fresh temporary folder. Start works in a fixed order: folder, bus, password file, keyring
 * daemon, and it waits for each daemon's bus name before going on. Both waits share one deadline.
 * A failed Start sets error_ and leaves what it has already started to Stop, which the destructor
 * calls before it deletes the folder.
 */
#include "tests/support/secret_service_fixture.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {
namespace {

// Runs a program found through PATH with this process's environment, in which the extraEnv entries
// replace those of the same name. Returns -1 when it could not be started.
pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnv,
            const std::filesystem::path& output, const char* input = "/dev/null") {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const std::string& extra : extraEnv) {
            // The comparison includes the '=', so "HOME=/x" replaces "HOME=/root" but not
            // "HOMEPAGE=y". Without dropping the old entry the program would see the name twice.
            if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) {
                replaced = true;
            }
        }
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input, O_RDONLY, 0);
    // Appending lets both daemons share one log without overwriting each other's lines.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // This must follow the opening of standard output, since it copies whatever descriptor 1 is at
    // that moment.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Ends and reaps the process, then sets the caller's variable to -1, so a second call does
// nothing. It asks with SIGTERM and uses SIGKILL after 5 s.
void StopProcess(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // Zero means the child is still running; its own number, or -1 on an error, ends the loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid = -1;
}

// Whether the name has an owner on the bus at address.
bool NameOwned(const std::string& address, const char* name) {
    GError* error = nullptr;
    // Each question uses a connection of its own. Until the daemon listens, connecting fails and
    // the answer is false, which the loops in Start take as "not yet". The message-bus flag makes
    // GLib introduce itself to the bus, which must happen before other calls are accepted.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, &error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    // The reply is a separate object, so it can still be read after the connection is gone.
    g_object_unref(bus);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

}  // namespace

SecretServiceFixture::~SecretServiceFixture() {
    Stop();
    if (!directory_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(directory_, ec);
    }
}

bool SecretServiceFixture::Start(std::chrono::milliseconds timeout) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tandelo-secrets-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error_ = "mkdtemp failed";
        return false;
    }
    directory_ = pattern;
    for (const char* sub : {"data", "config", "runtime"}) {
        // Made inside the folder so that the keyring daemon finds nothing of the user's; the mode
        // is set explicitly afterwards, so it does not depend on the umask.
        std::filesystem::create_directory(directory_ / sub);
        ::chmod((directory_ / sub).c_str(), 0700);
    }
    const std::filesystem::path log = directory_ / "daemons.log";
    busAddress_ = "unix:path=" + (directory_ / "bus").string();

    busPid_ =
        Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + busAddress_},
              {}, log);
    if (busPid_ < 0) {
        error_ = "cannot start dbus-daemon: is the package dbus-daemon installed?";
        return false;
    }
    // The one deadline for both daemons: with a timeout of 10 s, a bus that needs 1 s leaves 9 s
    // for the keyring.
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The bus owns this name itself, so the answer is true as soon as it accepts connections and
    // replies.
    while (!NameOwned(busAddress_, "org.freedesktop.DBus")) {
        if (std::chrono::steady_clock::now() >= end) {
            error_ = "the session bus did not come up in time";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    const std::string dir = directory_.string();
    // The login keyring's password, read from standard input; the keyring is made with it.
    const std::filesystem::path password = directory_ / "keyring-password";
    {
        std::FILE* file = std::fopen(password.c_str(), "w");
        if (file == nullptr) {
            error_ = "cannot write the keyring password";
            return false;
        }
        // fputs adds no newline, so the daemon reads exactly this text. The file is closed before
        // the spawn, which opens it as standard input.
        std::fputs("tandelo-test", file);
        std::fclose(file);
    }
    keyringPid_ = Spawn(
        {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
        {"DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "HOME=" + dir, "XDG_DATA_HOME=" + dir + "/data",
         "XDG_CONFIG_HOME=" + dir + "/config", "XDG_RUNTIME_DIR=" + dir + "/runtime"},
        log, password.c_str());
    if (keyringPid_ < 0) {
        error_ = "cannot start gnome-keyring-daemon: is the package gnome-keyring installed?";
        return false;
    }
    while (!NameOwned(busAddress_, "org.freedesktop.secrets")) {
        int status = 0;
        // Noticing an early exit saves waiting out the deadline. The process is reaped by this
        // call, so its number must not be signalled later.
        if (::waitpid(keyringPid_, &status, WNOHANG) == keyringPid_) {
            keyringPid_ = -1;
            error_ = "gnome-keyring-daemon ended at start";
            return false;
        }
        if (std::chrono::steady_clock::now() >= end) {
            error_ = "the secret service did not come up in time";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void SecretServiceFixture::Stop() {
    // The keyring daemon is a client of the bus, so it is stopped while the bus still runs.
    StopProcess(keyringPid_);
    StopProcess(busPid_);
}

}  // namespace testsupport
