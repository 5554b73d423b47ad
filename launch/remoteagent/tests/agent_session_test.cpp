// The session part in process: the control object on a thread of its own standing in for the
// GUI thread, a recording tray, and the agent's connection to the loopback server over real
// sockets, with a support host built on netsession in the same session. Probe plug-ins under
// the table's names log what the agent's blocks give them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launch/remoteagent/agent_control.h"
#include "launch/remoteagent/agent_names.h"
#include "launch/remoteagent/tests/installed_parameters.h"
#include "launch/remoteagent/tests/recording_tray.h"
#include "platform/registry.h"
#include "platform/reboot.h"
#include "platform/service_manager.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/reboot/reboot_hooks.h"
#include "session/reboot/reboot_support.h"
#include "session/tests/connection_test_support.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/wire/message_ids.h"

namespace remoteagent {
namespace {

using namespace std::chrono_literals;
using testing::RecordingDialogs;
using testing::RecordingTray;
using testing::TrayRecord;
using testserver::MessageFilter;

constexpr const char* kSession = "123";

std::vector<std::string> ProbeLines(const std::filesystem::path& path, const std::string& call,
                                    const std::string& library) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(call + " ", 0) == 0 && line.find(" lib=" + library + " ") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

std::string ProbeField(const std::string& line, const std::string& key) {
    const auto at = line.find(" " + key + "=");
    if (at == std::string::npos) return "";
    const auto start = at + key.size() + 2;
    return line.substr(start, line.find(' ', start) - start);
}

// The 50 strings of a removed participant's record with the role.
std::vector<std::string> RemovedStrings(const std::string& role) {
    std::vector<std::string> strings(50);
    strings[0] = "someone:9:x";
    strings[33] = role;
    return strings;
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A TCP listener on 127.0.0.1 that takes every connection and closes it at once, as a server
// that is up but refuses the agent, keeping the time of each.
class RefusingListener {
  public:
    RefusingListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 16);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd polled{fd_, POLLIN, 0};
                if (::poll(&polled, 1, 50) <= 0) continue;
                const int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted < 0) continue;
                ::close(accepted);
                std::lock_guard lock(mutex_);
                times_.push_back(std::chrono::steady_clock::now());
            }
        });
    }
    ~RefusingListener() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t Port() const { return port_; }
    // The attempts: connections more than 250 ms after the one before start a new one.
    std::vector<std::chrono::steady_clock::time_point> Attempts() {
        std::lock_guard lock(mutex_);
        std::vector<std::chrono::steady_clock::time_point> attempts;
        for (std::size_t i = 0; i < times_.size(); ++i) {
            if (i == 0 || times_[i] - times_[i - 1] > 250ms) attempts.push_back(times_[i]);
        }
        return attempts;
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> times_;
    std::thread thread_;
};

