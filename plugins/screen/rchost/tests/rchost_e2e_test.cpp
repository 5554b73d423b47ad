// The sharing host end to end: a conference host whose slot-4 hook names "rchost.dll" and an
// attendee joined to one session on the loopback server over real sockets. The host shares
// its own Xvfb; every message that reaches the attendee's viewer slot goes into a picture
// model, and input records the attendee sends on the host slot are read back on the host
// display (QueryPointer and an event-recording window).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "console/shell/console_messages.h"
#include "platform/window_messages.h"
#include "plugins/common/send_to_window.h"
#include "plugins/screen/common/host_notices.h"
#include "plugins/common/plugin_api.h"
#include "plugins/common/plugin_blocks.h"
#include "plugins/screen/common/picture_model.h"
#include "plugins/screen/common/rc_messages.h"
#include "plugins/screen/rchost/paused_picture.h"
#include "plugins/screen/rchost/tests/notify_window.h"
#include "plugins/screen/rchost/tests/x_test_client.h"
#include "session/delivery/hook_table.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/wire/link_message.h"
#include "session/wire/message_ids.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace std::chrono_literals;
using rchosttest::NotifyWindow;
using rchosttest::PictureRgb;
using rchosttest::XTestClient;
constexpr int kShare = netsession::kSlotScreenHost;
constexpr int kViewer = netsession::kSlotViewer;

// The attendee's viewer slot: every message's body into a picture model.
class ViewerSlot {
  public:
    static void Callback(void* message, std::intptr_t parameter) {
        auto* self = reinterpret_cast<ViewerSlot*>(parameter);
        auto* link = static_cast<_CLINK*>(message);
        std::vector<std::uint8_t> body;
        if (link->body && link->length > 0) body.assign(link->body, link->body + link->length);
        xFree(link);
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (!body.empty()) {
            self->types_.push_back(body[0]);
            self->model_.Apply(body);
            if (body[0] == rc::RC_RECTS) {
                const auto& rects = self->model_.LastRects();
                const auto format = self->model_.Format();
                if (format && rects.size() == 1 && rects[0].x == 0 && rects[0].y == 0 &&
                    rects[0].width == format->captureWidth &&
                    rects[0].height == format->captureHeight)
                    ++self->fullFrames_;
            }
        }
        self->changed_.notify_all();
    }
    // The predicate sees the types so far and the picture, under the lock.
    bool WaitFor(
        const std::function<bool(const std::vector<std::uint8_t>&, const rc::PictureModel&)>& pred,
        std::chrono::milliseconds bound = 20s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return pred(types_, model_); });
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return types_.size();
    }
    std::size_t FullFrames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fullFrames_;
    }
    bool WaitForFullFrameAfter(std::size_t count, std::chrono::milliseconds bound = 20s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return fullFrames_ > count; });
    }
    std::vector<std::uint8_t> Types() {
        std::lock_guard<std::mutex> lock(mutex_);
        return types_;
    }
    rc::PictureModel Model() {
        std::lock_guard<std::mutex> lock(mutex_);
        return model_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    rc::PictureModel model_;
    std::vector<std::uint8_t> types_;
    std::size_t fullFrames_ = 0;
};

class RchostEndToEnd : public jointest::SessionTest {
  protected:
    static void SetUpTestSuite() { display_ = new testsupport::VirtualDisplay("1024x768x24"); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(display_->Name().empty());
        display_->Export();
        ::setenv(netsession::kPluginFolderVariable, TANDELO_RCHOST_DIR, 1);
        SessionTest::SetUp();
        settings_.scanPeriod = 100;
        settings_.bitsPerPixel = 24;
        settings_.cursorMode = 2;
        scanBlock_ = settings_.Encode();
        dispatch_ = plugin::DispatchBlock{plugin::kHostSettingsKind, scanBlock_.data(),
                                          static_cast<std::intptr_t>(scanBlock_.size())};
        params_ = plugin::HostStartParams().Encode();
        init_.values[0] = 0;
        init_.values[3] = reinterpret_cast<std::intptr_t>(params_.data());
        host.hooks[kShare] = {};
        host.hooks[kShare].kind = netsession::kHookPlugin;
        host.hooks[kShare].noticeBits = netsession::kHookNoticeStartStop;
        host.hooks[kShare].target = const_cast<char*>("rchost.dll");
        host.hooks[kShare].initBlock = &init_;
        host.hooks[kShare].dispatchBlock = &dispatch_;
        user.hooks[kViewer].kind = netsession::kHookCallback;
        user.hooks[kViewer].target = reinterpret_cast<void*>(&ViewerSlot::Callback);
        user.hooks[kViewer].parameter = reinterpret_cast<std::intptr_t>(&viewer_);
        if (supportSession_) {
            // The support host views and controls the user's PC.
            ASSERT_EQ(user.Join(port, "S-15", "sam", SESSION_SUPPORT_HOST), 0);
            ASSERT_EQ(host.Join(port, "S-15", "uma", SESSION_SUPPORT_USER), 0);
        } else {
            ASSERT_EQ(host.Join(port, "S-15", "hal", SESSION_CONFERENCE_HOST), 0);
            ASSERT_EQ(user.Join(port, "S-15", "uma", SESSION_CONFERENCE_ATTENDEE), 0);
        }
        ASSERT_TRUE(host.slots[0].WaitFor([&](const jointest::Seen& s) {
            return s.id == netsession::kMsgAttendeeJoined && s.strings.at(0) == user.UserId();
        }));
        // As the conference host's console does when its user hands control to the attendee.
        if (!supportSession_ && grantControl_) SetRemoteControl(true);
    }
    void TearDown() override {
        host.Leave();
        user.Leave();
        SessionTest::TearDown();
    }

