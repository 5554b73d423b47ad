#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <systemd/sd-login.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>

#include "platform/errors.h"
#include "platform/session_finder.h"

namespace platform {
namespace {

// How often the sessions are looked at again when the monitor stays quiet.
constexpr int kRescanMs = 5000;
constexpr std::size_t kEnvironmentLimit = 256 * 1024;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using CText = std::unique_ptr<char, FreeDeleter>;

std::string Take(char* text) {
    CText owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

// A variable from a process's environment, read from /proc.
std::string ProcessVariable(pid_t pid, std::string_view name) {
    // /proc reports no size for environ: it is read to its end, within the limit.
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string environment(kEnvironmentLimit, '\0');
    in.read(environment.data(), static_cast<std::streamsize>(environment.size()));
    environment.resize(static_cast<std::size_t>(in.gcount()));
    std::size_t start = 0;
    while (start < environment.size()) {
        std::size_t end = environment.find('\0', start);
        if (end == std::string::npos) end = environment.size();
        const std::string_view entry(environment.data() + start, end - start);
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
            entry[name.size()] == '=') {
            return std::string(entry.substr(name.size() + 1));
        }
        start = end + 1;
    }
    return {};
}

// A variable from the environment of a process of the session that belongs to its user.
std::string SessionVariable(const char* sessionId, uid_t uid, std::string_view name) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return {};
    std::string found;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
        char* session = nullptr;
        if (sd_pid_get_session(static_cast<pid_t>(pid), &session) < 0) continue;
        const bool same = std::strcmp(Take(session).c_str(), sessionId) == 0;
        uid_t owner = 0;
        if (!same || sd_pid_get_owner_uid(static_cast<pid_t>(pid), &owner) < 0 || owner != uid) {
            continue;
        }
        found = ProcessVariable(static_cast<pid_t>(pid), name);
        if (!found.empty()) break;
    }
    ::closedir(proc);
    return found;
}

bool IsSocket(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The session's facts that logind knows; false for a session that is no graphical one.
bool ReadSession(const char* id, GraphicalSession& session) {
    uid_t uid = 0;
    if (sd_session_get_uid(id, &uid) < 0) return false;
    char* type = nullptr;
    if (sd_session_get_type(id, &type) < 0) return false;
    const std::string kind = Take(type);
    if (kind != "x11" && kind != "wayland") return false;
    char* display = nullptr;
    if (sd_session_get_display(id, &display) >= 0) session.display = Take(display);
    char* seat = nullptr;
    session.seat0 = sd_session_get_seat(id, &seat) >= 0 && Take(seat) == "seat0";
    session.active = sd_session_is_active(id) > 0;
    session.uid = uid;
    // A Wayland session's X clients reach it through Xwayland, whose display only the
    // session's processes know.
    if (session.display.empty()) session.display = SessionVariable(id, uid, "DISPLAY");
    return !session.display.empty();
}

// The user's account and the session's environment.
bool CompleteSession(const char* id, GraphicalSession& session) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(session.uid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return false;
    }
    session.gid = entry.pw_gid;
    session.userName = entry.pw_name;
    session.home = entry.pw_dir;
    session.runtimeDir = "/run/user/" + std::to_string(session.uid);
    session.xauthority = SessionVariable(id, session.uid, "XAUTHORITY");
    if (session.xauthority.empty() && IsFile(session.home + "/.Xauthority")) {
        session.xauthority = session.home + "/.Xauthority";
    }
    const std::string bus = session.runtimeDir + "/bus";
    session.busAddress = IsSocket(bus) ? "unix:path=" + bus : std::string();
    return true;
}

bool FindSession(std::optional<uid_t> uid, GraphicalSession& result) {
    char** ids = nullptr;
    const int count = sd_get_sessions(&ids);
    if (count < 0) return false;
    std::string chosen;
    bool chosenActive = false;
    for (int i = 0; i < count; ++i) {
        GraphicalSession session;
        // Of the uid's sessions, an active one is taken first.
        if (ReadSession(ids[i], session) && SessionMatches(session, uid) &&
            (chosen.empty() || (session.active && !chosenActive))) {
            result = session;
            chosen = ids[i];
            chosenActive = session.active;
        }
        std::free(ids[i]);
    }
    std::free(ids);
    return !chosen.empty() && CompleteSession(chosen.c_str(), result);
}

}  // namespace

int LogindSessionFinder::WaitForSession(std::optional<uid_t> uid, int stopFd,
                                        GraphicalSession& session) {
    sd_login_monitor* monitor = nullptr;
    const int made = sd_login_monitor_new("session", &monitor);
    std::unique_ptr<sd_login_monitor, sd_login_monitor* (*)(sd_login_monitor*)> owned(
        made >= 0 ? monitor : nullptr, sd_login_monitor_unref);
    for (;;) {
        if (FindSession(uid, session)) return kErrorSuccess;
        pollfd polled[2] = {{stopFd, POLLIN, 0}, {-1, 0, 0}};
        if (owned) {
            polled[1].fd = sd_login_monitor_get_fd(owned.get());
            polled[1].events = static_cast<short>(sd_login_monitor_get_events(owned.get()));
        }
        const int ready = ::poll(polled, 2, kRescanMs);
        if (ready < 0 && errno != EINTR) return FromErrno(errno);
        if (ready > 0 && (polled[0].revents & (POLLIN | POLLHUP)) != 0) {
            return kErrorOperationAborted;
        }
        if (owned) sd_login_monitor_flush(owned.get());
    }
}

}  // namespace platform