class AgentSessionTest : public jointest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        probeLog = registry / "probe.log";
        ::setenv("TANDELO_PROBE_LOG", probeLog.c_str(), 1);
        ::setenv("TANDELO_PROBE_READY_WAIT_MS", "300", 1);
        ::setenv(netsession::kPluginFolderVariable, TANDELO_AGENT_PROBE_DIR, 1);
        platform::RegistryStore machine(platform::RootKey::LocalMachine);
        testing::InstalledValues values;
        values.server = "127.0.0.1";
        values.port = std::to_string(port);
        values.session = kSession;
        values.pcName = "PC1";
        testing::WriteInstalledParameters(machine, values);
    }
    void TearDown() override {
        StopAgent();
        host.Leave();
        SessionTest::TearDown();
        ::unsetenv(netsession::kPluginFolderVariable);
        ::unsetenv("TANDELO_PROBE_READY_WAIT_MS");
        ::unsetenv("TANDELO_PROBE_LOG");
    }

    // Runs `work` on the stand-in GUI thread and waits for it.
    void OnGui(std::function<void()> work) {
        std::promise<void> done;
        gui_->Run([&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

    void StartAgent(AgentOptions options = {}, bool withTray = true, std::uint32_t retryMs = 2000) {
        gui_ = std::make_unique<AgentWorker>();
        OnGui([&] { guiThread = std::this_thread::get_id(); });
        machine_ = std::make_unique<platform::RegistryStore>(platform::RootKey::LocalMachine);
        AgentEnvironment environment;
        environment.machine = machine_.get();
        if (withTray) environment.makeTray = testing::RecordingTrayFactory(tray, options);
        AgentWorker* gui = gui_.get();
        environment.postToGui = [gui](std::function<void()> work) { gui->Run(std::move(work)); };
        environment.dialogs = &dialogs;
        environment.endLoop = [this] { loopEnded.Set(); };
        environment.journal = [this](std::string_view line) {
            std::lock_guard lock(journalMutex_);
            journal_.emplace_back(line);
        };
        environment.writeOptions = [this](const AgentOptions& written) {
            std::lock_guard lock(journalMutex_);
            writtenOptions.push_back(written);
        };
        environment.installFolder = "/opt/agent/";
        environment.retryStepMs = retryMs;
        environment.retryMaxMs = retryMs * 30;
        OnGui([&] {
            control = std::make_unique<AgentControl>(std::move(environment));
            control->Start();
        });
    }
    void StopAgent() {
        if (!gui_) return;
        OnGui([&] {
            if (control) {
                control->Quit();
                EXPECT_TRUE(control->WaitForEnd(40000));
                control.reset();
            }
        });
        gui_.reset();
    }

    // The agent's attendee record in the session, once it has joined.
    std::optional<testserver::AttendeeInfo> AgentAttendee() {
        for (const auto& attendee : server->Attendees(kSession)) {
            if (attendee.strings.size() > 38 && attendee.strings[38] == kAgentMark) return attendee;
        }
        return std::nullopt;
    }
    bool WaitForAgent(std::chrono::milliseconds timeout = 20s) {
        return server->WaitUntil([&] { return AgentAttendee().has_value(); }, timeout);
    }
    std::size_t AgentJoins() {
        return server->Messages(MessageFilter().Id(netsession::kMsgJoin).WithString(8, kAgentMark))
            .size();
    }
    TrayState TrayStateNow() {
        TrayState state = TrayState::NotWaiting;
        OnGui([&] {
            if (control->Tray()) state = control->Tray()->State();
        });
        return state;
    }
    void HostJoins() {
        ASSERT_EQ(host.Join(port, kSession, "hal", SESSION_SUPPORT_HOST), 0);
    }

    std::filesystem::path probeLog;
    std::shared_ptr<TrayRecord> tray = std::make_shared<TrayRecord>();
    RecordingDialogs dialogs;
    platform::Event loopEnded{platform::ResetMode::Manual, false};
    std::vector<AgentOptions> writtenOptions;
    std::unique_ptr<AgentControl> control;
    std::thread::id guiThread;
    jointest::Participant host;

  private:
    std::unique_ptr<AgentWorker> gui_;
    std::unique_ptr<platform::RegistryStore> machine_;
    std::mutex journalMutex_;
    std::vector<std::string> journal_;
};

TEST_F(AgentSessionTest, JoinsOnceAsTheAgentAndFollowsTheHost) {
    StartAgent();
    ASSERT_TRUE(WaitForAgent());
    const auto join = server->WaitForMessage(MessageFilter().Id(netsession::kMsgJoin), 1s);
    ASSERT_TRUE(join);
    EXPECT_EQ(join->String(0), kSession);
    EXPECT_EQ(join->String(8), kAgentMark);
    EXPECT_EQ(join->String(9), "L1");
    EXPECT_TRUE(tray->WaitFor("state", "1", 5000));  // connected to the server, waiting
    // Its own attendee record is no host.
    std::this_thread::sleep_for(300ms);
    for (const testing::TrayCall& call : tray->Calls()) EXPECT_NE(call.operation, "balloon");

    // A host comes: the balloon with the host's id, the connected-to text, "connected".
    HostJoins();
    const std::string hostId = host.UserId();
    ASSERT_TRUE(tray->WaitFor("state", "2", 5000));
    bool balloon = false;
    for (const testing::TrayCall& call : tray->Calls()) {
        EXPECT_EQ(call.thread, guiThread) << call.operation;
        if (call.operation == "balloon" && call.text == std::string(text::kUserConnected) + hostId) {
            balloon = true;
            EXPECT_EQ(call.title, "");
            EXPECT_EQ(call.timeoutMs, 1000u);
            EXPECT_EQ(call.icon, BalloonIcon::Information);
        }
    }
    EXPECT_TRUE(balloon);
    EXPECT_TRUE(tray->WaitFor("connected-to", hostId, 1000));
    EXPECT_EQ(AgentJoins(), 1u);

    // The host leaves: "User Disconnected!", and with AUTOWAIT the agent joins again.
    host.Leave();
    EXPECT_TRUE(tray->WaitFor("balloon", text::kUserDisconnected, 10000));
    EXPECT_TRUE(server->WaitUntil([&] { return AgentJoins() == 2; }, 20s));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(AgentJoins(), 2u);
    for (const testing::TrayCall& call : tray->Calls()) EXPECT_EQ(call.thread, guiThread);
}

TEST_F(AgentSessionTest, TheHostsStartsReachThePluginsWithTheAgentsBlocks) {
    StartAgent();
    ASSERT_TRUE(WaitForAgent());
    HostJoins();
    ASSERT_TRUE(tray->WaitFor("state", "2", 5000));

    const std::string agentId = AgentAttendee()->userId;
    // How the host asks: screen sharing by its share request, the features that act on this
    // PC by a start for the user and then the start itself, video by its start; all are
    // accepted without a prompt.
    const struct {
        int slot;
        int code;
        const char* library;
        const char* a;
        const char* b;
        const char* c;
        bool answered;
    } starts[] = {
        {netsession::kSlotScreenHost, 31, "librchost.so", "0", "400", "400", false},
        {netsession::kSlotFileTransfer, 35, "libftxuser.so", "0", "100", "100", true},
        {netsession::kSlotRecovery, 35, "librescueagent.so", "0", "0", "0", true},
        {netsession::kSlotSysInfo, 35, "libsysinfouser.so", "0", "100", "100", false},
        {netsession::kSlotVideo, 0, "libvideoconf.so", nullptr, "100", "100", false},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.library);
        const std::uint64_t before = server->LastSequence();
        if (start.code == 0) {
            ASSERT_EQ(::Send(host.handle, start.slot, 2001, nullptr, 0), 0);
        } else {
            ASSERT_EQ(::Send(host.handle, start.slot, start.code, const_cast<char*>(agentId.c_str()),
                             start.code == 31 ? 2 : 0),
                      0);
        }
        if (start.answered) {
            // The agent's answer; then the host's own start, which the agent also accepts.
            ASSERT_TRUE(server->WaitForMessage(
                MessageFilter().Id(netsession::kMsgStartAnswer).After(before), 5s));
            ASSERT_EQ(::Send(host.handle, start.slot, 2001, nullptr, 0), 0);
        }
        ASSERT_TRUE(Eventually([&] { return !ProbeLines(probeLog, "Init", start.library).empty(); }));
        const std::string init = ProbeLines(probeLog, "Init", start.library).front();
        if (start.a != nullptr) EXPECT_EQ(ProbeField(init, "a"), start.a);
        EXPECT_EQ(ProbeField(init, "b"), start.b);
        EXPECT_EQ(ProbeField(init, "c"), start.c);
    }
    EXPECT_TRUE(dialogs.Boxes().empty());

    // The records behind the blocks, read as the plug-ins read them.
    const auto hostRecord = ProbeLines(probeLog, "Record", "librchost.so");
    ASSERT_FALSE(hostRecord.empty());
    EXPECT_EQ(ProbeField(hostRecord.front(), "params"), "1,0,0,1,2,0,1");
    ASSERT_TRUE(Eventually([&] { return !ProbeLines(probeLog, "DispatchMsg", "librchost.so").empty(); }));
    const std::string dispatch = ProbeLines(probeLog, "DispatchMsg", "librchost.so").front();
    EXPECT_EQ(ProbeField(dispatch, "kind"), "0");
    EXPECT_EQ(ProbeField(dispatch, "length"), "32");
    EXPECT_EQ(ProbeField(dispatch, "data"),
              "900100005802000090010000c800000008000000000000000300000000000000");
    const auto recovery = ProbeLines(probeLog, "Record", "librescueagent.so");
    ASSERT_FALSE(recovery.empty());
    EXPECT_EQ(ProbeField(recovery.front(), "text"), "/opt/agent/");
    const std::string video = ProbeLines(probeLog, "Init", "libvideoconf.so").front();
    EXPECT_EQ(std::stol(ProbeField(video, "a")) & 0x40, 0);
    EXPECT_EQ(ProbeField(video, "d"), "0x0");

    // The video start's notice makes the worker ask the plug-in for its data, without a window.
    ASSERT_TRUE(Eventually([&] { return !ProbeLines(probeLog, "GetData", "libvideoconf.so").empty(); }));
    EXPECT_EQ(ProbeField(ProbeLines(probeLog, "GetData", "libvideoconf.so").front(), "window"), "0x0");
}

TEST_F(AgentSessionTest, TheServersVersionAgainstTheKeptOne) {
    const struct {
        const char* server;
        const char* caption;
        const char* text;
        bool ends;
    } cases[] = {
        {"4.0", nullptr, nullptr, false},
        {"4.1", text::kVersionInfoCaption, text::kNewVersionRecommended, false},
        {"5.0", text::kVersionErrorCaption, text::kNewVersionRequired, true},
        {"3.9", text::kVersionErrorCaption, text::kVersionIncompatible, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        dialogs.Clear();
        loopEnded.Reset();
        StartAgent();
        ASSERT_TRUE(WaitForAgent());
        const auto agent = AgentAttendee();
        ASSERT_TRUE(server->SendStrings(agent->connection, 0, netsession::kMsgToControlHook,
                                        {c.server}));
        if (c.ends) {
            EXPECT_TRUE(loopEnded.Wait(10000));
        } else {
            EXPECT_FALSE(loopEnded.Wait(1000));
        }
        const auto boxes = dialogs.Boxes();
        if (c.caption == nullptr) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, c.caption);
            EXPECT_EQ(boxes[0].text, c.text);
        }
        StopAgent();
        EXPECT_TRUE(server->WaitUntil([&] { return !AgentAttendee(); }, 10s));
    }
}

