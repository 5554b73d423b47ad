// The tray of the real session part (`remoteagent -session`) end to end: the program runs on
// the test's display and session bus with its socket pair, whose service end here applies the
// option writes to the test's machine store as the service does; it joins the loopback server
// as the agent, and a support host built on netsession joins the same session. The panel's
// side is the fake watcher and notification server.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>

#include <atomic>
#include <thread>

#include "console/shell/tests/x_display.h"
#include "launch/remoteagent/agent_hook_table.h"
#include "launch/remoteagent/agent_names.h"
#include "launch/remoteagent/pair_records.h"
#include "launch/remoteagent/tests/fake_desktop.h"
#include "launch/remoteagent/tray_icon.h"
#include "platform/local_socket.h"
#include "platform/registry.h"
#include "platform/session_starter.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/wire/message_ids.h"

extern char** environ;

namespace remoteagent::testing {
namespace {

using namespace std::chrono_literals;
using testserver::MessageFilter;

constexpr const char* kAgentSession = "123";

// The service's end of the pair: option writes applied to the machine store (or refused),
// the quit record on request.
class ServiceEnd {
  public:
    explicit ServiceEnd(int fd) : fd_(fd), thread_([this] { Serve(); }) {}
    ~ServiceEnd() {
        stop_ = true;
        thread_.join();
    }
    void Send(const PairRecord& record) {
        platform::SendRecord(fd_, EncodePairRecord(record), 2000);
    }
    int Writes() const { return writes_.load(); }
    std::atomic<std::uint32_t> refuseWith{0};

  private:
    void Serve() {
        platform::RegistryStore machine(platform::RootKey::LocalMachine);
        while (!stop_) {
            std::vector<std::uint8_t> bytes;
            const int received = platform::ReceiveRecord(fd_, bytes, kPairRecordMax, 100);
            if (received == platform::kErrorConnectionClosed) return;
            if (received != 0) continue;
            PairRecord record;
            if (DecodePairRecord(bytes, record) != 0 || record.kind != PairKind::OptionWrite) continue;
            std::uint32_t result = refuseWith.load();
            if (result == 0) {
                const std::pair<std::string, platform::RegValue> values[] = {
                    {kAutoWaitValue, platform::RegValue::FromNumber(record.options.autoWait)},
                    {kDisableInputValue, platform::RegValue::FromNumber(record.options.disableInput)},
                    {kDisableSaverValue, platform::RegValue::FromNumber(record.options.disableSaver)},
                    {kBlankMonitorValue, platform::RegValue::FromNumber(record.options.blankMonitor)}};
                result = static_cast<std::uint32_t>(machine.SetValues(kParametersKey, values));
            }
            ++writes_;
            PairRecord answer;
            answer.kind = PairKind::OptionAnswer;
            answer.result = result;
            Send(answer);
        }
    }

    int fd_;
    std::atomic<bool> stop_{false};
    std::atomic<int> writes_{0};
    std::thread thread_;
};

class TrayAgentProcessTest : public jointest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        platform::RegistryStore machine(platform::RootKey::LocalMachine);
        machine.SetString(kParametersKey, kUserValue, "u");
        machine.SetString(kParametersKey, kSessionValue, kAgentSession);
        machine.SetString(kParametersKey, kLeadValue, "L1");
        machine.SetString(kParametersKey, kServerValue, "127.0.0.1");
        machine.SetString(kParametersKey, kPortValue, std::to_string(port));
        machine.SetString(kParametersKey, kPcNameValue, "PC1");
        machine.SetString(kParametersKey, kVersionValue, "4.0");
        machine.SetNumber(kParametersKey, kAutoWaitValue, 1);
        machine.SetNumber(kParametersKey, kDisableInputValue, 1);
        machine.SetNumber(kParametersKey, kDisableSaverValue, 1);
        machine.SetNumber(kParametersKey, kBlankMonitorValue, 1);
    }

    void TearDown() override {
        StopAgent();
        host.Leave();
        desktop.reset();
        SessionTest::TearDown();
    }

    void StartDesktop(bool withWatcher) {
        desktop = std::make_unique<FakeDesktop>();
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(desktop->Start(address ? address : "", withWatcher)) << desktop->Error();
    }

