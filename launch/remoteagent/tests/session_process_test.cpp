// The real `remoteagent -session` program on the test's virtual display: without its socket
// pair it does nothing; its warnings are message boxes on the user's display; and after a
// restart that a host asked for, the service core starts it and it rejoins the session on
// the loopback server once, with its screen.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/shell/tests/screenshot.h"
#include "launch/remoteagent/agent_hook_table.h"
#include "launch/remoteagent/agent_names.h"
#include "launch/remoteagent/pair_records.h"
#include "launch/remoteagent/service_core.h"
#include "launch/remoteagent/tests/installed_parameters.h"
#include "platform/service_manager.h"
#include "platform/session_finder.h"
#include "platform/tests/temp_dir.h"
#include "platform/unique_fd.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/delivery/send_request.h"
#include "session/reboot/reboot_support.h"
#include "session/wire/message_ids.h"
#include "launch/remoteagent/tests/store_listener.h"
#include "plugins/sysinfo/common/sysinfo_messages.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/lifecycle/connection_search_settings.h"
#include "tests/support/peer_process.h"
#include "tests/support/squid_fixture.h"
#include "tests/support/virtual_display.h"

extern char** environ;

namespace remoteagent {
namespace {

using namespace std::chrono_literals;
using testserver::MessageFilter;

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WaitForText(const std::filesystem::path& path, const std::string& text,
                 std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (ReadText(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// `remoteagent -session` started as the service starts it: the pair's end as descriptor 3,
// stderr into a file.
class SessionPartProcess {
  public:
    SessionPartProcess(bool withPair, const std::filesystem::path& errors) {
        int ends[2] = {-1, -1};
        if (withPair) {
            ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends);
            pair_.Reset(ends[0]);
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (withPair) ::posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        ::posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const char* argv[] = {REMOTEAGENT_PATH, "-session", nullptr};
        ::posix_spawn(&pid_, REMOTEAGENT_PATH, &actions, nullptr, const_cast<char**>(argv),
                      environ);
        ::posix_spawn_file_actions_destroy(&actions);
        if (withPair) ::close(ends[1]);
    }
    ~SessionPartProcess() {
        if (pid_ > 0 && !WaitExit(0ms)) {
            ::kill(pid_, SIGKILL);
            WaitExit(10s);
        }
    }
    void Send(const PairRecord& record) {
        const std::vector<std::uint8_t> bytes = EncodePairRecord(record);
        ASSERT_EQ(::send(pair_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    bool WaitExit(std::chrono::milliseconds bound) {
        const auto until = std::chrono::steady_clock::now() + bound;
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(20ms);
        }
    }
    int Status() const { return status_; }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    platform::UniqueFd pair_;
};

TEST(SessionPartProcess, WithoutItsPairItEndsAtOnceWithNothingDone) {
    platform::testing::TempRegistry registry;
    const std::filesystem::path errors = registry.Root() / "errors";
    SessionPartProcess agent(/*withPair=*/false, errors);
    ASSERT_TRUE(agent.WaitExit(10s));
    EXPECT_TRUE(WIFEXITED(agent.Status()));
    EXPECT_EQ(WEXITSTATUS(agent.Status()), 1);
    std::vector<std::filesystem::path> made;
    for (const auto& entry : std::filesystem::directory_iterator(registry.Root())) {
        if (entry.path() != errors) made.push_back(entry.path());
    }
    EXPECT_TRUE(made.empty());
}

TEST(SessionPartProcess, ItsWarningIsABoxOnTheUsersDisplayAndTheQuitRecordEndsIt) {
    platform::testing::TempRegistry registry;
    const std::filesystem::path errors = registry.Root() / "errors";
    SessionPartProcess agent(/*withPair=*/true, errors);
    PairRecord values;
    values.kind = PairKind::RebootValues;
    values.values = {"127.0.0.1", "1", "123", "L1", "PC9"};
    agent.Send(values);
    // No Parameters key: the warning in the journal and as a box.
    ASSERT_TRUE(WaitForText(errors, text::kCannotReadParameters, 20s)) << ReadText(errors);
    std::this_thread::sleep_for(1500ms);
    consoletest::Screenshot("remoteagent_parameters_warning");

    PairRecord quit;
    quit.kind = PairKind::Quit;
    agent.Send(quit);
    ASSERT_TRUE(agent.WaitExit(20s));
    EXPECT_TRUE(WIFEXITED(agent.Status())) << agent.Status();
}

// ---- The session part on the loopback server ----

class AgentRejoin : public jointest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        platform::RegistryStore machine(platform::RootKey::LocalMachine);
        // As -install left them: the values the restart replaces are other ones here.
        testing::InstalledValues values;
        values.server = "old.example";
        values.port = "1";
        values.session = "999";
        values.lead = "L0";
        values.pcName = "OLDPC";
        testing::WriteInstalledParameters(machine, values);
    }


    platform::GraphicalSession ThisDisplay() {
        platform::GraphicalSession session;
        session.uid = ::getuid();
        session.gid = ::getgid();
        session.userName = "agentuser";
        session.home = registry.string();
        session.display = std::getenv("DISPLAY");
        session.runtimeDir = (registry / "run").string();
        session.busAddress = testsupport::SessionBusAddress();
        session.active = true;
        session.seat0 = true;
        return session;
    }

    std::vector<std::string> SessionVariables() {
        std::vector<std::string> variables = {
            "TANDELO_TEST=1", "TANDELO_REGISTRY_ROOT=" + registry.string(),
            std::string("TANDELO_PLUGIN_DIR=") + TANDELO_AGENT_PLUGIN_DIR};
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) variables.push_back(std::string(name) + "=" + value);
        }
        return variables;
    }

    // The host sees the agent in its list; its share request is taken without a prompt, and
    // the host's viewer slot gets the picture of the session's display.
    void HostSeesTheAgentAndItsScreen(const std::string& agentId,
                                      const std::filesystem::path& agentOutput = {}) {
        EXPECT_TRUE(host_.slots[0].WaitFor([&](const jointest::Seen& s) {
            return s.id == netsession::kMsgAttendeeJoined && !s.strings.empty() &&
                   s.strings[0] == agentId;
        }, 10s));
        ASSERT_EQ(::Send(host_.handle, netsession::kSlotScreenHost, 31,
                         const_cast<char*>(agentId.c_str()), 2),
                  0);
        EXPECT_TRUE(host_.slots[netsession::kSlotViewer].WaitFor(
            [](const jointest::Seen& s) { return s.id == 0; }, 30s))
            << "no screen data reached the host\n" << ReadText(agentOutput);
    }

    jointest::Participant host_;

    std::size_t AgentJoins() {
        return server->Messages(MessageFilter().Id(netsession::kMsgJoin).WithString(8, kAgentMark))
            .size();
    }
};

TEST_F(AgentRejoin, TheServiceStartsTheSessionPartAndItRejoinsOnceWithItsScreen) {
    platform::RegistryStore machine(platform::RootKey::LocalMachine);
    platform::FakeServiceManager services;
    services.startTypes[kServiceName] = platform::kServiceDemandStart;
    // What this PC stored when it accepted the host's restart.
    ASSERT_EQ(netsession::WriteRebootSupport(machine, services,
                                             {"127.0.0.1", std::to_string(port), "PC9"},
                                             "http://web.example/gethelp.asp?SID=123&LID=L1",
                                             ::getuid()),
              0);

    // The next boot: the service core with the fake manager and this display as the session.
    platform::FakeSessionFinder sessions;
    platform::UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
    std::mutex journalMutex;
    std::vector<std::string> journal;
    ServiceCoreEnvironment environment{machine, services, sessions, stop.Get(), REMOTEAGENT_PATH,
                                       SessionVariables(), [&](std::string_view line) {
                                           std::lock_guard lock(journalMutex);
                                           journal.emplace_back(line);
                                       }};
    auto core = std::async(std::launch::async, [&] { return RunServiceCore(environment); });
    sessions.Publish(ThisDisplay());

    // One join, with the stored values and the agent's mark.
    ASSERT_TRUE(server->WaitUntil([&] { return AgentJoins() > 0; }, 30s));
    const auto join =
        server->Messages(MessageFilter().Id(netsession::kMsgJoin).WithString(8, kAgentMark)).front();
    EXPECT_EQ(join.String(0), "123");
    EXPECT_EQ(join.String(9), "L1");
    std::optional<testserver::AttendeeInfo> agent;
    for (const auto& attendee : server->Attendees("123")) {
        if (attendee.strings.size() > 38 && attendee.strings[38] == kAgentMark) agent = attendee;
    }
    ASSERT_TRUE(agent);
    EXPECT_NE(agent->userId.find("PC9"), std::string::npos) << agent->userId;
    // The session part read Parameters without being able to write the store? It never
    // writes it: the restart's values came over the pair, and the key is as it was.
    EXPECT_EQ(platform::RegistryStore(platform::RootKey::LocalMachine).KeyExists(netsession::kRebootSupportKey),
              platform::kErrorFileNotFound);

    // The host comes and sees the agent in its list, and gets its screen.
    ASSERT_EQ(host_.Join(port, "123", "hal", SESSION_SUPPORT_HOST), 0);
    HostSeesTheAgentAndItsScreen(agent->userId);

    // Exactly one join, and no further connect.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(AgentJoins(), 1u);

    // The service is stopped: the quit record ends the session part, which says goodbye.
    host_.Leave();
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(stop.Get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    ASSERT_EQ(core.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(core.get(), 0);
    EXPECT_TRUE(server->WaitUntil([&] { return !server->IsConnected(agent->connection); }, 10s));
}

TEST_F(AgentRejoin, WhenTheUsersDisplayGoesTheSessionPartSaysGoodbyeAndEnds) {
    ASSERT_EQ(::setenv("TANDELO_PLUGIN_DIR", TANDELO_AGENT_PLUGIN_DIR, 1), 0);
    std::unique_ptr<SessionPartProcess> agent;
    auto display = std::make_unique<testsupport::VirtualDisplay>("800x600x24");
    ASSERT_FALSE(display->Name().empty());
    {
        testsupport::DisplayVariable restore;
        display->Export();
        agent = std::make_unique<SessionPartProcess>(true, registry / "errors");
    }
    ::unsetenv("TANDELO_PLUGIN_DIR");
    PairRecord values;
    values.kind = PairKind::RebootValues;
    values.values = {"127.0.0.1", std::to_string(port), "123", "L1", "PC9"};
    agent->Send(values);
    ASSERT_TRUE(server->WaitUntil([&] { return AgentJoins() == 1; }, 30s)) << ReadText(registry / "errors");
    std::uint16_t connection = 0;
    for (const auto& attendee : server->Attendees("123")) connection = attendee.connection;

    // The user logs out: the display server ends.
    display.reset();
    ASSERT_TRUE(agent->WaitExit(45s));
    EXPECT_TRUE(server->WaitUntil([&] { return !server->IsConnected(connection); }, 10s));
    EXPECT_NE(ReadText(registry / "errors").find("the display is gone"), std::string::npos)
        << ReadText(registry / "errors");
    EXPECT_EQ(ReadText(registry / "errors").find("ERROR: AddressSanitizer"), std::string::npos);
}

// ---- The rejoin as the session's own user ----

// The user whose session the agent joins: "nobody" when the tests run as root (the service's
// session starter then drops to it), else the test's own user.
struct SessionUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

SessionUser UnprivilegedUser() {
    const passwd* entry = ::geteuid() == 0 ? ::getpwnam("nobody") : ::getpwuid(::getuid());
    if (entry == nullptr) return {};
    return {entry->pw_uid, entry->pw_gid, entry->pw_name};
}

// Whether the user can read the file (or enter the folder): tried in a child that has taken
// the user's ids. Only async-signal-safe calls after the fork.
bool UserCanRead(const SessionUser& user, const std::filesystem::path& path) {
    if (::geteuid() != 0) return ::access(path.c_str(), R_OK) == 0;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
            ::setresuid(user.uid, user.uid, user.uid) != 0) {
            ::_exit(2);
        }
        ::_exit(::access(path.c_str(), R_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives the path (and everything below it) to the user.
void GiveTo(const SessionUser& user, const std::filesystem::path& path) {
    ASSERT_EQ(::chown(path.c_str(), user.uid, user.gid), 0) << path;
    if (!std::filesystem::is_directory(path)) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), user.uid, user.gid), 0) << entry.path();
    }
}

// A file linked into the folder, or copied when it lies on another file system.
void PlaceInto(const std::filesystem::path& file, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::error_code linked;
    std::filesystem::create_hard_link(file, folder / file.filename(), linked);
    if (linked) std::filesystem::copy_file(file, folder / file.filename());
}

// The pids of this process's children that run the named program.
std::vector<pid_t> ChildrenNamed(const std::string& program) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadText(entry.path() / "stat");
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == program) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// The real uid a process runs as.
std::optional<uid_t> ProcessUid(pid_t pid) {
    std::istringstream status(ReadText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0) return static_cast<uid_t>(std::stoul(line.substr(4)));
    }
    return std::nullopt;
}

// Standard error into a file for the length of a scope (the session part inherits it).
class StderrIntoFile {
  public:
    explicit StderrIntoFile(const std::filesystem::path& file) {
        saved_ = ::dup(2);
        const int into = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(into, 2);
        ::close(into);
    }
    ~StderrIntoFile() {
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    StderrIntoFile(const StderrIntoFile&) = delete;
    StderrIntoFile& operator=(const StderrIntoFile&) = delete;

  private:
    int saved_ = -1;
};

// An X authority file with one cookie for every display of this machine (family "wild", no
// display number), written as the authority file's records are: big-endian 16-bit lengths.
void WriteCookieFile(const std::filesystem::path& file) {
    std::string record;
    const auto field = [&record](const std::string& bytes) {
        record.push_back(static_cast<char>(bytes.size() >> 8));
        record.push_back(static_cast<char>(bytes.size() & 0xFF));
        record += bytes;
    };
    record += "\xFF\xFF";  // FamilyWild
    field("");               // any address
    field("");               // any display
    field("MIT-MAGIC-COOKIE-1");
    field("\x3b\x1f\x0e\x8a\x5c\x7d\x29\x46\x0a\x1b\x2c\x3d\x4e\x5f\x60\x71");
    std::ofstream(file, std::ios::binary) << record;
}

// A mapped top-level window with a title, made by the test on the user's display.
class TitledWindow {
  public:
    TitledWindow(const std::string& display, const std::string& authorityFile,
                 const std::string& title)
        : c_(Connect(display, authorityFile)) {
        if (::xcb_connection_has_error(c_)) return;
        xcb_screen_t* screen = ::xcb_setup_roots_iterator(::xcb_get_setup(c_)).data;
        const xcb_window_t window = ::xcb_generate_id(c_);
        ::xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 120, 80, 0,
                            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        ::xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                              XCB_ATOM_STRING, 8, title.size(), title.data());
        ::xcb_map_window(c_, window);
        std::free(::xcb_get_input_focus_reply(c_, ::xcb_get_input_focus(c_), nullptr));
        made_ = true;
    }
    ~TitledWindow() { ::xcb_disconnect(c_); }
    static xcb_connection_t* Connect(const std::string& display, const std::string& authorityFile) {
        platform::testing::ScopedEnv cookie("XAUTHORITY", authorityFile);
        return ::xcb_connect(display.c_str(), nullptr);
    }
    TitledWindow(const TitledWindow&) = delete;
    TitledWindow& operator=(const TitledWindow&) = delete;
    bool Made() const { return made_; }