    void StartSharing() {
        ASSERT_EQ(::StartDll(host.handle, kShare, 1), 0);
        ASSERT_TRUE(viewer_.WaitFor([&](const auto&, const rc::PictureModel& model) {
            return model.HasPicture() && model.RectMessages() > 0;
        }));
    }
    // Waits until the viewer's picture equals the host's root.
    bool PictureEqualsScreen(XTestClient& x) {
        const auto screen = x.ReadRgb(0, 0, 1024, 768);
        return viewer_.WaitFor(
            [&](const auto&, const rc::PictureModel& model) { return PictureRgb(model) == screen; });
    }
    // The sharing PC's console switches the attendee's remote control on or off.
    void SetRemoteControl(bool on) {
        const std::string id = user.UserId();
        const char* ids[] = {id.c_str()};
        ASSERT_EQ(::Send(host.handle, kViewer, on ? netsession::kSendFeatureOn
                                                  : netsession::kSendFeatureOff,
                         ids, 1),
                  0);
    }
    // Returns once the host has handled everything the user sent on the host slot before:
    // the refresh sent after it has come back as a full frame.
    void Drain() {
        const std::size_t before = viewer_.FullFrames();
        SendInput({rc::RC_REFRESH_PICTURE});
        ASSERT_TRUE(viewer_.WaitForFullFrameAfter(before));
    }
    void SendInput(const std::vector<std::uint8_t>& records) {
        ASSERT_EQ(::Send(user.handle, kShare, 0, const_cast<std::uint8_t*>(records.data()),
                         static_cast<int>(records.size())),
                  0);
    }

    jointest::Participant host;
    jointest::Participant user;
    ViewerSlot viewer_;
    plugin::HostSettings settings_;
    plugin::HostSettings::Bytes scanBlock_{};
    plugin::HostStartParams::Bytes params_{};
    plugin::DispatchBlock dispatch_;
    plugin::InitBlock init_;
    bool supportSession_ = false;
    bool grantControl_ = true;
    static testsupport::VirtualDisplay* display_;
};
testsupport::VirtualDisplay* RchostEndToEnd::display_ = nullptr;

TEST_F(RchostEndToEnd, TheViewersPictureFollowsTheHostsScreen) {
    XTestClient x(display_->Name());
    std::mt19937 random(15);
    x.DrawRandom(0, 0, 1024, 768, random);
    StartSharing();
    EXPECT_TRUE(PictureEqualsScreen(x));
    const auto format = viewer_.Model().Format();
    ASSERT_TRUE(format);
    EXPECT_EQ(*format, (rc::ScreenFormat{1024, 768, 1024, 768, 24, rc::kMask555Red,
                                         rc::kMask555Green, rc::kMask555Blue}));
    // The 21-byte init record stays with netsession.
    for (const auto& m : server->Messages(testserver::MessageFilter().From(host.Id()).OnChannel(kViewer)))
        EXPECT_FALSE(m.body.size() == rc::kInitMessageSize && m.body[0] == rc::RC_INIT);

    x.DrawRandom(333, 201, 50, 40, random);
    EXPECT_TRUE(PictureEqualsScreen(x));
    EXPECT_EQ(viewer_.Model().LastRects().size(), 1u);

    // A refresh of the picture sends the whole picture only; a refresh of all the format first.
    const std::size_t before = viewer_.Count();
    SendInput({rc::RC_REFRESH_PICTURE});
    ASSERT_TRUE(viewer_.WaitFor([&](const auto& t, const auto&) { return t.size() > before; }));
    auto types = viewer_.Types();
    EXPECT_EQ(types[before], rc::RC_RECTS);
    EXPECT_EQ(viewer_.Model().LastRects().at(0).width, 1024);
}

// The host display's own client: a window over the screen that records the injected input.
class EventRecorder {
  public:
    explicit EventRecorder(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {
            1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                   XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                   XCB_EVENT_MASK_POINTER_MOTION};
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
        std::uint16_t state;
        std::uint32_t time;  // the server's, in ms
    };
    // Key and button events until `count` have come or the bound passed.
    std::vector<Event> Take(std::size_t count, std::chrono::milliseconds bound = 10s) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (events_.size() < count && std::chrono::steady_clock::now() < until) {
            Pump();
            std::this_thread::sleep_for(10ms);
        }
        auto out = std::move(events_);
        events_.clear();
        return out;
    }
    // The pointer positions of the motion events up to the first one at (x, y), or all of
    // them when none came to it within the bound.
    std::vector<std::pair<int, int>> MotionsUntil(int x, int y,
                                                  std::chrono::milliseconds bound = 10s) {
        const auto until = std::chrono::steady_clock::now() + bound;
        const auto at = std::make_pair(x, y);
        for (;;) {
            Pump();
            const auto it = std::find(motions_.begin(), motions_.end(), at);
            if (it != motions_.end()) {
                std::vector<std::pair<int, int>> out(motions_.begin(), it + 1);
                motions_.erase(motions_.begin(), it + 1);
                return out;
            }
            if (std::chrono::steady_clock::now() >= until) return std::move(motions_);
            std::this_thread::sleep_for(10ms);
        }
    }
    // Drops whatever has come so far.
    void Clear() {
        Pump();
        events_.clear();
        motions_.clear();
    }
    std::pair<int, int> Pointer() {
        std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> p(
            xcb_query_pointer_reply(c_, xcb_query_pointer(c_, screen_->root), nullptr), &std::free);
        return {p->root_x, p->root_y};
    }
    xcb_connection_t* Connection() { return c_; }

  private:
    void Pump() {
        while (auto* e = xcb_poll_for_event(c_)) {
            const std::uint8_t type = e->response_type & 0x7F;
            if (type >= XCB_KEY_PRESS && type <= XCB_BUTTON_RELEASE) {
                auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
                events_.push_back(Event{type, k->detail, k->state, k->time});
            } else if (type == XCB_MOTION_NOTIFY) {
                auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
                motions_.emplace_back(m->root_x, m->root_y);
            }
            free(e);
        }
    }

    xcb_connection_t* c_;
    xcb_screen_t* screen_;
    xcb_window_t window_;
    std::vector<Event> events_;
    std::vector<std::pair<int, int>> motions_;
};