    void StartAgent() {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        platform::UniqueFd ours(ends[0]);
        platform::UniqueFd theirs(ends[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, theirs.Get(), platform::kSessionPairFd);
        std::string program = REMOTEAGENT_PATH;
        std::string form = "-session";
        char* argv[] = {program.data(), form.data(), nullptr};
        ASSERT_EQ(::posix_spawn(&agent_, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        theirs.Reset();
        pair_ = std::move(ours);
        service = std::make_unique<ServiceEnd>(pair_.Get());
        PairRecord values;
        values.kind = PairKind::RebootValues;  // all empty: the Parameters stand
        service->Send(values);
    }

    // True once the program has ended within the bound.
    bool WaitForExit(std::chrono::milliseconds bound) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (agent_ > 0) {
            int status = 0;
            if (::waitpid(agent_, &status, WNOHANG) == agent_) {
                agent_ = -1;
                exitStatus = status;
                break;
            }
            if (std::chrono::steady_clock::now() > until) return false;
            QTest::qWait(50);
        }
        return true;
    }

    void StopAgent() {
        if (agent_ > 0 && service) {
            PairRecord quit;
            quit.kind = PairKind::Quit;
            service->Send(quit);
            if (!WaitForExit(40s)) {
                ::kill(agent_, SIGKILL);
                WaitForExit(5s);
            }
        }
        service.reset();
        pair_.Reset();
    }

    // The agent's item, once it registered with the watcher.
    std::unique_ptr<TrayItemProbe> WaitForItem(std::size_t registrations = 1) {
        if (!desktop->WaitForRegistrations(registrations, 20s)) return nullptr;
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        return std::make_unique<TrayItemProbe>(address, desktop->Registrations().back());
    }

    bool WaitForTip(TrayItemProbe& probe, const QString& tip, int ms = 20000) {
        return QTest::qWaitFor([&] { return probe.ToolTipTitle() == tip; }, ms);
    }

    std::optional<testserver::AttendeeInfo> AgentAttendee() {
        for (const auto& attendee : server->Attendees(kAgentSession)) {
            if (attendee.strings.size() > 38 && attendee.strings[38] == kAgentMark) return attendee;
        }
        return std::nullopt;
    }
    std::size_t AgentJoins() {
        return server->Messages(MessageFilter().Id(netsession::kMsgJoin).WithString(8, kAgentMark))
            .size();
    }
    bool WaitForJoins(std::size_t count) {
        return QTest::qWaitFor([&] { return AgentJoins() >= count && AgentAttendee(); }, 20000);
    }

    // Presses a key until the dialog with that title is gone: on a loaded machine the dialog
    // can map before its program reads input, and a key pressed then is lost. A key that
    // comes after the dialog has gone falls on the empty root window.
    static bool PressUntilClosed(consoletest::Display& display, const std::string& title,
                                 xcb_keysym_t key) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            display.Key(key);
            if (QTest::qWaitFor([&] { return display.Mapped(title).empty(); }, 4000)) return true;
        }
        return false;
    }

    static QString Tip(const char* tail) {
        return QStringLiteral("Halvern Remote Client\n") + QString::fromLatin1(tail);
    }

    std::unique_ptr<FakeDesktop> desktop;
    std::unique_ptr<ServiceEnd> service;
    jointest::Participant host;
    int exitStatus = 0;

  private:
    pid_t agent_ = -1;
    platform::UniqueFd pair_;
};