  private:
    xcb_connection_t* c_;
    bool made_ = false;
};

class AgentRejoinAsUser : public AgentRejoin {
  protected:
    void SetUp() override {
        AgentRejoin::SetUp();
        user_ = UnprivilegedUser();
        ASSERT_FALSE(user_.name.empty());
        std::filesystem::permissions(base_.Path(), std::filesystem::perms(0755));
        std::filesystem::permissions(registry, std::filesystem::perms(0755));
        // The user's own store (the saved settings for the server) belongs to the user; the
        // machine store stays root's.
        GiveTo(user_, registry / "user");
        for (const char* folder : {"home", "run"}) {
            std::filesystem::create_directories(base_ / folder);
            std::filesystem::permissions(base_ / folder, std::filesystem::perms(0700));
            GiveTo(user_, base_ / folder);
        }
        std::ofstream(base_ / "reboots").flush();
        GiveTo(user_, base_ / "reboots");

        // The user's display: only the holder of the cookie may connect.
        const std::filesystem::path cookie = base_ / "home" / ".Xauthority";
        WriteCookieFile(cookie);
        display_ = std::make_unique<testsupport::VirtualDisplay>("800x600x24", cookie.string());
        ASSERT_FALSE(display_->Name().empty());
        xcb_connection_t* without = TitledWindow::Connect(display_->Name(), (base_ / "none").string());
        EXPECT_TRUE(::xcb_connection_has_error(without)) << "the display takes clients without the cookie";
        ::xcb_disconnect(without);
        ::chmod(cookie.c_str(), 0600);
        GiveTo(user_, cookie);

        // The reboot store as its socket unit offers it: any local user may connect.
        machine_ = std::make_unique<platform::RegistryStore>(platform::RootKey::LocalMachine);
        services_.startTypes[kServiceName] = platform::kServiceDemandStart;
        store_ = std::make_unique<testing::StoreListener>(
            base_ / "store", StoreEnvironment{*machine_, services_, nullptr});
        ASSERT_TRUE(store_->Listening());
        ::chmod((base_ / "store").c_str(), 0666);

        PlacePrograms();

        // File transfer: the host's slot 7 is the scripted file manager; both sides map their
        // drives below one folder, whose "user" part belongs to the user.
        for (const char* folder : {"files/host", "files/user"}) {
            std::filesystem::create_directories(base_ / folder);
        }
        std::filesystem::permissions(base_ / "files", std::filesystem::perms(0755));
        GiveTo(user_, base_ / "files" / "user");
        std::ofstream(base_ / "files" / "host" / "notes.txt") << "for the user's PC\n";
        std::ofstream(base_ / "script") << "send C:\\host\\notes.txt C:\\user\\notes.txt\nend\n";
        for (const auto& [name, value] : HostVariables()) hostVariables_.emplace_back(name, value);
        host_.hooks[netsession::kSlotFileTransfer] = {};
        host_.hooks[netsession::kSlotFileTransfer].kind = netsession::kHookPlugin;
        host_.hooks[netsession::kSlotFileTransfer].noticeBits = netsession::kHookNoticeStartStop;
        host_.hooks[netsession::kSlotFileTransfer].target = const_cast<char*>("Ftxhostdriver.dll");
    }
    void TearDown() override {
        host_.Leave();
        hostVariables_.clear();
        store_.reset();
        display_.reset();
        AgentRejoin::TearDown();
    }