std::vector<std::uint8_t> Mouse(std::int32_t x, std::int32_t y, std::int32_t event,
                                std::int32_t flags) {
    std::vector<std::uint8_t> m;
    rc::AppendMouse(m, rc::MouseRecord{x, y, event, flags});
    return m;
}

std::vector<std::uint8_t> Chain(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

bool Reached(const std::vector<std::pair<int, int>>& motions, int x, int y) {
    return std::find(motions.begin(), motions.end(), std::make_pair(x, y)) != motions.end();
}

std::string Describe(const std::vector<EventRecorder::Event>& events) {
    std::string seen;
    for (const auto& e : events)
        seen += std::to_string(e.type) + ":" + std::to_string(e.detail) + " ";
    return seen;
}

TEST_F(RchostEndToEnd, MouseAndKeyRecordsAreInjectedInOrder) {
    EventRecorder recorder(display_->Name());
    StartSharing();
    XTestClient x(display_->Name());
    // Keycodes of the default "us" map: Shift_L 50, a 38, Alt_L 64.
    constexpr std::uint8_t kShiftL = 50, kA = 38, kAltL = 64;

    // The pointer lands on the very pixel.
    SendInput(Mouse(321, 123, rc::kMouseMove, 0));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (recorder.Pointer() != std::make_pair(321, 123) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder.Pointer(), std::make_pair(321, 123));

    // Right press with Alt: Alt down, Button3, Alt up; then its release; then the middle button.
    auto chain = Mouse(10, 10, rc::kMousePress, rc::kMouseRight | rc::kModAlt);
    for (auto part : {Mouse(10, 10, rc::kMouseRelease, rc::kMouseRight),
                      Mouse(10, 10, rc::kMousePress, rc::kMouseMiddle),
                      Mouse(10, 10, rc::kMouseRelease, rc::kMouseMiddle)})
        chain.insert(chain.end(), part.begin(), part.end());
    // A mouse -> key -> mouse chain: a key down with Shift, then its up.
    rc::AppendKey(chain, rc::KeyRecord{rc::RC_KEY, 'A', 1, 'A', rc::kModShift});
    rc::AppendKey(chain, rc::KeyRecord{rc::RC_KEY, 'A', 0, 'A', rc::kModShift});
    auto last = Mouse(20, 20, rc::kMousePress, rc::kMouseLeft);
    chain.insert(chain.end(), last.begin(), last.end());
    last = Mouse(20, 20, rc::kMouseRelease, rc::kMouseLeft);
    chain.insert(chain.end(), last.begin(), last.end());
    SendInput(chain);
    using E = EventRecorder::Event;
    const auto events = recorder.Take(12);
    const std::vector<E> expected = {
        {XCB_KEY_PRESS, kAltL, 0},        {XCB_BUTTON_PRESS, 3, XCB_MOD_MASK_1},
        {XCB_KEY_RELEASE, kAltL, XCB_MOD_MASK_1}, {XCB_BUTTON_RELEASE, 3, 0},
        {XCB_BUTTON_PRESS, 2, 0},         {XCB_BUTTON_RELEASE, 2, XCB_BUTTON_MASK_2},
        {XCB_KEY_PRESS, kShiftL, 0},      {XCB_KEY_PRESS, kA, XCB_MOD_MASK_SHIFT},
        {XCB_KEY_RELEASE, kShiftL, XCB_MOD_MASK_SHIFT}, {XCB_KEY_RELEASE, kA, 0},
        {XCB_BUTTON_PRESS, 1, 0},         {XCB_BUTTON_RELEASE, 1, XCB_BUTTON_MASK_1},
    };
    std::string seen;
    for (const auto& e : events)
        seen += std::to_string(e.type) + ":" + std::to_string(e.detail) + " ";
    ASSERT_EQ(events.size(), expected.size()) << seen;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].type, expected[i].type) << i;
        EXPECT_EQ(events[i].detail, expected[i].detail) << i;
    }
}

// Puts the pointer mapping back as it was when the object goes.
class PointerMappingGuard {
  public:
    explicit PointerMappingGuard(XTestClient& x) : x_(x), saved_(x.PointerMapping()) {}
    ~PointerMappingGuard() { x_.SetPointerMapping(saved_); }
    const std::vector<std::uint8_t>& Saved() const { return saved_; }

  private:
    XTestClient& x_;
    std::vector<std::uint8_t> saved_;
};

