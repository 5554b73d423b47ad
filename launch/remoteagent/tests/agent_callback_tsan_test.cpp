// The session callback's table from several threads at once, as netsession's dispatch thread,
// the connection thread and the GUI thread's own commands reach the control object: every
// tray call lands on the GUI thread, and nothing races (run under ThreadSanitizer).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "launch/remoteagent/agent_control.h"
#include "launch/remoteagent/tests/recording_tray.h"
#include "session/tests/connection_test_support.h"

namespace remoteagent {
namespace {

std::unique_ptr<CMessage> Wrapped(std::uint32_t id, std::vector<std::string> strings) {
    return std::make_unique<CMessage>(conntest::StringMessage(nullptr, 0, id, strings).release());
}

std::vector<std::string> Attendee(const std::string& id, const std::string& role) {
    std::vector<std::string> strings(50);
    strings[0] = id;
    strings[33] = role;
    return strings;
}

TEST(AgentCallbackThreads, TrayWorkFromThreeThreadsRunsOnTheGuiThreadInOrder) {
    // A machine store without the agent's key: the connection thread warns and ends, and the
    // control object with its tray stays, as the agent does without parameters.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("tandelo-agent-tsan-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    platform::RegistryStore machine(folder);

    auto record = std::make_shared<testing::TrayRecord>();
    testing::RecordingDialogs dialogs;
    auto gui = std::make_unique<AgentWorker>();
    std::thread::id guiThread;
    std::atomic<int> loopEnds{0};
    const auto onGui = [&](std::function<void()> work) {
        std::promise<void> done;
        gui->Run([&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    };
    onGui([&] { guiThread = std::this_thread::get_id(); });

    AgentEnvironment environment;
    environment.machine = &machine;
    environment.makeTray = testing::RecordingTrayFactory(record);
    AgentWorker* guiWorker = gui.get();
    environment.postToGui = [guiWorker](std::function<void()> work) {
        guiWorker->Run(std::move(work));
    };
    environment.dialogs = &dialogs;
    environment.endLoop = [&] { ++loopEnds; };
    std::unique_ptr<AgentControl> control;
    onGui([&] {
        control = std::make_unique<AgentControl>(std::move(environment));
        control->Start();
    });

    constexpr int kRounds = 200;
    std::atomic<bool> go{false};
    // Two dispatch threads: joins, leaves, queue states and a version that is only advice.
    std::thread dispatchA([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            control->Callback().Handle(Wrapped(3000, Attendee("host:" + std::to_string(i), "Host")));
            control->Callback().Handle(Wrapped(1000, {}));
            control->Callback().Handle(Wrapped(3004, Attendee("u:1:x", "User")));
        }
    });
    std::thread dispatchB([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            control->Callback().Handle(Wrapped(3004, Attendee("host:1:x", "Host")));
            control->Callback().Handle(Wrapped(1004, {}));
            control->Callback().Handle(Wrapped(2001, {}));
        }
    });
    // The connection thread's tray states.
    std::thread connection([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            control->SetTrayState(i % 2 ? TrayState::Waiting : TrayState::NotWaiting);
        }
    });
    go = true;
    // The user's commands on the GUI thread meanwhile.
    for (int i = 0; i < kRounds / 4; ++i) {
        onGui([&] {
            control->WaitForConnection();
            control->Disconnect();
            control->StopWaiting();
            control->OptionsAccepted({});
        });
    }
    dispatchA.join();
    dispatchB.join();
    connection.join();
    control->Callback().Handle(Wrapped(4015, {"4.1"}));  // no kept version: nothing
    onGui([] {});

    const auto calls = record->Calls();
    EXPECT_GT(calls.size(), static_cast<std::size_t>(kRounds));
    for (const testing::TrayCall& call : calls) ASSERT_EQ(call.thread, guiThread) << call.operation;
    std::size_t connected = 0;
    for (const testing::TrayCall& call : calls) connected += call.operation == "connected-to";
    EXPECT_EQ(connected, static_cast<std::size_t>(kRounds));
    EXPECT_EQ(loopEnds, 0);
    // The one box: the warning for the missing key.
    EXPECT_EQ(dialogs.Boxes().size(), 1u);

    onGui([&] {
        EXPECT_TRUE(control->WaitForEnd(5000));
        control.reset();
    });
    gui.reset();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace remoteagent