    // The programs and plug-ins the user runs, where the user can read them: in place, or
    // linked into a folder of the test's when the build tree is closed to the user.
    void PlacePrograms() {
        agentPath_ = REMOTEAGENT_PATH;
        peerPath_ = TANDELO_FTX_PEER;
        pluginDir_ = TANDELO_AGENT_PLUGIN_DIR;
        if (UserCanRead(user_, agentPath_) && UserCanRead(user_, peerPath_) &&
            UserCanRead(user_, pluginDir_ + "/librchost.so")) {
            return;
        }
        const std::filesystem::path programs = base_ / "programs";
        PlaceInto(agentPath_, programs);
        PlaceInto(peerPath_, programs);
        std::istringstream libraries(TANDELO_AGENT_LIBRARIES);
        for (std::string library; std::getline(libraries, library, ':');) PlaceInto(library, programs);
        for (const auto& entry : std::filesystem::directory_iterator(pluginDir_)) {
            if (entry.path().extension() == ".so") PlaceInto(entry.path(), programs / "lib");
        }
        agentPath_ = (programs / std::filesystem::path(agentPath_).filename()).string();
        peerPath_ = (programs / std::filesystem::path(peerPath_).filename()).string();
        pluginDir_ = (programs / "lib").string();
        libraryPath_ = programs.string() + ":" + pluginDir_;
        ASSERT_TRUE(UserCanRead(user_, agentPath_)) << agentPath_;
    }