TEST_F(RchostEndToEnd, MovesButtonMappingAndDoubleClicksAsTheViewerMeantThem) {
    EventRecorder recorder(display_->Name());
    StartSharing();
    XTestClient x(display_->Name());
    using rc::kMouseLeft, rc::kMouseRight, rc::kMousePress, rc::kMouseRelease, rc::kMouseMove;
    {
        SCOPED_TRACE("two moves to one point inject one motion");
        SendInput(Mouse(50, 60, kMouseMove, 0));
        ASSERT_TRUE(Reached(recorder.MotionsUntil(50, 60), 50, 60));
        // The host's own user moves the pointer away; the viewer's second move to the same
        // point is not injected again, so the pointer goes on to the third point directly.
        xcb_test_fake_input(x.Connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME,
                            x.Screen()->root, 90, 90, 0);
        xcb_flush(x.Connection());
        ASSERT_TRUE(Reached(recorder.MotionsUntil(90, 90), 90, 90));
        SendInput(Chain({Mouse(50, 60, kMouseMove, 0), Mouse(150, 160, kMouseMove, 0)}));
        const auto motions = recorder.MotionsUntil(150, 160);
        EXPECT_TRUE(Reached(motions, 150, 160));
        EXPECT_FALSE(Reached(motions, 50, 60));
    }
    {
        SCOPED_TRACE("a left press under a swapped pointer mapping is logical Button1");
        PointerMappingGuard restore(x);
        auto swapped = restore.Saved();
        ASSERT_GE(swapped.size(), 3u);
        std::swap(swapped[0], swapped[2]);
        ASSERT_TRUE(x.SetPointerMapping(swapped));
        recorder.Clear();
        SendInput(Chain({Mouse(20, 20, kMousePress, kMouseLeft),
                         Mouse(20, 20, kMouseRelease, kMouseLeft)}));
        const auto events = recorder.Take(2);
        ASSERT_EQ(events.size(), 2u) << Describe(events);
        EXPECT_EQ(events[0].type, XCB_BUTTON_PRESS);
        EXPECT_EQ(events[0].detail, 1) << Describe(events);
        EXPECT_EQ(events[1].detail, 1) << Describe(events);
    }
    {
        SCOPED_TRACE("a double click: press, release, press, release, then a pause");
        recorder.Clear();
        SendInput(Chain({Mouse(30, 30, rc::kMouseDoubleClick, kMouseLeft),
                         Mouse(30, 30, kMousePress, kMouseRight),
                         Mouse(30, 30, kMouseRelease, kMouseRight)}));
        const auto events = recorder.Take(6);
        ASSERT_EQ(events.size(), 6u) << Describe(events);
        const std::uint8_t P = XCB_BUTTON_PRESS, R = XCB_BUTTON_RELEASE;
        const std::vector<std::pair<std::uint8_t, std::uint8_t>> expected = {
            {P, 1}, {R, 1}, {P, 1}, {R, 1}, {P, 3}, {R, 3}};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(events[i].type, expected[i].first) << Describe(events);
            EXPECT_EQ(events[i].detail, expected[i].second) << Describe(events);
        }
        // The server's own time stamps: the next record waits at least 200 ms.
        EXPECT_GE(events[4].time - events[3].time, 200u);
    }
}

// Stands in for the session link that stops pulling: the host plug-in loaded by hand, its
// one-slot mailbox left full while the scanner has more to hand over.
TEST_F(RchostEndToEnd, StopWhileTheScannerWaitsOnAFullMailboxReturns) {
    void* library = ::dlopen(TANDELO_RCHOST_DIR "/librchost.so", RTLD_NOW);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto init = reinterpret_cast<plugin::InitFn>(::dlsym(library, plugin::kInitExport));
    auto start = reinterpret_cast<plugin::StartFn>(::dlsym(library, plugin::kStartExport));
    auto stop = reinterpret_cast<plugin::StopFn>(::dlsym(library, plugin::kStopExport));
    auto sendMsg = reinterpret_cast<plugin::SendMsgFn>(::dlsym(library, plugin::kSendMsgExport));
    ASSERT_TRUE(init && start && stop && sendMsg);
    init(0, 0, 0, reinterpret_cast<std::intptr_t>(params_.data()));
    std::promise<void> returned;
    auto done = returned.get_future();
    std::thread runner([&] {
        start();
        returned.set_value();
    });
    // The size query waits for the first message (RC_INIT) and leaves it in the slot; the
    // format and the first frame wait behind it.
    auto pending = std::async(std::launch::async, [&] {
        std::int32_t flag = 0;
        return sendMsg(nullptr, 0, &flag);
    });
    const bool first = pending.wait_for(20s) == std::future_status::ready;
    EXPECT_TRUE(first && pending.get() > 0);
    stop();
    const bool stopped = done.wait_for(15s) == std::future_status::ready;
    EXPECT_TRUE(stopped) << "Start did not return after Stop";
    if (stopped) {
        runner.join();
    } else {
        runner.detach();
        return;  // the library stays loaded for the thread still inside it
    }
    if (!first) pending.wait();
    ::dlclose(library);
}