TEST_F(AgentSessionTest, WithoutAKeptVersionNoCheckIsMade) {
    platform::RegistryStore(platform::RootKey::LocalMachine).DeleteValue(kParametersKey, kVersionValue);
    StartAgent();
    ASSERT_TRUE(WaitForAgent());
    ASSERT_TRUE(server->SendStrings(AgentAttendee()->connection, 0, netsession::kMsgToControlHook,
                                    {"9.9"}));
    EXPECT_FALSE(loopEnded.Wait(1000));
    // The one box is the warning for the value that could not be read.
    const auto boxes = dialogs.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "WARNING:Unable to read version.");
    EXPECT_EQ(boxes[0].caption, "Halvern Remote Client");
}

TEST_F(AgentSessionTest, ARedirectEndsTheAgent) {
    StartAgent();
    ASSERT_TRUE(WaitForAgent());
    const std::uint16_t agent = AgentAttendee()->connection;
    ASSERT_TRUE(server->SendStrings(agent, 8, 3012, {"_top", "http://x/"}));
    EXPECT_TRUE(tray->WaitFor("balloon", text::kUserDisconnected, 10000));
    EXPECT_TRUE(loopEnded.Wait(10000));
    const auto start = std::chrono::steady_clock::now();
    OnGui([&] { EXPECT_TRUE(control->WaitForEnd(40000)); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 35s);
    EXPECT_TRUE(server->WaitUntil([&] { return !server->IsConnected(agent); }, 10s));
}

TEST_F(AgentSessionTest, AQueueStateWhileConnectedIsTheHostLeavingWithoutTheDisconnect) {
    StartAgent();
    ASSERT_TRUE(WaitForAgent());
    HostJoins();
    ASSERT_TRUE(tray->WaitFor("state", "2", 5000));
    // A participant removed who is no host changes nothing.
    control->Callback().Handle(std::make_unique<CMessage>(
        conntest::StringMessage(nullptr, 0, 3004, RemovedStrings("User")).release()));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(TrayStateNow(), TrayState::Connected);

    control->Callback().Handle(std::make_unique<CMessage>(
        conntest::StringMessage(nullptr, 0, 1000, {}).release()));
    EXPECT_TRUE(tray->WaitFor("balloon", text::kUserDisconnected, 5000));
    EXPECT_EQ(TrayStateNow(), TrayState::Waiting);
    // Without the disconnect event the connection stays.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(AgentJoins(), 1u);
    EXPECT_FALSE(control->State().disconnectEvent.IsSet());
}

TEST_F(AgentSessionTest, StopWaitingHoldsWhateverAutoWaitSaysUntilWaitForConnection) {
    StartAgent();
    ASSERT_TRUE(WaitForAgent());
    const std::uint16_t first = AgentAttendee()->connection;
    OnGui([&] { control->StopWaiting(); });
    ASSERT_TRUE(server->WaitUntil([&] { return !server->IsConnected(first); }, 10s));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(AgentJoins(), 1u);
    EXPECT_EQ(TrayStateNow(), TrayState::NotWaiting);

    OnGui([&] { control->WaitForConnection(); });
    EXPECT_TRUE(server->WaitUntil([&] { return AgentJoins() == 2; }, 20s));
    EXPECT_TRUE(tray->WaitFor("state", "1", 5000));
}

TEST_F(AgentSessionTest, DisconnectReconnectsOnlyWithAutoWait) {
    for (const std::uint32_t autoWait : {1u, 0u}) {
        SCOPED_TRACE(autoWait);
        AgentOptions options;
        options.autoWait = autoWait;
        StartAgent(options);
        if (autoWait == 0) {
            // Not waiting from the start: only "Wait for Connection" connects.
            std::this_thread::sleep_for(500ms);
            EXPECT_FALSE(AgentAttendee());
            OnGui([&] { control->WaitForConnection(); });
        }
        ASSERT_TRUE(WaitForAgent());
        const std::size_t joins = AgentJoins();
        const std::uint16_t agent = AgentAttendee()->connection;
        OnGui([&] { control->Disconnect(); });
        ASSERT_TRUE(server->WaitUntil([&] { return !server->IsConnected(agent); }, 10s));
        if (autoWait != 0) {
            EXPECT_TRUE(server->WaitUntil([&] { return AgentJoins() == joins + 1; }, 20s));
        } else {
            std::this_thread::sleep_for(1500ms);
            EXPECT_EQ(AgentJoins(), joins);
            EXPECT_EQ(TrayStateNow(), TrayState::NotWaiting);
        }
        StopAgent();
        EXPECT_TRUE(server->WaitUntil([&] { return !AgentAttendee(); }, 10s));
    }
}

TEST_F(AgentSessionTest, OptionsGoToTheServiceAndReconnectWhileWaiting) {
    StartAgent();
    ASSERT_TRUE(WaitForAgent());
    ASSERT_TRUE(tray->WaitFor("state", "1", 5000));
    AgentOptions changed;
    changed.autoWait = 1;
    changed.disableInput = 1;
    OnGui([&] {
        auto* recording = static_cast<RecordingTray*>(control->Tray());
        recording->AcceptOptions(changed);
    });
    EXPECT_TRUE(server->WaitUntil([&] { return AgentJoins() == 2; }, 20s));
    OnGui([&] {
        ASSERT_EQ(writtenOptions.size(), 1u);
        EXPECT_EQ(writtenOptions[0].disableInput, 1u);
        control->OptionsAnswer(0);
    });
    EXPECT_TRUE(tray->WaitFor("options-written", "0", 1000));
}

TEST_F(AgentSessionTest, QuitWhileConnectedSaysGoodbyeOnceAndEndsInTime) {
    StartAgent();
    ASSERT_TRUE(WaitForAgent());
    const std::uint16_t agent = AgentAttendee()->connection;
    const auto start = std::chrono::steady_clock::now();
    StopAgent();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 35s);
    EXPECT_TRUE(server->WaitUntil([&] { return !server->IsConnected(agent); }, 10s));
    EXPECT_EQ(server->Messages(MessageFilter().From(agent).Id(netsession::kMsgLeave)).size() +
                  server->Messages(MessageFilter().From(agent).Id(netsession::kMsgGoodbye)).size(),
              1u);
}