    // The host's side in this process: its plug-in folder and the file manager's script.
    std::map<std::string, std::string> HostVariables() {
        return {{netsession::kPluginFolderVariable, TANDELO_FTX_PLUGIN_DIR},
                {"TANDELO_FILEXFER_ROOT", (base_ / "files").string()},
                {"XDG_DATA_HOME", (base_ / "hostdata").string()},
                {"TANDELO_FTXHOSTDRIVER_SCRIPT", (base_ / "script").string()},
                {"TANDELO_FTXHOSTDRIVER_LOG", (base_ / "driver.log").string()},
                {"TANDELO_FTXHOSTDRIVER_MODE", "2"}};
    }

    // What every program of the user's gets besides the session's own variables.
    std::map<std::string, std::string> UserVariables() {
        std::map<std::string, std::string> variables = {
            {"TANDELO_TEST", "1"},
            {"TANDELO_REGISTRY_ROOT", registry.string()},
            {"TANDELO_PLUGIN_DIR", pluginDir_},
            {"TANDELO_REBOOT_STORE_SOCKET", (base_ / "store").string()},
            {"TANDELO_REBOOT_RECORD", (base_ / "reboots").string()},
            {"TANDELO_FILEXFER_ROOT", (base_ / "files").string()}};
        if (!libraryPath_.empty()) variables["LD_LIBRARY_PATH"] = libraryPath_;
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) variables[name] = value;
        }
        return variables;
    }

    platform::GraphicalSession UsersSession() {
        platform::GraphicalSession session;
        session.uid = user_.uid;
        session.gid = user_.gid;
        session.userName = user_.name;
        session.home = (base_ / "home").string();
        session.display = display_->Name();
        session.xauthority = (base_ / "home" / ".Xauthority").string();
        session.runtimeDir = (base_ / "run").string();
        session.busAddress = testsupport::SessionBusAddress();
        session.active = true;
        session.seat0 = true;
        return session;
    }

    // The support user's client on the user's PC, as the user: it accepts the host's reboot.
    std::unique_ptr<testsupport::PeerProcess> StartSupportUser(
        const std::string& pcName, const std::vector<std::string>& options) {
        std::map<std::string, std::string> variables = UserVariables();
        variables["HOME"] = (base_ / "home").string();
        variables["XDG_RUNTIME_DIR"] = (base_ / "run").string();
        std::vector<std::string> arguments = {peerPath_, "user", std::to_string(port), "123",
                                              pcName, std::to_string(SESSION_SUPPORT_USER),
                                              "--accept-reboot"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::string program = peerPath_;
        if (::geteuid() == 0) {
            program = "/usr/bin/setpriv";
            arguments.insert(arguments.begin(),
                             {"--reuid=" + std::to_string(user_.uid),
                              "--regid=" + std::to_string(user_.gid), "--clear-groups"});
        }
        return std::make_unique<testsupport::PeerProcess>(program, arguments, variables);
    }

    // The host and the support user's client join; the host asks the PC to restart, the client
    // accepts, and its PC goes down.
    void RestartThroughSupportUser(const std::vector<std::string>& peerOptions,
                                   const std::filesystem::path& errors) {
        ASSERT_EQ(host_.Join(port, "123", "hal", SESSION_SUPPORT_HOST), 0);
        auto supportUser = StartSupportUser("PC9", peerOptions);
        ASSERT_TRUE(supportUser->Started());
        const std::string joined = supportUser->WaitLine("joined", 20s);
        ASSERT_FALSE(joined.empty()) << ReadText(errors);
        std::string userId;
        for (const auto& attendee : server->Attendees("123")) {
            if (std::to_string(attendee.connection) == joined.substr(7)) userId = attendee.userId;
        }
        ASSERT_FALSE(userId.empty());
        ASSERT_EQ(AskForRestart(userId), 0);
        EXPECT_EQ(supportUser->WaitLine("rebooted", 20s), "rebooted 0") << ReadText(errors);
        EXPECT_EQ(StoreAnswers(1), std::vector<int>{0});
        EXPECT_EQ(StoredUid(), user_.uid);
        EXPECT_EQ(RestartsRecorded(), 1u);
        supportUser->CloseInput();
        ASSERT_TRUE(supportUser->WaitExit(20s));
    }

    // The host asks the attendee's PC to restart and come back to session 123 with lead L1.
    int AskForRestart(const std::string& userId) {
        netsession::ClinkPtr target;
        for (int i = 0; i < 250 && !target; ++i) {
            target = host_.connection->Attendees().Find(userId);
            if (!target) std::this_thread::sleep_for(20ms);
        }
        if (!target) return -1;
        const std::string address = server->WebBase() + "gethelp.asp?SID=123&LID=L1";
        const std::string webServer = "127.0.0.1:" + std::to_string(port);
        const void* parts[3] = {target.get(), address.c_str(), webServer.c_str()};
        return ::Send(host_.handle, 0, netsession::kSendRebootRequest, parts, 0);
    }

    // The store's answers once it has noted `count` of them (it answers the client first).
    std::vector<int> StoreAnswers(std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (store_->Answers().size() < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(20ms);
        }
        return store_->Answers();
    }

    std::size_t RestartsRecorded() {
        std::istringstream lines(ReadText(base_ / "reboots"));
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line);) count += line == "reboot" ? 1 : 0;
        return count;
    }

    std::optional<std::uint32_t> StoredUid() {
        platform::RegValue value;
        if (machine_->GetValue(netsession::kRebootSupportKey, netsession::kRebootUidValue, value) != 0)
            return std::nullopt;
        return value.Number();
    }

    // One run of the service core, as at boot, with the user's display as the session.
    class CoreRun {
      public:
        CoreRun(AgentRejoinAsUser& test) : stop_(::eventfd(0, EFD_CLOEXEC)) {
            std::vector<std::string> variables;
            for (const auto& [name, value] : test.UserVariables()) variables.push_back(name + "=" + value);
            environment_ = std::make_unique<ServiceCoreEnvironment>(ServiceCoreEnvironment{
                *test.machine_, test.services_, sessions_, stop_.Get(), test.agentPath_, variables,
                nullptr});
            result_ = std::async(std::launch::async, [this] { return RunServiceCore(*environment_); });
            sessions_.Publish(test.UsersSession());
        }
        ~CoreRun() { Stop(); }
        void Stop() {
            if (!result_.valid()) return;
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t put = ::write(stop_.Get(), &one, sizeof one);
            result_.wait();
        }
        bool Ended(std::chrono::seconds bound) {
            return result_.wait_for(bound) == std::future_status::ready;
        }
        int Result() { return result_.get(); }

      private:
        platform::FakeSessionFinder sessions_;
        platform::UniqueFd stop_;
        std::unique_ptr<ServiceCoreEnvironment> environment_;
        std::future<int> result_;
    };

    // The agent's attendee record on the server, once it has joined.
    std::optional<testserver::AttendeeInfo> AgentAttendee() {
        for (const auto& attendee : server->Attendees("123")) {
            if (attendee.strings.size() > 38 && attendee.strings[38] == kAgentMark) return attendee;
        }
        return std::nullopt;
    }

    // The agent's slot-12 messages of one type after the mark.
    std::vector<testserver::ReceivedMessage> AgentSysInfo(std::uint16_t agent, std::uint8_t type,
                                                          std::uint64_t after) {
        return server->Messages(MessageFilter().From(agent).OnChannel(netsession::kSlotSysInfo).After(after).Where(
            [type](const testserver::ReceivedMessage& m) { return !m.body.empty() && m.body[0] == type; }));
    }

    platform::testing::TempDir base_;
    std::list<platform::testing::ScopedEnv> hostVariables_;
    SessionUser user_;
    std::unique_ptr<testsupport::VirtualDisplay> display_;
    std::unique_ptr<platform::RegistryStore> machine_;  // root's store, once the root is set
    platform::FakeServiceManager services_;
    std::unique_ptr<testing::StoreListener> store_;
    std::string agentPath_;
    std::string peerPath_;
    std::string pluginDir_;
    std::string libraryPath_;
};

