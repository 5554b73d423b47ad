// The sharing host with a QApplication on its display (the test program's own Xvfb): a
// conference host shares and has handed control to the attendee.
// - Clipboard: text copied by another X client (xclip) goes to the attendee as [14][22], and
//   the attendee's [14][22] lands on the display's CLIPBOARD without coming back.
// - Masking: a window the console names (1234) is painted over with the pattern, with the
//   console's window (a widget bound through platform/qt) as the anchor.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/common/plugin_blocks.h"
#include "plugins/screen/common/picture_model.h"
#include "plugins/screen/common/rc_messages.h"
#include "plugins/screen/rchost/paused_picture.h"
#include "platform/qt/widget_window.h"
#include "session/delivery/hook_table.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/wire/link_message.h"
#include "session/wire/message_ids.h"

namespace {

constexpr int kShare = netsession::kSlotScreenHost;
constexpr int kViewer = netsession::kSlotViewer;
constexpr int kWhiteboard = netsession::kSlotWhiteboard;
constexpr int kWaitMs = 20000;

// Every message body that reaches one of the attendee's slots.
class Bodies {
  public:
    static void Callback(void* message, std::intptr_t parameter) {
        auto* self = reinterpret_cast<Bodies*>(parameter);
        auto* link = static_cast<_CLINK*>(message);
        std::vector<std::uint8_t> body;
        if (link->body && link->length > 0) body.assign(link->body, link->body + link->length);
        xFree(link);
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (body.empty()) return;
        self->model_.Apply(body);
        const auto& rects = self->model_.LastRects();
        const auto format = self->model_.Format();
        if (body[0] == rc::RC_RECTS && format && rects.size() == 1 &&
            rects[0].width == format->captureWidth && rects[0].height == format->captureHeight)
            ++self->fullFrames_;
        self->bodies_.push_back(std::move(body));
    }
    std::size_t FullFrames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fullFrames_;
    }
    bool HasFormat() {
        std::lock_guard<std::mutex> lock(mutex_);
        return model_.Format().has_value();
    }
    rc::PictureModel Model() {
        std::lock_guard<std::mutex> lock(mutex_);
        return model_;
    }
    // The texts of the clipboard messages, in order.
    std::vector<std::string> ClipboardTexts() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> texts;
        for (const auto& b : bodies_) {
            if (b.size() >= 2 && b[0] == rc::RC_SIDE && b[1] == rc::kSideClipboard)
                texts.emplace_back(b.begin() + 2, b.end());  // the NUL included
        }
        return texts;
    }

  private:
    std::mutex mutex_;
    rc::PictureModel model_;
    std::vector<std::vector<std::uint8_t>> bodies_;
    std::size_t fullFrames_ = 0;
};

// Another client of the display owns CLIPBOARD with the text (xclip stays in the background
// until the selection goes to someone else).
void CopyElsewhere(const QString& text) {
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-i"});
    ASSERT_TRUE(xclip.waitForStarted(kWaitMs));
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, kWaitMs));
    ASSERT_EQ(xclip.exitCode(), 0);
}

// What another client of the display reads from CLIPBOARD (this process serves it meanwhile).
QString ReadElsewhere() {
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-o"});
    if (!xclip.waitForStarted(kWaitMs)) return {};
    (void)QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, kWaitMs);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Copies text in another client of the display and returns once this process, and with it
// the host's clipboard watcher connected before, has seen the change.
class ClipboardCopier {
  public:
    ClipboardCopier() {
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &watching_,
                         [this] { changes_ << QGuiApplication::clipboard()->text(QClipboard::Clipboard); });
    }
    void Copy(const QString& text) {
        CopyElsewhere(text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes_.contains(text); }, kWaitMs)) << text.toStdString();
    }

  private:
    QStringList changes_;
    QObject watching_;  // the connection ends with the copier
};