TEST_F(RchostEndToEnd, AfterTheStopNoGrabIsLeftAndTheScreenSaverIsBack) {
    XTestClient x(display_->Name());
    xcb_connection_t* c = x.Connection();
    xcb_set_screen_saver(c, 600, 600, XCB_BLANKING_PREFERRED, XCB_EXPOSURES_ALLOWED);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    StartSharing();
    std::unique_ptr<xcb_get_screen_saver_reply_t, decltype(&std::free)> saver(
        xcb_get_screen_saver_reply(c, xcb_get_screen_saver(c), nullptr), &std::free);
    EXPECT_EQ(saver->timeout, 0);

    ASSERT_EQ(::StartDll(host.handle, kShare, 0), 0);
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (::DllActive(host.handle, kShare) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(::DllActive(host.handle, kShare), 0);
    saver.reset(xcb_get_screen_saver_reply(c, xcb_get_screen_saver(c), nullptr));
    EXPECT_EQ(saver->timeout, 600);

    // Ctrl+Alt+R reaches a focused window: nothing grabs it any more.
    EventRecorder recorder(display_->Name());
    for (auto [type, key] : std::initializer_list<std::pair<std::uint8_t, std::uint8_t>>{
             {XCB_KEY_PRESS, 37}, {XCB_KEY_PRESS, 64}, {XCB_KEY_PRESS, 27},
             {XCB_KEY_RELEASE, 27}, {XCB_KEY_RELEASE, 64}, {XCB_KEY_RELEASE, 37}})
        xcb_test_fake_input(c, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    const auto events = recorder.Take(6);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[2].detail, 27);
}

}  // namespace

namespace {

TEST_F(RchostEndToEnd, ATypedAccentFollowsTheLayout) {
    EventRecorder recorder(display_->Name());
    StartSharing();
    struct Case {
        std::vector<std::string> layout;
        std::vector<std::pair<std::uint8_t, std::uint8_t>> expected;  // (type, keycode)
    };
    // evdev keycodes: AE12 21 (dead_acute on de), e 26, LVL3 92 (ISO_Level3_Shift, AltGr).
    constexpr std::uint8_t P = XCB_KEY_PRESS, R = XCB_KEY_RELEASE;
    for (const Case& c : {
             Case{{"setxkbmap", "de"}, {{P, 21}, {R, 21}, {P, 26}, {R, 26}}},
             Case{{"setxkbmap", "us"}, {{P, 26}, {R, 26}}},
             Case{{"setxkbmap", "us", "-variant", "intl"}, {{P, 92}, {P, 26}, {R, 92}, {R, 26}}},
         }) {
        SCOPED_TRACE(c.layout.back());
        ASSERT_EQ(rchosttest::RunTool(display_->Name(), c.layout), 0);
        recorder.Take(100, 300ms);  // whatever the layout change brought
        std::vector<std::uint8_t> records;
        rc::AppendKey(records, rc::KeyRecord{rc::RC_CHAR_KEY, 0xE9, 2, 0, 0});
        rc::AppendKey(records, rc::KeyRecord{rc::RC_CHAR_KEY, 0xE9, 0, 0, 0});
        SendInput(records);
        const auto events = recorder.Take(c.expected.size());
        std::string seen;
        for (const auto& e : events) seen += std::to_string(e.type) + ":" + std::to_string(e.detail) + " ";
        ASSERT_EQ(events.size(), c.expected.size()) << seen;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].type, c.expected[i].first) << seen;
            EXPECT_EQ(events[i].detail, c.expected[i].second) << seen;
        }
    }
    ASSERT_EQ(rchosttest::RunTool(display_->Name(), {"setxkbmap", "us"}), 0);
}

}  // namespace

namespace {

class RchostTakeBack : public RchostEndToEnd {
  protected:
    void SetUp() override {
        // The attendee keeps what reaches its whiteboard slot.
        user.hooks[15].kind = netsession::kHookCallback;
        user.hooks[15].target = reinterpret_cast<void*>(&ViewerSlot::Callback);
        user.hooks[15].parameter = reinterpret_cast<std::intptr_t>(&whiteboard_);
        RchostEndToEnd::SetUp();
    }
    ViewerSlot whiteboard_;
};

TEST_F(RchostTakeBack, CtrlAltRTellsTheConsoleAndTheViewersAndLeavesInputAllowed) {
    StartSharing();
    NotifyWindow console;
    ASSERT_NE(::GetDllData(host.handle, kShare, console.Pointer()), nullptr);
    XTestClient x(display_->Name());
    xcb_connection_t* c = x.Connection();
    // Ctrl (37), Alt (64), R (27) on the host's own keyboard.
    for (auto [type, key] : std::initializer_list<std::pair<std::uint8_t, std::uint8_t>>{
             {XCB_KEY_PRESS, 37}, {XCB_KEY_PRESS, 64}, {XCB_KEY_PRESS, 27},
             {XCB_KEY_RELEASE, 27}, {XCB_KEY_RELEASE, 64}, {XCB_KEY_RELEASE, 37}})
        xcb_test_fake_input(c, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    EXPECT_TRUE(whiteboard_.WaitFor([](const auto& types, const auto&) {
        return !types.empty() && types.back() == rc::RC_SIDE;
    }));
    const auto notice = console.WaitFor(console::UM_TAKE_CONTROL_BACK);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->wParam, 1u);
    // Input is still injected after the take-back.
    EventRecorder recorder(display_->Name());
    SendInput(Mouse(600, 400, rc::kMouseMove, 0));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (recorder.Pointer() != std::make_pair(600, 400) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder.Pointer(), std::make_pair(600, 400));
}

}  // namespace