TEST_F(AgentRejoinAsUser, TheUsersAcceptedRestartBringsTheAgentBackAsTheUserTwice) {
    const std::filesystem::path errors = base_ / "errors";
    StderrIntoFile capture(errors);

    // 1. The host asks the support user's PC to restart, and the user's client accepts: the
    // values go through the reboot store, which notes the user, and the restart is recorded.
    RestartThroughSupportUser({}, errors);
    if (HasFatalFailure()) return;

    // 2. The next boot: the service core starts the session part as the user.
    auto core = std::make_unique<CoreRun>(*this);
    ASSERT_TRUE(server->WaitUntil([&] { return AgentJoins() > 0; }, 30s)) << ReadText(errors);
    const auto join =
        server->Messages(MessageFilter().Id(netsession::kMsgJoin).WithString(8, kAgentMark)).front();
    EXPECT_EQ(join.String(0), "123");
    EXPECT_EQ(join.String(9), "L1");
    const auto agent = AgentAttendee();
    ASSERT_TRUE(agent);
    EXPECT_NE(agent->userId.find("PC9"), std::string::npos) << agent->userId;
    const std::vector<pid_t> parts = ChildrenNamed("remoteagent");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(ProcessUid(parts.front()), user_.uid);

    // The machine store is root's: the session part read Parameters from it without a
    // warning, and cannot change it.
    const std::filesystem::path store = machine_->Directory();
    struct stat folder {}, file {};
    ASSERT_EQ(::stat(store.c_str(), &folder), 0);
    ASSERT_EQ(::stat((store / "registry.dat").c_str(), &file), 0) << store;
    EXPECT_EQ(folder.st_uid, 0u);
    EXPECT_EQ(file.st_uid, 0u);
    EXPECT_EQ(folder.st_mode & 0022, 0u);
    EXPECT_EQ(file.st_mode & 0022, 0u);
    EXPECT_EQ(ReadText(errors).find(text::kCannotReadParameters), std::string::npos)
        << ReadText(errors);

    // 3. The host sees the agent; the screen comes the first time, without a prompt.
    HostSeesTheAgentAndItsScreen(agent->userId, errors);

    // System information names the session's user and lists the window mapped on its display.
    TitledWindow window(display_->Name(), (base_ / "home" / ".Xauthority").string(),
                        "Ledger of the user");
    ASSERT_TRUE(window.Made());
    const std::uint64_t beforeInfo = server->LastSequence();
    ASSERT_EQ(::Send(host_.handle, netsession::kSlotSysInfo, 35,
                     const_cast<char*>(agent->userId.c_str()), 0),
              0);
    const sysinfo::Bytes overview = sysinfo::WriteRequest(sysinfo::SI_OVERVIEW, sysinfo::kOverviewTag);
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (AgentSysInfo(agent->connection, sysinfo::SI_OVERVIEW_REPLY, beforeInfo).empty() &&
           std::chrono::steady_clock::now() < until) {
        // Asked again until the collector has started and answers.
        ::Send(host_.handle, netsession::kSlotSysInfo, 0, const_cast<std::uint8_t*>(overview.data()),
               static_cast<int>(overview.size()));
        server->WaitUntil([&] { return !AgentSysInfo(agent->connection, sysinfo::SI_OVERVIEW_REPLY, beforeInfo).empty(); }, 1s);
    }
    const auto overviews = AgentSysInfo(agent->connection, sysinfo::SI_OVERVIEW_REPLY, beforeInfo);
    ASSERT_FALSE(overviews.empty()) << ReadText(errors);
    sysinfo::SSysOverview facts;
    ASSERT_TRUE(sysinfo::ReadOverviewReply(overviews.front().body, facts));
    EXPECT_EQ(facts.userName, user_.name);
    const std::uint64_t beforeApps = server->LastSequence();
    const sysinfo::Bytes apps = sysinfo::WriteRequest(sysinfo::SI_APPS, sysinfo::kApplicationsTag);
    ASSERT_EQ(::Send(host_.handle, netsession::kSlotSysInfo, 0, const_cast<std::uint8_t*>(apps.data()),
                     static_cast<int>(apps.size())),
              0);
    ASSERT_TRUE(server->WaitUntil(
        [&] { return !AgentSysInfo(agent->connection, sysinfo::SI_LIST_END, beforeApps).empty(); }, 20s));
    std::vector<std::string> titles;
    for (const auto& record : AgentSysInfo(agent->connection, sysinfo::SI_APP, beforeApps)) {
        sysinfo::SMsgHeader header;
        std::string title;
        if (sysinfo::ReadAppRecord(record.body, header, title)) titles.push_back(title);
    }
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Ledger of the user"), titles.end())
        << ::testing::PrintToString(titles);

    // File transfer: the agent takes the start without asking, and the file it writes is the
    // user's.
    ASSERT_EQ(::StartDll(host_.handle, netsession::kSlotFileTransfer, 1), 0);
    ASSERT_TRUE(WaitForText(base_ / "driver.log", "done", 60s)) << ReadText(base_ / "driver.log");
    const std::filesystem::path arrived = base_ / "files" / "user" / "notes.txt";
    EXPECT_EQ(ReadText(arrived), "for the user's PC\n") << ReadText(base_ / "driver.log");
    struct stat arrivedStat {};
    ASSERT_EQ(::stat(arrived.c_str(), &arrivedStat), 0);
    EXPECT_EQ(arrivedStat.st_uid, user_.uid);
    EXPECT_EQ(arrivedStat.st_gid, user_.gid);

    std::this_thread::sleep_for(3s);
    EXPECT_EQ(AgentJoins(), 1u);

    // 4. The host asks the agent's PC to restart: the agent accepts without asking, the store
    // keeps the same session for the same user, and this run of the service ends.
    ASSERT_EQ(AskForRestart(agent->userId), 0);
    ASSERT_TRUE(core->Ended(60s)) << ReadText(errors);
    EXPECT_EQ(core->Result(), 0);
    core.reset();
    EXPECT_EQ(StoreAnswers(2), (std::vector<int>{0, 0}));
    EXPECT_EQ(RestartsRecorded(), 2u);
    EXPECT_EQ(StoredUid(), user_.uid);
    platform::RegValue session;
    ASSERT_EQ(machine_->GetValue(netsession::kRebootSupportKey, netsession::kRebootSessionValue, session), 0);
    EXPECT_EQ(session.Text(), "123");

    // 5. The boot after: the agent is back once more.
    core = std::make_unique<CoreRun>(*this);
    ASSERT_TRUE(server->WaitUntil([&] { return AgentJoins() == 2; }, 30s)) << ReadText(errors);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(AgentJoins(), 2u);
    core->Stop();
    EXPECT_EQ(ReadText(errors).find("ERROR: AddressSanitizer"), std::string::npos) << ReadText(errors);
    EXPECT_EQ(ReadText(errors).find("runtime error"), std::string::npos) << ReadText(errors);
}

