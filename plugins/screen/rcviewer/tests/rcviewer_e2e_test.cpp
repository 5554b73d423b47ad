// The viewer end to end in a support session on the loopback server: the shared PC (a support
// user) runs rchost on its own Xvfb (:A), the technician (the session's host) runs
// librcviewer.so, whose window lives on this program's Xvfb (:B) with its QApplication. A third
// participant decodes what the viewer sends on the viewer channel. The test reads what the
// viewer shows with GetImage on :B and drives the user's hands with XTest on :B.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QStandardPaths>
#include <QToolTip>
#include <QLabel>
#include <QMessageBox>
#include <QFileDialog>
#include <QScreen>
#include <QTimer>
#include <QTest>
#include <QTextEdit>
#include <QKeyEvent>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "console/shell/console_messages.h"
#include "platform/qt/widget_window.h"
#include "plugins/common/plugin_api.h"
#include "plugins/common/plugin_blocks.h"
#include "plugins/screen/common/picture_model.h"
#include "plugins/screen/common/rc_messages.h"
#include "plugins/screen/rchost/paused_picture.h"
#include "plugins/screen/rchost/tests/notify_window.h"
#include "plugins/screen/rchost/tests/x_test_client.h"
#include <QMainWindow>
#include "session/delivery/hook_table.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/wire/message_ids.h"
#include "session/netsession.h"
#include "session/wire/link_message.h"
#include "tests/support/console_process.h"
#include "tests/support/peer_process.h"
#include "tests/support/virtual_display.h"

namespace rcviewer_test {
// The snapshot clock that tests fix (honoured while TANDELO_TEST is set).
inline constexpr const char* kClockVariable = "TANDELO_SNAPSHOT_CLOCK_MS";
}  // namespace rcviewer_test

