// The agent's service core, in process: the fake service manager, a fake session finder, a
// NOTIFY_SOCKET datagram socket of the test, and the session probe as the session part.
#include "launch/remoteagent/service_core.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>

#include "launch/remoteagent/agent_names.h"
#include "launch/remoteagent/tests/probe_report.h"
#include "platform/errors.h"
#include "platform/tests/fake_systemctl.h"
#include "platform/tests/temp_dir.h"
#include "platform/unique_fd.h"
#include "session/reboot/reboot_support.h"

extern char** environ;

namespace remoteagent {
namespace {

using namespace std::chrono_literals;
using netsession::kRebootSupportKey;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;
using testing::LinesAfter;
using testing::WaitForLine;

constexpr const char* kAddress = "http://web.example/gethelp.asp?SID=123&LID=L1";

// The datagrams that the service sends to NOTIFY_SOCKET.
class NotifySocket {
  public:
    explicit NotifySocket(const std::filesystem::path& path) : path_(path) {
        fd_.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ = ::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    bool Bound() const { return bound_; }
    // Every notice received so far, and those that arrive within the wait.
    std::vector<std::string> Notices(std::chrono::milliseconds wait = 0ms) {
        pollfd polled{fd_.Get(), POLLIN, 0};
        while (::poll(&polled, 1, static_cast<int>(wait.count())) > 0) {
            char buffer[4096];
            const ssize_t got = ::recv(fd_.Get(), buffer, sizeof buffer, 0);
            if (got <= 0) break;
            notices_.emplace_back(buffer, static_cast<std::size_t>(got));
            wait = 0ms;
        }
        return notices_;
    }
    bool Saw(const std::string& notice, std::chrono::milliseconds wait = 5s) {
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            for (const std::string& n : Notices(50ms)) {
                if (n.find(notice) != std::string::npos) return true;
            }
            if (std::chrono::steady_clock::now() > until) return false;
        }
    }

  private:
    std::filesystem::path path_;
    platform::UniqueFd fd_;
    bool bound_ = false;
    std::vector<std::string> notices_;
};

platform::GraphicalSession OwnSession(const std::filesystem::path& home) {
    platform::GraphicalSession session;
    session.uid = ::getuid();
    const passwd* entry = ::getpwuid(session.uid);
    session.gid = entry != nullptr ? entry->pw_gid : ::getgid();
    session.userName = entry != nullptr ? entry->pw_name : "";
    session.home = home.string();
    session.display = ":77";
    session.xauthority = (home / ".Xauthority").string();
    session.runtimeDir = (home / "run").string();
    session.busAddress = "unix:path=" + (home / "run" / "bus").string();
    session.active = true;
    session.seat0 = true;
    return session;
}

class ServiceCore : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(notify_.Bound());
        services_.startTypes[kServiceName] = platform::kServiceDemandStart;
    }
    void TearDown() override {
        Stop();
        if (core_.valid()) core_.wait_for(60s);
    }

    // Reboot values as the store writes them.
    void StoreValues(std::optional<std::uint32_t> uid) {
        ASSERT_EQ(netsession::WriteRebootSupport(machine_, services_, {"srv", "443", "PC"},
                                                 kAddress, uid),
                  0);
    }
    void Start(std::vector<std::string> extra = {}) {
        extra.push_back("TANDELO_PROBE_REPORT=" + report_.string());
        environment_.sessionEnvironment = extra;
        core_ = std::async(std::launch::async, [this] { return RunServiceCore(environment_); });
    }
    void Stop() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t put = ::write(stop_.Get(), &one, sizeof one);
    }
    bool WaitingForSession() {
        for (int i = 0; i < 1000 && finder_.Waits() == 0; ++i) std::this_thread::sleep_for(10ms);
        return finder_.Waits() > 0;
    }
    std::vector<std::string> Journal() {
        std::lock_guard<std::mutex> lock(journalMutex_);
        return journal_;
    }

    platform::testing::TempRegistry registry_;
    TempDir dir_;
    std::filesystem::path report_ = dir_ / "report";
    NotifySocket notify_{dir_ / "notify"};
    ScopedEnv notifyVariable_{"NOTIFY_SOCKET", (dir_ / "notify").string()};
    platform::RegistryStore machine_{platform::RootKey::LocalMachine};
    platform::FakeServiceManager services_;
    platform::FakeSessionFinder finder_;
    platform::UniqueFd stop_{::eventfd(0, EFD_CLOEXEC)};
    std::mutex journalMutex_;
    std::vector<std::string> journal_;
    ServiceCoreEnvironment environment_{
        machine_, services_, finder_, stop_.Get(), SESSION_PROBE_PATH, {},
        [this](std::string_view line) {
            std::lock_guard<std::mutex> lock(journalMutex_);
            journal_.emplace_back(line);
        }};
    std::future<int> core_;
};

