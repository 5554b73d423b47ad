// A burst of control messages from several threads at once, as netsession's dispatch threads
// deliver them, while the GUI thread sits in a modal dialog: the callbacks hand everything to
// a real frame through its one ordered channel, the sent hand-overs are answered from inside
// the modal loop, and the frame ends in the state the last message asked for. The program is
// also built with ThreadSanitizer (label tsan), where the burst must show no data race.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/shell/control_callback.h"
#include "console/shell/main_frame.h"
#include "console/shell/tests/control_messages.h"

namespace {

namespace fs = std::filesystem;
using consoletest::Raw;
using consoletest::Strings;

constexpr int kThreads = 4;
constexpr int kMessages = 1000;

// The n-th message of the burst: posted and sent hand-overs, kept messages, messages with
// texts, state flags, role changes and accepts that answer nothing.
std::unique_ptr<CMessage> Mixed(int n) {
    switch (n % 12) {
        case 0: return Raw(1003, 0, {});                                    // reset, posted
        case 1: return Strings(3000, 0, {"uma:7:x", "Uma"});                // joined, kept
        case 2: return Strings(3004, 0, {"uma:7:x"});                       // removed, text
        case 3: return Strings(1006, 0, {n % 24 == 3 ? "Host" : "User"});   // role, sent
        case 4: return Raw(1004, 3, {}, 7);                                 // viewer started
        case 5: return Raw(1005, 10, {});                                   // video stopped, sent
        case 6: return Strings(3001, 0, {"uma:7:x", "Uma"});                // updated, kept
        case 7: return Raw(1000, 0, {});                                    // queued
        case 8: return Raw(1001, 0, {});                                    // connected
        case 9: return Raw(3010, 7, {7, 0, 1, 0}, 7);                       // an unasked accept
        case 10: return Strings(1008, 2, {"uma:7:x"});                      // chat activity
        default: return Strings(3007, 0, {"uma:7:x", "yes"});               // an answer
    }
}

TEST(ControlBurst, AThousandMessagesWhileAModalDialogRuns) {
    const fs::path root = fs::temp_directory_path() / ("tandelo-burst-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    setenv("TANDELO_REGISTRY_ROOT", root.c_str(), 1);
    console::CommandLine line;
    const char* args[] = {"web.example", "127.0.0.1", "1", "S1", "hal", "Host", "en"};
    for (int i = 0; i < 7; ++i) line.arguments[i] = args[i];
    auto frame = std::make_unique<console::CMainFrame>(line);
    frame->State().connected = true;  // as once the connect succeeded
    ASSERT_EQ(frame->Role(), 1);

    std::atomic<int> delivered{0};
    std::vector<std::future<void>> senders;
    std::atomic<bool> modalThroughout{true};
    QDialog modal;
    modal.setWindowTitle("Modal");
    QTimer::singleShot(0, &modal, [&] {
        for (int t = 0; t < kThreads; ++t) {
            senders.push_back(std::async(std::launch::async, [t, &delivered] {
                for (int n = t; n < kMessages; n += kThreads) {
                    console::ControlChannelCallback(Mixed(n).release(), 0);
                    delivered.fetch_add(1);
                }
            }));
        }
    });
    QTimer watch;
    const auto start = std::chrono::steady_clock::now();
    QObject::connect(&watch, &QTimer::timeout, &modal, [&] {
        if (QApplication::activeModalWidget() != &modal) modalThroughout = false;
        const bool done = delivered.load() == kMessages;
        if (done || std::chrono::steady_clock::now() - start > std::chrono::minutes(3)) {
            modal.accept();
        }
    });
    watch.start(20);
    modal.exec();
    watch.stop();

    for (auto& s : senders) {
        ASSERT_EQ(s.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }
    EXPECT_EQ(delivered.load(), kMessages);
    EXPECT_TRUE(modalThroughout);

    // After the burst, one role change from a dispatch thread: it is handed on behind
    // everything the burst queued, and the frame takes it.
    for (const char* word : {"User", "Host"}) {
        std::thread([word] { console::ControlChannelCallback(Strings(1006, 0, {word}).release(), 0); })
            .join();
        const int expected = std::string(word) == "Host" ? 1 : 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (frame->Role() != expected && std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_EQ(frame->Role(), expected) << word;
    }
    frame.reset();
    QApplication::processEvents();
    fs::remove_all(root);
}

}  // namespace