TEST_F(TrayAgentProcessTest, TheTrayFollowsTheSessionWithItsBalloonsAndMenuCommands) {
    StartDesktop(true);
    StartAgent();
    std::unique_ptr<TrayItemProbe> item = WaitForItem();
    ASSERT_NE(item, nullptr);
    // AUTOWAIT: the agent joins and the tray shows "waiting".
    ASSERT_TRUE(WaitForJoins(1));
    EXPECT_TRUE(WaitForTip(*item, Tip("Waiting for Connection")));

    // A host whose id holds markup joins: the balloon shows it as it is, the tip names it.
    ASSERT_EQ(host.Join(port, kAgentSession, "<b>x</b>&", SESSION_SUPPORT_HOST), 0);
    const std::string hostId = host.UserId();
    const QString connected = QStringLiteral("User Connected! IP:") +
                              EscapeNotificationText(QString::fromStdString(hostId));
    ReceivedNotification joined;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const ReceivedNotification& n : desktop->Notifications()) {
                if (n.body == connected) joined = n;
            }
            return !joined.body.isEmpty();
        },
        20000));
    EXPECT_EQ(joined.summary, QString());
    EXPECT_TRUE(joined.body.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;&amp;")));
    EXPECT_EQ(joined.appIcon, QStringLiteral("dialog-information"));
    EXPECT_EQ(joined.timeoutMs, 1000);
    EXPECT_TRUE(WaitForTip(*item, Tip("Connected to:") + QString::fromStdString(hostId)));

    // "Disconnect" with AUTOWAIT: the agent leaves and joins again at once, and finds the
    // host still there.
    ASSERT_TRUE(item->Click(QStringLiteral("Disconnect")));
    EXPECT_TRUE(WaitForJoins(2));
    EXPECT_TRUE(WaitForTip(*item, Tip("Connected to:") + QString::fromStdString(hostId)));

    // The host leaves: "User Disconnected!", and with AUTOWAIT the agent joins again, waiting.
    host.Leave();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const ReceivedNotification& n : desktop->Notifications()) {
                if (n.body == QStringLiteral("User Disconnected!")) return true;
            }
            return false;
        },
        15000));
    EXPECT_TRUE(WaitForJoins(3));
    EXPECT_TRUE(WaitForTip(*item, Tip("Waiting for Connection")));

    // "Stop Waiting for Connection": it leaves and stays not waiting, AUTOWAIT or not.
    const std::uint16_t waiting = AgentAttendee()->connection;
    ASSERT_TRUE(item->Click(QStringLiteral("Stop Waiting for Connection")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server->IsConnected(waiting); }, 15000));
    EXPECT_TRUE(WaitForTip(*item, Tip("Not Waiting for Connection")));
    QTest::qWait(2000);
    EXPECT_EQ(AgentJoins(), 3u);

    // "Wait for Connection": it joins again.
    ASSERT_TRUE(item->Click(QStringLiteral("Wait for Connection")));
    EXPECT_TRUE(WaitForJoins(4));
    EXPECT_TRUE(WaitForTip(*item, Tip("Waiting for Connection")));

    // "Exit": the server sees the agent's goodbye and the program ends.
    const std::uint16_t last = AgentAttendee()->connection;
    ASSERT_TRUE(item->Click(QStringLiteral("Exit")));
    EXPECT_TRUE(WaitForExit(40s));
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << exitStatus;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server->IsConnected(last); }, 10000));
    EXPECT_EQ(server->Messages(MessageFilter().From(last).Id(netsession::kMsgLeave)).size() +
                  server->Messages(MessageFilter().From(last).Id(netsession::kMsgGoodbye)).size(),
              1u);
}