namespace {

using namespace std::chrono_literals;
using rchosttest::NotifyWindow;
using rchosttest::XTestClient;
using rchosttest::BellWatch;
namespace fs = std::filesystem;
constexpr int kShare = netsession::kSlotScreenHost;
constexpr int kViewer = netsession::kSlotViewer;

// Waits for the condition while the GUI thread keeps handling its events.
bool Within(std::chrono::milliseconds bound, const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// What a participant's viewer slot received from one sender, in a picture model.
class ChannelPicture {
  public:
    static void Callback(void* message, std::intptr_t parameter) {
        auto* self = reinterpret_cast<ChannelPicture*>(parameter);
        auto* link = static_cast<_CLINK*>(message);
        std::vector<std::uint8_t> body;
        if (link->body && link->length > 0) body.assign(link->body, link->body + link->length);
        const std::uint32_t sender = link->senderConnection;
        xFree(link);
        std::lock_guard lock(self->mutex_);
        if (body.empty() || sender != self->from_) return;
        self->types_.push_back(body[0]);
        self->model_.Apply(body);
    }
    void From(std::uint32_t sender) {
        std::lock_guard lock(mutex_);
        from_ = sender;
    }
    std::vector<std::uint8_t> Types() {
        std::lock_guard lock(mutex_);
        return types_;
    }
    rc::PictureModel Model() {
        std::lock_guard lock(mutex_);
        return model_;
    }

  private:
    std::mutex mutex_;
    std::uint32_t from_ = 0;
    rc::PictureModel model_;
    std::vector<std::uint8_t> types_;
};

// A window over :A's screen that records the input injected there.
class EventRecorder {
  public:
    explicit EventRecorder(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                               XCB_EVENT_MASK_BUTTON_PRESS |
                                               XCB_EVENT_MASK_BUTTON_RELEASE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, 1024, 768, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, window_);
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~EventRecorder() { xcb_disconnect(c_); }
    struct Event {
        std::uint8_t type;
        std::uint8_t detail;
        std::int16_t x;
        std::int16_t y;
    };
    std::vector<Event> Take(std::size_t count, std::chrono::milliseconds bound = 10s) {
        Within(bound, [&] {
            while (auto* e = xcb_poll_for_event(c_)) {
                const std::uint8_t type = e->response_type & 0x7F;
                if (type >= XCB_KEY_PRESS && type <= XCB_BUTTON_RELEASE) {
                    auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
                    events_.push_back(Event{type, k->detail, k->event_x, k->event_y});
                }
                free(e);
            }
            return events_.size() >= count;
        });
        auto out = std::move(events_);
        events_.clear();
        return out;
    }

  private:
    xcb_connection_t* c_;
    xcb_screen_t* screen_;
    xcb_window_t window_;
    std::vector<Event> events_;
};

void Fake(xcb_connection_t* c, std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, XCB_NONE, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    xcb_flush(c);
}

class RcviewerEndToEnd : public jointest::SessionTest {
  protected:
    static void SetUpTestSuite() { StartHostDisplay("1024x768x24"); }
    static void StartHostDisplay(const std::string& geometry) {
        if (viewerDisplay_.empty()) viewerDisplay_ = std::getenv("DISPLAY");
        hostDisplay_ = new testsupport::VirtualDisplay(geometry);
        // The QApplication keeps its connection to :B; rchost, loaded later, takes :A.
        hostDisplay_->Export();
    }
    static void TearDownTestSuite() {
        delete hostDisplay_;
        hostDisplay_ = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(hostDisplay_->Name().empty());
        ::setenv(netsession::kPluginFolderVariable, TANDELO_PLUGIN_DIR, 1);
        SessionTest::SetUp();
        settings_.scanPeriod = 100;
        settings_.bitsPerPixel = 24;
        settings_.cursorMode = 2;
        scanBlock_ = settings_.Encode();
        hostDispatch_ = plugin::DispatchBlock{plugin::kHostSettingsKind, scanBlock_.data(),
                                              static_cast<std::intptr_t>(scanBlock_.size())};
        hostParams_ = plugin::HostStartParams().Encode();
        hostInit_.values[3] = reinterpret_cast<std::intptr_t>(hostParams_.data());
        pc.hooks[kShare] = {};
        pc.hooks[kShare].kind = netsession::kHookPlugin;
        pc.hooks[kShare].target = const_cast<char*>("rchost.dll");
        pc.hooks[kShare].initBlock = &hostInit_;
        pc.hooks[kShare].dispatchBlock = &hostDispatch_;

        record_.close = 1;
        Configure(record_);
        viewerInit_.values[3] = reinterpret_cast<std::intptr_t>(&record_);
        tech.hooks[kViewer] = {};
        tech.hooks[kViewer].kind = netsession::kHookPlugin;
        tech.hooks[kViewer].target = const_cast<char*>("rcviewer.dll");
        tech.hooks[kViewer].initBlock = &viewerInit_;
        tech.hooks[kShare].kind = netsession::kHookNone;

        // Both consoles' whiteboard entries forward to the running screen-sharing plug-in.
        for (jointest::Participant* p : {&tech, &pc}) {
            p->hooks[15] = {};
            p->hooks[15].kind = netsession::kHookCallback;
        }

        observer.hooks[kViewer].kind = netsession::kHookCallback;
        observer.hooks[kViewer].target = reinterpret_cast<void*>(&ChannelPicture::Callback);
        observer.hooks[kViewer].parameter = reinterpret_cast<std::intptr_t>(&seen_);

        ASSERT_EQ(tech.Join(port, "S-16", "tom", SESSION_SUPPORT_HOST), 0);
        ASSERT_EQ(pc.Join(port, "S-16", "pat", SESSION_SUPPORT_USER), 0);
        ASSERT_EQ(observer.Join(port, "S-16", "oli", SESSION_SUPPORT_USER), 0);
        ASSERT_TRUE(tech.slots[0].WaitFor([&](const jointest::Seen& s) {
            return s.id == netsession::kMsgAttendeeJoined && s.strings.at(0) == observer.UserId();
        }));
        seen_.From(tech.Id());
    }
    void TearDown() override {
        observer.Leave();
        pc.Leave();
        // The viewer's window goes on the GUI thread while the connection stops the plug-in.
        std::atomic<bool> left{false};
        std::thread leave([&] {
            tech.Leave();
            left = true;
        });
        Within(30s, [&] { return left.load(); });
        leave.join();
        SessionTest::TearDown();
    }
    virtual void Configure(plugin::ViewerStartParams&) {}

    // Starts the sharing on the PC and waits for the viewer's frame.
    void StartViewing() {
        ASSERT_EQ(::StartDll(pc.handle, kShare, 1), 0);
        // The PC's start report does not start a host's slot; the technician opens the viewer.
        ASSERT_EQ(::StartDll(tech.handle, kViewer, 1), 0);
        ASSERT_TRUE(Within(30s, [&] { return Frame() != nullptr && Frame()->isVisible(); }));
    }
    // The viewer's window as the user meets it (the plug-in's classes are its own).
    QMainWindow* Frame() {
        if (::DllActive(tech.handle, kViewer) == 0) return nullptr;
        // GetData waits for the plug-in, which makes its window on this thread: ask from
        // another thread, as the console does, while this one handles its events.
        void* handle = nullptr;
        std::atomic<bool> answered{false};
        std::thread ask([&] {
            handle = ::GetDllData(tech.handle, kViewer, nullptr);
            answered = true;
        });
        Within(30s, [&] { return answered.load(); });
        ask.join();
        return qobject_cast<QMainWindow*>(
            platform::qt::WidgetFromHandle(platform::WindowHandleFromPointer(handle)));
    }
    // The console docks the viewer (UM_DOCKED_STATE) and gives it a window of this size: the
    // picture is scaled to fit.
    void DockInto(QSize size) {
        void* handle = nullptr;
        std::thread ask([&] { handle = ::GetDllData(tech.handle, kViewer, nullptr); });
        ask.join();
        EXPECT_EQ(platform::SendMessage(platform::WindowHandleFromPointer(handle), 1224, 1, 0), 1);
        Frame()->resize(size);
        ASSERT_TRUE(Within(10s, [&] { return ScaleText() != "Scale: 100.0%"; }));
    }
    QWidget* Display() { return Frame()->findChild<QWidget*>("display"); }
    QString ScaleText() { return Frame()->findChild<QLabel*>("scaleLabel")->text(); }
    // The plug-in's own export, from the library the session loaded.
    template <typename Fn>
    Fn Export(const char* name) {
        void* library = ::dlopen((std::string(TANDELO_PLUGIN_DIR) + "/librcviewer.so").c_str(),
                                 RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(library, nullptr);
        Fn fn = reinterpret_cast<Fn>(::dlsym(library, name));
        ::dlclose(library);
        return fn;
    }
    // Where the display's top left corner is on :B's screen, as the X server has it.
    QPoint DisplayOrigin() {
        XTestClient b(viewerDisplay_);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
            xcb_translate_coordinates_reply(
                b.Connection(),
                xcb_translate_coordinates(b.Connection(), static_cast<xcb_window_t>(Frame()->winId()),
                                          b.Screen()->root, 0, 0),
                nullptr),
            &std::free);
        return QPoint(at ? at->dst_x : 0, at ? at->dst_y : 0) + Display()->mapTo(Frame(), QPoint(0, 0));
    }
    // What the display shows, read from :B's screen.
    std::vector<std::uint32_t> Shown(int w, int h) {
        const QPoint origin = DisplayOrigin();
        XTestClient b(viewerDisplay_);
        return b.ReadRgb(origin.x(), origin.y(), w, h);
    }
    // The shared PC in a process of its own on :A: another support user running rchost there,
    // with its viewport frame, as the console does.
    testsupport::PeerProcess StartScreenPeer() {
        return testsupport::PeerProcess(
            TANDELO_SCREEN_PEER, {std::to_string(port), "S-16", "pia"},
            {{"DISPLAY", hostDisplay_->Name()},
             {"TANDELO_TEST", "1"},
             {netsession::kPluginFolderVariable, TANDELO_PLUGIN_DIR},
             {"LSAN_OPTIONS", "suppressions=" TANDELO_LSAN_SUPPRESSIONS}});
    }
    // Lets the peer share and opens the viewer on it, until the viewer shows :A's screen.
    void ViewPeer(testsupport::PeerProcess& peer, XTestClient& a) {
        ASSERT_TRUE(peer.Started());
        ASSERT_FALSE(peer.WaitLine("joined ", 60s).empty()) << "the PC's process did not join";
        peer.Command("share");
        ASSERT_FALSE(peer.WaitLine("sharing", 60s).empty());
        ASSERT_EQ(::StartDll(tech.handle, kViewer, 1), 0);
        ASSERT_TRUE(Within(30s, [&] { return Frame() != nullptr && Frame()->isVisible(); }));
        ASSERT_TRUE(Within(20s, [&] { return Shown(1024, 768) == a.ReadRgb(0, 0, 1024, 768); }));
    }
    std::size_t CountFromTech(std::uint16_t channel, const std::vector<std::uint8_t>& body) {
        std::size_t n = 0;
        for (const auto& m : server->Messages(testserver::MessageFilter().From(tech.Id()).OnChannel(channel)))
            n += m.body == body ? 1 : 0;
        return n;
    }

    jointest::Participant tech, pc, observer;
    ChannelPicture seen_;
    plugin::ViewerStartParams record_;
    plugin::InitBlock viewerInit_;
    plugin::HostSettings settings_;
    plugin::HostSettings::Bytes scanBlock_{};
    plugin::HostStartParams::Bytes hostParams_{};
    plugin::DispatchBlock hostDispatch_;
    plugin::InitBlock hostInit_;
    static testsupport::VirtualDisplay* hostDisplay_;
    static std::string viewerDisplay_;
};
testsupport::VirtualDisplay* RcviewerEndToEnd::hostDisplay_ = nullptr;
std::string RcviewerEndToEnd::viewerDisplay_;

TEST_F(RcviewerEndToEnd, ThePictureShowsOneToOneAndFollowsTheHostsScreen) {
    XTestClient a(hostDisplay_->Name());
    // The viewer's screen saver: off while it runs.
    XTestClient saverClient(viewerDisplay_);
    xcb_connection_t* sc = saverClient.Connection();
    xcb_set_screen_saver(sc, 600, 600, XCB_BLANKING_PREFERRED, XCB_EXPOSURES_ALLOWED);
    free(xcb_get_input_focus_reply(sc, xcb_get_input_focus(sc), nullptr));
    auto saverTimeout = [&] {
        std::unique_ptr<xcb_get_screen_saver_reply_t, decltype(&std::free)> r(
            xcb_get_screen_saver_reply(sc, xcb_get_screen_saver(sc), nullptr), &std::free);
        return r ? static_cast<int>(r->timeout) : -1;
    };
    std::mt19937 random(16);
    a.DrawRandom(0, 0, 1024, 768, random);
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    QMainWindow* frame = Frame();
    EXPECT_TRUE(Within(20s, [&] { return Shown(1024, 768) == a.ReadRgb(0, 0, 1024, 768); }));
    EXPECT_EQ(ScaleText().toStdString(), "Scale: 100.0%");
    EXPECT_TRUE(Within(5s, [&] { return saverTimeout() == 0; })) << saverTimeout();
    // Without remote control, the user's mouse and keys on the display send nothing.
    {
        XTestClient b(viewerDisplay_);
        const QPoint p = DisplayOrigin() + QPoint(100, 100);
        Fake(b.Connection(), XCB_MOTION_NOTIFY, 0, p.x(), p.y());
        Fake(b.Connection(), XCB_BUTTON_PRESS, 1);
        Fake(b.Connection(), XCB_BUTTON_RELEASE, 1);
        Fake(b.Connection(), XCB_KEY_PRESS, 38);
        Fake(b.Connection(), XCB_KEY_RELEASE, 38);
        Within(1s, [] { return false; });
        EXPECT_TRUE(server->Messages(testserver::MessageFilter().From(tech.Id()).OnChannel(kShare)).empty());
    }
    EXPECT_EQ(Display()->width(), 1024);
    EXPECT_EQ(Display()->height(), 768);
    testsupport::SaveScreenshot(viewerDisplay_, fs::path(TANDELO_SCREENSHOT_DIR) / "viewer_1to1.png");

    // A rectangle drawn on :A appears pixel-exact within two scan periods (and the loaded
    // machine's slack).
    a.DrawRandom(333, 201, 50, 40, random);
    EXPECT_TRUE(Within(10s, [&] { return Shown(1024, 768) == a.ReadRgb(0, 0, 1024, 768); }));

    // The plug-in's hello stays with the session link (the one [3] is the session link's own
    // request at the local start); the question goes out once, on the whiteboard slot.
    EXPECT_EQ(CountFromTech(kViewer, {rc::RC_VIEWER_HELLO}), 1u);
    EXPECT_EQ(CountFromTech(15, {rc::RC_SIDE, rc::kSideCtrlAltDel}), 1u);

    // A refresh from the session link: the format as received and the picture, on the viewer
    // channel, which the observer decodes equal to the screen.
    auto receive = Export<plugin::ReceiveMsgFn>(plugin::kReceiveMsgExport);
    ASSERT_NE(receive, nullptr);
    const std::size_t start = seen_.Types().size();
    const std::uint8_t refreshAll = rc::RC_REFRESH_ALL;
    receive("127.0.0.1", &refreshAll, 1);
    ASSERT_TRUE(Within(20s, [&] {
        const auto model = seen_.Model();
        return model.HasPicture() && rchosttest::PictureRgb(model) == a.ReadRgb(0, 0, 1024, 768);
    }));
    const auto types = seen_.Types();
    ASSERT_GE(types.size(), start + 2);
    EXPECT_EQ(types[start], rc::RC_FORMAT) << "no RC_INIT reached the viewer, so none is sent";
    EXPECT_EQ(types[start + 1], rc::RC_RECTS);
    const std::size_t before = types.size();
    const std::uint8_t refreshPicture = rc::RC_REFRESH_PICTURE;
    receive("127.0.0.1", &refreshPicture, 1);
    ASSERT_TRUE(Within(20s, [&] { return seen_.Types().size() > before; }));
    EXPECT_EQ(seen_.Types()[before], rc::RC_RECTS);

    // After the viewer stops, the screen saver is back as it was.
    std::atomic<bool> stopped{false};
    std::thread stop([&] {
        ::StartDll(tech.handle, kViewer, 0);
        stopped = true;
    });
    Within(20s, [&] { return stopped.load(); });
    stop.join();
    EXPECT_TRUE(Within(20s, [&] { return ::DllActive(tech.handle, kViewer) == 0 && saverTimeout() == 600; }))
        << saverTimeout();
}

TEST_F(RcviewerEndToEnd, ControlAndWhiteboardSwitchesGoThroughTheWhiteboardSlot) {
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    auto dispatch = Export<plugin::DispatchMsgFn>(plugin::kDispatchMsgExport);
    ASSERT_NE(dispatch, nullptr);
    const std::uint8_t off = 0, on = 1;
    // The PC's console window, which hears of the viewer's switch.
    NotifyWindow pcConsole;
    ASSERT_NE(::GetDllData(pc.handle, kShare, pcConsole.Pointer()), nullptr);
    dispatch(1, &off, 1);
    dispatch(2, &on, 1);
    dispatch(2, &off, 1);
    std::optional<NotifyWindow::Notice> control;
    EXPECT_TRUE(Within(10s, [&] {
        control = pcConsole.WaitFor(console::UM_USER_CONTROL_STATE, 0ms);
        return control.has_value();
    }));
    if (control) {
        EXPECT_EQ(control->value, 0);
        EXPECT_EQ(control->userId, tech.UserId());
    }
    ASSERT_TRUE(Within(10s, [&] { return CountFromTech(15, {20, 0xFF, 0xFF, 0xFF, 0xFF}) == 1; }));
    EXPECT_EQ(CountFromTech(15, {19, 0, 0, 0, 0}), 1u);
    // Switching on sends the current colour (red, 2), switching off -1, in that order.
    std::vector<std::vector<std::uint8_t>> whiteboardStates;
    for (const auto& m : server->Messages(testserver::MessageFilter().From(tech.Id()).OnChannel(15)))
        if (!m.body.empty() && m.body[0] == 20) whiteboardStates.push_back(m.body);
    EXPECT_EQ(whiteboardStates, (std::vector<std::vector<std::uint8_t>>{
                                    {20, 2, 0, 0, 0}, {20, 0xFF, 0xFF, 0xFF, 0xFF}}));
}

TEST_F(RcviewerEndToEnd, ClosingTheFrameStopsTheSharingEverywhere) {
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    Frame()->close();
    // The session stops the screen-sharing host's slot, and with it the viewers.
    EXPECT_TRUE(Within(20s, [&] { return ::DllActive(pc.handle, kShare) == 0; }));
    EXPECT_TRUE(Within(20s, [&] { return ::DllActive(tech.handle, kViewer) == 0; }));
}

class RcviewerNoClose : public RcviewerEndToEnd {
    void Configure(plugin::ViewerStartParams& r) override { r.close = 0; }
};

TEST_F(RcviewerNoClose, TheCloseRequestIsRefusedAndNothingIsSent) {
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    const auto before = server->LastSequence();
    Frame()->close();
    Within(1500ms, [] { return false; });
    EXPECT_TRUE(Frame() != nullptr && Frame()->isVisible());
    EXPECT_EQ(::DllActive(pc.handle, kShare), 1);
    for (const auto& m : server->Messages(testserver::MessageFilter().From(tech.Id())))
        EXPECT_FALSE(m.sequence > before && m.body == std::vector<std::uint8_t>{rc::RC_CLOSE_VIEWER});
}

class RcviewerControl : public RcviewerEndToEnd {
    void Configure(plugin::ViewerStartParams& r) override { r.remoteControl = 1; }
};

TEST_F(RcviewerControl, ClicksAndKeysOnTheViewerReachTheHost) {
    EventRecorder recorder(hostDisplay_->Name());
    XTestClient a(hostDisplay_->Name());
    std::mt19937 random(17);
    a.DrawRandom(0, 0, 1024, 768, random);
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    QMainWindow* frame = Frame();
    frame->activateWindow();
    // The recording window covers :A; the viewer shows the picture 1:1.
    ASSERT_TRUE(Within(20s, [&] { return ScaleText() == "Scale: 100.0%" && Display()->width() == 1024; }));
    ASSERT_TRUE(Within(10s, [&] {
        frame->activateWindow();
        return QWidget::keyboardGrabber() == Display();
    })) << "active " << frame->isActiveWindow() << " grabber " << QWidget::keyboardGrabber();

    XTestClient b(viewerDisplay_);
    const QPoint p = DisplayOrigin() + QPoint(300, 200);
    Fake(b.Connection(), XCB_MOTION_NOTIFY, 0, p.x(), p.y());
    Within(300ms, [] { return false; });
    Fake(b.Connection(), XCB_BUTTON_PRESS, 1);
    Fake(b.Connection(), XCB_BUTTON_RELEASE, 1);
    auto events = recorder.Take(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, XCB_BUTTON_PRESS);
    EXPECT_EQ(events[0].x, 300);
    EXPECT_EQ(events[0].y, 200);

    // Shift+A: keycodes 50 and 38 of the default map.
    for (auto [type, key] : std::initializer_list<std::pair<std::uint8_t, std::uint8_t>>{
             {XCB_KEY_PRESS, 50}, {XCB_KEY_PRESS, 38}, {XCB_KEY_RELEASE, 38}, {XCB_KEY_RELEASE, 50}})
        Fake(b.Connection(), type, key);
    ASSERT_TRUE(Within(10s, [&] { return CountFromTech(kShare, {5, 16, 0, 16, 0, 0, 0, 1, 0, 0, 0}) == 1; }));
    EXPECT_EQ(CountFromTech(kShare, {5, 65, 1, 65, 0, 0, 0, 1, 0, 0, 0}), 1u);
    EXPECT_EQ(CountFromTech(kShare, {5, 65, 0, 65, 0, 0, 0, 1, 0, 0, 0}), 1u);
    events = recorder.Take(4);
    std::string seen;
    for (const auto& e : events) seen += std::to_string(e.type) + ":" + std::to_string(e.detail) + " ";
    ASSERT_EQ(events.size(), 4u) << seen;
    EXPECT_EQ(events[1].detail, 38) << seen;

    // Super_L while the viewer holds the keyboard: the Windows-key record, and a desktop's
    // passive grab of Super_L on the root does not fire.
    XTestClient desktop(viewerDisplay_);
    xcb_grab_key(desktop.Connection(), 1, desktop.Screen()->root, XCB_MOD_MASK_ANY, 133,
                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    free(xcb_get_input_focus_reply(desktop.Connection(), xcb_get_input_focus(desktop.Connection()), nullptr));
    Fake(b.Connection(), XCB_KEY_PRESS, 133);
    Fake(b.Connection(), XCB_KEY_RELEASE, 133);
    EXPECT_TRUE(Within(10s, [&] { return CountFromTech(kShare, {5, 0, 1, 91, 0, 0, 0, 0, 0, 0, 0}) == 1; }));
    EXPECT_TRUE(Within(10s, [&] { return CountFromTech(kShare, {5, 0, 0, 91, 0, 0, 0, 0, 0, 0, 0}) == 1; }));
    int desktopKeys = 0;
    while (auto* e = xcb_poll_for_event(desktop.Connection())) {
        desktopKeys += (e->response_type & 0x7F) == XCB_KEY_PRESS;
        free(e);
    }
    EXPECT_EQ(desktopKeys, 0);
    xcb_ungrab_key(desktop.Connection(), 133, desktop.Screen()->root, XCB_MOD_MASK_ANY);
    xcb_flush(desktop.Connection());
    testsupport::SaveScreenshot(viewerDisplay_, fs::path(TANDELO_SCREENSHOT_DIR) / "viewer_control.png");

    // Another window takes the focus: key-ups for Ctrl, Shift and Alt with the modifiers of
    // the last key-down (Shift+A's).
    QWidget other;
    other.resize(200, 100);
    other.move(1000, 900);
    other.show();
    other.activateWindow();
    EXPECT_TRUE(Within(10s, [&] {
        return CountFromTech(kShare, {5, 17, 0, 17, 0, 0, 0, 1, 0, 0, 0}) == 1 &&
               CountFromTech(kShare, {5, 17, 0, 16, 0, 0, 0, 1, 0, 0, 0}) >= 1 &&
               CountFromTech(kShare, {5, 17, 0, 18, 0, 0, 0, 1, 0, 0, 0}) == 1;
    }));
    EXPECT_TRUE(Within(5s, [&] { return QWidget::keyboardGrabber() == nullptr; }))
        << "the keyboard goes back when the viewer is no longer active";
}

}  // namespace

namespace {

// Answers the modal windows that open while `action` runs, in order: each step gets the
// modal widget and acts on it.
void WithModalSteps(const std::vector<std::function<bool(QWidget*)>>& steps,
                    const std::function<void()>& action) {
    auto next = std::make_shared<std::size_t>(0);
    QTimer driver;
    driver.setInterval(100);
    QObject::connect(&driver, &QTimer::timeout, [&, next] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || *next >= steps.size()) return;
        if (steps[*next](modal)) ++*next;
    });
    driver.start();
    action();
    driver.stop();
}

std::function<bool(QWidget*)> PickFolder(const fs::path& folder) {
    return [folder](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) return false;
        dialog->setDirectory(QString::fromStdString(folder.parent_path().string()));
        dialog->selectFile(QString::fromStdString(folder.string()));
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        return true;
    };
}