namespace {

// Cursor mode 0: the arrow is drawn, hidden while a viewer's control is on, and drawn again
// once the host's user takes control back.
class RchostCursorModeZero : public RchostEndToEnd {
  protected:
    void SetUp() override {
        RchostEndToEnd::SetUp();
        settings_.cursorMode = 0;
        scanBlock_ = settings_.Encode();
    }
};

TEST_F(RchostCursorModeZero, TheArrowHidesWhileControlIsOnAndShowsAgainAfterTheTakeBack) {
    XTestClient x(display_->Name());
    std::mt19937 random(22);
    x.DrawRandom(0, 0, 1024, 768, random);
    x.SetRootCursor(68, "left_ptr", 400, 300);
    const auto screen = x.ReadRgb(0, 0, 1024, 768);
    // Whether the picture differs from the screen around the pointer (the cursor drawn).
    auto arrowDrawn = [&](const rc::PictureModel& model) {
        if (!model.HasPicture()) return false;
        for (int y = 280; y < 340; ++y)
            for (int xx = 380; xx < 440; ++xx)
                if (model.Rgb(xx, y) != screen[static_cast<std::size_t>(y) * 1024 + xx]) return true;
        return false;
    };
    StartSharing();
    EXPECT_TRUE(viewer_.WaitFor([&](const auto&, const auto& m) { return arrowDrawn(m); }));
    SendInput({rc::RC_CONTROL, 1});
    EXPECT_TRUE(viewer_.WaitFor([&](const auto&, const auto& m) { return !arrowDrawn(m); }));
    // Ctrl (37), Alt (64), R (27) on the host's own keyboard.
    xcb_connection_t* c = x.Connection();
    for (auto [type, key] : std::initializer_list<std::pair<std::uint8_t, std::uint8_t>>{
             {XCB_KEY_PRESS, 37}, {XCB_KEY_PRESS, 64}, {XCB_KEY_PRESS, 27},
             {XCB_KEY_RELEASE, 27}, {XCB_KEY_RELEASE, 64}, {XCB_KEY_RELEASE, 37}})
        xcb_test_fake_input(c, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    EXPECT_TRUE(viewer_.WaitFor([&](const auto&, const auto& m) { return arrowDrawn(m); }));
}

// The PC runs the sharing inside the agent's service: Ctrl-Alt-Del from the viewer is pressed
// on the PC, except in application sharing (mode 2).
class RchostCtrlAltDel : public RchostEndToEnd, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        plugin::HostStartParams service;
        service.service = 1;
        serviceParams_ = service.Encode();
        RchostEndToEnd::SetUp();
        init_.values[0] = GetParam();
        init_.values[3] = reinterpret_cast<std::intptr_t>(serviceParams_.data());
    }
    plugin::HostStartParams::Bytes serviceParams_{};
};

TEST_P(RchostCtrlAltDel, PressedUnderTheServiceButNotInApplicationSharing) {
    EventRecorder recorder(display_->Name());
    StartSharing();
    std::vector<std::uint8_t> records;
    rc::AppendKey(records, rc::CtrlAltDelRecord());
    // A plain "a" after it shows where the records' events end.
    rc::AppendKey(records, rc::KeyRecord{rc::RC_KEY, 'A', 1, 'A', 0});
    rc::AppendKey(records, rc::KeyRecord{rc::RC_KEY, 'A', 0, 'A', 0});
    SendInput(records);
    // Keycodes of the default map: Control_L 37, Alt_L 64, Delete 119, a 38.
    const std::vector<std::uint8_t> expected =
        GetParam() == 2 ? std::vector<std::uint8_t>{38, 38}
                        : std::vector<std::uint8_t>{37, 64, 119, 119, 64, 37, 38, 38};
    const auto events = recorder.Take(expected.size());
    ASSERT_EQ(events.size(), expected.size()) << Describe(events);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(events[i].detail, expected[i]) << Describe(events);
}

INSTANTIATE_TEST_SUITE_P(Modes, RchostCtrlAltDel, ::testing::Values(0, 2));

}  // namespace

namespace {

class RchostPausedStart : public RchostEndToEnd {
  protected:
    void SetUp() override {
        plugin::HostStartParams paused;
        paused.broadcast = 0;
        pausedParams_ = paused.Encode();
        RchostEndToEnd::SetUp();
        init_.values[3] = reinterpret_cast<std::intptr_t>(pausedParams_.data());
    }
    plugin::HostStartParams::Bytes pausedParams_{};
};

TEST_F(RchostPausedStart, ThePausedPictureOnlyNoInputThenLivePicturesOnResume) {
    XTestClient x(display_->Name());
    std::mt19937 random(16);
    x.DrawRandom(0, 0, 1024, 768, random);
    EventRecorder recorder(display_->Name());
    StartSharing();
    const auto model = viewer_.Model();
    EXPECT_EQ(model.Rgb(5, 7), rchost::PatternRgb(5, 7));
    EXPECT_NE(PictureRgb(model), x.ReadRgb(0, 0, 1024, 768));

    // Input while paused is not injected.
    SendInput(Mouse(700, 500, rc::kMouseMove, 0));
    std::this_thread::sleep_for(500ms);
    EXPECT_NE(recorder.Pointer(), std::make_pair(700, 500));

    // Resumed through the host window (what the viewport frame sends): live pictures.
    void* window = ::GetDllData(host.handle, kShare, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(platform::PostMessage(platform::WindowHandleFromPointer(window), 1139, 0, 0));
    EXPECT_TRUE(PictureEqualsScreen(x));
}

}  // namespace

namespace {

// The start-time settings block at other lengths: 40 bytes change nothing, 12 bytes give only
// the first three fields (the depth keeps the host's default of 8).
class RchostSettingsLength : public RchostEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(RchostSettingsLength, OnlyWholeFieldsWithinABlockOfAtMost32Bytes) {
    std::vector<std::uint8_t> block(scanBlock_.begin(), scanBlock_.end());
    block.resize(static_cast<std::size_t>(GetParam()), 0);
    dispatch_.data = block.data();
    dispatch_.length = GetParam();
    StartSharing();
    const auto format = viewer_.Model().Format();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->bitsPerPixel, GetParam() == 32 ? 24 : 8);
}

INSTANTIATE_TEST_SUITE_P(Lengths, RchostSettingsLength, ::testing::Values(12, 32, 40));

}  // namespace

