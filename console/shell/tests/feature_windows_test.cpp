// The main frame with the feature plug-ins, in process under this program's Xvfb, joined to a
// session of the loopback server over real sockets. The plug-ins are probes under the
// plug-in names: the viewer, video, screen-sharing host and voice probes make widgets on the
// GUI thread and log what their windows receive; the others are plain probes. Pane dialogs
// are stand-ins. Screenshots of the frame with the docked windows and the voice bar.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QSlider>
#include <QTest>
#include <QToolBar>

#include <fstream>
#include <future>
#include <map>
#include <iostream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>
#include <chrono>
#include <thread>

#include "console/shell/console_messages.h"
#include "console/shell/control_callback.h"
#include "console/shell/docking_panes.h"
#include "console/shell/forward_button.h"
#include "console/shell/main_frame.h"
#include "console/shell/tests/console_test_support.h"
#include "console/shell/tests/pane_stand_ins.h"
#include "console/shell/tests/screenshot.h"
#include "console/shell/voice_chat_bar.h"
#include "platform/qt/widget_window.h"
#include "session/netsession.h"

namespace {

using namespace console;
using consoletest::PaneLog;
using consoletest::Screenshot;

constexpr std::uint32_t WM_VSCROLL = 0x0115;

// A window that records what it receives: the main buttons bar's stand-in.
struct RecordingWindow {
    RecordingWindow() {
        window = platform::qt::BindWidget(
            &widget, [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM w,
                            platform::LPARAM l) -> platform::LRESULT {
                if (message == UM_BUTTON_STATE) states.push_back({static_cast<int>(w), static_cast<int>(l)});
                return 0;
            });
    }
    bool Got(int command, int state) const {
        for (const auto& s : states) {
            if (s.first == command && s.second == state) return true;
        }
        return false;
    }
    std::vector<std::pair<int, int>> states;  // outlives the widget
    QWidget widget;
    platform::WindowHandle window{};
};

class FeatureWindows : public consoletest::ConsoleTest {
  protected:
    void TearDown() override {
        if (HasFailure()) {  // what the probes did, for the failure's reader
            std::ifstream in(logPath);
            for (std::string line; std::getline(in, line);) std::cerr << "probe: " << line << "\n";
        }
        frame_.reset();
        ::unsetenv("TANDELO_PROBE_VOICE_ANSWER");
        ::unsetenv("TANDELO_PROBE_GUI_WAIT_MS");
        ConsoleTest::TearDown();
    }