std::function<bool(QWidget*)> Answer(QMessageBox::StandardButton button) {
    return [button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) return false;
        box->button(button)->click();
        return true;
    };
}

TEST_F(RcviewerEndToEnd, SnapshotsWriteBitmapsAndNeverReplaceOne) {
    XTestClient a(hostDisplay_->Name());
    std::mt19937 random(18);
    a.DrawRandom(0, 0, 1024, 768, random);
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    ASSERT_TRUE(Within(20s, [&] { return Shown(1024, 768) == a.ReadRgb(0, 0, 1024, 768); }));
    const fs::path folder = registry / "shots";
    fs::create_directories(folder);
    std::ofstream(folder / "test.tmp") << "mine";
    ::setenv(rcviewer_test::kClockVariable, "1772600767089", 1);  // 2026-03-04 05:06:07.089

    QAction* snapshot = Frame()->findChild<QAction*>("snapshot");
    ASSERT_NE(snapshot, nullptr);
    // The first snapshot asks for the folder; the second, in the same millisecond, keeps it.
    WithModalSteps({PickFolder(folder)}, [&] { snapshot->trigger(); });
    snapshot->trigger();
    ::unsetenv(rcviewer_test::kClockVariable);
    const fs::path first = folder / "Viewer 03042026-050607089.bmp";
    const fs::path second = folder / "Viewer 03042026-050607089 (2).bmp";
    ASSERT_TRUE(fs::exists(first));
    ASSERT_TRUE(fs::exists(second));
    std::string mine;
    std::ifstream(folder / "test.tmp") >> mine;
    EXPECT_EQ(mine, "mine");
    std::ifstream in(first, std::ios::binary);
    std::vector<unsigned char> head(14);
    in.read(reinterpret_cast<char*>(head.data()), 14);
    EXPECT_EQ(head[10] | (head[11] << 8), 54);
    const QImage image(QString::fromStdString(first.string()));
    ASSERT_EQ(image.size(), QSize(1024, 768));
    const auto screen = a.ReadRgb(0, 0, 1024, 768);
    bool same = true;
    for (int y = 0; y < 768 && same; ++y)
        for (int x = 0; x < 1024 && same; ++x)
            same = (image.pixel(x, y) & 0xFFFFFF) == screen[static_cast<std::size_t>(y) * 1024 + x];
    EXPECT_TRUE(same);

    // An unwritable folder asks; No browses again, Yes takes the Documents folder.
    const fs::path locked = registry / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {
        QAction* setDir = Frame()->findChild<QAction*>("setSnapshotDir");
        ASSERT_NE(setDir, nullptr);
        WithModalSteps({PickFolder(locked), Answer(QMessageBox::No), PickFolder(locked),
                        Answer(QMessageBox::Yes)},
                       [&] { setDir->trigger(); });
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        EXPECT_TRUE(QToolTip::text().contains(documents)) << QToolTip::text().toStdString();
    }
    fs::permissions(locked, fs::perms::owner_all);
    testsupport::SaveScreenshot(viewerDisplay_, fs::path(TANDELO_SCREENSHOT_DIR) / "viewer_snapshot_tip.png");
}