TEST_F(TrayAgentProcessTest, OptionsGoThroughTheServiceAndOkWhileWaitingConnectsAgain) {
    StartDesktop(true);
    StartAgent();
    std::unique_ptr<TrayItemProbe> item = WaitForItem();
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(WaitForJoins(1));
    ASSERT_TRUE(WaitForTip(*item, Tip("Waiting for Connection")));
    consoletest::Display display(std::getenv("DISPLAY"));
    ASSERT_TRUE(display.Ok());
    const std::string title = "Remote Client Properties";
    platform::RegistryStore machine(platform::RootKey::LocalMachine);

    // The panel's activation opens the dialog; OK (the default button, by Return) while
    // waiting writes the options through the service and the agent connects again.
    ASSERT_TRUE(item->Activate());
    std::vector<consoletest::TopLevel> dialogs = display.WaitMapped(title, 1, 10s);
    ASSERT_EQ(dialogs.size(), 1u);
    ASSERT_TRUE(item->Activate());  // no second one
    QTest::qWait(500);
    EXPECT_EQ(display.Mapped(title).size(), 1u);
    display.Focus(dialogs[0]);
    ASSERT_TRUE(PressUntilClosed(display, title, consoletest::Display::kReturn));
    EXPECT_TRUE(QTest::qWaitFor([&] { return service->Writes() == 2; }, 10000));
    EXPECT_TRUE(WaitForJoins(2));

    // OK with the box cleared: AUTOWAIT 0 reaches the store, the other three stay; the agent
    // leaves and stays not waiting.
    ASSERT_TRUE(WaitForTip(*item, Tip("Waiting for Connection")));
    const std::uint16_t second = AgentAttendee()->connection;
    ASSERT_TRUE(item->Activate());
    dialogs = display.WaitMapped(title, 1, 10s);
    ASSERT_EQ(dialogs.size(), 1u);
    display.Click(dialogs[0].x + 20, dialogs[0].y + 20);  // the check box
    ASSERT_TRUE(PressUntilClosed(display, title, consoletest::Display::kReturn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->Writes() == 3; }, 10000));
    platform::RegValue value;
    ASSERT_EQ(machine.GetValue(kParametersKey, kAutoWaitValue, value), 0);
    EXPECT_EQ(value.Number(), 0u);
    for (const char* kept : {kDisableInputValue, kDisableSaverValue, kBlankMonitorValue}) {
        ASSERT_EQ(machine.GetValue(kParametersKey, kept, value), 0);
        EXPECT_EQ(value.Number(), 1u) << kept;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server->IsConnected(second); }, 15000));
    EXPECT_TRUE(WaitForTip(*item, Tip("Not Waiting for Connection")));

    // With AUTOWAIT off, "Disconnect" leaves the agent not waiting.
    ASSERT_TRUE(item->Click(QStringLiteral("Wait for Connection")));
    ASSERT_TRUE(WaitForJoins(3));
    ASSERT_EQ(host.Join(port, kAgentSession, "hal", SESSION_SUPPORT_HOST), 0);
    ASSERT_TRUE(WaitForTip(*item, Tip("Connected to:") + QString::fromStdString(host.UserId())));
    const std::uint16_t third = AgentAttendee()->connection;
    ASSERT_TRUE(item->Click(QStringLiteral("Disconnect")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server->IsConnected(third); }, 15000));
    EXPECT_TRUE(WaitForTip(*item, Tip("Not Waiting for Connection")));
    QTest::qWait(2000);
    EXPECT_EQ(AgentJoins(), 3u);

    // A write the service refuses: the warning, on the program's display.
    service->refuseWith = 5;
    ASSERT_TRUE(item->Activate());
    dialogs = display.WaitMapped(title, 1, 10s);
    ASSERT_EQ(dialogs.size(), 1u);
    display.Focus(dialogs[0]);
    ASSERT_TRUE(PressUntilClosed(display, title, consoletest::Display::kEscape));
    EXPECT_EQ(display.WaitMapped("Halvern Remote Client", 1, 10s).size(), 1u);
    display.Screenshot(std::filesystem::path(TANDELO_SCREENSHOT_DIR) /
                       "remoteagent_session_part_write_warning.png");
}

TEST_F(TrayAgentProcessTest, AWatcherThatComesWhileConnectedGetsATrayNamingTheHost) {
    // No watcher at start: the agent runs without a tray; the callback's balloons go nowhere.
    StartDesktop(false);
    StartAgent();
    ASSERT_TRUE(WaitForJoins(1));
    ASSERT_EQ(host.Join(port, kAgentSession, "hal", SESSION_SUPPORT_HOST), 0);
    const std::string hostId = host.UserId();
    QTest::qWait(1500);
    EXPECT_TRUE(desktop->Notifications().empty());
    EXPECT_TRUE(desktop->Registrations().empty());

    // The watcher comes: a tray in state 2 whose tip names the host.
    ASSERT_TRUE(desktop->StartWatcher());
    std::unique_ptr<TrayItemProbe> item = WaitForItem();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(WaitForTip(*item, Tip("Connected to:") + QString::fromStdString(hostId)));
    std::vector<QString> enabled;
    for (const MenuEntry& entry : item->Menu()) {
        if (!entry.separator && entry.enabled) enabled.push_back(entry.label);
    }
    EXPECT_EQ(enabled, (std::vector<QString>{"Options", "Disconnect", "Exit"}));

    // It goes and comes back: the item registers again with the same state.
    ASSERT_TRUE(desktop->StopWatcher());
    QTest::qWait(500);
    ASSERT_TRUE(desktop->StartWatcher());
    std::unique_ptr<TrayItemProbe> again = WaitForItem();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(WaitForTip(*again, Tip("Connected to:") + QString::fromStdString(hostId)));

    // The host leaves: "User Disconnected!".
    host.Leave();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const ReceivedNotification& n : desktop->Notifications()) {
                if (n.body == QStringLiteral("User Disconnected!")) return true;
            }
            return false;
        },
        15000));
}

}  // namespace
}  // namespace remoteagent::testing