    // The frame of the mode, connected and joined to session S1 as "ann".
    void Join(const char* modeWord) {
        CommandLine line;
        const std::string portText = std::to_string(port);
        const std::string args[] = {WebServer(), "127.0.0.1", portText, "S1", "ann", modeWord, "en"};
        for (int i = 0; i < 7; ++i) line.arguments[i] = args[i];
        frame_ = std::make_unique<CMainFrame>(line);
        frame_->SetPaneFactories(consoletest::StandInFactories(log_));
        frame_->SetMainBarWindow(bar_.window);
        platform::PostMessage(frame_->Window(), UM_START_CONNECT, 0, 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server->Attendees("S1").size() == 1 && frame_->ConnectionHandle(); },
            30000));
        Settle();
    }
    static void Settle() {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(20);
        }
    }
    // Runs a netsession call on the frame's worker, as the bars do.
    void OnWorker(std::function<int(void*)> call) {
        frame_->RunOnWorker([call](void* handle) -> std::intptr_t { return call(handle); });
    }
    // A plug-in's start as the bars make it; netsession hands its start notice (1004) to the
    // console's control callback once the plug-in runs.
    void StartFeature(int slot, const std::string& library) {
        OnWorker([slot](void* h) { return StartDll(h, slot, 1); });
        Announce(library);
    }
    // WaitForLines while the GUI thread goes on (the frame's worker hands results to it).
    std::vector<std::string> WaitLines(const std::string& call, const std::string& library,
                                       std::size_t count) const {
        (void)QTest::qWaitFor([&] { return LogLines(call, library).size() >= count; }, 30000);
        return LogLines(call, library);
    }
    // Waits until the plug-in runs (its Start is being called): netsession's start notice
    // comes with it.
    void Announce(const std::string& library) {
        const std::size_t before = announced_[library];
        ASSERT_GT(WaitLines("Start", library, before + 1).size(), before) << library;
        announced_[library] = before + 1;
    }
    // Waits until the plug-in's Start has returned: netsession gave its stop notice (1005)
    // before it stopped the plug-in.
    void Stopped(const std::string& library) {
        const std::size_t before = stopped_[library];
        ASSERT_GT(WaitLines("StartReturned", library, before + 1).size(), before) << library;
        stopped_[library] = before + 1;
    }
    // The lines of what the library's windows received, of one message.
    std::vector<std::string> Received(const std::string& library, std::uint32_t message) const {
        std::vector<std::string> lines;
        std::ostringstream hex;
        hex << std::hex << message;
        for (const std::string& line : LogLines("Window", library)) {
            if (Field(line, "message") == hex.str()) lines.push_back(line);
        }
        return lines;
    }
    bool WaitReceived(const std::string& library, std::uint32_t message, std::size_t count) {
        // Generous: a start may first wait for another plug-in's stop on a loaded machine.
        return QTest::qWaitFor([&] { return Received(library, message).size() >= count; }, 90000);
    }
    // Sends a notice from the plug-in's own thread with a user id it frees right after.
    std::intptr_t ProbeNotice(const std::string& library, std::uint32_t message,
                              const char* userId, std::intptr_t lParam) {
        return ProbeSend(library, "ProbeSendNotice", message,
                         reinterpret_cast<std::intptr_t>(userId), lParam);
    }
    std::intptr_t ProbeValues(const std::string& library, std::uint32_t message,
                              std::intptr_t wParam, std::intptr_t lParam) {
        return ProbeSend(library, "ProbeSendValues", message, wParam, lParam);
    }
    std::intptr_t ProbeSend(const std::string& library, const char* export_,
                            std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) {
        const std::string path = std::string(TANDELO_CONSOLE_PROBE_DIR) + "/" + library;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(module, nullptr) << library << " is not loaded";
        if (!module) return -1;
        using Notice = std::intptr_t (*)(void*, std::uint32_t, std::intptr_t, std::intptr_t);
        auto notice = reinterpret_cast<Notice>(::dlsym(module, export_));
        EXPECT_NE(notice, nullptr);
        if (!notice) return -1;
        void* frame = platform::WindowHandleToPointer(frame_->Window());
        auto sent = std::async(std::launch::async,
                               [=] { return notice(frame, message, wParam, lParam); });
        // The GUI thread handles the send meanwhile.
        EXPECT_TRUE(QTest::qWaitFor([&] { return sent.wait_for(std::chrono::milliseconds(0)) ==
                                                 std::future_status::ready; },
                                    30000));
        ::dlclose(module);
        return sent.get();
    }
    static QMessageBox* OpenBox(const QString& text) {
        QMessageBox* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* box = qobject_cast<QMessageBox*>(w);
                    if (box && box->isVisible() && box->text() == text) found = box;
                }
                return found != nullptr;
            },
            10000);
        return found;
    }

    PaneLog log_;
    std::map<std::string, std::size_t> announced_;
    std::map<std::string, std::size_t> stopped_;
    RecordingWindow bar_;
    std::unique_ptr<CMainFrame> frame_;
};