TEST_F(RcviewerEndToEnd, DockedTheDisplayFitsThePictureToTheWindow) {
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    ASSERT_TRUE(Within(20s, [&] { return ScaleText() == "Scale: 100.0%"; }));
    ASSERT_NO_FATAL_FAILURE(DockInto(QSize(600, 500)));
    const double shownHeight = Display()->height();
    const double widthBound = Display()->width() * 768.0 / 1024.0;
    const double expected = 100.0 * std::min(shownHeight, widthBound) / 768.0;
    EXPECT_NEAR(ScaleText().mid(7).chopped(1).toDouble(), expected, 0.5) << ScaleText().toStdString();
    testsupport::SaveScreenshot(viewerDisplay_, fs::path(TANDELO_SCREENSHOT_DIR) / "viewer_docked.png");
}

TEST_F(RcviewerControl, AClickOnTheScaledPictureLandsAtTheHostsPoint) {
    EventRecorder recorder(hostDisplay_->Name());
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    ASSERT_TRUE(Within(20s, [&] { return ScaleText() == "Scale: 100.0%"; }));
    ASSERT_NO_FATAL_FAILURE(DockInto(QSize(600, 500)));
    Within(500ms, [] { return false; });  // the layout settles
    const double percent = ScaleText().mid(7).chopped(1).toDouble();
    ASSERT_GT(percent, 20.0);
    ASSERT_LT(percent, 80.0);
    Frame()->activateWindow();
    XTestClient b(viewerDisplay_);
    const QPoint at(200, 150);  // on the shown picture
    const QPoint p = DisplayOrigin() + at;
    Fake(b.Connection(), XCB_MOTION_NOTIFY, 0, p.x(), p.y());
    Within(300ms, [] { return false; });
    Fake(b.Connection(), XCB_BUTTON_PRESS, 1);
    Fake(b.Connection(), XCB_BUTTON_RELEASE, 1);
    const auto events = recorder.Take(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, XCB_BUTTON_PRESS);
    // The display point times the picture's factor (the label's percentage is rounded).
    EXPECT_NEAR(events[0].x, at.x() * 100.0 / percent, 2.0) << percent;
    EXPECT_NEAR(events[0].y, at.y() * 100.0 / percent, 2.0) << percent;
    EXPECT_EQ(events[1].type, XCB_BUTTON_RELEASE);
}

TEST_F(RcviewerControl, TheClipboardCrossesWhileControlIsOnAndIsNotEchoed) {
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    ASSERT_TRUE(Within(20s, [&] { return ScaleText() == "Scale: 100.0%"; }));
    // The shared PC's text as the session link hands it to the viewer: the host plug-in's
    // side commands, like its pictures, come without a sender block. (The PC's own copies,
    // from a program of its own, are in the two-process test.) First another attendee's,
    // which is ignored.
    auto receive = Export<plugin::ReceiveMsgFn>(plugin::kReceiveMsgExport);
    ASSERT_NE(receive, nullptr);
    const std::vector<std::uint8_t> fromOther = rc::WriteClipboard("not mine");
    receive(observer.UserId().c_str(), fromOther.data(), static_cast<std::int32_t>(fromOther.size()));
    const std::vector<std::uint8_t> fromHost = rc::WriteClipboard("caf\xE9 ol\xE9");
    receive("", fromHost.data(), static_cast<std::int32_t>(fromHost.size()));
    EXPECT_TRUE(Within(10s, [] { return QGuiApplication::clipboard()->text() == QString::fromUtf8("café olé"); }));
    Within(1s, [] { return false; });
    std::size_t echoed = 0;
    for (const auto& m : server->Messages(testserver::MessageFilter().From(tech.Id()).OnChannel(15)))
        echoed += m.body.size() > 1 && m.body[0] == rc::RC_SIDE && m.body[1] == rc::kSideClipboard;
    EXPECT_EQ(echoed, 0u);

    // Text copied by another program on :B goes to the PC. (xclip serves a few requests:
    // Qt may ask for the targets before the text.)
    ASSERT_EQ(rchosttest::RunTool(viewerDisplay_, {"sh", "-c", "printf 'from B' | xclip -selection clipboard -loops 5 &"}), 0);
    EXPECT_TRUE(Within(30s, [&] { return CountFromTech(15, {rc::RC_SIDE, rc::kSideClipboard, 'f', 'r', 'o', 'm', ' ', 'B', 0}) == 1; }));
}

}  // namespace

