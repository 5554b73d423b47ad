// A console's settings side against the loopback server: the settings object with a frame
// stand-in (its owner), the console's hook table, and a connection made through netsession's
// exports over real sockets. Each test gets its own registry root, image folder, runtime
// folder, plug-in log and loopback server.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/shell/console_hooks.h"
#include "console/shell/session_settings.h"
#include "platform/registry.h"
#include "session/lifecycle/connection_search_settings.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_loader.h"
#include "testserver/server.h"

namespace consoletest {

using namespace std::chrono_literals;

inline constexpr const char* kClientKey = "Software\\Halvern\\Tandelo32";

// The console's control callback: its entry wraps messages, so it gets a CMessage, whose
// message it hands to a recorder.
struct ControlRecorder : jointest::HookRecorder {
    static void Callback(void* message, std::intptr_t parameter) {
        auto* wrapped = static_cast<CMessage*>(message);
        _CLINK* link = wrapped->link;
        wrapped->link = nullptr;  // the recorder releases it
        delete wrapped;
        reinterpret_cast<ControlRecorder*>(parameter)->Take(link);
    }
};

// The main frame as the settings object sees it.
class FrameStandIn : public console::SettingsOwner {
  public:
    void* ConnectionHandle() const override { return handle; }
    std::string WebServer() const override { return webServer; }
    bool Https() const override { return https; }
    int OemVariant() const override { return oemVariant; }
    void SetOemVariant(int variant) override { oemVariant = variant; }
    void SetStartVoiceWithVideo(bool on) override { startVoiceWithVideo = on ? 1 : 0; }
    void DownloadBanner(const std::string& folder) override { bannerFolders.push_back(folder); }

    void* handle = nullptr;
    std::string webServer;
    bool https = false;
    int oemVariant = 1;
    int startVoiceWithVideo = -1;
    std::vector<std::string> bannerFolders;
};

// One console: its frame stand-in, hook table, settings object and connection.
class Console {
  public:
    Console() : settings(frame) {
        table = console::InitialHookTable(&ControlRecorder::Callback,
                                          reinterpret_cast<std::intptr_t>(&control));
    }
    ~Console() { Leave(); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The connection record with the console's table, without connecting (the settings file
    // comes from the web server all the same).
    void Create(std::uint16_t port, const std::string& session, const std::string& user,
                const std::string& webServer) {
        texts = {"127.0.0.1", std::to_string(port), session, user};
        texts[10] = "Disable";  // the remote agent is not asked
        for (std::size_t i = 0; i < texts.size(); ++i) {
            parameters[i] = i < 4 || i == 10 ? texts[i].c_str() : nullptr;
        }
        frame.handle = ::Connect(parameters.data(), table.data(), SESSION_CREATE_ONLY);
        ASSERT_NE(frame.handle, nullptr);
        frame.webServer = webServer;
    }
    // Connects the record and joins the session in the mode; the join's result.
    int Join(int mode) {
        if (const int connected = ::Connect(frame.handle, nullptr); connected != 0)
            return connected;
        return ::JoinSession(frame.handle, nullptr, mode, 1);
    }
    // An off-line connection, as the player makes it.
    void CreateOffline() {
        frame.handle = ::Connect(nullptr, table.data(), SESSION_OFFLINE_PLAYER);
        ASSERT_NE(frame.handle, nullptr);
    }
    void Load(int mode) { settings.Load(mode, table.data()); }
    void Leave() {
        if (frame.handle != nullptr) ::Disconnect(frame.handle, 1);
        frame.handle = nullptr;
    }
    const console::SessionValues& Values() const { return settings.Values(); }

    FrameStandIn frame;
    ControlRecorder control;
    console::HookTable table{};
    console::CSessionSettings settings;
    std::array<std::string, 12> texts;
    std::array<const char*, 12> parameters{};
};

// A private registry, image folder, runtime folder and plug-in log, and a loopback server whose
// connections go straight to it.
class ConsoleTest : public ::testing::Test {
  protected:
    // How long a wait for a plug-in or the server may take: generous, for a loaded machine.
    static constexpr auto kWaitBound = std::chrono::seconds(30);

    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("tandelo-console-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "run");
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(root / "image");
        ::setenv("TANDELO_REGISTRY_ROOT", (root / "registry").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        logPath = root / "plugins.log";
        ::setenv("TANDELO_PROBE_LOG", logPath.c_str(), 1);
        ::setenv(netsession::kPluginFolderVariable, TANDELO_CONSOLE_PROBE_DIR, 1);
        SetUserString("Image", (root / "image").string() + "/");

        server = std::make_unique<testserver::Server>();
        ASSERT_EQ(server->Start(), 0);
        port = server->Port();
        netsession::SavedConnectionSettings direct;
        direct.port = std::to_string(port);
        ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", direct), 0);
    }
    void TearDown() override {
        consoles.clear();
        server->Stop();
        ::unsetenv(netsession::kPluginFolderVariable);
        ::unsetenv("TANDELO_PROBE_LOG");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string WebServer() const { return "127.0.0.1:" + std::to_string(port); }

    // A console whose record exists for the session (not connected).
    Console& NewConsole(const std::string& session, const std::string& user = "uma") {
        consoles.push_back(std::make_unique<Console>());
        Console& console = *consoles.back();
        console.Create(port, session, user, WebServer());
        return console;
    }

    static void SetUserString(const std::string& name, const std::string& text,
                              platform::RootKey root = platform::RootKey::CurrentUser) {
        ASSERT_EQ(platform::RegistryStore(root).SetString(kClientKey, name, text), 0);
    }
    static void SetNumber(platform::RootKey root, const std::string& key, const std::string& name,
                          std::uint32_t value) {
        ASSERT_EQ(platform::RegistryStore(root).SetNumber(key, name, value), 0);
    }

    // ---- The probe plug-ins' log ----

    // The log's lines of one call ("Init", "Record", "DispatchMsg", ...; "" for every call) of
    // one library, in the order they were written.
    std::vector<std::string> LogLines(const std::string& call, const std::string& library) const {
        std::vector<std::string> lines;
        std::ifstream in(logPath);
        for (std::string line; std::getline(in, line);) {
            const bool ofCall = call.empty() || line.rfind(call + " ", 0) == 0;
            if (ofCall && Field(line, "lib") == library) lines.push_back(line);
        }
        return lines;
    }
    // Waits until the library has logged at least `count` lines of the call.
    std::vector<std::string> WaitForLines(const std::string& call, const std::string& library,
                                          std::size_t count) const {
        const auto until = std::chrono::steady_clock::now() + kWaitBound;
        for (;;) {
            std::vector<std::string> lines = LogLines(call, library);
            if (lines.size() >= count || std::chrono::steady_clock::now() > until) return lines;
            std::this_thread::sleep_for(10ms);
        }
    }
    // The value of "key=value" in a log line; the caption and text fields run to the end.
    static std::string Field(const std::string& line, const std::string& key) {
        const auto at = line.find(" " + key + "=");
        if (at == std::string::npos) return "<none>";
        const auto start = at + key.size() + 2;
        if (key == "caption" || key == "text") return line.substr(start);
        return line.substr(start, line.find(' ', start) - start);
    }
    static bool WaitUntil(const std::function<bool()>& condition) {
        const auto until = std::chrono::steady_clock::now() + kWaitBound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    std::filesystem::path root;
    std::filesystem::path logPath;
    std::unique_ptr<testserver::Server> server;
    std::uint16_t port = 0;
    std::vector<std::unique_ptr<Console>> consoles;
};

}  // namespace consoletest