TEST_F(FeatureWindows, TheViewerDocksTellsItsStateAndClosingItsPaneStopsIt) {
    Join("Host");
    StartFeature(3, "librcviewer.so");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            CDockingPane* pane = frame_->Panes().Find(kPaneViewer);
            return pane && pane->Content() && frame_->Panes().IsOpen(kPaneViewer);
        },
        30000));
    // GetData saw the frame's window.
    const auto getData = WaitLines("GetData", "librcviewer.so", 1);
    ASSERT_FALSE(getData.empty());
    std::ostringstream frameHex;
    frameHex << std::hex << static_cast<std::uintptr_t>(frame_->Window());
    EXPECT_EQ(Field(getData[0], "window"), frameHex.str());
    EXPECT_TRUE(frame_->Panes().Find(kPaneViewer)->features() & QDockWidget::DockWidgetClosable);

    // Docked: told once, and again each time the frame moves (the fit may have moved it).
    ASSERT_TRUE(WaitReceived("librcviewer.so", UM_DOCKED_STATE, 1));
    Settle();
    const auto docked = Received("librcviewer.so", UM_DOCKED_STATE);
    for (const auto& line : docked) EXPECT_EQ(Field(line, "w"), "1");
    Screenshot("features-viewer");

    frame_->move(frame_->pos() + QPoint(-40, 30));
    ASSERT_TRUE(WaitReceived("librcviewer.so", UM_DOCKED_STATE, docked.size() + 1));
    Settle();
    const auto moved = Received("librcviewer.so", UM_DOCKED_STATE);
    EXPECT_EQ(moved.size(), docked.size() + 1);
    EXPECT_EQ(Field(moved.back(), "w"), "1");
    frame_->Panes().Find(kPaneViewer)->setFloating(true);
    ASSERT_TRUE(WaitReceived("librcviewer.so", UM_DOCKED_STATE, moved.size() + 1));
    EXPECT_EQ(Field(Received("librcviewer.so", UM_DOCKED_STATE).back(), "w"), "0");
    frame_->Panes().Find(kPaneViewer)->setFloating(false);
    Settle();

    // The user closes the pane: the viewer stops; its widgets are gone before its Start
    // returned, and the console never deleted them (ASan would see the second delete).
    frame_->Panes().Find(kPaneViewer)->close();
    Stopped("librcviewer.so");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->Panes().Find(kPaneViewer) == nullptr; },
                                30000));
    const auto gone = LogLines("WidgetsGone", "librcviewer.so");
    EXPECT_EQ(gone.size(), 1u);
}