namespace {

// The whole host screen as large as the viewer's: maximize enters full-screen mode.
class RcviewerFullScreen : public RcviewerEndToEnd {
  protected:
    static void SetUpTestSuite() { StartHostDisplay("1280x1024x24"); }
};

TEST_F(RcviewerFullScreen, TheStartMessagesCaptionNamesTheViewerAndItsTab) {
    ASSERT_EQ(::StartDll(pc.handle, kShare, 1), 0);
    // The viewer started as a console starts it: by the start message on its slot, whose
    // bytes from the fourth on are the shared PC's caption (Windows-1252, shown as text).
    testserver::OutgoingMessage start;
    start.channel = kViewer;
    start.messageId = static_cast<std::uint16_t>(netsession::kMsgStartSlot);
    start.body = {3, 0, 1, 0};
    const std::string caption = "Pat's <b>PC</b> caf\xE9";
    start.body.insert(start.body.end(), caption.begin(), caption.end());
    ASSERT_TRUE(server->SendMessage(static_cast<std::uint16_t>(tech.Id()), start));
    ASSERT_TRUE(Within(30s, [&] { return Frame() != nullptr && Frame()->isVisible(); }));
    QMainWindow* frame = Frame();
    EXPECT_EQ(frame->windowTitle(), QString::fromUtf8("Viewer - Pat's <b>PC</b> café"));
    ASSERT_TRUE(Within(20s, [&] { return ScaleText().startsWith("Scale: "); }));
    frame->showMaximized();
    ASSERT_TRUE(Within(10s, [&] {
        QWidget* tab = frame->findChild<QWidget*>("fullScreenTab");
        return tab != nullptr && tab->isVisible();
    }));
    Within(300ms, [] { return false; });
    testsupport::SaveScreenshot(viewerDisplay_, fs::path(TANDELO_SCREENSHOT_DIR) / "viewer_fullscreen_caption.png");
}

TEST_F(RcviewerFullScreen, MaximizeEntersFullScreenWithTheSlidingTab) {
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    QMainWindow* frame = Frame();
    ASSERT_TRUE(Within(20s, [&] { return ScaleText().startsWith("Scale: "); }));
    frame->showMaximized();
    ASSERT_TRUE(Within(10s, [&] { return frame->isFullScreen(); }));
    QWidget* tab = frame->findChild<QWidget*>("fullScreenTab");
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(Within(5s, [&] { return tab->isVisible(); }));
    EXPECT_EQ(tab->size(), QSize(480, 52));
    EXPECT_NE(tab->findChild<QWidget*>("tabClose"), nullptr) << "Close is allowed";
    // The frame covers the screen, the picture at 100 % from its corner.
    EXPECT_TRUE(Within(5s, [&] { return frame->geometry() == QRect(0, 0, 1280, 1024); }))
        << frame->geometry().width() << "x" << frame->geometry().height() << " display "
        << Display()->width() << "x" << Display()->height();
    EXPECT_EQ(tab->findChild<QLabel*>("tabScale")->text(), "Scale: 100.0%");
    testsupport::SaveScreenshot(viewerDisplay_, fs::path(TANDELO_SCREENSHOT_DIR) / "viewer_fullscreen.png");

    // The pin off: the tab slides up until 2 pixels stay visible.
    auto* pin = tab->findChild<QAbstractButton*>("tabPin");
    ASSERT_NE(pin, nullptr);
    pin->click();
    EXPECT_TRUE(Within(10s, [&] { return tab->y() == -50; })) << tab->y();

    // Restore leaves full-screen mode and removes the tab.
    tab->findChild<QAbstractButton*>("tabRestore")->click();
    EXPECT_TRUE(Within(10s, [&] { return !frame->isFullScreen(); }));
    EXPECT_TRUE(Within(5s, [&] { return frame->findChild<QWidget*>("fullScreenTab") == nullptr; }));

    // Maximized again, it enters full-screen mode again: the frame over the whole screen
    // without its bar, and the tab. (Without a window manager, Qt's own window state may lose
    // its full-screen bit after the second switch; the frame's mode is what the user sees.)
    frame->showMaximized();
    EXPECT_TRUE(Within(10s, [&] {
        QWidget* again = frame->findChild<QWidget*>("fullScreenTab");
        return again != nullptr && again->isVisible() && frame->geometry() == QRect(0, 0, 1280, 1024) &&
               !frame->findChild<QWidget*>("viewerBar")->isVisible();
    }));
    testsupport::SaveScreenshot(viewerDisplay_, fs::path(TANDELO_SCREENSHOT_DIR) / "viewer_fullscreen_again.png");

    // The PC's screen changes size: its new format leaves full-screen mode.
    const std::string a = hostDisplay_->Name();
    ASSERT_EQ(rchosttest::RunTool(a, {"xrandr", "--newmode", "1024x768t", "65.00", "1024", "1048",
                                      "1184", "1344", "768", "771", "777", "806"}),
              0);
    ASSERT_EQ(rchosttest::RunTool(a, {"xrandr", "--addmode", "screen", "1024x768t"}), 0);
    ASSERT_EQ(rchosttest::RunTool(a, {"xrandr", "--output", "screen", "--mode", "1024x768t"}), 0);
    EXPECT_TRUE(Within(20s, [&] { return frame->findChild<QWidget*>("fullScreenTab") == nullptr; }));
    EXPECT_TRUE(frame->findChild<QWidget*>("viewerBar")->isVisible());
    EXPECT_TRUE(Within(10s, [&] { return Display()->width() == 1024 && Display()->height() == 768; }))
        << Display()->width() << "x" << Display()->height();
}

// A region of the PC's screen is shared: maximize fits the window to the picture and does
// not enter full-screen mode, though the PC's screen is as large as the viewer's.
class RcviewerRegion : public RcviewerFullScreen {
  protected:
    void SetUp() override {
        RcviewerFullScreen::SetUp();
        plugin::HostStartParams region;
        region.left = 100;
        region.top = 80;
        hostParams_ = region.Encode();
        hostInit_.values[0] = 1;  // the viewport frame's region
        hostInit_.values[1] = 600;
        hostInit_.values[2] = 400;
    }
};

TEST_F(RcviewerRegion, MaximizeFitsTheWindowToTheSharedRegion) {
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    QMainWindow* frame = Frame();
    ASSERT_TRUE(Within(20s, [&] {
        return ScaleText() == "Scale: 100.0%" && Display()->size() == QSize(600, 400);
    })) << ScaleText().toStdString() << " " << Display()->width() << "x" << Display()->height();
    frame->showMaximized();
    Within(1500ms, [] { return false; });
    EXPECT_EQ(frame->findChild<QWidget*>("fullScreenTab"), nullptr);
    EXPECT_FALSE(frame->isFullScreen());
    EXPECT_TRUE(frame->findChild<QWidget*>("viewerBar")->isVisible());
    EXPECT_EQ(ScaleText(), "Scale: 100.0%");
    EXPECT_EQ(Display()->size(), QSize(600, 400));
    EXPECT_LT(frame->width(), 1280);
    testsupport::SaveScreenshot(viewerDisplay_, fs::path(TANDELO_SCREENSHOT_DIR) / "viewer_region_maximized.png");
}

}  // namespace

namespace {

// At 16 bits the viewer shows the host's picture through its masks. (8 bits needs a
// PseudoColor host screen; the palette path is not covered here.)
class RcviewerDepth : public RcviewerEndToEnd, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        RcviewerEndToEnd::SetUp();
        settings_.bitsPerPixel = GetParam();
        scanBlock_ = settings_.Encode();
    }
};

TEST_P(RcviewerDepth, TheShownPixelsAreTheHostsPictureAfterItsMasks) {
    XTestClient a(hostDisplay_->Name());
    std::mt19937 random(19);
    a.DrawRandom(0, 0, 1024, 768, random);
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    auto receive = Export<plugin::ReceiveMsgFn>(plugin::kReceiveMsgExport);
    ASSERT_NE(receive, nullptr);
    // The viewer's own picture, as its refresh answer carries it.
    const std::uint8_t refreshAll = rc::RC_REFRESH_ALL;
    std::size_t worst = 999;
    const bool matched = Within(90s, [&] {
        receive("127.0.0.1", &refreshAll, 1);
        Within(700ms, [] { return false; });
        const auto model = seen_.Model();
        if (!model.HasPicture() || model.Format()->bitsPerPixel != GetParam()) return false;
        const auto expected = rchosttest::PictureRgb(model);
        const auto shown = Shown(1024, 768);
        // Qt widens 5-bit channels by repeating their top bits, the model by scaling: at most
        // one step apart.
        std::size_t off = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (int shift : {0, 8, 16}) {
                const int d = static_cast<int>((shown[i] >> shift) & 0xFF) -
                              static_cast<int>((expected[i] >> shift) & 0xFF);
                if (d > 1 || d < -1) ++off;
            }
        worst = std::min(worst, off);
        return off == 0;
    });
    EXPECT_TRUE(matched) << worst << " channels differ";
}

INSTANTIATE_TEST_SUITE_P(Bits, RcviewerDepth, ::testing::Values(16));

}  // namespace

namespace {

TEST_F(RcviewerControl, TheTakeBackHotkeyOnThePcTellsTheViewersConsole) {
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    ASSERT_TRUE(Within(20s, [&] { return ScaleText() == "Scale: 100.0%"; }));
    NotifyWindow techConsole;
    std::atomic<bool> told{false};
    std::thread tell([&] {
        ::GetDllData(tech.handle, kViewer, techConsole.Pointer());
        told = true;
    });
    Within(30s, [&] { return told.load(); });
    tell.join();
    // Ctrl (37), Alt (64), R (27) on the PC's own keyboard.
    XTestClient a(hostDisplay_->Name());
    for (auto [type, key] : std::initializer_list<std::pair<std::uint8_t, std::uint8_t>>{
             {XCB_KEY_PRESS, 37}, {XCB_KEY_PRESS, 64}, {XCB_KEY_PRESS, 27},
             {XCB_KEY_RELEASE, 27}, {XCB_KEY_RELEASE, 64}, {XCB_KEY_RELEASE, 37}})
        Fake(a.Connection(), type, key);
    std::optional<NotifyWindow::Notice> notice;
    EXPECT_TRUE(Within(15s, [&] {
        notice = techConsole.WaitFor(console::UM_TAKE_CONTROL_BACK, 0ms);
        return notice.has_value();
    }));
    if (notice) EXPECT_EQ(notice->wParam, 0u);
}

// The PC starts its sharing paused: the viewer shows the paused picture.
class RcviewerPaused : public RcviewerEndToEnd {
  protected:
    void SetUp() override {
        RcviewerEndToEnd::SetUp();
        plugin::HostStartParams paused;
        paused.broadcast = 0;
        hostParams_ = paused.Encode();
    }
};

TEST_F(RcviewerPaused, ThePausedPictureShows) {
    XTestClient a(hostDisplay_->Name());
    std::mt19937 random(20);
    a.DrawRandom(0, 0, 1024, 768, random);
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    // The pattern where the text is not, and none of the PC's screen.
    auto pausedShown = [&] {
        const auto shown = Shown(1024, 768);
        if (shown.size() != 1024u * 768u) return false;
        for (auto [x, y] : {std::pair{5, 7}, std::pair{100, 50}, std::pair{1000, 700}, std::pair{512, 20}})
            if (shown[static_cast<std::size_t>(y) * 1024 + x] != rchost::PatternRgb(x, y)) return false;
        return shown != a.ReadRgb(0, 0, 1024, 768);
    };
    EXPECT_TRUE(Within(20s, pausedShown));
    testsupport::SaveScreenshot(viewerDisplay_, fs::path(TANDELO_SCREENSHOT_DIR) / "viewer_paused.png");
    // Nothing follows it while the PC stays paused.
    Within(1500ms, [] { return false; });
    EXPECT_TRUE(pausedShown());
}

// An 8-bit PseudoColor PC at 8 bits: the viewer shows the indices through the PC's colormap.
class RcviewerPalette : public RcviewerEndToEnd {
  protected:
    static void SetUpTestSuite() { StartHostDisplay("1024x768x8"); }
    void SetUp() override {
        RcviewerEndToEnd::SetUp();
        settings_.bitsPerPixel = 8;
        scanBlock_ = settings_.Encode();
    }
};

TEST_F(RcviewerPalette, TheShownPixelsAreTheHostsPictureThroughItsPalette) {
    XTestClient a(hostDisplay_->Name());
    ASSERT_EQ(a.Depth(), 8);
    // Colours of our own in as many cells of the default colormap as it gives.
    xcb_connection_t* c = a.Connection();
    std::unique_ptr<xcb_alloc_color_cells_reply_t, decltype(&std::free)> cells(nullptr, &std::free);
    for (std::uint16_t wanted = 240; !cells && wanted >= 16; wanted = static_cast<std::uint16_t>(wanted - 16))
        cells.reset(xcb_alloc_color_cells_reply(
            c, xcb_alloc_color_cells(c, 0, a.Screen()->default_colormap, wanted, 0), nullptr));
    std::mt19937 random(21);
    if (cells) {
        const std::uint32_t* pixels = xcb_alloc_color_cells_pixels(cells.get());
        std::vector<xcb_coloritem_t> items;
        for (int i = 0; i < xcb_alloc_color_cells_pixels_length(cells.get()); ++i)
            items.push_back(xcb_coloritem_t{pixels[i], static_cast<std::uint16_t>(random()),
                                            static_cast<std::uint16_t>(random()),
                                            static_cast<std::uint16_t>(random()),
                                            XCB_COLOR_FLAG_RED | XCB_COLOR_FLAG_GREEN | XCB_COLOR_FLAG_BLUE, 0});
        xcb_store_colors(c, a.Screen()->default_colormap, static_cast<std::uint32_t>(items.size()),
                         items.data());
    }
    a.DrawRandom(0, 0, 1024, 768, random);
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    const auto screen = a.ReadRgb(0, 0, 1024, 768);
    std::set<std::uint32_t> colours(screen.begin(), screen.end());
    EXPECT_GT(colours.size(), 100u) << "the colormap holds colours of its own";
    EXPECT_TRUE(Within(20s, [&] { return Shown(1024, 768) == screen; }));
    testsupport::SaveScreenshot(viewerDisplay_, fs::path(TANDELO_SCREENSHOT_DIR) / "viewer_8bit.png");
}

}  // namespace