namespace {

// The conference host shares; the attendee has not been handed control at the start.
class RchostSenderRule : public RchostEndToEnd {
  protected:
    void SetUp() override {
        grantControl_ = false;
        RchostEndToEnd::SetUp();
    }
};

TEST_F(RchostSenderRule, AnAttendeeDrivesTheHostsPcOnlyWhileItsConsoleGrantsControl) {
    EventRecorder recorder(display_->Name());
    StartSharing();
    const std::vector<std::uint8_t> switchOn = {rc::RC_SIDE, rc::kSideControl, 1};

    // Not granted: its own switch grants nothing, and its input is dropped.
    SendInput(switchOn);
    SendInput(Mouse(111, 111, rc::kMouseMove, 0));
    Drain();
    SetRemoteControl(true);
    SendInput(Mouse(222, 222, rc::kMouseMove, 0));
    auto motions = recorder.MotionsUntil(222, 222);
    EXPECT_TRUE(Reached(motions, 222, 222));
    EXPECT_FALSE(Reached(motions, 111, 111));

    // Granted, it may switch input off; once revoked, its switch back on and its input are
    // dropped, so input stays off after a new grant until it switches it on again.
    SendInput({rc::RC_CONTROL, 0});
    Drain();
    SetRemoteControl(false);
    SendInput(switchOn);
    SendInput(Mouse(333, 333, rc::kMouseMove, 0));
    Drain();
    SetRemoteControl(true);
    SendInput(Mouse(444, 444, rc::kMouseMove, 0));
    SendInput(switchOn);
    SendInput(Mouse(555, 555, rc::kMouseMove, 0));
    motions = recorder.MotionsUntil(555, 555);
    EXPECT_TRUE(Reached(motions, 555, 555));
    EXPECT_FALSE(Reached(motions, 333, 333));
    EXPECT_FALSE(Reached(motions, 444, 444));
}

// A support session: the user's PC shares, and the support host controls it without a grant.
class RchostSupportSession : public RchostEndToEnd {
  protected:
    void SetUp() override {
        supportSession_ = true;
        RchostEndToEnd::SetUp();
    }
};

TEST_F(RchostSupportSession, TheSupportHostsInputIsInjected) {
    EventRecorder recorder(display_->Name());
    StartSharing();
    SendInput(Mouse(123, 234, rc::kMouseMove, 0));
    EXPECT_TRUE(Reached(recorder.MotionsUntil(123, 234), 123, 234));
}

}  // namespace

namespace {

// The host's whiteboard entry forwards to the sharing host, as the console's hook table has it.
class RchostNotices : public RchostEndToEnd {
  protected:
    void SetUp() override {
        host.hooks[15] = {};
        host.hooks[15].kind = netsession::kHookCallback;
        RchostEndToEnd::SetUp();
    }
    // What the viewer sends through its whiteboard wrapper: the inner message on channel 15.
    void SendOnWhiteboard(std::vector<std::uint8_t> message) {
        ASSERT_EQ(::Send(user.handle, 15, netsession::kSendDataWithSender, message.data(),
                         static_cast<int>(message.size())),
                  0);
    }
};

TEST_F(RchostNotices, AViewersControlAndWhiteboardStatesReachTheConsoleWithItsId) {
    StartSharing();
    NotifyWindow console;
    ASSERT_NE(::GetDllData(host.handle, kShare, console.Pointer()), nullptr);
    SendOnWhiteboard({rc::RC_CONTROL_STATE, 1, 0, 0, 0});
    SendOnWhiteboard({rc::RC_WHITEBOARD_STATE, 3, 0, 0, 0});
    const auto control = console.WaitFor(console::UM_USER_CONTROL_STATE);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->userId, user.UserId());
    EXPECT_EQ(control->value, 1);
    const auto whiteboard = console.WaitFor(console::UM_USER_WHITEBOARD_STATE);
    ASSERT_TRUE(whiteboard);
    EXPECT_EQ(whiteboard->userId, user.UserId());
    EXPECT_EQ(whiteboard->value, 3);
}

}  // namespace

namespace {

// The host's display is one of its own here, large enough for a smaller mode.
class RchostDisplayChange : public RchostEndToEnd {
  protected:
    void SetUp() override {
        big_ = std::make_unique<testsupport::VirtualDisplay>("1920x1080x24");
        ASSERT_FALSE(big_->Name().empty());
        RchostEndToEnd::SetUp();
        big_->Export();
    }
    void TearDown() override {
        RchostEndToEnd::TearDown();
        display_->Export();
        big_.reset();
    }
    bool PictureEquals(XTestClient& x, int width, int height) {
        const auto screen = x.ReadRgb(0, 0, width, height);
        return viewer_.WaitFor([&](const auto&, const rc::PictureModel& model) {
            const auto format = model.Format();
            return format && format->screenWidth == width && format->screenHeight == height &&
                   PictureRgb(model) == screen;
        });
    }
    std::unique_ptr<testsupport::VirtualDisplay> big_;
};

TEST_F(RchostDisplayChange, AModeChangeBringsTheNewFormatAndThePictureOfTheSmallerScreen) {
    XTestClient x(big_->Name());
    std::mt19937 random(17);
    x.DrawRandom(0, 0, 1920, 1080, random);
    StartSharing();
    ASSERT_TRUE(PictureEquals(x, 1920, 1080));

    const std::string d = big_->Name();
    ASSERT_EQ(rchosttest::RunTool(d, {"xrandr", "--newmode", "1280x720t", "74.25", "1280", "1390",
                                      "1430", "1650", "720", "725", "730", "750"}),
              0);
    ASSERT_EQ(rchosttest::RunTool(d, {"xrandr", "--addmode", "screen", "1280x720t"}), 0);
    ASSERT_EQ(rchosttest::RunTool(d, {"xrandr", "--output", "screen", "--mode", "1280x720t"}), 0);
    EXPECT_TRUE(PictureEquals(x, 1280, 720));
    const auto format = viewer_.Model().Format();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->captureWidth, 1280);
    EXPECT_EQ(format->captureHeight, 720);
}

}  // namespace