TEST_F(FeatureWindows, VoiceGetsTheBarsControlsAndTheBarForwardsToIt) {
    Join("Host");
    StartFeature(2, "libvoicechat.so");
    ASSERT_TRUE(WaitReceived("libvoicechat.so", UM_VOICE_COMMAND, 1));
    const std::string command = Received("libvoicechat.so", UM_VOICE_COMMAND)[0];
    EXPECT_EQ(Field(command, "names"),
              "32796,32793,32797,32794,32798,32795,32799,1039,1040,1041");
    EXPECT_EQ(Field(command, "icons"), "2");
    CVoiceChatBar* voiceBar = frame_->VoiceChatBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return voiceBar->isVisible(); }, 10000));
    EXPECT_FALSE(voiceBar->SpeakerMute()->isChecked());
    EXPECT_FALSE(voiceBar->MicrophoneMute()->isEnabled());
    EXPECT_FALSE(voiceBar->MicrophoneVolume()->isEnabled());
    EXPECT_FALSE(voiceBar->MicrophoneMeter()->isEnabled());
    EXPECT_TRUE(bar_.Got(32784, 2));
    Screenshot("features-voice-bar");

    // Slider moves, mute clicks and source buttons go on to the voice window.
    voiceBar->SpeakerVolume()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QTest::mouseClick(voiceBar->SpeakerMute(), Qt::LeftButton, {}, QPoint(6, 8));
    QTest::mouseClick(voiceBar->MicrophoneMute(), Qt::LeftButton, {}, QPoint(6, 8));  // disabled
    voiceBar->SourceWave()->setEnabled(true);  // as the plug-in does
    voiceBar->SourceWave()->click();
    voiceBar->SourceLineIn()->click();  // disabled: nothing
    Settle();
    ASSERT_TRUE(WaitReceived("libvoicechat.so", WM_VSCROLL, 1));
    const std::string scroll = Received("libvoicechat.so", WM_VSCROLL)[0];
    EXPECT_EQ(std::stoll(Field(scroll, "w")) & 0xFFFF, 3);  // page down
    EXPECT_NE(Field(scroll, "l"), "0");                     // the slider's window
    std::vector<std::string> commands;
    for (const auto& line : Received("libvoicechat.so", WM_COMMAND)) {
        commands.push_back(Field(line, "w"));
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"1041", "1049"}));

    // Video starts while voice runs: the video window carries the voice.
    frame_->StartVideo();
    Announce("libvideoconf.so");
    ASSERT_TRUE(WaitReceived("libvideoconf.so", UM_VOICE_COMMAND, 1));
    EXPECT_EQ(Field(Received("libvideoconf.so", UM_VOICE_COMMAND)[0], "names"),
              "32796,32793,32797,32794,32798,32795,32799,1039,1040,1041");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->Panes().IsOpen(kPaneVideo); }, 30000));
    EXPECT_TRUE(bar_.Got(32785, 2));
    Settle();
    Screenshot("features-video-and-voice");

    // Video stops: the video window lets go of the voice, the bar hides. netsession gives the
    // stop notice before it stops the plug-in.
    OnWorker([](void* h) { return StartDll(h, 10, 0); });
    ASSERT_TRUE(WaitReceived("libvideoconf.so", UM_VOICE_COMMAND, 2));
    EXPECT_EQ(Field(Received("libvideoconf.so", UM_VOICE_COMMAND)[1], "w"), "0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !voiceBar->isVisible(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->Panes().Find(kPaneVideo) == nullptr; }, 30000));
}

TEST_F(FeatureWindows, AVoiceWindowThatRefusesLeavesTheBarHidden) {
    ::setenv("TANDELO_PROBE_VOICE_ANSWER", "0", 1);
    Join("Host");
    StartFeature(2, "libvoicechat.so");
    ASSERT_TRUE(WaitReceived("libvoicechat.so", UM_VOICE_COMMAND, 1));
    Settle();
    EXPECT_FALSE(frame_->VoiceChatBar()->isVisible());
    EXPECT_FALSE(bar_.Got(32784, 2));
    // No voice window: the bar forwards nothing.
    frame_->VoiceChatBar()->SpeakerVolume()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    Settle();
    EXPECT_TRUE(Received("libvoicechat.so", WM_VSCROLL).empty());
}

TEST_F(FeatureWindows, TheSharingHostsPickerIsDockedAndConsoleWindowsAreHidden) {
    Join("Host");
    frame_->StartScreenSharing(2);  // application sharing
    Announce("librchost.so");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->Panes().IsOpen(kPanePicker); }, 30000));
    // The picker got the background colour before it was docked.
    const auto background = Received("librchost.so", UM_SET_BACKGROUND);
    ASSERT_EQ(background.size(), 1u);
    EXPECT_EQ(Field(background[0], "which"), "picker");
    EXPECT_TRUE(bar_.Got(32775, 2));
    // Chat and attendee list are kept out of the shared picture, by X window id.
    ASSERT_TRUE(WaitReceived("librchost.so", UM_HIDE_FROM_PARTICIPANTS, 2));
    for (const auto& line : Received("librchost.so", UM_HIDE_FROM_PARTICIPANTS)) {
        EXPECT_NE(Field(line, "w"), "0");
        EXPECT_EQ(Field(line, "l"), "1");
        EXPECT_EQ(Field(line, "which"), "main");
    }
    Settle();
    Screenshot("features-sharing-picker");

    // The host reports its viewport at stop: width 0 keeps the stored one.
    const ScreenSharingValues before = frame_->Settings()->Values().screen;
    ProbeValues("librchost.so", UM_HOST_STOPPED, (20 << 16) | 10, 0);
    EXPECT_EQ(frame_->Settings()->Values().screen.width, before.width);
    EXPECT_EQ(frame_->Settings()->Values().screen.left, before.left);
    EXPECT_EQ(frame_->Panes().Find(kPanePicker), nullptr);  // application sharing: pane goes
    // The bar's state is posted to it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar_.Got(32775, 1); }, 5000));
}