namespace {

// The PC in a process of its own: another support user shares :A from there, and the
// technician's viewer here shows it and drives it.
TEST_F(RcviewerControl, ThePcInAProcessOfItsOwnIsShownAndDriven) {
    XTestClient a(hostDisplay_->Name());
    std::mt19937 random(23);
    a.DrawRandom(0, 0, 1024, 768, random);
    EventRecorder recorder(hostDisplay_->Name());
    testsupport::PeerProcess peer = StartScreenPeer();
    ASSERT_NO_FATAL_FAILURE(ViewPeer(peer, a));

    // A click on the display reaches :A at the same point.
    QMainWindow* frame = Frame();
    ASSERT_TRUE(Within(10s, [&] {
        frame->activateWindow();
        return QWidget::keyboardGrabber() == Display();
    }));
    XTestClient b(viewerDisplay_);
    const QPoint p = DisplayOrigin() + QPoint(210, 321);
    Fake(b.Connection(), XCB_MOTION_NOTIFY, 0, p.x(), p.y());
    Within(300ms, [] { return false; });
    Fake(b.Connection(), XCB_BUTTON_PRESS, 1);
    Fake(b.Connection(), XCB_BUTTON_RELEASE, 1);
    const auto events = recorder.Take(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, XCB_BUTTON_PRESS);
    EXPECT_EQ(events[0].x, 210);
    EXPECT_EQ(events[0].y, 321);

    // The clipboards of the two computers, each with its own program: text copied on the PC
    // shows on the viewer's, and text copied on the viewer's computer reaches the PC's.
    // While the technician has not switched control on, nothing copied on the PC leaves it.
    const std::string pc = hostDisplay_->Name();
    ASSERT_EQ(rchosttest::RunTool(pc, {"sh", "-c", "printf 'kept on A' | xclip -selection clipboard -loops 5 &"}), 0);
    Within(2s, [] { return false; });
    EXPECT_NE(QGuiApplication::clipboard()->text(), "kept on A");
    auto dispatch = Export<plugin::DispatchMsgFn>(plugin::kDispatchMsgExport);
    ASSERT_NE(dispatch, nullptr);
    const std::uint8_t on = 1;
    dispatch(1, &on, 1);
    ASSERT_TRUE(Within(10s, [&] { return CountFromTech(15, {19, 1, 0, 0, 0}) == 1; }));
    ASSERT_EQ(rchosttest::RunTool(pc, {"sh", "-c", "printf 'from A' | xclip -selection clipboard -loops 5 &"}), 0);
    EXPECT_TRUE(Within(30s, [] { return QGuiApplication::clipboard()->text() == "from A"; }))
        << QGuiApplication::clipboard()->text().toStdString();
    ASSERT_EQ(rchosttest::RunTool(viewerDisplay_, {"sh", "-c", "printf 'from B' | xclip -selection clipboard -loops 5 &"}), 0);
    const auto pcClipboard = [&pc] {
        const std::string command = "DISPLAY=" + pc + " timeout 5 xclip -o -selection clipboard 2>/dev/null";
        std::string text;
        if (FILE* out = ::popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
            ::pclose(out);
        }
        return text;
    };
    EXPECT_TRUE(Within(30s, [&] { return pcClipboard() == "from B"; })) << pcClipboard();

    // The PC stops: the viewer stops with it.
    peer.Command("stop");
    EXPECT_FALSE(peer.WaitLine("stopped", 60s).empty());
    EXPECT_TRUE(Within(30s, [&] { return ::DllActive(tech.handle, kViewer) == 0; }));
    peer.CloseInput();
    EXPECT_TRUE(peer.WaitExit(30s));
}

// ---- Annotation from the viewer ----------------------------------------------------------

class RcviewerWhiteboard : public RcviewerEndToEnd {
  protected:
    void Configure(plugin::ViewerStartParams& r) override { r.whiteBoard = 1; }
    void SetUp() override {
        RcviewerEndToEnd::SetUp();
        // The PC's rchost shares this process's QApplication, whose display is the viewer's:
        // no viewport frame, so that nothing the strokes draw lies over the viewer's window.
        hostInit_.values[0] = -1;
    }
    // The stroke records the technician sent after a sequence number, and the sizes of the
    // messages that carried them.
    std::vector<rc::StrokeRecord> StrokesAfter(std::uint64_t sequence,
                                               std::vector<std::size_t>* sizes = nullptr) {
        std::vector<rc::StrokeRecord> strokes;
        for (const auto& m : server->Messages(testserver::MessageFilter().From(tech.Id()))) {
            if (m.sequence <= sequence || m.body.empty() || m.body[0] != rc::RC_SIDE) continue;
            const auto records = rc::ReadStrokes(m.body);
            if (records.empty()) continue;
            if (sizes) sizes->push_back(m.body.size());
            strokes.insert(strokes.end(), records.begin(), records.end());
        }
        return strokes;
    }
    // The sequence number of the technician's first message matching the predicate after a
    // sequence number; 0 when there is none.
    std::uint64_t FirstAfter(std::uint64_t sequence,
                             const std::function<bool(const testserver::ReceivedMessage&)>& match) {
        for (const auto& m : server->Messages(testserver::MessageFilter().From(tech.Id())))
            if (m.sequence > sequence && match(m)) return m.sequence;
        return 0;
    }
    void Choose(int tool) {
        auto* action = Frame()->findChild<QAction*>(QString("tool%1").arg(tool));
        ASSERT_NE(action, nullptr) << tool;
        ASSERT_TRUE(action->isEnabled()) << tool;
        action->trigger();
        Within(100ms, [] { return false; });
    }
    // XTest on :B at display points: a press, moves in steps, a release.
    void DragOnDisplay(QPoint from, QPoint to, int steps, std::chrono::milliseconds pause = 20ms) {
        XTestClient b(viewerDisplay_);
        const QPoint origin = DisplayOrigin();
        Fake(b.Connection(), XCB_MOTION_NOTIFY, 0, origin.x() + from.x(), origin.y() + from.y());
        Within(150ms, [] { return false; });
        Fake(b.Connection(), XCB_BUTTON_PRESS, 1);
        for (int i = 1; i <= steps; ++i) {
            const QPoint p = from + (to - from) * i / steps;
            Fake(b.Connection(), XCB_MOTION_NOTIFY, 0, origin.x() + p.x(), origin.y() + p.y());
            Within(pause, [] { return false; });
        }
        Fake(b.Connection(), XCB_BUTTON_RELEASE, 1);
        Within(150ms, [] { return false; });
    }
    void ClickOnDisplay(QPoint at) { DragOnDisplay(at, at, 0); }
    QTextEdit* TextBox() { return Frame()->findChild<QTextEdit*>("annotationText"); }
    // Cursor mode finishes the open text, which goes out at once: the one stroke sent since
    // `before`.
    void FinishTextByCursorMode(std::uint64_t before, rc::StrokeRecord& sent) {
        ASSERT_NO_FATAL_FAILURE(Choose(0));
        std::vector<rc::StrokeRecord> strokes;
        ASSERT_TRUE(Within(10s, [&] {
            strokes = StrokesAfter(before);
            return !strokes.empty();
        }));
        ASSERT_EQ(strokes.size(), 1u);
        sent = strokes[0];
    }
};

TEST_F(RcviewerWhiteboard, APenDragSendsDownMovesAndUpInMessagesOfAtMost512Bytes) {
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    ASSERT_TRUE(Within(20s, [&] { return ScaleText() == "Scale: 100.0%"; }));
    // The whiteboard is on from the start: the colour state went out.
    ASSERT_TRUE(Within(10s, [&] { return CountFromTech(15, {20, 2, 0, 0, 0}) == 1; }));
    const auto before = server->LastSequence();
    ASSERT_NO_FATAL_FAILURE(Choose(2));
    DragOnDisplay(QPoint(100, 100), QPoint(400, 160), 60);
    std::vector<rc::StrokeRecord> strokes;
    std::vector<std::size_t> sizes;
    ASSERT_TRUE(Within(10s, [&] {
        sizes.clear();
        strokes = StrokesAfter(before, &sizes);
        return !strokes.empty() && strokes.back().message == rc::kStrokeButtonUp;
    }));
    ASSERT_GE(strokes.size(), 3u);
    EXPECT_EQ(strokes.front().message, rc::kStrokeButtonDown);
    EXPECT_EQ(strokes.front().x, 100);
    EXPECT_EQ(strokes.front().y, 100);
    for (std::size_t i = 1; i + 1 < strokes.size(); ++i) EXPECT_EQ(strokes[i].message, rc::kStrokeMove) << i;
    EXPECT_EQ(strokes.back().x, 400);
    EXPECT_EQ(strokes.back().y, 160);
    for (const auto& r : strokes) {
        EXPECT_EQ(r.tool, 2);
        EXPECT_EQ(r.colour, 2);
        EXPECT_EQ(r.thickness, 6);
    }
    // Batched by the 180 ms timer: more than one message over the drag, each at most 512 bytes.
    EXPECT_GE(sizes.size(), 2u);
    EXPECT_LT(sizes.size(), strokes.size());
    for (std::size_t size : sizes) EXPECT_LE(size, 512u);
}

TEST_F(RcviewerWhiteboard, ARectangleSendsItsTwoCornersAndNothingBetween) {
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    ASSERT_TRUE(Within(20s, [&] { return ScaleText() == "Scale: 100.0%"; }));
    const auto before = server->LastSequence();
    ASSERT_NO_FATAL_FAILURE(Choose(3));
    DragOnDisplay(QPoint(10, 10), QPoint(60, 40), 10);
    std::vector<rc::StrokeRecord> strokes;
    ASSERT_TRUE(Within(10s, [&] {
        strokes = StrokesAfter(before);
        return strokes.size() >= 2;
    }));
    Within(400ms, [] { return false; });
    strokes = StrokesAfter(before);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].message, rc::kStrokeButtonDown);
    EXPECT_EQ(QPoint(strokes[0].x, strokes[0].y), QPoint(10, 10));
    EXPECT_EQ(strokes[1].message, rc::kStrokeButtonUp);
    EXPECT_EQ(QPoint(strokes[1].x, strokes[1].y), QPoint(60, 40));
    EXPECT_EQ(strokes[1].tool, 3);
}