TEST_F(ServiceCore, WithoutRebootValuesItReportsReadyAndEndsWith1062) {
    EXPECT_EQ(RunServiceCore(environment_), kNoRebootPending);
    EXPECT_TRUE(notify_.Saw("READY=1"));
    EXPECT_EQ(finder_.Waits(), 0);
    EXPECT_FALSE(std::filesystem::exists(report_));
    EXPECT_EQ(Journal(), std::vector<std::string>{"remoteagent: no reboot pending (1062)"});
}

TEST_F(ServiceCore, StartsTheSessionPartOnlyForTheRequestingUser) {
    StoreValues(::getuid());
    Start();
    ASSERT_TRUE(WaitingForSession());
    EXPECT_TRUE(notify_.Saw("READY=1"));
    // The values are taken: the key is gone and the start type is the stored one again.
    EXPECT_EQ(machine_.KeyExists(kRebootSupportKey), platform::kErrorFileNotFound);
    EXPECT_EQ(services_.startTypes.at(kServiceName), platform::kServiceDemandStart);

    platform::GraphicalSession other = OwnSession(dir_.Path());
    other.uid = ::getuid() + 1000;
    finder_.Publish(other);
    EXPECT_EQ(core_.wait_for(500ms), std::future_status::timeout);
    EXPECT_FALSE(std::filesystem::exists(report_));

    finder_.Publish(OwnSession(dir_.Path()));
    ASSERT_TRUE(WaitForLine(report_, "ready")) << ::testing::PrintToString(testing::ReportLines(report_));
    EXPECT_EQ(LinesAfter(report_, "values "), std::vector<std::string>{"srv|443|123|L1|PC"});
    const std::vector<std::string> environment = LinesAfter(report_, "env ");
    for (const std::string& expected :
         std::vector<std::string>{"DISPLAY=:77", "XAUTHORITY=" + (dir_ / ".Xauthority").string(),
          "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "run" / "bus").string(),
          "HOME=" + dir_.Path().string()}) {
        EXPECT_NE(std::find(environment.begin(), environment.end(), expected), environment.end())
            << expected;
    }

    // The stop reaches the session part as the quit record; the core ends after it.
    Stop();
    ASSERT_EQ(core_.wait_for(45s), std::future_status::ready);
    EXPECT_EQ(core_.get(), 0);
    EXPECT_TRUE(WaitForLine(report_, "quit", 0ms));
    EXPECT_TRUE(notify_.Saw("STOPPING=1"));
}

TEST_F(ServiceCore, WithoutAUidTheActiveSessionsUserGetsTheSessionPart) {
    StoreValues(std::nullopt);
    Start({"TANDELO_PROBE_EXIT=1"});
    ASSERT_TRUE(WaitingForSession());
    platform::GraphicalSession inactive = OwnSession(dir_.Path());
    inactive.active = false;
    finder_.Publish(inactive);
    EXPECT_EQ(core_.wait_for(500ms), std::future_status::timeout);
    finder_.Publish(OwnSession(dir_.Path()));
    // The session part ends by itself: so does the core.
    ASSERT_EQ(core_.wait_for(45s), std::future_status::ready);
    EXPECT_EQ(core_.get(), 0);
    EXPECT_EQ(LinesAfter(report_, "values "), std::vector<std::string>{"srv|443|123|L1|PC"});
}

TEST_F(ServiceCore, AStoredValueThatDoesNotFitIsNotPassedOn) {
    // Written as an older store could have: a session id of 32 characters.
    ASSERT_EQ(machine_.SetString(kRebootSupportKey, "SERVER", "srv"), 0);
    ASSERT_EQ(machine_.SetString(kRebootSupportKey, "PORT", "443"), 0);
    ASSERT_EQ(machine_.SetString(kRebootSupportKey, "SESSIONID", std::string(32, '1')), 0);
    ASSERT_EQ(machine_.SetString(kRebootSupportKey, "LID", "L1"), 0);
    ASSERT_EQ(machine_.SetString(kRebootSupportKey, "PCNAME", "PC"), 0);
    ASSERT_EQ(machine_.SetNumber(kRebootSupportKey, "Start", 3), 0);
    ASSERT_EQ(machine_.SetNumber(kRebootSupportKey, "UID", ::getuid()), 0);
    Start({"TANDELO_PROBE_EXIT=1"});
    ASSERT_TRUE(WaitingForSession());
    finder_.Publish(OwnSession(dir_.Path()));
    ASSERT_EQ(core_.wait_for(45s), std::future_status::ready);
    EXPECT_EQ(LinesAfter(report_, "values "), std::vector<std::string>{"srv|443||L1|PC"});
    const std::vector<std::string> journal = Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(),
                        "remoteagent: the stored SESSIONID is longer than 31 characters and is "
                        "not used"),
              journal.end());
}