class RchostGui : public jointest::SessionTest {
  protected:
    void SetUp() override {
        ::setenv(netsession::kPluginFolderVariable, TANDELO_RCHOST_DIR, 1);
        SessionTest::SetUp();
        settings_.scanPeriod = 100;
        settings_.bitsPerPixel = 24;
        settings_.cursorMode = 2;
        scanBlock_ = settings_.Encode();
        dispatch_ = plugin::DispatchBlock{plugin::kHostSettingsKind, scanBlock_.data(),
                                          static_cast<std::intptr_t>(scanBlock_.size())};
        params_ = plugin::HostStartParams().Encode();
        init_.values[3] = reinterpret_cast<std::intptr_t>(params_.data());
        host.hooks[kShare] = {};
        host.hooks[kShare].kind = netsession::kHookPlugin;
        host.hooks[kShare].target = const_cast<char*>("rchost.dll");
        host.hooks[kShare].initBlock = &init_;
        host.hooks[kShare].dispatchBlock = &dispatch_;
        host.hooks[kWhiteboard] = {};
        host.hooks[kWhiteboard].kind = netsession::kHookCallback;  // forwards to the host
        ASSERT_EQ(host.Join(port, "S-15c", "hal", SESSION_CONFERENCE_HOST), 0);
        ASSERT_NO_FATAL_FAILURE(JoinViewer(user, seen_, "uma"));
    }
    // An attendee whose viewer and whiteboard slots collect what arrives in `seen`, joined and
    // with the host's viewer feature on for it.
    void JoinViewer(jointest::Participant& viewer, Bodies& seen, const char* name) {
        for (int slot : {kViewer, kWhiteboard}) {
            viewer.hooks[slot] = {};
            viewer.hooks[slot].kind = netsession::kHookCallback;
            viewer.hooks[slot].target = reinterpret_cast<void*>(&Bodies::Callback);
            viewer.hooks[slot].parameter = reinterpret_cast<std::intptr_t>(&seen);
        }
        ASSERT_EQ(viewer.Join(port, "S-15c", name, SESSION_CONFERENCE_ATTENDEE), 0);
        ASSERT_TRUE(host.slots[0].WaitFor([&](const jointest::Seen& s) {
            return s.id == netsession::kMsgAttendeeJoined && s.strings.at(0) == viewer.UserId();
        }));
        const std::string id = viewer.UserId();
        const char* ids[] = {id.c_str()};
        ASSERT_EQ(::Send(host.handle, kViewer, netsession::kSendFeatureOn, ids, 1), 0);
    }
    void TearDown() override {
        // As the console does: the plug-in stops while the GUI thread goes on.
        if (::DllActive(host.handle, kShare) != 0) {
            ::StartDll(host.handle, kShare, 0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return ::DllActive(host.handle, kShare) == 0; },
                                        kWaitMs));
        }
        host.Leave();
        user.Leave();
        SessionTest::TearDown();
    }
    // What the attendee's viewer sends through its whiteboard wrapper.
    void SendOnWhiteboard(std::vector<std::uint8_t> message) {
        ASSERT_EQ(::Send(user.handle, kWhiteboard, netsession::kSendDataWithSender,
                         message.data(), static_cast<int>(message.size())),
                  0);
    }
    void StartSharing() {
        ASSERT_EQ(::StartDll(host.handle, kShare, 1), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen_.HasFormat() && seen_.FullFrames() > 0; },
                                    kWaitMs));
    }
    // Returns once the host has handled what came before on the whiteboard channel.
    void Drain() {
        const std::size_t before = seen_.FullFrames();
        SendOnWhiteboard({rc::RC_REFRESH_PICTURE});
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen_.FullFrames() > before; }, kWaitMs));
    }

    jointest::Participant host;
    jointest::Participant user;
    Bodies seen_;
    plugin::HostSettings settings_;
    plugin::HostSettings::Bytes scanBlock_{};
    plugin::HostStartParams::Bytes params_{};
    plugin::DispatchBlock dispatch_;
    plugin::InitBlock init_;
};

TEST_F(RchostGui, CopiedTextGoesToTheControllingViewerAndItsTextIsNotEchoed) {
    StartSharing();
    // The same notice that the host's watcher gets, connected after it: once this has seen a
    // change, the host has seen it too.
    ClipboardCopier clipboard;
    auto copy = [&](const QString& text) { ASSERT_NO_FATAL_FAILURE(clipboard.Copy(text)); };

    // No viewer has reported control yet: the copy stays on this PC.
    copy("first");
    SendOnWhiteboard(rc::WriteState(rc::RC_CONTROL_STATE, 1));
    Drain();
    copy("second");
    // Text outside Windows-1252 is not sent; an accent inside it goes as its one byte.
    copy(QString::fromUtf8("arrow \u2192"));
    copy(QString::fromUtf8("caf\u00e9"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen_.ClipboardTexts().size() >= 2; }, kWaitMs));

    // The viewer's text lands on the display's CLIPBOARD; this PC now owns it and does not
    // send it back.
    SendOnWhiteboard(rc::WriteClipboard("from the viewer"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadElsewhere() == "from the viewer"; }, kWaitMs));
    copy("third");
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen_.ClipboardTexts().size() >= 3; }, kWaitMs));
    const std::vector<std::string> expected = {std::string("second\0", 7),
                                               std::string("caf\xE9\0", 5),
                                               std::string("third\0", 6)};
    EXPECT_EQ(seen_.ClipboardTexts(), expected);
}