TEST_F(RcviewerWhiteboard, AtHalfScaleAClickArrivesAtTwiceItsPoint) {
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    ASSERT_TRUE(Within(20s, [&] { return ScaleText() == "Scale: 100.0%"; }));
    void* handle = nullptr;
    std::thread ask([&] { handle = ::GetDllData(tech.handle, kViewer, nullptr); });
    ask.join();
    EXPECT_EQ(platform::SendMessage(platform::WindowHandleFromPointer(handle), 1224, 1, 0), 1);
    ASSERT_TRUE(Within(10s, [&] {
        Frame()->resize(512, Frame()->height() - Display()->height() + 384);
        return ScaleText() == "Scale: 50.0%";
    })) << ScaleText().toStdString();
    Within(300ms, [] { return false; });
    const auto before = server->LastSequence();
    ASSERT_NO_FATAL_FAILURE(Choose(7));
    ClickOnDisplay(QPoint(100, 40));
    std::vector<rc::StrokeRecord> strokes;
    ASSERT_TRUE(Within(10s, [&] {
        strokes = StrokesAfter(before);
        return !strokes.empty();
    }));
    Within(300ms, [] { return false; });
    strokes = StrokesAfter(before);
    ASSERT_EQ(strokes.size(), 1u) << "notation sends its button-down only";
    EXPECT_EQ(QPoint(strokes[0].x, strokes[0].y), QPoint(200, 80));
    Frame()->grab().save(QString(TANDELO_SCREENSHOT_DIR) + "/viewer-whiteboard-half.png");
}

TEST_F(RcviewerWhiteboard, TheTextBoxSendsOneStrokeAndRefusesWhatWindows1252Lacks) {
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    ASSERT_TRUE(Within(20s, [&] { return ScaleText() == "Scale: 100.0%"; }));
    const auto before = server->LastSequence();
    ASSERT_NO_FATAL_FAILURE(Choose(5));
    // An empty box sends nothing when it is finished by the next click.
    ClickOnDisplay(QPoint(60, 60));
    ASSERT_TRUE(Within(5s, [&] { return TextBox() != nullptr && TextBox()->isVisible(); }));
    ClickOnDisplay(QPoint(300, 300));
    ASSERT_TRUE(Within(5s, [&] { return TextBox() == nullptr || !TextBox()->isVisible(); }));
    Within(400ms, [] { return false; });
    EXPECT_TRUE(StrokesAfter(before).empty());

    ClickOnDisplay(QPoint(80, 90));
    ASSERT_TRUE(Within(5s, [&] { return TextBox() != nullptr && TextBox()->isVisible(); }));
    QTextEdit* box = TextBox();
    // The bells rung on the viewer's display, as its X server reports them.
    BellWatch bells(viewerDisplay_);
    ASSERT_TRUE(bells.Ok());
    QTest::keyClicks(box, "a");
    Within(300ms, [] { return false; });
    EXPECT_EQ(bells.Count(), 0) << "a letter of Windows-1252 rang the bell";
    // Typed and pasted characters that Windows-1252 cannot represent are refused whole, each
    // with a beep.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xe4\xb8\xad"));
    QApplication::sendEvent(box, &typed);
    EXPECT_TRUE(Within(5s, [&] { return bells.Count() == 1; })) << bells.Count();
    QApplication::clipboard()->setText(QString::fromUtf8("b\xc5\x82"));
    box->paste();
    EXPECT_TRUE(Within(5s, [&] { return bells.Count() == 2; })) << bells.Count();
    EXPECT_EQ(box->toPlainText(), "a");
    Frame()->grab().save(QString(TANDELO_SCREENSHOT_DIR) + "/viewer-whiteboard-text.png");
    rc::StrokeRecord sent;
    ASSERT_NO_FATAL_FAILURE(FinishTextByCursorMode(before, sent));
    EXPECT_TRUE(sent.IsText());
    EXPECT_EQ(sent.text, "a\n");  // n = 3 with its NUL
    EXPECT_EQ(QPoint(sent.x, sent.y), QPoint(80, 90));
    EXPECT_EQ(sent.font.faceName, "Arial");
    EXPECT_LT(sent.font.height, 0);
}

TEST_F(RcviewerWhiteboard, TheTextBoxMovesAndResizesByItsBorderAndTheTextGoesWhereItWent) {
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    ASSERT_TRUE(Within(20s, [&] { return ScaleText() == "Scale: 100.0%"; }));
    ASSERT_NO_FATAL_FAILURE(Choose(5));
    const auto before = server->LastSequence();
    ClickOnDisplay(QPoint(80, 90));
    ASSERT_TRUE(Within(5s, [&] { return TextBox() != nullptr && TextBox()->isVisible(); }));
    QTextEdit* box = TextBox();
    const QRect first = box->geometry();
    XTestClient b(viewerDisplay_);
    const auto pointAt = [&](QPoint p) {
        const QPoint at = DisplayOrigin() + p;
        Fake(b.Connection(), XCB_MOTION_NOTIFY, 0, at.x(), at.y());
    };
    // The handle in the middle of the right side: the horizontal resize cursor, then a drag
    // that widens the box (its height stays).
    const QPoint right(first.right() - 1, first.center().y());
    pointAt(right);
    EXPECT_TRUE(Within(5s, [&] { return box->cursor().shape() == Qt::SizeHorCursor; }));
    DragOnDisplay(right, right + QPoint(60, 20), 6);
    const QRect wider = first.adjusted(0, 0, 60, 0);
    EXPECT_TRUE(Within(5s, [&] { return box->geometry() == wider; }));
    // Elsewhere on the top edge the box moves whole; inside, the text keeps the I-beam.
    const QPoint top(first.left() + 20, first.top() + 1);
    pointAt(top);
    EXPECT_TRUE(Within(5s, [&] { return box->viewport()->cursor().shape() == Qt::SizeAllCursor; }));
    DragOnDisplay(top, top + QPoint(40, 100), 6);
    const QRect moved = wider.translated(40, 100);
    EXPECT_TRUE(Within(5s, [&] { return box->geometry() == moved; }));
    pointAt(moved.center());
    EXPECT_TRUE(Within(5s, [&] { return box->viewport()->cursor().shape() == Qt::IBeamCursor; }));
    // Dragging the border neither finished the text nor sent anything.
    ASSERT_EQ(TextBox(), box);
    EXPECT_TRUE(StrokesAfter(before).empty());
    QTest::keyClicks(box, "Hi");
    // The hatched border shows at the new place on :B's screen: its handles are black.
    ASSERT_TRUE(Within(5s, [&] {
        const QPoint at = DisplayOrigin() + moved.topLeft();
        const auto corner = b.ReadRgb(at.x(), at.y(), 3, 3);
        return std::count(corner.begin(), corner.end(), 0u) == 9;
    }));
    testsupport::SaveScreenshot(viewerDisplay_, fs::path(TANDELO_SCREENSHOT_DIR) / "viewer_textbox_moved.png");
    // The text goes out from the box's new top-left corner.
    rc::StrokeRecord sent;
    ASSERT_NO_FATAL_FAILURE(FinishTextByCursorMode(before, sent));
    EXPECT_EQ(sent.text, "Hi\n");
    EXPECT_EQ(QPoint(sent.x, sent.y), moved.topLeft());
}