TEST_F(AgentRejoinAsUser, TheAgentTakesTheProxyThroughWhichTheSupportUserCame) {
    const std::filesystem::path errors = base_ / "errors";
    // The server's name resolves only at the proxy: the support user reached it through squid
    // alone, as the settings in the user's store say.
    testsupport::SquidOptions options;
    options.hosts = {{"collab.example", "127.0.0.1"}};
    testsupport::SquidFixture squid(options);
    ASSERT_TRUE(squid.Start()) << squid.Error();
    netsession::SavedConnectionSettings tunnel;
    tunnel.kind = netsession::TransportKind::kTunnel;
    tunnel.port = std::to_string(port);
    tunnel.proxyHost = "127.0.0.1";
    tunnel.proxyPort = squid.PortText();
    ASSERT_EQ(netsession::SaveConnectionSettings("collab.example", tunnel), 0);
    GiveTo(user_, registry / "user");
    const auto tunnels = [&] {
        std::size_t count = 0;
        for (const auto& line : squid.AccessLog()) {
            count += line.find("CONNECT collab.example:" + std::to_string(port)) != std::string::npos;
        }
        return count;
    };

    StderrIntoFile capture(errors);
    RestartThroughSupportUser({"--server", "collab.example"}, errors);
    if (HasFatalFailure()) return;
    platform::RegValue storedServer;
    ASSERT_EQ(machine_->GetValue(netsession::kRebootSupportKey, netsession::kRebootServerValue,
                                 storedServer),
              0);
    EXPECT_EQ(storedServer.Text(), "collab.example");
    host_.Leave();
    const std::size_t before = tunnels();
    EXPECT_GE(before, 1u);

    CoreRun core(*this);
    ASSERT_TRUE(server->WaitUntil([&] { return AgentJoins() == 1; }, 30s)) << ReadText(errors);
    // squid logs a tunnel when it closes: the agent's, once the service has stopped it.
    core.Stop();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (tunnels() == before && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(tunnels(), before + 1) << ::testing::PrintToString(squid.AccessLog());
    EXPECT_EQ(AgentJoins(), 1u);
}

}  // namespace
}  // namespace remoteagent