TEST_F(ServiceCore, TheSessionPartsOptionWritesReachParameters) {
    StoreValues(::getuid());
    Start({"TANDELO_PROBE_OPTIONS=1"});
    ASSERT_TRUE(WaitingForSession());
    finder_.Publish(OwnSession(dir_.Path()));
    ASSERT_TRUE(WaitForLine(report_, "ready"));
    EXPECT_EQ(LinesAfter(report_, "options "), std::vector<std::string>{"0"});
    const std::vector<std::pair<const char*, std::uint32_t>> expected = {
        {kAutoWaitValue, 0}, {kDisableInputValue, 1}, {kDisableSaverValue, 1},
        {kBlankMonitorValue, 1}};
    for (const auto& [name, number] : expected) {
        platform::RegValue value;
        ASSERT_EQ(machine_.GetValue(kParametersKey, name, value), 0) << name;
        EXPECT_EQ(value.Number(), number) << name;
    }
}

TEST_F(ServiceCore, ASessionPartThatIgnoresTheQuitIsKilledAfterTheBound) {
    EXPECT_EQ(environment_.quitWaitMs, 40000u);
    environment_.quitWaitMs = 500;
    StoreValues(::getuid());
    Start({"TANDELO_PROBE_IGNORE_QUIT=1"});
    ASSERT_TRUE(WaitingForSession());
    finder_.Publish(OwnSession(dir_.Path()));
    ASSERT_TRUE(WaitForLine(report_, "ready"));
    Stop();
    ASSERT_TRUE(WaitForLine(report_, "quit ignored"));
    ASSERT_EQ(core_.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(core_.get(), 0);
}

TEST_F(ServiceCore, AStopDuringTheWaitEndsTheCoreAtOnce) {
    StoreValues(::getuid());
    Start();
    ASSERT_TRUE(WaitingForSession());
    const auto stopped = std::chrono::steady_clock::now();
    Stop();
    ASSERT_EQ(core_.wait_for(5s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);
    EXPECT_EQ(core_.get(), 0);
    EXPECT_TRUE(notify_.Saw("STOPPING=1"));
    EXPECT_FALSE(std::filesystem::exists(report_));
}

// Without logind (as on CI) the logind finder keeps waiting, and its wait ends with the stop.
TEST(LogindSessionFinder, AStopEndsTheWait) {
    platform::LogindSessionFinder finder;
    platform::UniqueFd stop(::eventfd(1, EFD_CLOEXEC));
    platform::GraphicalSession session;
    const int found = finder.WaitForSession(::getuid() + 1000, stop.Get(), session);
    EXPECT_EQ(found, platform::kErrorOperationAborted);
}

// The program itself: SIGTERM while it waits for a session (no logind here) ends it, status 0.
TEST(ServiceProgram, SigtermDuringTheWaitEndsTheService) {
    platform::testing::TempRegistry registry;
    TempDir dir;
    platform::testing::FakeSystemctlScript systemctl(dir.Path());
    systemctl.Put("state", "enabled\n");
    platform::RegistryStore machine(platform::RootKey::LocalMachine);
    platform::FakeServiceManager services;
    services.startTypes[kServiceName] = 3;
    ASSERT_EQ(netsession::WriteRebootSupport(machine, services, {"s", "1", "PC"}, kAddress, 12345u), 0);
    NotifySocket notify(dir / "notify");
    ASSERT_TRUE(notify.Bound());
    ScopedEnv test("TANDELO_TEST", "1");
    ScopedEnv stub("TANDELO_SYSTEMCTL", systemctl.Program());
    ScopedEnv notifyVariable("NOTIFY_SOCKET", (dir / "notify").string());

    const char* argv[] = {REMOTEAGENT_PATH, "-service", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, REMOTEAGENT_PATH, nullptr, nullptr,
                            const_cast<char* const*>(argv), environ),
              0);
    EXPECT_TRUE(notify.Saw("READY=1", 20s));
    EXPECT_TRUE(notify.Saw("STATUS=Waiting for the session of uid 12345", 20s));
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(notify.Saw("STOPPING=1", 20s));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The values were taken and the start type restored, through systemctl.
    EXPECT_EQ(machine.KeyExists(kRebootSupportKey), platform::kErrorFileNotFound);
    const std::vector<std::string> calls = systemctl.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "--no-ask-password disable -- remoteagent.service ");
}

}  // namespace
}  // namespace remoteagent