namespace {

// The scan-code path: a key record without a virtual key presses the keycode scan + 8.
TEST_F(RchostEndToEnd, AKeyRecordWithoutAVirtualKeyPressesItsScanCode) {
    EventRecorder recorder(display_->Name());
    StartSharing();
    std::vector<std::uint8_t> records;
    rc::AppendKey(records, rc::KeyRecord{rc::RC_KEY, 0x1E, 1, 0, 0});  // scan code of A
    rc::AppendKey(records, rc::KeyRecord{rc::RC_KEY, 0x1E, 0, 0, 0});
    SendInput(records);
    const auto events = recorder.Take(2);
    ASSERT_EQ(events.size(), 2u) << Describe(events);
    EXPECT_EQ(events[0].type, XCB_KEY_PRESS);
    EXPECT_EQ(events[0].detail, 0x1E + 8);
    EXPECT_EQ(events[1].type, XCB_KEY_RELEASE);
    EXPECT_EQ(events[1].detail, 0x1E + 8);
}

// Rate class 3 (private message 1141) makes the high rate's period the scan period: while the
// screen changes all the time, no more than a scan every 2.5 s sends it.
class RchostRate : public RchostEndToEnd {
  protected:
    void SetUp() override {
        RchostEndToEnd::SetUp();
        settings_.scanHigh = 2500;
        scanBlock_ = settings_.Encode();
    }
};

TEST_F(RchostRate, ClassThreeScansAtTheHighRatesPeriod) {
    XTestClient x(display_->Name());
    std::mt19937 random(24);
    x.DrawRandom(0, 0, 1024, 768, random);
    StartSharing();
    void* window = ::GetDllData(host.handle, kShare, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(platform::PostMessage(platform::WindowHandleFromPointer(window), 1141, 3, 0));
    // The scan already waiting may still use the old period; from the next change on the new
    // one holds.
    x.DrawRandom(100, 100, 20, 20, random);
    const auto screen = x.ReadRgb(0, 0, 1024, 768);
    ASSERT_TRUE(viewer_.WaitFor(
        [&](const auto&, const rc::PictureModel& model) { return PictureRgb(model) == screen; }));
    auto rectMessages = [&] {
        const auto types = viewer_.Types();
        return std::count(types.begin(), types.end(), rc::RC_RECTS);
    };
    const auto before = rectMessages();
    // One tile changes every 50 ms for 6 s: each scan sends it as one rectangle. A loaded
    // machine only makes fewer scans, so the bound holds there too.
    const auto until = std::chrono::steady_clock::now() + 6s;
    while (std::chrono::steady_clock::now() < until) {
        x.DrawRandom(100, 100, 20, 20, random);
        std::this_thread::sleep_for(50ms);
    }
    const auto scans = rectMessages() - before;
    EXPECT_LE(scans, 4) << "at the default period of 100 ms it would be about 60";
}

// The screen is the primary monitor: an 800 x 600 monitor at (300, 200) of a 1920 x 1080 root.
class RchostPrimaryMonitor : public RchostEndToEnd {
  protected:
    void SetUp() override {
        big_ = std::make_unique<testsupport::VirtualDisplay>("1920x1080x24");
        ASSERT_FALSE(big_->Name().empty());
        ASSERT_EQ(rchosttest::RunTool(big_->Name(), {"xrandr", "--setmonitor", "*part",
                                                      "800/200x600/150+300+200", "screen"}),
                  0);
        RchostEndToEnd::SetUp();
        big_->Export();
    }
    void TearDown() override {
        RchostEndToEnd::TearDown();
        display_->Export();
        big_.reset();
    }
    std::unique_ptr<testsupport::VirtualDisplay> big_;
};

TEST_F(RchostPrimaryMonitor, TheFormatThePictureAndThePointerAreTheMonitors) {
    XTestClient x(big_->Name());
    std::mt19937 random(25);
    x.DrawRandom(0, 0, 1920, 1080, random);
    EventRecorder recorder(big_->Name());
    StartSharing();
    const auto part = x.ReadRgb(300, 200, 800, 600);
    EXPECT_TRUE(viewer_.WaitFor(
        [&](const auto&, const rc::PictureModel& model) { return PictureRgb(model) == part; }));
    const auto format = viewer_.Model().Format();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->captureWidth, 800);
    EXPECT_EQ(format->captureHeight, 600);
    EXPECT_EQ(format->screenWidth, 800);
    EXPECT_EQ(format->screenHeight, 600);
    SendInput(Mouse(0, 0, rc::kMouseMove, 0));
    EXPECT_TRUE(Reached(recorder.MotionsUntil(300, 200), 300, 200));
    EXPECT_EQ(recorder.Pointer(), std::make_pair(300, 200));
}

}  // namespace