TEST_F(FeatureWindows, ADesktopViewportAtStopIsKeptForTheNextStart) {
    Join("Host");
    frame_->StartScreenSharing(1);  // desktop
    Announce("librchost.so");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->ScreenHostWindow() != platform::WindowHandle{}; },
                                30000));
    ProbeValues("librchost.so", UM_HOST_STOPPED, (20 << 16) | 10, (200 << 16) | 300);
    const ScreenSharingValues& screen = frame_->Settings()->Values().screen;
    EXPECT_EQ(screen.left, 10u);
    EXPECT_EQ(screen.top, 20u);
    EXPECT_EQ(screen.width, 300u);
    EXPECT_EQ(screen.height, 200u);
    // 0xD5 is the same handler: a width of 0 leaves them.
    ProbeValues("librchost.so", UM_HOST_STOPPED_ALIAS, 0, (200 << 16) | 0);
    EXPECT_EQ(frame_->Settings()->Values().screen.width, 300u);
}

TEST_F(FeatureWindows, PerUserNoticesFromAPluginsThreadReachTheAttendeeList) {
    Join("Host");
    StartFeature(3, "librcviewer.so");
    ASSERT_EQ(WaitLines("GetData", "librcviewer.so", 1).size(), 1u);

    std::int32_t on = 1;
    std::int32_t wild = 9;
    std::int32_t pen = 3;
    ProbeNotice("librcviewer.so", UM_USER_CONTROL_STATE, "u:5:bob",
                reinterpret_cast<std::intptr_t>(&on));
    ProbeNotice("librcviewer.so", UM_USER_WHITEBOARD_STATE, "u:5:bob",
                reinterpret_cast<std::intptr_t>(&wild));  // outside -1..7: no image
    ProbeNotice("librcviewer.so", UM_USER_WHITEBOARD_STATE, "u:5:bob",
                reinterpret_cast<std::intptr_t>(&pen));
    ProbeNotice("librcviewer.so", UM_USER_CAMERA_STATE, "u:5:bob", 1);
    EXPECT_TRUE(log_.Called("SetUserImage u:5:bob 2 4"));
    EXPECT_TRUE(log_.Called("SetUserFlag 0 u:5:bob 1"));
    EXPECT_TRUE(log_.Called("SetUserImage u:5:bob 3 8"));
    EXPECT_FALSE(log_.Called("SetUserImage u:5:bob 3 14"));
    EXPECT_TRUE(log_.Called("SetUserImage u:5:bob 5 16"));

    // The own user's microphone failed: the box comes after the send returned.
    EXPECT_EQ(ProbeNotice("librcviewer.so", UM_USER_TALK_STATE, nullptr, 2), 0);
    QMessageBox* box = OpenBox("Microphone could not be enabled");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Audio Error");
    Screenshot("features-audio-error");
    box->accept();

    ProbeNotice("librcviewer.so", UM_AUDIO_FAILED, nullptr, 0);
    QMessageBox* failed = OpenBox("Audio could not be initialized.");
    ASSERT_NE(failed, nullptr);
    failed->accept();
}

TEST_F(FeatureWindows, StartAndStopNoticesOfTheOtherPluginsSetTheButtons) {
    Join("Host");
    StartFeature(7, "libftxhost.so");
    ASSERT_EQ(WaitLines("GetData", "libftxhost.so", 1).size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar_.Got(32776, 2); }, 30000));
    OnWorker([](void* h) { return StartDll(h, 7, 0); });
    Stopped("libftxhost.so");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar_.Got(32776, 1); }, 30000));
    StartFeature(5, "libwebshare.so");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar_.Got(32781, 2); }, 30000));
}

}  // namespace