// A viewer that leaves while its remote control is on holds it no longer: text copied on this
// PC afterwards stays here, though another viewer still watches.
TEST_F(RchostGui, AViewerThatLeavesHoldingControlHoldsItNoLonger) {
    jointest::Participant other;
    Bodies otherSeen;
    ASSERT_NO_FATAL_FAILURE(JoinViewer(other, otherSeen, "ola"));
    StartSharing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherSeen.HasFormat(); }, kWaitMs));
    ClipboardCopier clipboard;
    auto copy = [&](const QString& text) { ASSERT_NO_FATAL_FAILURE(clipboard.Copy(text)); };

    SendOnWhiteboard(rc::WriteState(rc::RC_CONTROL_STATE, 1));
    Drain();
    copy("while held");
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherSeen.ClipboardTexts().size() == 1; }, kWaitMs));

    // uma leaves without switching control off; once the host has heard of it, a copy stays.
    const std::string leaver = user.UserId();
    user.Leave();
    ASSERT_TRUE(host.slots[0].WaitFor([&](const jointest::Seen& s) {
        return s.id == netsession::kMsgAttendeeRemoved && s.strings.at(0) == leaver;
    }));
    const std::size_t frames = otherSeen.FullFrames();
    std::vector<std::uint8_t> refresh{rc::RC_REFRESH_PICTURE};
    ASSERT_EQ(::Send(other.handle, kWhiteboard, netsession::kSendDataWithSender, refresh.data(),
                     static_cast<int>(refresh.size())),
              0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherSeen.FullFrames() > frames; }, kWaitMs));
    copy("after leaving");
    // The same viewer's refresh again: whatever the host sent before it has arrived.
    const std::size_t later = otherSeen.FullFrames();
    ASSERT_EQ(::Send(other.handle, kWhiteboard, netsession::kSendDataWithSender, refresh.data(),
                     static_cast<int>(refresh.size())),
              0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherSeen.FullFrames() > later; }, kWaitMs));
    EXPECT_EQ(otherSeen.ClipboardTexts(), std::vector<std::string>{std::string("while held\0", 11)});
    other.Leave();
}

// A filled top-level window at a place of its own (no window manager moves it).
std::unique_ptr<QWidget> Window(const QColor& colour, const QRect& geometry) {
    auto w = std::make_unique<QWidget>();
    w->setWindowFlag(Qt::X11BypassWindowManagerHint);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, colour);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
    w->setGeometry(geometry);
    w->show();
    return w;
}

// True when the picture shows the rectangle filled with `rgb`, or with the pattern (measured
// from the screen's top-left corner) when rgb is 0.
bool Shows(const rc::PictureModel& model, const QRect& r, std::uint32_t rgb) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (model.Rgb(x, y) != (rgb != 0 ? rgb : rchost::PatternRgb(x, y))) return false;
    return true;
}

TEST_F(RchostGui, ANamedWindowIsMaskedOnceAndShownAgainWhenRemoved) {
    // The console's main window, below the window it keeps out of the picture.
    auto console = Window(QColor(0x20, 0x40, 0x60), QRect(40, 40, 400, 300));
    const auto consoleHandle = platform::qt::BindWidget(
        console.get(), [](platform::WindowHandle, std::uint32_t, platform::WPARAM,
                          platform::LPARAM) -> platform::LRESULT { return 0; });
    ASSERT_NE(consoleHandle, platform::WindowHandle{});
    const QRect secretArea(333, 201, 150, 90);
    auto secret = Window(QColor(0xE0, 0x10, 0x30), secretArea);
    const QRect shownArea(600, 500, 100, 80);
    auto shown = Window(QColor(0x10, 0xC0, 0x30), shownArea);
    StartSharing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shows(seen_.Model(), secretArea, 0xE01030); },
                                kWaitMs));

    void* hostWindow = ::GetDllData(host.handle, kShare,
                                    platform::WindowHandleToPointer(consoleHandle));
    ASSERT_NE(hostWindow, nullptr);
    const auto hostHandle = platform::WindowHandleFromPointer(hostWindow);
    const auto secretId = static_cast<platform::WPARAM>(secret->winId());
    // Named twice: listed once.
    ASSERT_TRUE(platform::PostMessage(hostHandle, 1234, secretId, 1));
    ASSERT_TRUE(platform::PostMessage(hostHandle, 1234, secretId, 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shows(seen_.Model(), secretArea, 0); }, kWaitMs));
    EXPECT_TRUE(Shows(seen_.Model(), shownArea, 0x10C030));
    // One removal shows it again.
    ASSERT_TRUE(platform::PostMessage(hostHandle, 1234, secretId, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shows(seen_.Model(), secretArea, 0xE01030); },
                                kWaitMs));
}

}  // namespace