TEST_F(AgentSessionTest, WithoutATrayTheAgentRunsOnTheParameters) {
    StartAgent({}, /*withTray=*/false);
    ASSERT_TRUE(WaitForAgent());
    HostJoins();
    // Nothing to show it on: the callback skips the tray and the agent stays joined.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(tray->Calls().empty());
    EXPECT_EQ(AgentJoins(), 1u);
}

TEST_F(AgentSessionTest, AFailedConnectIsTriedAgainAfterGrowingPausesOnlyWithAutoWait) {
    RefusingListener refusing;
    platform::RegistryStore(platform::RootKey::LocalMachine)
        .SetString(kParametersKey, kPortValue, std::to_string(refusing.Port()));
    netsession::SavedConnectionSettings direct;
    direct.port = std::to_string(refusing.Port());
    ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", direct), 0);
    StartAgent({}, true, /*retryMs=*/500);
    // Pauses of 500, 1000 and 2000 ms: four attempts in 5.5 s, never a tight loop, and the
    // third pause is well beyond the first, whatever an attempt itself takes.
    std::this_thread::sleep_for(5500ms);
    const auto attempts = refusing.Attempts();
    ASSERT_GE(attempts.size(), 4u);
    EXPECT_LE(attempts.size(), 6u);
    EXPECT_GT(attempts[3] - attempts[2], (attempts[1] - attempts[0]) + 700ms);
    EXPECT_TRUE(control->State().waitEvent.IsSet());
    StopAgent();

    // Without AUTOWAIT one failure leaves the agent not waiting until it is told.
    AgentOptions manual;
    manual.autoWait = 0;
    StartAgent(manual, true, 500);
    const std::size_t before = refusing.Attempts().size();
    OnGui([&] { control->WaitForConnection(); });
    ASSERT_TRUE(Eventually([&] { return refusing.Attempts().size() > before; }));
    ASSERT_TRUE(Eventually([&] { return !control->State().waitEvent.IsSet(); }));
    const std::size_t failed = refusing.Attempts().size();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(refusing.Attempts().size(), failed);
    EXPECT_EQ(TrayStateNow(), TrayState::NotWaiting);
}

