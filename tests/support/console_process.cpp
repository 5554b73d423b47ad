#include "tests/support/console_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QString>
#include <cstdlib>
#include <thread>

#include "session/control_pipe/control_pipe.h"
#include "tests/support/virtual_display.h"

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

ConsoleProcess::ConsoleProcess(const fs::path& program, const fs::path& home,
                               const std::string& display,
                               const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& overrides,
                               const fs::path& workingFolder)
    : home_(home) {
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    fs::create_directories(home / "plugins");
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        env.erase(name);
    }
    env["DISPLAY"] = display;
    env["HOME"] = home.string();
    env["XDG_RUNTIME_DIR"] = (home / "run").string();
    env["XDG_CONFIG_HOME"] = (home / "config").string();
    env["XDG_CACHE_HOME"] = (home / "cache").string();
    env["TANDELO_REGISTRY_ROOT"] = (home / "registry").string();
    env["TANDELO_PLUGIN_DIR"] = (home / "plugins").string();
    env["QT_QPA_PLATFORM"] = "xcb";
    env["QT_ACCESSIBILITY"] = "0";
    env["DBUS_SESSION_BUS_ADDRESS"] = SessionBusAddress();
    for (const auto& [k, v] : overrides) {
        if (v.empty()) {
            env.erase(k);
        } else {
            env[k] = v;
        }
    }
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& t : envText) envp.push_back(t.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvText = {program.string()};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ConsoleProcess::~ConsoleProcess() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

fs::path ConsoleProcess::ControlPipe() const {
    return home_ / "run" / netsession::kControlPipeName;
}

int ConsoleProcess::SendCommand(const std::string& command) const {
    const std::string text = command + '\0';
    return netsession::WriteControlPipeMessage(
        ControlPipe(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool ConsoleProcess::Running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

std::optional<int> ConsoleProcess::WaitExit(std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

bool SaveScreenshot(const std::string& display, const fs::path& file) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool saved = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (auto* image = xcb_get_image_reply(
                c,
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                              screen->width_in_pixels, screen->height_in_pixels, ~0u),
                nullptr)) {
            const QImage shot(xcb_get_image_data(image), screen->width_in_pixels,
                              screen->height_in_pixels, QImage::Format_RGB32);
            std::error_code ignored;
            fs::create_directories(file.parent_path(), ignored);
            saved = shot.copy().save(QString::fromStdString(file.string()), "PNG");
            free(image);
        }
    }
    xcb_disconnect(c);
    return saved;
}

}  // namespace testsupport