namespace {

// A detached viewer in a conference gets no pane; a support user's viewer pane cannot be closed.
TEST_F(FeatureWindows, ADetachedViewerIsNotDockedAndASupportUserCannotCloseItsPane) {
    Join("Host");
    frame_->Settings()->Values().viewerDetached = true;
    StartFeature(3, "librcviewer.so");
    ASSERT_EQ(WaitLines("GetData", "librcviewer.so", 1).size(), 1u);
    Settle();
    EXPECT_EQ(frame_->Panes().Find(kPaneViewer), nullptr);
    EXPECT_NE(frame_->ViewerWindow(), platform::WindowHandle{});
    frame_.reset();

    Join("vkUser");
    StartFeature(3, "librcviewer.so");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->Panes().IsOpen(kPaneViewer); }, 60000));
    EXPECT_FALSE(frame_->Panes().Find(kPaneViewer)->features() & QDockWidget::DockWidgetClosable);
}

}  // namespace

namespace {

// The plug-in ends while the GUI thread is busy for longer than the bound of its widgets'
// destruction: the widget outlives Start, so its library stays loaded after netsession has let
// go of it, and the widget's code still answers.
TEST_F(FeatureWindows, AWidgetLeftByATimedOutTeardownKeepsItsLibraryLoaded) {
    ::setenv("TANDELO_PROBE_GUI_WAIT_MS", "300", 1);
    Join("Host");
    StartFeature(3, "librcviewer.so");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->Panes().IsOpen(kPaneViewer); }, 30000));
    const auto getData = WaitLines("GetData", "librcviewer.so", 1);
    ASSERT_FALSE(getData.empty());
    const platform::WindowHandle widget = platform::WindowHandleFromPointer(
        reinterpret_cast<void*>(std::stoull(Field(getData[0], "result"), nullptr, 16)));
    ASSERT_NE(platform::qt::WidgetFromHandle(widget), nullptr);

    const std::string path = std::string(TANDELO_CONSOLE_PROBE_DIR) + "/librcviewer.so";
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto stop = reinterpret_cast<void (*)()>(::dlsym(module, "Stop"));
    ::dlclose(module);
    ASSERT_NE(stop, nullptr);
    // Lines of an earlier test's plug-in may still arrive: count from here.
    const std::size_t returned = LogLines("StartReturned", "librcviewer.so").size();
    const std::size_t gone = LogLines("WidgetsGone", "librcviewer.so").size();
    stop();  // as if the plug-in had ended by itself
    // The GUI thread is busy meanwhile: the destruction's bound runs out.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (LogLines("StartReturned", "librcviewer.so").size() == returned &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(LogLines("WidgetsKept", "librcviewer.so").size(), 1u);
    EXPECT_EQ(LogLines("WidgetsGone", "librcviewer.so").size(), gone);

    // netsession's stop notice closes the pane, which hands the widget back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->Panes().Find(kPaneViewer) == nullptr; },
                                30000));
    QWidget* kept = platform::qt::WidgetFromHandle(widget);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->parentWidget(), nullptr);
    EXPECT_FALSE(kept->isVisible());
    frame_.reset();  // the connection goes, and with it netsession's hold on the library

    module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(module, nullptr) << "the library of a widget that still exists was unloaded";
    if (module != nullptr) ::dlclose(module);
    // The widget's own code still runs: its window procedure logs what it gets.
    platform::SendMessage(widget, platform::WM_USER + 0x77, 5, 6);
    const auto got = Received("librcviewer.so", platform::WM_USER + 0x77);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Field(got[0], "w"), "5");
    delete kept;
}

}  // namespace