TEST_F(AgentSessionTest, AServerThatComesLaterIsJoinedOnceWithoutHelp) {
    // The session's server is not up yet when the agent starts.
    server->Stop();
    StartAgent({}, true, /*retryMs=*/500);
    std::this_thread::sleep_for(2s);
    testserver::ServerOptions options;
    options.port = port;
    server = std::make_unique<testserver::Server>(options);
    ASSERT_EQ(server->Start(), 0);
    ASSERT_TRUE(WaitForAgent(20s));
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(AgentJoins(), 1u);
}

TEST_F(AgentSessionTest, TheHostsRestartIsAcceptedStoredForThisSessionAndEndsThisRun) {
    StartAgent();
    ASSERT_TRUE(WaitForAgent());
    HostJoins();
    ASSERT_TRUE(tray->WaitFor("state", "2", 5000));
    // The agent's machine side, as its netsession would reach it through the store.
    auto machine = std::make_shared<platform::RegistryStore>(registry / "agent-machine");
    auto services = std::make_shared<platform::FakeServiceManager>();
    services->startTypes[kServiceName] = platform::kServiceDemandStart;
    auto reboot = std::make_shared<platform::FakeReboot>();
    ASSERT_TRUE(control->State().connection.With([&](void* handle) {
        auto connection = netsession::FindConnection(handle);
        ASSERT_TRUE(connection);
        netsession::RebootServices fakes{machine, services, reboot, registry / "autostart",
                                         [](const char*, const char*) {}};
        connection->SetReboot(std::make_unique<netsession::ConnectionRebootHooks>(*connection, fakes));
    }));
    const std::uint16_t agent = AgentAttendee()->connection;

    netsession::ClinkPtr target;
    ASSERT_TRUE(Eventually([&] {
        target = host.connection->Attendees().Find(AgentAttendee()->userId);
        return target != nullptr;
    }));
    const std::string address = server->WebBase() + "gethelp.asp?SID=123&LID=L1";
    const std::string webServer = "127.0.0.1:" + std::to_string(port);
    const void* parts[3] = {target.get(), address.c_str(), webServer.c_str()};
    ASSERT_EQ(::Send(host.handle, 0, netsession::kSendRebootRequest, parts, 0), 0);

    // Accepted without a prompt: the values of this session are stored, the restart is asked
    // for, and this run ends.
    EXPECT_TRUE(loopEnded.Wait(10000));
    EXPECT_TRUE(Eventually([&] { return reboot->calls == 1; }));
    platform::RegValue session;
    EXPECT_EQ(machine->GetValue(netsession::kRebootSupportKey, "SESSIONID", session), 0);
    EXPECT_EQ(session.Text(), kSession);
    EXPECT_EQ(services->startTypes.at(kServiceName), platform::kServiceAutoStart);
    EXPECT_TRUE(control->State().quit);
    OnGui([&] { EXPECT_TRUE(control->WaitForEnd(40000)); });
    EXPECT_TRUE(server->WaitUntil([&] { return !server->IsConnected(agent); }, 10s));
    EXPECT_EQ(AgentJoins(), 1u);
}

}  // namespace
}  // namespace remoteagent