TEST_F(RcviewerWhiteboard, APaletteClickChoosesOnlyAnExactColourAndTellsTheHost) {
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    NotifyWindow pcConsole;
    ASSERT_NE(::GetDllData(pc.handle, kShare, pcConsole.Pointer()), nullptr);
    auto* palette = Frame()->findChild<QWidget*>("colourPalette");
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(Within(5s, [&] { return palette->isVisible(); }));
    ASSERT_TRUE(Within(10s, [&] { return CountFromTech(15, {20, 2, 0, 0, 0}) == 1; }));
    Frame()->grab().save(QString(TANDELO_SCREENSHOT_DIR) + "/viewer-whiteboard-toolbar.png");
    const auto before = server->LastSequence();
    // The grey line between cell 0 and cell 1, then the middle of cell 6 (blue).
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(14, 9));
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(6 * 15 + 7, 9));
    ASSERT_TRUE(Within(10s, [&] { return CountFromTech(15, {20, 6, 0, 0, 0}) == 1; }));
    const auto states = FirstAfter(before, [](const auto& m) { return !m.body.empty() && m.body[0] == 20; });
    EXPECT_EQ(server->Messages(testserver::MessageFilter().From(tech.Id()).OnChannel(15)).back().body,
              (std::vector<std::uint8_t>{20, 6, 0, 0, 0}));
    EXPECT_NE(states, 0u);
    std::optional<NotifyWindow::Notice> notice;
    EXPECT_TRUE(Within(10s, [&] {
        notice = pcConsole.WaitFor(console::UM_USER_WHITEBOARD_STATE, 0ms);
        return notice.has_value() && notice->value == 6;
    }));
    if (notice) EXPECT_EQ(notice->userId, tech.UserId());
    // Only one state since the clicks: the line chose nothing.
    std::size_t sent = 0;
    for (const auto& m : server->Messages(testserver::MessageFilter().From(tech.Id()).OnChannel(15)))
        sent += m.sequence > before && !m.body.empty() && m.body[0] == 20 ? 1 : 0;
    EXPECT_EQ(sent, 1u);
}

TEST_F(RcviewerWhiteboard, SwitchingTheWhiteboardOffSendsTheOpenTextFirst) {
    ASSERT_NO_FATAL_FAILURE(StartViewing());
    ASSERT_TRUE(Within(20s, [&] { return ScaleText() == "Scale: 100.0%"; }));
    auto dispatch = Export<plugin::DispatchMsgFn>(plugin::kDispatchMsgExport);
    ASSERT_NE(dispatch, nullptr);
    ASSERT_NO_FATAL_FAILURE(Choose(5));
    const auto before = server->LastSequence();
    ClickOnDisplay(QPoint(40, 50));
    ASSERT_TRUE(Within(5s, [&] { return TextBox() != nullptr && TextBox()->isVisible(); }));
    QTest::keyClicks(TextBox(), "hi");
    const std::uint8_t off = 0;
    dispatch(2, &off, 1);
    std::uint64_t text = 0, state = 0;
    ASSERT_TRUE(Within(10s, [&] {
        text = FirstAfter(before, [](const auto& m) { return !m.body.empty() && m.body[0] == rc::RC_SIDE; });
        state = FirstAfter(before, [](const auto& m) {
            return m.body == std::vector<std::uint8_t>{20, 0xFF, 0xFF, 0xFF, 0xFF};
        });
        return text != 0 && state != 0;
    }));
    EXPECT_LT(text, state);
    const auto strokes = StrokesAfter(before);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].text, "hi\n");
    // The tools and the palette are off; cursor mode is checked.
    EXPECT_TRUE(Frame()->findChild<QAction*>("tool0")->isChecked());
    for (int tool : {2, 3, 4, 1, 5, 7}) EXPECT_FALSE(Frame()->findChild<QAction*>(QString("tool%1").arg(tool))->isEnabled());
    EXPECT_FALSE(Frame()->findChild<QAction*>("eraseAll")->isEnabled());
    EXPECT_FALSE(Frame()->findChild<QWidget*>("colourPalette")->isVisible());
}

// The PC in a process of its own, with its viewport frame on :A: what the technician draws
// on the viewer (:B) is drawn on :A's screen in the chosen colour and comes back in the picture.
TEST_F(RcviewerWhiteboard, StrokesFromTheViewerAreDrawnOnThePcsScreenAndComeBack) {
    constexpr std::uint32_t kBlue = 0x0000FF;
    XTestClient a(hostDisplay_->Name());
    std::mt19937 random(29);
    a.DrawRandom(0, 0, 1024, 768, random);
    testsupport::PeerProcess peer = StartScreenPeer();
    ASSERT_NO_FATAL_FAILURE(ViewPeer(peer, a));
    ASSERT_TRUE(Within(20s, [&] { return ScaleText() == "Scale: 100.0%"; }));
    const auto blueIn = [&](const QRect& r) {
        const auto pixels = a.ReadRgb(r.x(), r.y(), r.width(), r.height());
        return std::count(pixels.begin(), pixels.end(), kBlue);
    };
    const QRect line(90, 90, 320, 80), box(490, 290, 125, 125);
    ASSERT_EQ(blueIn(line), 0);
    ASSERT_EQ(blueIn(box), 0);

    // Blue from the palette, then a pen drag.
    auto* palette = Frame()->findChild<QWidget*>("colourPalette");
    ASSERT_NE(palette, nullptr);
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(6 * 15 + 7, 9));
    ASSERT_TRUE(Within(10s, [&] { return CountFromTech(15, {20, 6, 0, 0, 0}) == 1; }));
    ASSERT_NO_FATAL_FAILURE(Choose(2));
    DragOnDisplay(QPoint(100, 100), QPoint(400, 160), 30);
    // A 6-pixel line along the 300-pixel drag on :A's root.
    EXPECT_TRUE(Within(20s, [&] { return blueIn(line) > 300 * 4; })) << blueIn(line);
    const auto middle = a.ReadRgb(248, 128, 5, 5);
    EXPECT_EQ(std::count(middle.begin(), middle.end(), kBlue), 25);

    // A rectangle shows on :A only with its button-up.
    ASSERT_NO_FATAL_FAILURE(Choose(3));
    const auto before = server->LastSequence();
    XTestClient b(viewerDisplay_);
    const QPoint origin = DisplayOrigin();
    Fake(b.Connection(), XCB_MOTION_NOTIFY, 0, origin.x() + 500, origin.y() + 300);
    Within(150ms, [] { return false; });
    Fake(b.Connection(), XCB_BUTTON_PRESS, 1);
    for (int i = 1; i <= 10; ++i) {
        Fake(b.Connection(), XCB_MOTION_NOTIFY, 0, origin.x() + 500 + 10 * i, origin.y() + 300 + 10 * i);
        Within(20ms, [] { return false; });
    }
    ASSERT_TRUE(Within(10s, [&] { return !StrokesAfter(before).empty(); }));
    // The host has had the button-down for a few of its scans.
    Within(800ms, [] { return false; });
    EXPECT_EQ(blueIn(box), 0) << "drawn before the button-up";
    Fake(b.Connection(), XCB_BUTTON_RELEASE, 1);
    EXPECT_TRUE(Within(20s, [&] { return blueIn(box) > 100 * 4 * 4; })) << blueIn(box);
    // Inside the frame the screen is as it was.
    EXPECT_EQ(blueIn(QRect(520, 320, 60, 60)), 0);

    // The viewer's picture shows :A's screen with both.
    EXPECT_TRUE(Within(20s, [&] { return Shown(1024, 768) == a.ReadRgb(0, 0, 1024, 768); }));
    const auto shown = Shown(1024, 768);
    EXPECT_GT(std::count(shown.begin(), shown.end(), kBlue), 300 * 4 + 100 * 4 * 4);
    testsupport::SaveScreenshot(viewerDisplay_, fs::path(TANDELO_SCREENSHOT_DIR) / "viewer_whiteboard_b.png");
    testsupport::SaveScreenshot(hostDisplay_->Name(), fs::path(TANDELO_SCREENSHOT_DIR) / "viewer_whiteboard_a.png");

    ASSERT_NO_FATAL_FAILURE(Choose(0));
    peer.Command("stop");
    EXPECT_FALSE(peer.WaitLine("stopped", 60s).empty());
    peer.CloseInput();
    EXPECT_TRUE(peer.WaitExit(30s));
}

}  // namespace
