// The real `remoteagent -session` program on the test's virtual display: without its socket
// pair it does nothing; its warnings are message boxes on the user's display; and after a
// restart that a host asked for, the service core starts it and it rejoins the session on
// the loopback server once, with its screen.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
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
#include "session/reboot/reboot_support.h"
#include "session/wire/message_ids.h"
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

    // The host comes and sees the agent in its list.
    ASSERT_EQ(host_.Join(port, "123", "hal", SESSION_SUPPORT_HOST), 0);
    EXPECT_TRUE(host_.slots[0].WaitFor([&](const jointest::Seen& s) {
        return s.id == netsession::kMsgAttendeeJoined && !s.strings.empty() &&
               s.strings[0] == agent->userId;
    }, 10s));

    // Screen sharing: the agent starts it without asking, and the host's viewer slot gets the
    // picture of the session's display.
    ASSERT_EQ(::Send(host_.handle, netsession::kSlotScreenHost, 31,
                     const_cast<char*>(agent->userId.c_str()), 2),
              0);
    const auto picture = host_.slots[netsession::kSlotViewer].WaitFor(
        [](const jointest::Seen& s) { return s.id == 0; }, 30s);
    EXPECT_TRUE(picture) << "no screen data reached the host";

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

}  // namespace
}  // namespace remoteagent
