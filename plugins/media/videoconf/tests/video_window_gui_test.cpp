// The video dialog's window under Xvfb: libvideoconf.so loaded through a real netsession
// connection of this process (which runs the QApplication), found through GetDllData and the
// window table, with a raw participant beside it on the loopback server that keeps what
// arrives on slot 10 and sends hand-made bodies, frames coded by the video codec.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QCheckBox>
#include <QProgressBar>
#include <QSlider>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "console/shell/forward_button.h"
#include "console/shell/voice_chat_bar.h"
#include "platform/qt/widget_window.h"
#include "plugins/media/audio/audio_variant.h"
#include "plugins/media/audio/codec_state.h"
#include "plugins/media/audio/tests/fake_card.h"
#include "plugins/media/audio/tests/peer_codec.h"
#include "plugins/media/audio/tests/test_signals.h"
#include "platform/tests/temp_dir.h"
#include "plugins/common/snapshot_file.h"
#include "plugins/common/plugin_blocks.h"
#include "plugins/media/video/test_picture.h"
#include "plugins/media/video/video_codec.h"
#include "plugins/media/video/video_messages.h"
#include "tests/support/pulse_fixture.h"
#include "plugins/media/videoconf/capture_device.h"
#include "plugins/media/videoconf/avi_player.h"
#include "plugins/media/videoconf/tests/avi_fixture.h"
#include "plugins/media/videoconf/tests/video_peer.h"
#include "plugins/media/videoconf/video_ctrl.h"
#include "plugins/media/videoconf/video_grid.h"
#include "plugins/media/videoconf/video_messages_ui.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/wire/message_ids.h"

namespace {

namespace fs = std::filesystem;
using namespace videotest;
using namespace videoconf;
using jointest::Participant;
using videoconf::Placement;
using videotest::AviSpec;

constexpr int kVideoSlot = 10;
constexpr const char* kCamera = "name=Test Camera;current=YUY2:176x144;accepts=YUY2:176x144,YUY2:352x288";
// 4 ms after a full second: 2026-03-04 05:06:07.004 UTC.
constexpr const char* kClockMs = "1772600767004";

void Shot(const std::string& name) {
    QCoreApplication::processEvents();
    QTest::qWait(150);
    fs::create_directories(TANDELO_SCREENSHOT_DIR);
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QString::fromStdString(std::string(TANDELO_SCREENSHOT_DIR) + "/" + name + ".png"));
}

bool AllBlack(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 8) return false;
    return true;
}

template <typename T>
T* Child(QWidget* parent, const char* name) {
    return parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

class VideoWindow : public jointest::SessionTest {
  protected:
    void SetUp() override {
        ::setenv(netsession::kPluginFolderVariable, TANDELO_PLUGIN_DIR, 1);
        ::setenv(kTimeDivisorVariable, "4", 1);
        ::setenv(kFakeCameraVariable, kCamera, 1);
        SessionTest::SetUp();
    }
    void TearDown() override {
        if (window) platform::PostMessage(handle, WM_CLOSE, 0, 0);
        QTest::qWaitFor([&] { return !plugin.handle || ::DllActive(plugin.handle, kVideoSlot) == 0; }, 15000);
        auto leave = std::async(std::launch::async, [&] {
            plugin.Leave();
            peer.Leave();
        });
        QTest::qWaitFor([&] { return leave.wait_for(0s) == std::future_status::ready; }, 30000);
        SessionTest::TearDown();
        ::unsetenv(kFakeCameraVariable);
        ::unsetenv(kTimeDivisorVariable);
        ::unsetenv(netsession::kPluginFolderVariable);
    }

    // The plug-in in this process with the flags (broadcaster or not); the raw participant
    // beside it, named `peerName`, in the other role.
    void Start(std::uint32_t flags, bool broadcaster, const std::string& peerName = "uma") {
        record.host = 1;
        init.values[0] = flags;
        init.values[3] = broadcaster ? reinterpret_cast<std::intptr_t>(&record) : 0;
        plugin.hooks[kVideoSlot] = {};
        plugin.hooks[kVideoSlot].kind = netsession::kHookPlugin;
        plugin.hooks[kVideoSlot].noticeBits = netsession::kHookNoticeStartStop;
        plugin.hooks[kVideoSlot].target = const_cast<char*>("videoconf.dll");
        plugin.hooks[kVideoSlot].initBlock = &init;
        peer.hooks[kVideoSlot] = {};
        peer.hooks[kVideoSlot].kind = netsession::kHookCallback;
        peer.hooks[kVideoSlot].target = reinterpret_cast<void*>(&BodyRecorder::Callback);
        peer.hooks[kVideoSlot].parameter = reinterpret_cast<std::intptr_t>(&bodies);
        Participant& host = broadcaster ? plugin : peer;
        Participant& attendee = broadcaster ? peer : plugin;
        ASSERT_EQ(host.Join(port, "V-W", broadcaster ? "hal" : peerName, SESSION_CONFERENCE_HOST), 0);
        ASSERT_EQ(attendee.Join(port, "V-W", broadcaster ? peerName : "ann", SESSION_CONFERENCE_ATTENDEE), 0);
        ASSERT_TRUE(attendee.slots[0].WaitFor([&](const jointest::Seen& s) {
            return s.id == netsession::kMsgAttendeeJoined && s.strings.at(0) == host.UserId();
        }));
        // Start and GetData off the GUI thread, which makes the window meanwhile. GetData
        // without a window of the console's shows the dialog on its own; then the notices'.
        auto data = std::async(std::launch::async, [&] {
            if (::StartDll(plugin.handle, kVideoSlot, 1) != 0) return platform::WindowHandle{};
            const auto until = std::chrono::steady_clock::now() + 20s;
            platform::WindowHandle found{};
            while (found == platform::WindowHandle{} && std::chrono::steady_clock::now() < until) {
                found = platform::WindowHandleFromPointer(::GetDllData(plugin.handle, kVideoSlot, nullptr));
                if (found == platform::WindowHandle{}) std::this_thread::sleep_for(20ms);
            }
            ::GetDllData(plugin.handle, kVideoSlot, platform::WindowHandleToPointer(notices.Handle()));
            return found;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return data.wait_for(0s) == std::future_status::ready; }, 30000));
        handle = data.get();
        window = platform::qt::WidgetFromHandle(handle);
        ASSERT_NE(window, nullptr) << "GetData answers the window's handle";
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));
    }

    QWidget* PanelNamed(const char* objectName) {
        return window ? window->findChild<QWidget*>(QString::fromLatin1(objectName)) : nullptr;
    }
    void Click(QWidget* panel, int id) {
        auto* button = Child<QToolButton>(panel, ("button" + std::to_string(id)).c_str());
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    std::optional<std::size_t> WaitForBody(const std::function<bool(const Bytes&)>& test,
                                           std::size_t from = 0) {
        std::optional<std::size_t> at;
        QTest::qWaitFor([&] {
            at = bodies.WaitFor([&](const Body& b) { return test(b.bytes); }, from, 0ms);
            return at.has_value();
        }, 15000);
        return at;
    }
    void PeerSends(Bytes body) {
        ASSERT_EQ(::Send(peer.handle, kVideoSlot, netsession::kSendDataWithSender, body.data(),
                         static_cast<int>(body.size())),
                  0);
    }
    QString StatusLine() {
        auto* line = Child<QLabel>(window, "statusLine");
        return line ? line->text() : QString();
    }
    // One coded test picture from the raw broadcaster (or another raw participant): a key
    // frame when asked or every tenth.
    void PeerSendsFrame(bool key = false, Participant* from = nullptr) {
        if (!coder.IsOpen()) {
            ASSERT_TRUE(coder.Open({176, 144}, video::CVideoCodec::kCompress));
            cameraPicture.resize(176 * 144 * 3);
            video::DrawTestPicture(cameraPicture, 176, 144, 7);
        }
        if (key || framesSent++ % 10 == 0) coder.ForceKeyFrame();
        bool isKey = false;
        ASSERT_TRUE(coder.Compress(cameraPicture, isKey));
        Bytes body = video::WriteFrame(isKey ? video::VIDEO_KEY_FRAME : video::VIDEO_DELTA_FRAME,
                                       video::kFrameLive, video::kModeQcif,
                                       Bytes(coder.Output().begin(), coder.Output().end()));
        ASSERT_EQ(::Send((from ? from : &peer)->handle, kVideoSlot, netsession::kSendDataWithSender,
                         body.data(), static_cast<int>(body.size())),
                  0);
    }
    // Frames from the raw broadcaster until its panel shows; nothing after 100 frames.
    QWidget* FramesUntilRemotePanel() {
        for (int n = 0; n < 100; ++n) {
            PeerSendsFrame();
            QTest::qWait(50);
            if (QWidget* remote = PanelNamed("remotePanel")) return remote;
        }
        return nullptr;
    }
    // The plug-in's DispatchMsg, as the console calls it.
    void Dispatch(std::int32_t kind, const void* data, std::int32_t length) {
        void* library = ::dlopen(TANDELO_PLUGIN_DIR "/libvideoconf.so", RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        using DispatchFn = void (*)(std::int32_t, const void*, std::int32_t);
        auto dispatch = reinterpret_cast<DispatchFn>(::dlsym(library, "DispatchMsg"));
        ASSERT_NE(dispatch, nullptr);
        dispatch(kind, data, length);
        ::dlclose(library);
    }

    plugin::VideoStartRecord record;
    plugin::InitBlock init;
    Participant plugin;
    Participant peer;
    BodyRecorder bodies;
    NoticeWindow notices;
    platform::WindowHandle handle{};
    QWidget* window = nullptr;
    video::CVideoCodec coder;
    Bytes cameraPicture;
    int framesSent = 0;
};

TEST_F(VideoWindow, AttendeeShowsTheBroadcastersPictureInARemotePanelAndHidesIt) {
    // Video on at start, not the broadcaster; the raw broadcaster's display name is markup.
    Start(0x04, false, "<b>x</b>");
    EXPECT_EQ(window->windowTitle(), "Halvern Video Conferencing");
    EXPECT_GE(window->minimumWidth(), 200);
    EXPECT_GE(window->minimumHeight(), 400);

    // The broadcaster's frames: QCIF test pictures through the video codec.
    PeerSends(video::WriteImageSize(video::kModeQcif));
    video::CVideoCodec coder;
    ASSERT_TRUE(coder.Open({176, 144}, video::CVideoCodec::kCompress));
    Bytes picture(176 * 144 * 3);
    video::DrawTestPicture(picture, 176, 144, 7);
    QWidget* remote = nullptr;
    // Frames keep coming after the panel exists, as from a broadcaster.
    int after = 0;
    for (int n = 0; n < 100 && after < 15; ++n) {
        if (remote) ++after;
        if (n % 10 == 0) coder.ForceKeyFrame();
        bool isKey = false;
        ASSERT_TRUE(coder.Compress(picture, isKey));
        PeerSends(video::WriteFrame(isKey ? video::VIDEO_KEY_FRAME : video::VIDEO_DELTA_FRAME,
                                    video::kFrameLive, video::kModeQcif,
                                    Bytes(coder.Output().begin(), coder.Output().end())));
        QTest::qWait(50);
        remote = PanelNamed("remotePanel");
    }
    ASSERT_NE(remote, nullptr);
    auto* display = Child<QWidget>(remote, "display");
    ASSERT_NE(display, nullptr);
    QTest::qWait(600);

    // Name, buttons and display in the panel's client area.
    auto* name = Child<QLabel>(remote, "nameLabel");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "<b>x</b>");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    const QRect client = static_cast<QFrame*>(remote)->contentsRect();
    EXPECT_EQ(name->geometry(), QRect(client.left() + 5, client.top() + 2, client.width() - 55, 16));
    EXPECT_EQ(Child<QWidget>(remote, "button180")->x(), client.right() + 1 - 50);
    EXPECT_EQ(Child<QWidget>(remote, "button198")->x(), client.right() + 1 - 20);
    EXPECT_EQ(Child<QWidget>(remote, "button180")->y(), client.top() + 1);
    EXPECT_EQ(display->geometry(), QRect(client.left(), client.top() + 20, client.width(), client.height() - 20));

    // The picture, scaled smoothly, against the camera picture scaled the same way.
    const QImage shown = display->grab().toImage().convertToFormat(QImage::Format_RGB888);
    const QImage source(picture.data(), 176, 144, 176 * 3, QImage::Format_BGR888);
    const QImage wanted = source.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(shown.size(), wanted.size());
    std::vector<std::uint8_t> a, b;
    for (int y = 0; y < shown.height(); ++y) {
        a.insert(a.end(), shown.constScanLine(y), shown.constScanLine(y) + shown.width() * 3);
        b.insert(b.end(), wanted.constScanLine(y), wanted.constScanLine(y) + wanted.width() * 3);
    }
    PanelView view;
    platform::LRESULT found = 0;
    platform::SendMessageTimeout(handle, UM_GET_PANEL_VIEW, 1, reinterpret_cast<platform::LPARAM>(&view), 0, 5000, &found);
    EXPECT_GE(video::PicturePsnrDb(a, b), 28.0) << found << " " << view.framesDrawn << " " << view.name;
    // The red band on top.
    const QColor top = shown.pixelColor(shown.width() / 2, 2);
    EXPECT_GT(top.red(), 150);
    EXPECT_LT(top.green(), 90);
    Shot("video_window_attendee_remote_panel");

    // The status line shows once a panel exists: 17 high at the bottom, width - 6 wide.
    auto* status = Child<QLabel>(window, "statusLine");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->geometry(), QRect(3, window->height() - 17, window->width() - 6, 17));
    EXPECT_TRUE(status->text().startsWith(' '));

    // Floating: the window's client area becomes the needed size.
    const QSize needed = window->property("neededSize").toSize();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == needed.expandedTo(window->minimumSize()); }, 3000))
        << needed.width() << "x" << needed.height() << " " << window->width() << "x" << window->height();

    // A status text wider than the fitted grid widens the window floating alone: the whole
    // text shows, the status line still the window's width - 6.
    Click(PanelNamed("localPanel"), 171);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Video capture is ON - Preview Only"; }, 15000))
        << StatusLine().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->width() >= status->sizeHint().width(); }, 3000))
        << status->width() << " < " << status->sizeHint().width();
    EXPECT_EQ(status->geometry(), QRect(3, window->height() - 17, window->width() - 6, 17));
    EXPECT_EQ(window->size(), window->property("neededSize").toSize().expandedTo(window->minimumSize()));
    Shot("video_window_attendee_status_fits");

    // An attendee's menu has no raw image size.
    auto* menu = window->findChild<QMenu*>(QStringLiteral("optionsMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("command32822")), nullptr);

    // Hide: the panel goes, the peer hears a video report with 0 for its sender, the show
    // button appears.
    const std::size_t before = bodies.Count();
    Click(remote, kCommandHide);
    auto report = WaitForBody([](const Bytes& b) { return !b.empty() && b[0] == video::VIDEO_RECEIVE_STATE; }, before);
    ASSERT_TRUE(report);
    EXPECT_TRUE(QTest::qWaitFor([&] { return PanelNamed("remotePanel") == nullptr; }, 5000));
    auto* show = Child<QWidget>(window, "button200");
    ASSERT_NE(show, nullptr);
    EXPECT_TRUE(show->isVisible());
    // The participant's frames are dropped: no panel comes back.
    for (int n = 0; n < 5; ++n) {
        bool isKey = false;
        coder.ForceKeyFrame();
        ASSERT_TRUE(coder.Compress(picture, isKey));
        PeerSends(video::WriteFrame(video::VIDEO_KEY_FRAME, video::kFrameLive, video::kModeQcif,
                                    Bytes(coder.Output().begin(), coder.Output().end())));
    }
    QTest::qWait(400);
    EXPECT_EQ(PanelNamed("remotePanel"), nullptr);
    Shot("video_window_attendee_hidden");
}

TEST_F(VideoWindow, BroadcasterLocalPanelMenuPictureOffColoursAndSnapshot) {
    // Video on at start, broadcaster, 4 frames a second, quality Better (the defaults).
    Start(0x04, true);
    QWidget* local = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (local = PanelNamed("localPanel")) != nullptr; }, 10000));
    const QRect client = static_cast<QFrame*>(local)->contentsRect();
    const std::pair<int, const char*> buttons[] = {
        {186, "Broadcast Video"}, {194, "Stop Broadcast"}, {171, "Preview Local Video"},
        {196, "Video Capture Options"}, {180, "Hide This Viewer"}, {198, "Snapshot"}};
    const int lefts[] = {2, 23, 44, 65, 101, 131};
    for (std::size_t i = 0; i < std::size(buttons); ++i) {
        auto* button = Child<QWidget>(local, ("button" + std::to_string(buttons[i].first)).c_str());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->pos(), QPoint(client.left() + lefts[i], client.top() + 1)) << buttons[i].first;
        EXPECT_EQ(button->toolTip(), buttons[i].second);
    }

    // The menu: the Init word's checks, and the camera's items.
    auto* menu = window->findChild<QMenu*>(QStringLiteral("optionsMenu"));
    ASSERT_NE(menu, nullptr);
    auto action = [&](int id) { return menu->findChild<QAction*>(QStringLiteral("command%1").arg(id)); };
    ASSERT_NE(action(32822), nullptr);
    EXPECT_TRUE(action(32829)->isChecked());  // "4"
    EXPECT_EQ(action(32829)->text(), "4");
    EXPECT_TRUE(action(32862)->isChecked());  // "&Better"
    EXPECT_TRUE(action(32821)->isChecked());  // "&176 x 144"
    EXPECT_FALSE(action(32858)->isEnabled());
    EXPECT_FALSE(action(32859)->isEnabled());
    EXPECT_FALSE(action(32860)->isEnabled());
    EXPECT_FALSE(action(32771)->isEnabled()) << "no capture yet";

    // Broadcast: 187/188 and "Pause Video"; frames reach the peer.
    auto* broadcast = Child<QToolButton>(local, "button186");
    Click(local, 186);
    ASSERT_TRUE(QTest::qWaitFor([&] { return broadcast->toolTip() == "Pause Video"; }, 10000))
        << StatusLine().toStdString();
    EXPECT_EQ(broadcast->property("upBitmap").toInt(), 187);
    ASSERT_TRUE(WaitForBody([](const Bytes& b) { return !b.empty() && b[0] == video::VIDEO_KEY_FRAME; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Video capture is ON - Broadcasting"; }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return action(32771)->isEnabled(); }, 3000));
    EXPECT_TRUE(action(32842)->isEnabled());
    QTest::qWait(500);
    auto* display = Child<QWidget>(local, "display");
    EXPECT_FALSE(AllBlack(display->grab().toImage()));
    Shot("video_window_broadcaster_broadcasting");

    // Snapshot with the test clock: the folder dialog first.
    platform::testing::TempDir folder;
    ::setenv("TANDELO_SNAPSHOT_CLOCK_MS", kClockMs, 1);
    { std::ofstream(folder.Path() / "test.tmp") << "mine"; }
    QTimer::singleShot(300, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                EXPECT_EQ(dialog->windowTitle(), "Select Directory:");
                // Into the folder, with no name typed: the folder itself is the choice (a
                // name typed while the dialog still lists a large folder can be lost).
                dialog->setDirectory(QString::fromStdString(folder.Path().string()));
                dialog->selectFile(QString());
                QMetaObject::invokeMethod(dialog, "accept");
            }
        }
    });
    Click(local, 198);
    const QString balloon = window->property("balloonText").toString();
    const fs::path file = folder.Path() / "Frame 03042026-050607004.bmp";
    EXPECT_EQ(balloon, QStringLiteral("File %1 Saved").arg(QString::fromStdString(file.string())));
    EXPECT_EQ(window->property("balloonMs").toInt(), 1500);
    EXPECT_EQ(window->property("balloonPoint").toPoint(), display->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(fs::exists(file));
    {
        std::ifstream in(file, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GE(bytes.size(), 54u);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        const std::size_t image = 176 * 144 * 3;
        EXPECT_EQ(bytes.size(), 54 + image);
        EXPECT_EQ(bytes[10], 54);
        EXPECT_EQ(bytes[18] | bytes[19] << 8, 176);
        EXPECT_EQ(bytes[22] | bytes[23] << 8, 144);
        EXPECT_EQ(bytes[28], 24);
        QImageReader reader(QString::fromStdString(file.string()));
        const QImage read = reader.read();
        EXPECT_EQ(read.size(), QSize(176, 144));
    }
    std::string mine;
    std::getline(std::ifstream(folder.Path() / "test.tmp"), mine);
    EXPECT_EQ(mine, "mine");
    // A second snapshot in the same millisecond gets a name of its own.
    Click(local, 198);
    EXPECT_NE(window->property("balloonText").toString(), balloon);
    EXPECT_TRUE(window->property("balloonText").toString().endsWith(" Saved"));
    ::unsetenv("TANDELO_SNAPSHOT_CLOCK_MS");

    // Pause: "Broadcast Video" again; the peer gets the pause still.
    std::size_t from = bodies.Count();
    Click(local, 186);
    ASSERT_TRUE(QTest::qWaitFor([&] { return broadcast->toolTip() == "Broadcast Video"; }, 5000));
    EXPECT_TRUE(WaitForBody([](const Bytes& b) {
        return b.size() > 1 && b[0] == video::VIDEO_KEY_FRAME && b[1] == video::kFramePausedStill;
    }, from));

    // Stop: the picture is off and paints black; in picture mode bitmap 201.
    Click(local, 194);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Video capture is OFF"; }, 15000));
    QTest::qWait(200);
    EXPECT_TRUE(AllBlack(display->grab().toImage()));
    platform::PostMessage(handle, UM_SET_BACKGROUND, kPictureModeColour, 0);
    QTest::qWait(200);
    EXPECT_FALSE(AllBlack(display->grab().toImage()));

    // A colour: the dialog and its panels on it, the status line white.
    platform::PostMessage(handle, UM_SET_BACKGROUND, 0x00804000, 0);  // blue 0x80, green 0x40
    QTest::qWait(200);
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(0x00, 0x40, 0x80));
    EXPECT_EQ(local->palette().color(QPalette::Window), QColor(0x00, 0x40, 0x80));
    EXPECT_EQ(Child<QLabel>(window, "statusLine")->palette().color(QPalette::WindowText), QColor(Qt::white));
    Shot("video_window_broadcaster_coloured");

    // Docked answers 1; the raw image size command goes to the peer.
    platform::LRESULT docked = 0;
    platform::SendMessageTimeout(handle, UM_DOCKED_STATE, 0, 0, 0, 5000, &docked);
    EXPECT_EQ(docked, 1);
    from = bodies.Count();
    action(32822)->trigger();
    EXPECT_TRUE(WaitForBody([](const Bytes& b) { return b == Bytes{11, 1, 0, 0, 0}; }, from));

    // Enter and Escape leave it open.
    QTest::keyClick(window, Qt::Key_Return);
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::qWait(200);
    EXPECT_TRUE(window->isVisible());

    // Closed from outside: the peer hears the end, Start returns and no widget of the plug-in
    // is left.
    from = bodies.Count();
    window->close();
    EXPECT_TRUE(WaitForBody([](const Bytes& b) { return !b.empty() && b[0] == video::VIDEO_ENDED; }, from));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::DllActive(plugin.handle, kVideoSlot) == 0; }, 15000));
    window = nullptr;
    QTest::qWait(100);
    for (QWidget* w : QApplication::allWidgets())
        EXPECT_NE(w->objectName(), "videoConfDialog");
}

TEST_F(VideoWindow, FloatingFitsTwoAndFourPanelsAndDockedKeepsItsSize) {
    Start(0x04, false);  // an attendee with its local panel
    ASSERT_TRUE(QTest::qWaitFor([&] { return PanelNamed("localPanel") != nullptr; }, 10000));
    auto panels = [&] {
        QList<QWidget*> all = window->findChildren<QWidget*>(QStringLiteral("remotePanel"));
        all.prepend(PanelNamed("localPanel"));
        return all;
    };
    // Fitted: the window is the needed size, the tiles 3 pixels from its right edge and the
    // status line's strip (17 + 3) below the last row.
    auto fitted = [&] {
        const QSize needed = window->property("neededSize").toSize();
        if (window->size() != needed.expandedTo(window->minimumSize())) return false;
        int right = 0, bottom = 0;
        for (QWidget* p : panels()) {
            right = std::max(right, p->geometry().right() + 1);
            bottom = std::max(bottom, p->geometry().bottom() + 1);
        }
        // With hidden videos, the show button's strip (20) too.
        auto* show = Child<QWidget>(window, "button200");
        const int strip = show && show->isVisible() ? 20 : 0;
        return needed == QSize(right + 3, bottom + 20 + strip);
    };
    auto sameTiles = [&] {
        const QList<QWidget*> all = panels();
        return std::all_of(all.begin(), all.end(), [&](QWidget* p) { return p->size() == all.front()->size(); });
    };

    // Two panels: the local one and the raw broadcaster's.
    ASSERT_NE(FramesUntilRemotePanel(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor(fitted, 5000)) << window->width() << "x" << window->height();
    Shot("video_window_fit_two");

    // Two more raw participants send pictures: four panels.
    Participant vic, wes;
    ASSERT_EQ(vic.Join(port, "V-W", "vic", SESSION_CONFERENCE_ATTENDEE), 0);
    ASSERT_EQ(wes.Join(port, "V-W", "wes", SESSION_CONFERENCE_ATTENDEE), 0);
    for (int n = 0; n < 100 && panels().size() < 4; ++n) {
        PeerSendsFrame(true, &vic);
        PeerSendsFrame(true, &wes);
        QTest::qWait(50);
    }
    ASSERT_EQ(panels().size(), 4);
    EXPECT_TRUE(QTest::qWaitFor(fitted, 5000)) << window->width() << "x" << window->height();
    EXPECT_TRUE(sameTiles());
    Shot("video_window_fit_four");

    // Docked: the pane's size stays whatever the panels do.
    platform::LRESULT answer = 0;
    platform::SendMessageTimeout(handle, UM_DOCKED_STATE, 1, 0, 0, 5000, &answer);
    EXPECT_EQ(answer, 1);
    window->resize(520, 460);
    QTest::qWait(100);
    QWidget* hidden = panels().back();
    Click(hidden, kCommandHide);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels().size() == 3; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(window->size(), QSize(520, 460));
    for (QWidget* p : panels()) EXPECT_TRUE(window->rect().contains(p->geometry())) << p->x() << "," << p->y();

    // Floating again: fitted to the three panels.
    platform::SendMessageTimeout(handle, UM_DOCKED_STATE, 0, 0, 0, 5000, &answer);
    EXPECT_TRUE(QTest::qWaitFor(fitted, 5000)) << window->width() << "x" << window->height() << " needed "
        << window->property("neededSize").toSize().width() << "x" << window->property("neededSize").toSize().height()
        << " tile " << panels().front()->width() << "x" << panels().front()->height() << " last "
        << panels().back()->x() << "," << panels().back()->y();
    EXPECT_NE(window->size(), QSize(520, 460));

    auto leave = std::async(std::launch::async, [&] {
        vic.Leave();
        wes.Leave();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return leave.wait_for(0s) == std::future_status::ready; }, 30000));
}

// Runs `act` once a visible top-level of the class appears (within 5 s), while the caller's
// modal step runs.
template <typename Dialog>
void WhenShown(std::function<void(Dialog*)> act) {
    auto* timer = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<Dialog*>(w); dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(dialog);
                return;
            }
        }
        if (++*tries >= 300) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(50);
}

TEST_F(VideoWindow, ASnapshotIntoTheRootFolderHasOneSeparator) {
    // Only where "/" takes files (root, as CI runs).
    if (::access("/", W_OK) != 0) GTEST_SKIP() << "the root folder takes no file here";
    Start(0x04 | 0x40, true);  // broadcasting at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Video capture is ON - Broadcasting"; }, 10000));
    QWidget* local = PanelNamed("localPanel");
    ASSERT_NE(local, nullptr);
    WhenShown<QFileDialog>([](QFileDialog* dialog) {
        dialog->setDirectory(QStringLiteral("/"));
        dialog->selectFile(QString());
        QMetaObject::invokeMethod(dialog, "accept");
    });
    auto* menu = window->findChild<QMenu*>(QStringLiteral("optionsMenu"));
    ASSERT_NE(menu, nullptr);
    menu->findChild<QAction*>(QStringLiteral("command%1").arg(kCommandSnapshotDir))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return window->property("balloonText").toString() == "Current Snapshot Dir: /";
    }, 10000)) << window->property("balloonText").toString().toStdString();
    // A clock of its own, so that nothing left by another run is in the way.
    ::setenv("TANDELO_SNAPSHOT_CLOCK_MS", "1772600767321", 1);
    const fs::path atRoot = "/Frame 03042026-050607321.bmp";
    fs::remove(atRoot);
    Click(local, kCommandSnapshot);
    ::unsetenv("TANDELO_SNAPSHOT_CLOCK_MS");
    EXPECT_EQ(window->property("balloonText").toString(),
              QStringLiteral("File /Frame 03042026-050607321.bmp Saved"));
    EXPECT_TRUE(fs::exists(atRoot));
    fs::remove(atRoot);
}

// A folder that takes no file, not even from root (the kernel's folder in /sys): the question
// comes; No browses again, Yes saves into the Documents folder of the user's home.
TEST_F(VideoWindow, AnUnwritableSnapshotFolderAsksAndYesSavesIntoTheDocumentsFolder) {
    const QString refusing = QStringLiteral("/sys/kernel");
    if (plugin::FolderWritable(refusing.toStdString())) GTEST_SKIP() << "/sys/kernel takes files here";
    platform::testing::TempDir home;
    const std::string ownHome = ::getenv("HOME") ? ::getenv("HOME") : "";
    Start(0x04 | 0x40, true);  // broadcasting at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Video capture is ON - Broadcasting"; }, 10000));
    QWidget* local = PanelNamed("localPanel");
    ASSERT_NE(local, nullptr);
    ::setenv("HOME", home.Path().c_str(), 1);

    int questions = 0;
    std::function<void(QFileDialog*)> choose;
    choose = [&](QFileDialog* dialog) {
        dialog->setDirectory(refusing);
        dialog->selectFile(QString());
        QMetaObject::invokeMethod(dialog, "accept");
        WhenShown<QMessageBox>([&](QMessageBox* question) {
            EXPECT_EQ(question->objectName(), "snapshotFolderQuestion");
            EXPECT_EQ(question->text(), QString::fromLatin1(
                "You don't have permission to save in this location.\nContact the administrator to "
                "obtain permission.\n\nWould you like to save in the Documents folder instead?\n(If "
                "you choose 'No' you will need to select a different directory)"));
            if (++questions == 1) {
                WhenShown<QFileDialog>(choose);  // No: the folder dialog again
                question->button(QMessageBox::No)->click();
            } else {
                question->button(QMessageBox::Yes)->click();
            }
        });
    };
    WhenShown<QFileDialog>(choose);
    auto* menu = window->findChild<QMenu*>(QStringLiteral("optionsMenu"));
    ASSERT_NE(menu, nullptr);
    menu->findChild<QAction*>(QStringLiteral("command%1").arg(kCommandSnapshotDir))->trigger();
    const fs::path documents = home.Path() / "Documents";
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return window->property("balloonText").toString() ==
               QStringLiteral("Current Snapshot Dir: %1").arg(QString::fromStdString(documents.string()));
    }, 15000)) << window->property("balloonText").toString().toStdString();
    EXPECT_EQ(questions, 2);

    ::setenv("TANDELO_SNAPSHOT_CLOCK_MS", kClockMs, 1);
    Click(local, kCommandSnapshot);
    ::unsetenv("TANDELO_SNAPSHOT_CLOCK_MS");
    const fs::path saved = documents / "Frame 03042026-050607004.bmp";
    EXPECT_EQ(window->property("balloonText").toString(),
              QStringLiteral("File %1 Saved").arg(QString::fromStdString(saved.string())));
    EXPECT_TRUE(fs::exists(saved));
    Shot("video_window_snapshot_into_documents");
    if (ownHome.empty()) ::unsetenv("HOME"); else ::setenv("HOME", ownHome.c_str(), 1);
}

TEST_F(VideoWindow, CameraDialogsHidingTheLocalVideoAndTheBroadcastStatus) {
    ::setenv(kFakeCameraVariable,
             "name=Cam A;current=YUY2:176x144;accepts=YUY2:176x144,I420:176x144;lists=UYVY:176x144"
             "|name=Cam B;current=YUY2:176x144;accepts=YUY2:176x144|name=Broken;fails=1",
             1);
    Start(0x04 | 0x40, true);  // broadcasting at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Video capture is ON - Broadcasting"; }, 10000));
    QWidget* local = PanelNamed("localPanel");
    ASSERT_NE(local, nullptr);
    auto* menu = window->findChild<QMenu*>(QStringLiteral("optionsMenu"));
    auto action = [&](int id) { return menu->findChild<QAction*>(QStringLiteral("command%1").arg(id)); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return action(kCommandVideoFormat)->isEnabled(); }, 5000));

    // The dialogs are modal: they are answered from a timer while they run.
    bool answered = false;
    auto answer = [&](int command, std::function<void(QDialog*)> act) {
        answered = false;
        WhenShown<QDialog>([&answered, act](QDialog* dialog) {
            act(dialog);
            answered = true;
        });
        action(command)->trigger();
        return QTest::qWaitFor([&] { return answered; }, 20000);
    };

    // Video Format lists the camera's formats; Cancel presses Stop.
    QStringList items;
    ASSERT_TRUE(answer(kCommandVideoFormat, [&](QDialog* format) {
        EXPECT_EQ(format->objectName(), "videoFormatDialog");
        auto* list = format->findChild<QListWidget*>(QStringLiteral("formatList"));
        for (int i = 0; list && i < list->count(); ++i) items << list->item(i)->text();
        Shot("video_window_format_dialog");
        format->reject();
    }));
    EXPECT_EQ(items, (QStringList{"YUY2  176 x 144", "I420  176 x 144", "UYVY  176 x 144"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Video capture is OFF"; }, 15000));

    // Broadcasting again; a format the camera refuses: the warning, and the saved format back.
    Click(local, kCommandBroadcast);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Video capture is ON - Broadcasting"; }, 10000));
    QString warning, caption;
    ASSERT_TRUE(answer(kCommandVideoFormat, [&](QDialog* format) {
        format->findChild<QListWidget*>(QStringLiteral("formatList"))->setCurrentRow(2);
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            warning = box->text();
            caption = box->windowTitle();
            box->accept();
        });
        format->accept();
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !warning.isEmpty(); }, 5000));
    EXPECT_EQ(warning, "Video format not supported by this camera");
    EXPECT_EQ(caption, "Video Conferencing");
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Video capture is ON - Broadcasting"; }, 15000));

    // A good one while broadcasting: 32838, and frames at the mode's size.
    ASSERT_TRUE(answer(kCommandVideoFormat, [&](QDialog* format) {
        format->findChild<QListWidget*>(QStringLiteral("formatList"))->setCurrentRow(1);
        format->accept();
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Video capture is ON - Broadcasting"; }, 15000));
    // Frames go on, marked with the mode's size.
    std::size_t from = bodies.Count();
    auto frame = WaitForBody([](const Bytes& b) {
        return b.size() > 6 && (b[0] == video::VIDEO_KEY_FRAME || b[0] == video::VIDEO_DELTA_FRAME);
    }, from);
    ASSERT_TRUE(frame);
    const Bytes sent = bodies.All()[*frame].bytes;
    EXPECT_EQ(Bytes(sent.begin() + 2, sent.begin() + 6), (Bytes{0, 0, 0, 0}));

    // Video Source lists the cameras; the second one opens the capture with it.
    QStringList cameraNames;
    int current = -1;
    ASSERT_TRUE(answer(kCommandVideoSource, [&](QDialog* source) {
        EXPECT_EQ(source->objectName(), "videoSourceDialog");
        auto* cameras = source->findChild<QComboBox*>(QStringLiteral("cameraList"));
        for (int i = 0; cameras && i < cameras->count(); ++i) cameraNames << cameras->itemText(i);
        current = cameras ? cameras->currentIndex() : -1;
        Shot("video_window_source_dialog");
        if (cameras) cameras->setCurrentIndex(1);
        source->accept();
    }));
    EXPECT_EQ(cameraNames, (QStringList{"Cam A", "Cam B", "Broken"}));
    EXPECT_EQ(current, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Video capture is ON - Broadcasting"; }, 15000));
    // A camera that does not open presses Stop and asks for a format.
    ASSERT_TRUE(answer(kCommandVideoSource, [&](QDialog* source) {
        auto* cameras = source->findChild<QComboBox*>(QStringLiteral("cameraList"));
        current = cameras ? cameras->currentIndex() : -1;
        if (cameras) cameras->setCurrentIndex(2);
        source->accept();
    }));
    EXPECT_EQ(current, 1) << "the capture ran with the second camera";
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Please choose video format"; }, 15000));
    EXPECT_EQ(Child<QToolButton>(local, "button186")->toolTip(), "Broadcast Video");

    // Hiding the local panel: no panel, an entry held, the show button at top + 60, and no
    // broadcast-status picture while entries are held.
    Click(local, kCommandHide);
    ASSERT_TRUE(QTest::qWaitFor([&] { return PanelNamed("localPanel") == nullptr; }, 5000));
    auto* show = Child<QWidget>(window, "button200");
    ASSERT_NE(show, nullptr);
    EXPECT_TRUE(show->isVisible());
    EXPECT_EQ(show->pos(), QPoint(10, 60));
    EXPECT_FALSE(window->property("broadcastStatusText").isValid());
    Shot("video_window_local_hidden");

    // Shown again through the list (an entry without a participant), then video off:
    // " Broadcast has stopped".
    QTest::mouseClick(static_cast<QToolButton*>(show), Qt::LeftButton);
    auto* entries = window->findChild<QListWidget*>(QStringLiteral("hiddenVideosEntries"));
    ASSERT_NE(entries, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries->isVisible(); }, 5000));
    ASSERT_EQ(entries->count(), 1);
    EXPECT_EQ(entries->item(0)->text(), "Local Video");
    QTest::mouseClick(entries->viewport(), Qt::LeftButton, {},
                      entries->visualItemRect(entries->item(0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return PanelNamed("localPanel") != nullptr; }, 5000));
    EXPECT_FALSE(show->isVisible());
    EXPECT_FALSE(entries->isVisible()) << "the last entry gone, the list collapses";
    Dispatch(4, nullptr, 0);  // video off
    ASSERT_TRUE(QTest::qWaitFor([&] { return PanelNamed("localPanel") == nullptr; }, 5000));
    EXPECT_EQ(window->property("broadcastStatusText").toString(), " Broadcast has stopped");
    EXPECT_FALSE(Child<QLabel>(window, "statusLine")->isVisible());
    Shot("video_window_broadcast_stopped");
}

// ---- The AVI file as the video source ----

// One frame as the raw participant decoded it, with the number its stripes carry.
struct PeerFrame {
    std::uint8_t type = 0;
    std::uint8_t flag = 0;
    int number = -1;
    int width = 0;
    int height = 0;
    Bytes picture;
    std::chrono::steady_clock::time_point at;
};

// The frames whose number (100 ms a frame) strays from their arrival by more than the
// tolerance. Each frame's lead of its number over its arrival is measured against the median
// lead, not the first's, since a loaded machine can deliver one frame late. The numbers must
// rise.
std::size_t FramesOffTheClock(const std::vector<PeerFrame>& frames, std::int64_t toleranceMs) {
    std::vector<std::int64_t> leads;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i > 0) EXPECT_GE(frames[i].number, frames[i - 1].number) << i;
        const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(frames[i].at - frames[0].at).count();
        leads.push_back(static_cast<std::int64_t>(frames[i].number - frames[0].number) * 100 - wall);
    }
    if (leads.empty()) return 0;
    std::vector<std::int64_t> sorted = leads;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const std::int64_t median = sorted[sorted.size() / 2];
    std::size_t off = 0;
    for (const std::int64_t lead : leads) off += std::llabs(lead - median) > toleranceMs ? 1 : 0;
    return off;
}

class AviSource : public VideoWindow {
  protected:
    void SetUp() override {
        VideoWindow::SetUp();
        AviSpec five;  // 320 x 240, 10 frames a second, 5 s
        ASSERT_TRUE(videotest::WriteTestAvi(Movie(), five));
    }
    fs::path Movie() const { return files.Path() / "movie.avi"; }

    QAction* Action(int command) {
        return window ? window->findChild<QAction*>(QStringLiteral("command%1").arg(command)) : nullptr;
    }
    void Command(int command) {
        QAction* action = Action(command);
        ASSERT_NE(action, nullptr) << command;
        action->trigger();
    }
    // The next "Select AVI file" dialog is answered with the file.
    void AnswerFileDialog(const fs::path& file) {
        auto* timer = new QTimer(window);
        timer->setInterval(50);
        QObject::connect(timer, &QTimer::timeout, [timer, file] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                if (!dialog || !dialog->isVisible() || dialog->objectName() != "aviFileDialog") continue;
                EXPECT_EQ(dialog->windowTitle(), "Select AVI file");
                EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
                dialog->selectFile(QString::fromStdString(file.string()));
                QMetaObject::invokeMethod(dialog, "accept");
                timer->stop();
                timer->deleteLater();
                return;
            }
        });
        timer->start();
    }
    void ChooseMovie(int command, const fs::path& file) {
        AnswerFileDialog(file);
        Command(command);
    }
    // The text of the next warning box, which is then closed. The box runs its own loop, so a
    // timer answers it.
    QString TakeWarning() {
        auto text = std::make_shared<QString>();
        auto* timer = new QTimer(window);
        timer->setInterval(50);
        QObject::connect(timer, &QTimer::timeout, [timer, text] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible() || box->objectName() != "videoWarning") continue;
                EXPECT_EQ(box->windowTitle(), "Video Conferencing");
                EXPECT_EQ(box->icon(), QMessageBox::Warning);
                *text = box->text();
                Shot("video_window_avi_warning");
                box->accept();
                timer->stop();
                timer->deleteLater();
                return;
            }
        });
        timer->start();
        QTest::qWaitFor([&] { return !text->isEmpty(); }, 10000);
        return *text;
    }
    // The frames the participant got from body `from` on, decoded from the first key frame.
    std::vector<PeerFrame> PeerFrames(std::size_t from) {
        std::vector<PeerFrame> frames;
        ReferenceDecoder decoder;
        bool started = false;
        const std::vector<Body> all = bodies.All();
        for (std::size_t i = from; i < all.size(); ++i) {
            const auto message = video::ReadVideoMessage(all[i].bytes);
            if (!message || (message->type != video::VIDEO_KEY_FRAME && message->type != video::VIDEO_DELTA_FRAME))
                continue;
            if (!started && message->type != video::VIDEO_KEY_FRAME) continue;
            started = true;
            PeerFrame frame;
            frame.type = message->type;
            frame.flag = message->frame.flag;
            frame.at = all[i].at;
            if (!decoder.Decode(Bytes(message->frame.coded.begin(), message->frame.coded.end()),
                                frame.picture, frame.width, frame.height))
                continue;
            const Placement place = videoconf::PlaceMovie(320, 240, frame.width, frame.height);
            frame.number = videotest::ReadFrameNumber(frame.picture, frame.width, place.x, place.y,
                                                      place.width, place.height);
            frames.push_back(std::move(frame));
        }
        return frames;
    }
    std::size_t FramesSince(std::size_t from) {
        std::size_t count = 0;
        const std::vector<Body> all = bodies.All();
        for (std::size_t i = from; i < all.size(); ++i)
            if (!all[i].bytes.empty() && (all[i].bytes[0] == video::VIDEO_KEY_FRAME ||
                                          all[i].bytes[0] == video::VIDEO_DELTA_FRAME))
                ++count;
        return count;
    }
    QWidget* WaitForLocalPanel() {
        QWidget* local = nullptr;
        QTest::qWaitFor([&] { return (local = PanelNamed("localPanel")) != nullptr; }, 10000);
        return local;
    }
    bool FileStillOpen(const fs::path& file) {
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (fs::read_symlink(entry.path(), error) == file) return true;
        }
        return false;
    }

    platform::testing::TempDir files;
};

TEST_F(AviSource, PlaysPausesSeeksEndsAndGivesTheCameraBack) {
    Start(0x04, true);
    QWidget* local = WaitForLocalPanel();
    ASSERT_NE(local, nullptr);
    const QString file = QString::fromStdString(Movie().string());

    // The AVI player as the source: the first frame is a key frame, the console hears 1364.
    std::size_t from = bodies.Count();
    ChooseMovie(kCommandAviPlayer, Movie());
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Playing: " + file; }, 10000)) << StatusLine().toStdString();
    const std::size_t switched = from;
    EXPECT_TRUE(notices.WaitFor(UM_VIDEO_ACTIVE, "", 1));
    auto first = WaitForBody([](const Bytes& b) {
        return !b.empty() && (b[0] == video::VIDEO_KEY_FRAME || b[0] == video::VIDEO_DELTA_FRAME);
    }, from);
    ASSERT_TRUE(first);
    EXPECT_EQ(bodies.All()[*first].bytes[0], video::VIDEO_KEY_FRAME);

    // The player's bar: trackbar and time text, no Preview Only, the picture in the 1.22 shape.
    auto* trackbar = Child<QSlider>(local, "aviTrackbar");
    auto* time = Child<QLabel>(local, "aviTimeText");
    ASSERT_NE(trackbar, nullptr);
    ASSERT_NE(time, nullptr);
    EXPECT_TRUE(trackbar->isVisible());
    EXPECT_EQ(trackbar->minimum(), 0);
    EXPECT_EQ(trackbar->maximum(), 10000);
    EXPECT_EQ(trackbar->singleStep(), 250);
    EXPECT_EQ(trackbar->pageStep(), 2000);
    EXPECT_FALSE(Child<QWidget>(local, "button171")->isVisible());
    EXPECT_TRUE(time->text().endsWith("/ 00:05")) << time->text().toStdString();
    EXPECT_EQ(time->width(), 62);
    EXPECT_EQ(time->height(), 15);
    EXPECT_LE(time->fontMetrics().horizontalAdvance(time->text()), time->width()) << "not cut off";
    const QRect client = static_cast<QFrame*>(local)->contentsRect();
    EXPECT_EQ(trackbar->geometry().top(), client.top() + 20);
    EXPECT_EQ(time->geometry().right(), client.right() - 3);
    auto* display = Child<QWidget>(local, "display");
    const int height = client.height() - 35;
    EXPECT_EQ(display->geometry(), QRect(client.left() + (client.width() - static_cast<int>(height * 1.22)) / 2,
                                         client.top() + 35, static_cast<int>(height * 1.22), height));
    EXPECT_TRUE(Action(kCommandAviPlayer)->isChecked());
    EXPECT_TRUE(Action(kCommandAviFile)->isEnabled());
    EXPECT_TRUE(Action(kCommandAviRepeat)->isEnabled());
    EXPECT_FALSE(Action(kCommandVideoSource)->isEnabled());
    EXPECT_FALSE(Action(kCommandVideoFormat)->isEnabled());

    // A second of frames: every 3 x 83 / 4 ms, numbers rising with the wall clock; the movie is
    // 176 x 132 in the picture, 6 rows down, black above and below.
    QTest::qWait(1500);
    Shot("video_window_avi_playing");
    std::vector<PeerFrame> frames = PeerFrames(from);
    ASSERT_GE(frames.size(), 10u);
    EXPECT_LE(FramesOffTheClock(frames, 350), 2u) << "frames whose number strays from the clock";
    EXPECT_GT(frames.back().number, frames.front().number + 5);
    const PeerFrame& shown = frames.back();
    ASSERT_EQ(shown.width, 176);
    ASSERT_EQ(shown.height, 144);
    const Bytes movie = videotest::NumberedFrame(320, 240, shown.number);
    const QImage scaled = QImage(movie.data(), 320, 240, 320 * 3, QImage::Format_BGR888)
                              .scaled(176, 132, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    Bytes wanted(176 * 144 * 3, 0);
    for (int y = 0; y < 132; ++y)
        std::memcpy(&wanted[(y + 6) * 176 * 3], scaled.constScanLine(y), 176 * 3);
    EXPECT_GE(video::PicturePsnrDb(shown.picture, wanted), 28.0);
    for (int row : {0, 5, 138, 143}) {
        int sum = 0;
        for (int x = 0; x < 176 * 3; ++x) sum += shown.picture[row * 176 * 3 + x];
        EXPECT_LT(sum / (176 * 3), 24) << "row " << row;
    }
    const QImage localPicture = display->grab().toImage();
    EXPECT_FALSE(AllBlack(localPicture));

    // Pause: the pause still goes out.
    from = bodies.Count();
    Click(local, kCommandBroadcast);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Paused: " + file; }, 5000));
    EXPECT_TRUE(WaitForBody([](const Bytes& b) {
        return b.size() > 1 && b[0] == video::VIDEO_KEY_FRAME && b[1] == video::kFramePausedStill;
    }, from));

    // Dragging the trackbar sends nothing; on release a key frame of that position goes out.
    QTest::qWait(300);
    from = bodies.Count();
    trackbar->setSliderDown(true);
    for (int position : {1000, 3000, 5000}) {
        trackbar->setSliderPosition(position);
        QTest::qWait(100);
    }
    QTest::qWait(300);
    EXPECT_EQ(FramesSince(from), 0u) << "no frame while seeking";
    EXPECT_TRUE(time->text().startsWith("00:02")) << time->text().toStdString();
    trackbar->setSliderDown(false);
    auto released = WaitForBody([](const Bytes& b) {
        return !b.empty() && (b[0] == video::VIDEO_KEY_FRAME || b[0] == video::VIDEO_DELTA_FRAME);
    }, from);
    ASSERT_TRUE(released);
    EXPECT_EQ(bodies.All()[*released].bytes[0], video::VIDEO_KEY_FRAME);
    QTest::qWait(300);
    frames = PeerFrames(*released);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().number, 25);

    // Play on from there to the end: without Repeat the dialog presses Stop, the position goes
    // to 0 and the first frame is shown.
    from = bodies.Count();
    Click(local, kCommandBroadcast);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Playing: " + file; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Stopped: " + file; }, 10000));
    QTest::qWait(500);
    frames = PeerFrames(from);
    ASSERT_FALSE(frames.empty());
    EXPECT_GE(frames.front().number, 25);
    EXPECT_LE(frames.front().number, 27);
    bool sawLast = false;
    for (const PeerFrame& frame : frames) sawLast = sawLast || frame.number == 49;
    EXPECT_TRUE(sawLast);
    EXPECT_EQ(frames.back().number, 0) << "Stop shows the first frame";
    EXPECT_EQ(Child<QToolButton>(local, "button186")->toolTip(), "Broadcast Video");
    EXPECT_TRUE(QTest::qWaitFor([&] { return trackbar->value() == 0; }, 3000));
    EXPECT_EQ(time->text(), "00:00/ 00:05");

    // Another file with Repeat: one second, the numbers start over.
    const fs::path shortMovie = files.Path() / "short.avi";
    AviSpec oneSecond;
    oneSecond.frames = 10;
    ASSERT_TRUE(videotest::WriteTestAvi(shortMovie, oneSecond));
    Command(kCommandAviRepeat);
    from = bodies.Count();
    ChooseMovie(kCommandAviFile, shortMovie);
    const QString shortFile = QString::fromStdString(shortMovie.string());
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Playing: " + shortFile; }, 10000));
    QTest::qWait(2600);
    EXPECT_TRUE(Action(kCommandAviRepeat)->isChecked());
    EXPECT_EQ(StatusLine(), " Playing: " + shortFile);
    frames = PeerFrames(from);
    int restarts = 0;
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (frames[i].number < frames[i - 1].number) ++restarts;
    EXPECT_GE(restarts, 1);
    EXPECT_FALSE(FileStillOpen(Movie())) << "the first file is closed";

    // The frame rate "1": the timer runs at 3 x 333 / 4 ms.
    Command(32827);
    QTest::qWait(300);
    from = bodies.Count();
    QTest::qWait(1500);
    // About 6 frames in 1.5 s, where the old interval gave about 24; arrivals may bunch up.
    const std::size_t slow = FramesSince(from);
    EXPECT_GE(slow, 3u);
    EXPECT_LE(slow, 10u);

    // The picture size 352 x 288 while playing: it plays on at the new size.
    from = bodies.Count();
    Command(kCommandSizeCif);
    ASSERT_TRUE(WaitForBody([](const Bytes& b) { return b.size() >= 5 && b[0] == video::VIDEO_IMAGE_SIZE; }, from));
    QTest::qWait(1200);
    frames = PeerFrames(from);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().width, 352);
    EXPECT_EQ(frames.back().height, 288);
    EXPECT_EQ(StatusLine(), " Playing: " + shortFile);

    // The peers heard that this PC wants no audio while the file plays.
    EXPECT_TRUE(WaitForBody([](const Bytes& b) {
        return b.size() > 8 && b[0] == video::VIDEO_RECEIVE_STATE && b[5] == video::kScopeAudio && b.back() == 0;
    }, switched));

    // Back to the camera: 1364 with 0, the video ends at the peer, the file is closed, and the
    // camera broadcasts again.
    from = bodies.Count();
    Command(kCommandCamera);
    EXPECT_TRUE(notices.WaitFor(UM_VIDEO_ACTIVE, "", 0));
    EXPECT_TRUE(WaitForBody([](const Bytes& b) {
        return b.size() > 8 && b[0] == video::VIDEO_RECEIVE_STATE && b[5] == video::kScopeAudio && b.back() == 1;
    }, from));
    EXPECT_TRUE(WaitForBody([](const Bytes& b) { return b.size() == 1 && b[0] == video::VIDEO_ENDED; }, from));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !trackbar->isVisible(); }, 5000));
    EXPECT_TRUE(Child<QWidget>(local, "button171")->isVisible());
    EXPECT_TRUE(Action(kCommandCamera)->isChecked());
    EXPECT_FALSE(FileStillOpen(shortMovie));
    from = bodies.Count();
    Click(local, kCommandBroadcast);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Video capture is ON - Broadcasting"; }, 15000));
    EXPECT_TRUE(WaitForBody([](const Bytes& b) { return !b.empty() && b[0] == video::VIDEO_KEY_FRAME; }, from));
    Shot("video_window_avi_camera_back");
}

TEST_F(AviSource, FilesThatCannotPlayLeaveTheCameraAndAnMpeg4FilePlays) {
    Start(0x04, true);
    QWidget* local = WaitForLocalPanel();
    ASSERT_NE(local, nullptr);

    // Not an AVI; a video FourCC no decoder knows; sound alone (no wave player): the camera
    // stays the source and the console hears nothing.
    const fs::path text = files.Path() / "notes.avi";
    std::ofstream(text) << "this is not a movie\n";
    AviSpec mpeg4;
    mpeg4.encoder = "mpeg4";
    const fs::path unknown = files.Path() / "unknown.avi";
    ASSERT_TRUE(videotest::WriteTestAvi(unknown, mpeg4));
    ASSERT_GE(videotest::PatchBytes(unknown, "FMP4", "QZX9"), 1);
    const fs::path sound = files.Path() / "sound.avi";
    AviSpec soundOnly;
    soundOnly.frames = 0;
    soundOnly.audioRate = 8000;
    soundOnly.audioMs = 2000;
    ASSERT_TRUE(videotest::WriteTestAvi(sound, soundOnly));

    const std::pair<fs::path, const char*> refused[] = {
        {text, "Error opening file"}, {unknown, "Unable to initialize video stream"}, {sound, nullptr}};
    for (const auto& [file, warning] : refused) {
        SCOPED_TRACE(file.filename().string());
        ChooseMovie(kCommandAviPlayer, file);
        if (warning) {
            EXPECT_EQ(TakeWarning(), warning);
        } else {
            QTest::qWait(800);
        }
        QTest::qWait(300);
        EXPECT_TRUE(Action(kCommandCamera)->isChecked());
        EXPECT_FALSE(Child<QSlider>(local, "aviTrackbar")->isVisible());
        EXPECT_FALSE(FileStillOpen(file));
    }
    for (const Notice& notice : notices.All()) EXPECT_NE(notice.message, UM_VIDEO_ACTIVE);

    // The camera still broadcasts.
    std::size_t from = bodies.Count();
    Click(local, kCommandBroadcast);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Video capture is ON - Broadcasting"; }, 15000));
    ASSERT_TRUE(WaitForBody([](const Bytes& b) { return !b.empty() && b[0] == video::VIDEO_KEY_FRAME; }, from));

    // An MPEG-4 file: its frames decode and go out with their numbers.
    const fs::path good = files.Path() / "mpeg4.avi";
    ASSERT_TRUE(videotest::WriteTestAvi(good, mpeg4));
    from = bodies.Count();
    ChooseMovie(kCommandAviPlayer, good);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return StatusLine() == " Playing: " + QString::fromStdString(good.string());
    }, 10000));
    QTest::qWait(1200);
    const std::vector<PeerFrame> frames = PeerFrames(from);
    ASSERT_GE(frames.size(), 3u);
    EXPECT_GT(frames.back().number, frames.front().number);
    EXPECT_LT(frames.back().number, 50);

    // A 62-minute file: the wide time text, hours shown.
    const fs::path longMovie = files.Path() / "long.avi";
    AviSpec longSpec;
    longSpec.width = 32;
    longSpec.height = 24;
    longSpec.frameMs = 60000;
    longSpec.frames = 62;
    ASSERT_TRUE(videotest::WriteTestAvi(longMovie, longSpec));
    ChooseMovie(kCommandAviFile, longMovie);
    auto* time = Child<QLabel>(local, "aviTimeText");
    ASSERT_TRUE(QTest::qWaitFor([&] { return time->text() == "00:00:00/ 01:02:00"; }, 10000))
        << time->text().toStdString();
    EXPECT_EQ(time->width(), 92);
    EXPECT_LE(time->fontMetrics().horizontalAdvance(time->text()), time->width()) << "not cut off";
    Shot("video_window_avi_long_file");

    // Closing the window while the file plays closes the file.
    platform::PostMessage(handle, WM_CLOSE, 0, 0);
    window = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::DllActive(plugin.handle, kVideoSlot) == 0; }, 15000));
    EXPECT_FALSE(FileStillOpen(good));
}

// A type-7 report's wanted byte for one participant: the count, the scope and two bytes, the
// ids (each NUL-terminated), then one byte per id.
std::optional<std::uint8_t> VideoWanted(const Bytes& body, const std::string& userId) {
    if (body.size() <= video::kReceiveStateHeaderSize || body[0] != video::VIDEO_RECEIVE_STATE)
        return std::nullopt;
    const std::size_t count = body[1] | body[2] << 8 | body[3] << 16 | static_cast<std::size_t>(body[4]) << 24;
    std::size_t at = video::kReceiveStateHeaderSize;
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < count; ++i) {
        const auto end = std::find(body.begin() + static_cast<std::ptrdiff_t>(at), body.end(), 0);
        if (end == body.end()) return std::nullopt;
        if (std::string(body.begin() + static_cast<std::ptrdiff_t>(at), end) == userId) index = i;
        at = static_cast<std::size_t>(end - body.begin()) + 1;
    }
    if (!index || at + count > body.size()) return std::nullopt;
    return body[at + *index];
}

QColor PixelAt(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST_F(VideoWindow, BroadcastStatusPictureAndTheHiddenVideosList) {
    // An attendee without video of its own: no local panel.
    Start(0, false, "<b>x</b>");

    // Before any panel: " Broadcast hasn't started" over the colour bars, the text in the top 20
    // pixels, the bars stretched below; the tile at the grid's status-picture size.
    auto* status = Child<QFrame>(window, "broadcastStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->property("bitmap").toInt(), 202);
    const Rect expected = StatusPictureRect(window->width(), window->height());
    EXPECT_EQ(status->geometry(), QRect(expected.x, expected.y, expected.width, expected.height));
    auto* text = Child<QLabel>(status, "broadcastStatusText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), " Broadcast hasn't started");
    const QRect client = status->contentsRect();
    EXPECT_EQ(text->geometry(), QRect(client.left() + 1, client.top() + 2, 319, 16));
    {
        const QImage shot = status->grab().toImage();
        const int barsTop = client.top() + 20;
        const int y = barsTop + (client.height() - 20) / 3;
        auto bar = [&](int n) { return PixelAt(shot, client.left() + client.width() * (2 * n + 1) / 14, y); };
        EXPECT_NEAR(bar(0).red(), 192, 16);
        EXPECT_NEAR(bar(0).blue(), 192, 16);
        EXPECT_GT(bar(5).red(), 150);
        EXPECT_LT(bar(5).green(), 50);
        EXPECT_GT(bar(6).blue(), 150);
        EXPECT_LT(bar(6).red(), 50);
        // No bar in the text line's strip: the window's own colour at its right end.
        const QColor strip = PixelAt(shot, client.right() - 2, client.top() + 10);
        const QColor face = window->palette().color(QPalette::Window);
        EXPECT_NEAR(strip.red(), face.red(), 8);
        EXPECT_NEAR(strip.green(), face.green(), 8);
        EXPECT_NEAR(strip.blue(), face.blue(), 8);
    }
    Shot("video_window_broadcast_not_started");

    // Picture mode: " Broadcast has stopped" over the test card.
    platform::PostMessage(handle, UM_SET_BACKGROUND, kPictureModeColour, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        status = Child<QFrame>(window, "broadcastStatus");
        return status && status->property("bitmap").toInt() == 201;
    }, 5000));
    EXPECT_EQ(Child<QLabel>(status, "broadcastStatusText")->text(), " Broadcast has stopped");
    {
        const QImage shot = status->grab().toImage();
        const QColor middle = PixelAt(shot, status->contentsRect().center().x() - 3,
                                      status->contentsRect().center().y() + 10);
        EXPECT_EQ(middle.red(), middle.green()) << "the test card is grey";
    }

    // The first panel deletes it.
    QWidget* remote = FramesUntilRemotePanel();
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(Child<QFrame>(window, "broadcastStatus"), nullptr);

    // Hiding the viewer: an entry with its name; the list exists, collapsed; the show button.
    const std::string watched = peer.UserId();
    std::size_t from = bodies.Count();
    Click(remote, kCommandHide);
    EXPECT_TRUE(WaitForBody([&](const Bytes& b) { return VideoWanted(b, watched) == 0; }, from));
    ASSERT_TRUE(QTest::qWaitFor([&] { return PanelNamed("remotePanel") == nullptr; }, 5000));
    auto* list = Child<QFrame>(window, "hiddenVideos");
    ASSERT_NE(list, nullptr);
    auto* entries = Child<QListWidget>(list, "hiddenVideosEntries");
    ASSERT_NE(entries, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries->count() == 1; }, 5000));
    EXPECT_EQ(entries->item(0)->text(), "<b>x</b>");
    EXPECT_FALSE(list->isVisible());
    auto* show = Child<QToolButton>(window, "button200");
    ASSERT_NE(show, nullptr);
    EXPECT_TRUE(show->isVisible());
    EXPECT_EQ(Child<QFrame>(window, "broadcastStatus"), nullptr) << "hidden videos are listed";

    // The show button: the list is the next tile of the grid, and the button goes.
    QTest::mouseClick(show, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 5000));
    EXPECT_FALSE(show->isVisible());
    QTest::qWait(300);  // the floating window fits itself to the grid
    LayoutInput input;
    input.grid.clientWidth = window->width();
    input.grid.clientHeight = window->height();
    input.listShown = true;
    const Layout layout = LayOut(input, Grid{});
    ASSERT_TRUE(layout.listTile);
    EXPECT_EQ(list->geometry(), QRect(layout.listTile->x, layout.listTile->y, layout.listTile->width,
                                      layout.listTile->height));
    // Its controls for its client area w x h.
    const QRect area = list->contentsRect();
    const int w = area.width();
    const int h = area.height();
    auto* collapse = Child<QToolButton>(list, "button180");
    auto* title = Child<QLabel>(list, "hiddenVideosTitle");
    auto* instruction = Child<QLabel>(list, "hiddenVideosInstruction");
    ASSERT_TRUE(collapse && title && instruction);
    EXPECT_EQ(collapse->pos(), area.topLeft() + QPoint(w - 30, 1));
    EXPECT_EQ(collapse->toolTip(), "Hide This Viewer");
    EXPECT_EQ(entries->geometry(), QRect(area.topLeft() + QPoint(4, 20), QSize(w - 8, h - 50)));
    EXPECT_EQ(title->text(), "Hidden Videos");
    EXPECT_EQ(title->geometry(), QRect(area.topLeft() + QPoint(5, 2), QSize(w - 40, 13)));
    EXPECT_EQ(instruction->text(), "select to display video");
    EXPECT_TRUE(instruction->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(instruction->geometry(), QRect(area.topLeft() + QPoint(2, h - 25), QSize(w - 33, 40)));
    Shot("video_window_hidden_list");

    // The collapse button: the list goes, the show button is back while the entry remains.
    QTest::mouseClick(collapse, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 5000));
    EXPECT_TRUE(show->isVisible());
    QTest::mouseClick(show, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 5000));

    // A click below the entries changes nothing, yet the report and the key-frame request go.
    from = bodies.Count();
    QTest::mouseClick(entries->viewport(), Qt::LeftButton, {},
                      QPoint(5, entries->viewport()->height() - 3));
    EXPECT_TRUE(WaitForBody([&](const Bytes& b) { return VideoWanted(b, watched) == 0; }, from));
    EXPECT_TRUE(WaitForBody([](const Bytes& b) { return b == Bytes{video::VIDEO_KEYFRAME_REQUEST}; }, from));
    EXPECT_EQ(entries->count(), 1);
    EXPECT_TRUE(list->isVisible());

    // The dialog's colour: the panel on it, its texts white.
    platform::PostMessage(handle, UM_SET_BACKGROUND, 0x00804000, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->palette().color(QPalette::Window) == QColor(0x00, 0x40, 0x80); }, 5000));
    EXPECT_TRUE(list->autoFillBackground());
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(instruction->palette().color(QPalette::WindowText), QColor(Qt::white));
    Shot("video_window_hidden_list_coloured");

    // Clicking the entry: it goes, the list collapses without a show button, the peer hears
    // video wanted and a key-frame request, and the panel comes back with the next frames.
    from = bodies.Count();
    QTest::mouseClick(entries->viewport(), Qt::LeftButton, {},
                      entries->visualItemRect(entries->item(0)).center());
    EXPECT_TRUE(WaitForBody([&](const Bytes& b) { return VideoWanted(b, watched) == 1; }, from));
    EXPECT_TRUE(WaitForBody([](const Bytes& b) { return b == Bytes{video::VIDEO_KEYFRAME_REQUEST}; }, from));
    EXPECT_EQ(entries->count(), 0);
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(show->isVisible());
    remote = FramesUntilRemotePanel();
    ASSERT_NE(remote, nullptr);

    // Hidden again, then the participant leaves: its entry goes, the show button too, and
    // " Broadcast has stopped" is back.
    Click(remote, kCommandHide);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries->count() == 1 && show->isVisible(); }, 5000));
    Dispatch(1, watched.c_str(), static_cast<std::int32_t>(watched.size() + 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries->count() == 0; }, 5000));
    EXPECT_FALSE(show->isVisible());
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Child<QFrame>(window, "broadcastStatus") != nullptr; }, 5000));
    EXPECT_EQ(window->property("broadcastStatusText").toString(), " Broadcast has stopped");
    Shot("video_window_participant_left");
}

TEST_F(VideoWindow, ClicksOnAnEntryWhileItsParticipantLeaves) {
    Start(0, false);
    const std::string leaving = peer.UserId();
    for (int round = 0; round < 4; ++round) {
        QWidget* remote = FramesUntilRemotePanel();
        ASSERT_NE(remote, nullptr) << round;
        Click(remote, kCommandHide);
        QListWidget* entries = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            entries = window->findChild<QListWidget*>(QStringLiteral("hiddenVideosEntries"));
            return entries && entries->count() == 1;
        }, 5000)) << round;
        QTest::mouseClick(Child<QToolButton>(window, "button200"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return entries->isVisible(); }, 5000));
        // The leave from netsession's side while the GUI thread clicks; the order varies.
        const QPoint entry = entries->visualItemRect(entries->item(0)).center();
        auto leave = std::async(std::launch::async, [&, round] {
            std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
            Dispatch(1, leaving.c_str(), static_cast<std::int32_t>(leaving.size() + 1));
        });
        QTest::mouseClick(entries->viewport(), Qt::LeftButton, {}, entry);
        ASSERT_TRUE(QTest::qWaitFor([&] { return leave.wait_for(0s) == std::future_status::ready; }, 10000));
        // Settled: no entry and no panel of the one who left.
        EXPECT_TRUE(QTest::qWaitFor([&] { return entries->count() == 0; }, 5000)) << round;
        QTest::qWait(200);
        EXPECT_EQ(PanelNamed("remotePanel"), nullptr) << round;
        EXPECT_FALSE(Child<QToolButton>(window, "button200")->isVisible()) << round;
    }
}

// The server stops reading the broadcaster's socket: frames fill the socket's buffers and the
// plug-in's mailbox, and the capture blocks in its send (the preview stands still). The window
// still repaints, its menu button and its Pause answer; heard again, the frames flow on.
TEST_F(VideoWindow, WithTheSendPathStalledTheWindowStillRepaintsAndAnswers) {
    // Video on at start at 352 x 288, 30 frames a second, quality Best: a fast stream.
    Start(0x04 | 0x10 | (3 << 8) | (30 << 10), true);
    QWidget* local = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (local = PanelNamed("localPanel")) != nullptr; }, 10000));
    auto* broadcast = Child<QToolButton>(local, "button186");
    Click(local, 186);
    ASSERT_TRUE(QTest::qWaitFor([&] { return broadcast->toolTip() == "Pause Video"; }, 10000));
    ASSERT_TRUE(WaitForBody([](const Bytes& b) { return !b.empty() && b[0] == video::VIDEO_KEY_FRAME; }));
    auto* display = Child<QWidget>(local, "display");
    ASSERT_NE(display, nullptr);
    // The preview moves while the frames flow.
    const auto moves = [&] {
        const QImage before = display->grab().toImage();
        return QTest::qWaitFor([&] { return display->grab().toImage() != before; }, 5000);
    };
    ASSERT_TRUE(moves());

    // Small send buffers on this process's sockets to the server, so that the stall shows
    // within seconds rather than after megabytes.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in peerAddress{};
        socklen_t length = sizeof peerAddress;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peerAddress), &length) != 0 ||
            peerAddress.sin_family != AF_INET || ntohs(peerAddress.sin_port) != port)
            continue;
        const int small = 8192;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
    ASSERT_TRUE(server->SetDeaf(plugin.Id(), true));
    QElapsedTimer stalling;
    stalling.start();
    QImage last = display->grab().toImage();
    int still = 0;
    while (still < 4 && stalling.elapsed() < 60000) {
        QTest::qWait(500);
        const QImage now = display->grab().toImage();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    ASSERT_EQ(still, 4) << "the preview never stood still: the send path did not fill";
    const std::size_t stalledBodies = bodies.Count();

    // The window repaints at a new size, promptly.
    QElapsedTimer answer;
    answer.start();
    window->resize(window->width() + 40, window->height() + 20);
    QTest::qWait(200);
    const QImage repainted = window->grab().toImage();
    EXPECT_EQ(repainted.size(), window->size() * window->devicePixelRatio());
    EXPECT_FALSE(AllBlack(repainted));
    // The capture options button opens its menu.
    auto* options = Child<QToolButton>(local, "button196");
    ASSERT_NE(options, nullptr);
    QTimer::singleShot(0, options, [options] { options->click(); });
    QMenu* popup = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return popup != nullptr && popup->isVisible();
    }, 3000));
    if (popup) popup->close();
    // Pause answers: its button goes back to "Broadcast Video".
    Click(local, 186);
    EXPECT_TRUE(QTest::qWaitFor([&] { return broadcast->toolTip() == "Broadcast Video"; }, 3000))
        << broadcast->toolTip().toStdString();
    EXPECT_LT(answer.elapsed(), 5000);
    Shot("video_window_send_path_stalled");

    // Heard again: what waited goes out, and the broadcast resumes.
    ASSERT_TRUE(server->SetDeaf(plugin.Id(), false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bodies.Count() > stalledBodies; }, 15000));
    // The pause, whose capture stop waited for the blocked send, completes: its still goes
    // out and the status line says so.
    EXPECT_TRUE(WaitForBody([](const Bytes& b) {
        return b.size() > 1 && b[0] == video::VIDEO_KEY_FRAME && b[1] == video::kFramePausedStill;
    }, stalledBodies));
    EXPECT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Video capture is PAUSED"; }, 10000))
        << StatusLine().toStdString();
    Click(local, 186);
    EXPECT_TRUE(QTest::qWaitFor([&] { return broadcast->toolTip() == "Pause Video"; }, 10000));
    EXPECT_TRUE(moves());
    const std::size_t resumed = bodies.Count();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bodies.Count() > resumed + 5; }, 15000));
}

TEST_F(VideoWindow, TheSnapshotBalloonIsPlacedTimedAndShowsItsTextLiterally) {
    Start(0x04, true);
    QWidget* local = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (local = PanelNamed("localPanel")) != nullptr; }, 10000));
    auto* balloon = window->findChild<QWidget*>(QStringLiteral("videoBalloon"));
    ASSERT_NE(balloon, nullptr);
    auto* note = balloon->findChild<QLabel*>();
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(balloon->isVisible());

    // A snapshot whose folder is not chosen: "File Not Saved" at the dialog's left + 10,
    // bottom - 5.
    WhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    Click(local, kCommandSnapshot);
    ASSERT_TRUE(QTest::qWaitFor([&] { return balloon->isVisible() && note->text() == "File Not Saved"; }, 10000));
    QElapsedTimer first;
    first.start();
    EXPECT_EQ(balloon->pos(), window->mapToGlobal(QPoint(10, window->height() - 5)));
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
    Shot("video_window_balloon");
    QTest::qWait(700);

    // Set Snapshot Dir into a folder whose name is markup, before the first time-out: the tip
    // moves, takes the new text as it stands and times 1500 ms afresh.
    platform::testing::TempDir base;
    const fs::path folder = base.Path() / "<i>shots</i>";
    fs::create_directories(folder);
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        dialog->setDirectory(QString::fromStdString(folder.string()));
        dialog->selectFile(QString());
        QMetaObject::invokeMethod(dialog, "accept");
    });
    auto* menu = window->findChild<QMenu*>(QStringLiteral("optionsMenu"));
    ASSERT_NE(menu, nullptr);
    menu->findChild<QAction*>(QStringLiteral("command%1").arg(kCommandSnapshotDir))->trigger();
    const QString wanted = QStringLiteral("Current Snapshot Dir: %1").arg(QString::fromStdString(folder.string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->text() == wanted; }, 10000)) << note->text().toStdString();
    QElapsedTimer second;
    second.start();
    ASSERT_GE(first.elapsed(), 700);
    EXPECT_EQ(balloon->pos(), window->mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(balloon->isVisible());
    QTest::qWait(1000);
    EXPECT_TRUE(balloon->isVisible()) << "shown " << first.elapsed() << " ms after the first show";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !balloon->isVisible(); }, 3000));
    EXPECT_GE(second.elapsed(), 1400);
}

}  // namespace

// ---- The audio that travels with the video ----

namespace {

constexpr std::uint32_t kInitMicAtStart = 0x02;
constexpr std::uint32_t kInitMsAdpcm = 0x8000;
constexpr std::size_t kAdpcmBody = 261;
constexpr std::size_t kAdpcmPcm = 1000;

bool IsVideoSpeech(const Bytes& b) { return !b.empty() && (b[0] == 2 || b[0] == 16); }

// A type-7 report for audio alone whose every entry says "not wanted" (or "wanted").
bool IsAudioReport(const Bytes& b, std::uint8_t wanted) {
    if (b.size() < video::kReceiveStateHeaderSize || b[0] != video::VIDEO_RECEIVE_STATE) return false;
    if (b[5] != video::kScopeAudio) return false;
    const std::uint32_t count = b[1] | (b[2] << 8) | (b[3] << 16) | (b[4] << 24);
    if (count == 0 || b.size() < video::kReceiveStateHeaderSize + count) return false;
    return std::all_of(b.end() - count, b.end(), [&](std::uint8_t w) { return w == wanted; });
}

// libavcodec's own MS ADPCM decoder, one 256-byte block at a time.
Bytes DecodeAdpcmBlock(const Bytes& coded) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_MS);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = 8000;
    av_channel_layout_default(&context->ch_layout, 1);
    context->block_align = static_cast<int>(coded.size());
    Bytes pcm;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(context, codec, nullptr) == 0 &&
        av_new_packet(packet, static_cast<int>(coded.size())) == 0) {
        std::memcpy(packet->data, coded.data(), coded.size());
        if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0)
            pcm.assign(frame->data[0], frame->data[0] + frame->nb_samples * 2);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pcm;
}

// Speech as a peer sends it and plays it, on the video plug-in's codec rows.
audio::test::PeerCodec VideoPeerCodec(std::size_t row) { return {audio::VideoconfVariant(), row}; }

class VideoAudio : public VideoWindow {
  protected:
    void TearDown() override {
        bar.reset();
        VideoWindow::TearDown();
    }
    // The console's voice bar, handed over as the console does.
    platform::LRESULT HandOver() {
        bar = std::make_unique<console::CVoiceChatBar>(nullptr, platform::WindowHandle{}, QFont());
        record = bar->Record();
        const platform::LRESULT answer = platform::SendMessage(
            handle, UM_VOICE_COMMAND, reinterpret_cast<platform::WPARAM>(record.data()), 0);
        if (answer != 0) {
            bar->SetVoiceWindow(handle);
            bar->Reset();
            bar->show();
        }
        return answer;
    }
    static Bytes OutputOf(const tandelo_test::AlsaTestConfig& config) {
        const std::string out = tandelo_test::ReadFileBytes(config.Path("out.raw"));
        return Bytes(out.begin(), out.end());
    }
    // Every body the peer sent before has been handled once its microphone notice came.
    bool PeerBarrier(std::uint8_t marker) {
        PeerSends({video::VIDEO_MIC_STATE, marker});
        return QTest::qWaitFor([&] {
            for (const Notice& n : notices.All())
                if (n.message == UM_USER_TALK_STATE && n.sender == peer.UserId() && n.state == marker)
                    return true;
            return false;
        }, 10000);
    }
    bool WaitNotice(std::uint32_t message, const std::string& sender, std::intptr_t state) {
        return QTest::qWaitFor([&] { return notices.WaitFor(message, sender, state, 0ms); }, 10000);
    }

    std::unique_ptr<console::CVoiceChatBar> bar;
    console::VoiceControlRecord record{};
};

TEST_F(VideoAudio, BroadcasterTalksThroughTheConsolesControlsPlaysThePeerAndStops) {
    audio::test::FakeCard card(audio::test::kExclusive);
    auto speech = audio::test::SpeechLike(kAdpcmPcm / 2 * 400, 12000);
    for (std::size_t i = 0; i < speech.size(); i += 400) speech[i] = 20000;  // speech throughout
    tandelo_test::WriteFileBytes(card.Config().Path("in.raw"), speech.data(), speech.size() * 2);
    Start(kInitMicAtStart | kInitMsAdpcm, true);

    // The hand-over: 1, then [22][1], the microphone at once: [20][1] and 1251 (0, 1).
    ASSERT_EQ(HandOver(), 1);
    const auto broadcast = WaitForBody([](const Bytes& b) { return b == Bytes{22, 1}; });
    ASSERT_TRUE(broadcast);
    const auto micOn = WaitForBody([](const Bytes& b) { return b == Bytes{20, 1}; });
    ASSERT_TRUE(micOn);
    EXPECT_LT(*broadcast, *micOn);
    EXPECT_TRUE(WaitNotice(UM_USER_TALK_STATE, "", 1));

    // The controls: mute box unticked and enabled, slider enabled at the card's volume, meter
    // green on black with the microphone-on icon; the card names wave-out and line-in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->MicrophoneMute()->isEnabled(); }, 10000));
    EXPECT_FALSE(bar->MicrophoneMute()->isChecked());
    EXPECT_TRUE(bar->MicrophoneVolume()->isEnabled());
    EXPECT_TRUE(bar->MicrophoneMeter()->styleSheet().contains("#00ff00"));
    EXPECT_TRUE(bar->SourceWave()->isEnabled());
    EXPECT_FALSE(bar->SourceLineIn()->isHidden());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->MicrophoneVolume()->value() == card.Value("Mic Capture Volume"); }, 5000));
    EXPECT_EQ(bar->SpeakerVolume()->maximum(), 255);
    EXPECT_EQ(bar->SpeakerVolume()->singleStep(), 250);
    EXPECT_EQ(bar->SpeakerVolume()->pageStep(), 255 / 5);
    EXPECT_EQ(bar->SpeakerVolume()->tickInterval(), 255 / 10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->MicrophoneMeter()->value() > 0; }, 15000));
    bar->setGeometry(0, 0, 420, 40);
    Shot("videoconf-voice-bar-talking");

    // Speech: 261-byte bodies, the first after silence type 16, four zero bytes; libavcodec's
    // own decoder makes 1000 PCM bytes of each, the same that a peer's player gets, and they
    // follow the captured speech.
    std::vector<Bytes> packets;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        packets.clear();
        for (const Body& b : bodies.All())
            if (IsVideoSpeech(b.bytes)) packets.push_back(b.bytes);
        return packets.size() >= 12;
    }, 20000));
    packets.resize(12);
    auto reference = VideoPeerCodec(0);
    Bytes decoded;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(packets[i].size(), kAdpcmBody);
        EXPECT_EQ(packets[i][0], i == 0 ? 16 : 2);
        EXPECT_TRUE(std::all_of(packets[i].begin() + 1, packets[i].begin() + 5, [](auto c) { return c == 0; }));
        const Bytes pcm = DecodeAdpcmBlock(Bytes(packets[i].begin() + 5, packets[i].end()));
        ASSERT_EQ(pcm.size(), kAdpcmPcm);
        EXPECT_EQ(pcm, reference.Decode(packets[i]));
        decoded.insert(decoded.end(), pcm.begin(), pcm.end());
    }
    EXPECT_GE(audio::test::SnrDb(std::vector<std::int16_t>(speech.begin(), speech.begin() + decoded.size() / 2),
                                 audio::test::Samples(decoded)),
              10);

    // The console's slider sets the card's volume; its source buttons pick the recording source.
    bar->SpeakerVolume()->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.Value("PCM Playback Volume") == 0; }, 10000));
    bar->MicrophoneVolume()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.Value("Mic Capture Volume") == 64; }, 10000));
    platform::PostMessage(handle, WM_COMMAND, kCommandSourceWave, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.Value("Capture Source") == 2; }, 10000));
    platform::PostMessage(handle, WM_COMMAND, kCommandSourceMic, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.Value("Capture Source") == 0; }, 10000));

    // UM_TALK_STOP: [20][0]; the controls disabled, the meter grey.
    platform::PostMessage(handle, UM_TALK_STOP, 0, 0);
    ASSERT_TRUE(WaitForBody([](const Bytes& b) { return b == Bytes{20, 0}; }, *micOn));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->MicrophoneMute()->isEnabled(); }, 5000));
    EXPECT_FALSE(bar->MicrophoneVolume()->isEnabled());
    EXPECT_TRUE(bar->MicrophoneMeter()->styleSheet().contains("#c0c0c0"));

    // The peer's speech is played: the output is the decode of what it sent. (The file that the
    // player writes also took what the microphone captured: unmuting opens it afresh.)
    QTest::mouseClick(bar->SpeakerMute(), Qt::LeftButton, {}, QPoint(6, 8));
    ASSERT_TRUE(WaitForBody([](const Bytes& b) { return IsAudioReport(b, 0); }));
    const std::size_t beforeUnmute = bodies.Count();
    QTest::mouseClick(bar->SpeakerMute(), Qt::LeftButton, {}, QPoint(6, 8));
    ASSERT_TRUE(WaitForBody([](const Bytes& b) { return IsAudioReport(b, 1); }, beforeUnmute));
    auto peerCodec = VideoPeerCodec(0);
    const auto tone = audio::test::SpeechLike(6 * kAdpcmPcm / 2, 9000);
    Bytes expected;
    for (int i = 0; i < 6; ++i) {
        const Bytes packet = peerCodec.Encode(i == 0 ? 16 : 2,
            audio::test::Bytes(std::vector<std::int16_t>(tone.begin() + i * kAdpcmPcm / 2,
                                                         tone.begin() + (i + 1) * kAdpcmPcm / 2)));
        ASSERT_EQ(packet.size(), kAdpcmBody);
        const Bytes pcm = reference.Decode(packet);
        expected.insert(expected.end(), pcm.begin(), pcm.end());
        PeerSends(packet);
    }
    ASSERT_TRUE(PeerBarrier(9));
    // The speaker mute: the player closes (the file is written out) and the peer hears that
    // this PC wants no audio; each packet while muted says so again.
    const std::size_t beforeMute = bodies.Count();
    QTest::mouseClick(bar->SpeakerMute(), Qt::LeftButton, {}, QPoint(6, 8));
    ASSERT_TRUE(WaitForBody([](const Bytes& b) { return IsAudioReport(b, 0); }, beforeMute));
    ASSERT_TRUE(QTest::qWaitFor([&] { return OutputOf(card.Config()).size() >= 5 * kAdpcmPcm; }, 10000));
    const Bytes out = OutputOf(card.Config());
    const std::size_t n = std::min(out.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + n, out.begin()));
    const std::size_t reports = bodies.Count();
    PeerSends(peerCodec.Encode(2, Bytes(kAdpcmPcm, 0)));
    ASSERT_TRUE(WaitForBody([](const Bytes& b) { return IsAudioReport(b, 0); }, reports));
    QTest::mouseClick(bar->SpeakerMute(), Qt::LeftButton, {}, QPoint(6, 8));
    ASSERT_TRUE(WaitForBody([](const Bytes& b) { return IsAudioReport(b, 1); }, reports));

    // A newcomer's hello: [22][1] before [11].
    const std::size_t beforeHello = bodies.Count();
    PeerSends({video::VIDEO_HELLO});
    const auto again = WaitForBody([](const Bytes& b) { return b == Bytes{22, 1}; }, beforeHello);
    const auto size = WaitForBody([](const Bytes& b) { return !b.empty() && b[0] == 11; }, beforeHello);
    ASSERT_TRUE(again && size);
    EXPECT_LT(*again, *size);

    // The audio stop: 0, [22][0]; the console deletes its bar at once and nothing touches it.
    const std::size_t beforeStop = bodies.Count();
    EXPECT_EQ(platform::SendMessage(handle, UM_VOICE_COMMAND, 0, 0), 0);
    bar.reset();
    ASSERT_TRUE(WaitForBody([](const Bytes& b) { return b == Bytes{22, 0}; }, beforeStop));
    const std::size_t afterStop = bodies.Count();
    PeerSends(peerCodec.Encode(2, Bytes(kAdpcmPcm, 0)));
    ASSERT_TRUE(PeerBarrier(10));
    QTest::qWait(200);
    for (std::size_t i = afterStop; i < bodies.All().size(); ++i)
        EXPECT_FALSE(IsAudioReport(bodies.All()[i].bytes, 0)) << "nothing is played after the stop";
}

TEST_F(VideoAudio, WithoutAnOutputDeviceTheHandOverFailsAndIsReported) {
    tandelo_test::AlsaTestConfig config("pcm.!default { type hw; card 31 }\nctl.!default { type hw; card 31 }\n");
    Start(kInitMsAdpcm, false);
    EXPECT_EQ(HandOver(), 0);
    ASSERT_TRUE(WaitForBody([](const Bytes& b) { return b == Bytes{4}; }));
    EXPECT_TRUE(WaitNotice(UM_AUDIO_FAILED, "", 0));
    // Speech that arrives is not played, and a broadcaster's [22][1] no longer asks the console.
    PeerSends({22, 1});
    ASSERT_TRUE(PeerBarrier(3));
    for (const Notice& n : notices.All()) EXPECT_NE(n.message, UM_VOICE_STARTED);
}

TEST_F(VideoAudio, ACardWithoutLineInHidesTheLineInButton) {
    // Line-out as the wave source, and no line-in: the wave-out button enabled, line-in hidden.
    // Mesa's GL dispatch library, loaded with Qt's GL integration, is unloaded at exit before
    // LeakSanitizer looks, and the strings it still holds would show as leaks: it stays.
    ::dlopen("libglapi.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    audio::test::FakeCard card(audio::test::kLineOut);
    const std::vector<std::int16_t> silence(8000 * 10);
    tandelo_test::WriteFileBytes(card.Config().Path("in.raw"), silence.data(), silence.size() * 2);
    Start(kInitMicAtStart | kInitMsAdpcm, true);
    ASSERT_EQ(HandOver(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->MicrophoneMute()->isEnabled(); }, 10000));
    EXPECT_TRUE(bar->SourceWave()->isEnabled());
    EXPECT_TRUE(bar->SourceLineIn()->isHidden());
    EXPECT_FALSE(bar->SourceMic()->isHidden());
    // The wave source is line-out's switch.
    platform::PostMessage(handle, WM_COMMAND, kCommandSourceWave, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.Value("Line Out Capture Switch") == 1; }, 5000));
}

TEST_F(VideoAudio, BroadcastAudioStateAsksTheConsoleOnce) {
    Start(kInitMsAdpcm, false);
    PeerSends({22, 1});
    PeerSends({22, 1});
    ASSERT_TRUE(PeerBarrier(4));
    int started = 0;
    for (const Notice& n : notices.All()) started += n.message == UM_VOICE_STARTED ? 1 : 0;
    EXPECT_EQ(started, 1);
}


// ---- The AVI file's sound track through the wave player ----

// The console's voice bar handed over as the console does; null when the window refused it.
std::unique_ptr<console::CVoiceChatBar> HandOverVoiceBar(platform::WindowHandle window,
                                                         console::VoiceControlRecord& record) {
    auto bar = std::make_unique<console::CVoiceChatBar>(nullptr, platform::WindowHandle{}, QFont());
    record = bar->Record();
    if (platform::SendMessage(window, UM_VOICE_COMMAND, reinterpret_cast<platform::WPARAM>(record.data()), 0) == 0)
        return nullptr;
    bar->SetVoiceWindow(window);
    bar->Reset();
    return bar;
}

// The test tone's samples as little-endian bytes.
Bytes ToneTrack(int rate, std::int64_t count) {
    Bytes bytes;
    for (std::int64_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint16_t>(videotest::ToneSample(rate, i));
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

class AviSound : public AviSource {
  protected:
    void TearDown() override {
        bar.reset();
        AviSource::TearDown();
    }
    Bytes Played() const {
        const std::string out = tandelo_test::ReadFileBytes(card.Config().Path("out.raw"));
        return Bytes(out.begin(), out.end());
    }
    // The broadcaster with the console's speakers handed over, on the fake card's file device.
    QWidget* StartWithSpeakers() {
        Start(0x04 | kInitMsAdpcm, true);
        QWidget* local = WaitForLocalPanel();
        bar = HandOverVoiceBar(handle, record);
        EXPECT_NE(bar, nullptr);
        return local;
    }

    audio::test::FakeCard card{audio::test::kExclusive};
    std::unique_ptr<console::CVoiceChatBar> bar;
    console::VoiceControlRecord record{};
};

TEST_F(AviSound, TheSoundTrackPlaysInFullAndTheLongerVideoSetsTheSpan) {
    // 5 s of video, 3 s of a 44,100 Hz tone.
    AviSpec spec;
    spec.audioRate = 44100;
    spec.audioMs = 3000;
    const fs::path movie = files.Path() / "tone.avi";
    ASSERT_TRUE(videotest::WriteTestAvi(movie, spec));
    QWidget* local = StartWithSpeakers();
    ASSERT_NE(local, nullptr);

    const std::size_t from = bodies.Count();
    ChooseMovie(kCommandAviPlayer, movie);
    const QString file = QString::fromStdString(movie.string());
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Playing: " + file; }, 10000)) << StatusLine().toStdString();
    auto* time = Child<QLabel>(local, "aviTimeText");
    ASSERT_NE(time, nullptr);
    EXPECT_TRUE(time->text().endsWith("/ 00:05")) << time->text().toStdString();

    // The file device keeps no time, so the sound is fed as fast as the device takes it: once
    // it has played out, the position reads past the end, the video shows its last frame and,
    // without Repeat, the dialog presses Stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Stopped: " + file; }, 15000)) << StatusLine().toStdString();
    const Bytes played = Played();
    const Bytes track = ToneTrack(44100, 3 * 44100);
    ASSERT_EQ(played.size(), track.size());
    EXPECT_TRUE(played == track) << "the played PCM is the file's sound from its start";
    QTest::qWait(300);
    bool sawLast = false;
    for (const PeerFrame& frame : PeerFrames(from)) sawLast = sawLast || frame.number == 49;
    EXPECT_TRUE(sawLast);
    EXPECT_EQ(time->text(), "00:00/ 00:05");
}

TEST_F(AviSound, ASoundOnlyFilePlaysWithoutAPicture) {
    AviSpec spec;
    spec.frames = 0;
    spec.audioRate = 8000;
    spec.audioMs = 2000;
    const fs::path sound = files.Path() / "sound.avi";
    ASSERT_TRUE(videotest::WriteTestAvi(sound, spec));
    QWidget* local = StartWithSpeakers();
    ASSERT_NE(local, nullptr);

    const std::size_t from = bodies.Count();
    ChooseMovie(kCommandAviPlayer, sound);
    const QString file = QString::fromStdString(sound.string());
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Playing: " + file; }, 10000)) << StatusLine().toStdString();
    EXPECT_TRUE(notices.WaitFor(UM_VIDEO_ACTIVE, "", 1));
    auto* trackbar = Child<QSlider>(local, "aviTrackbar");
    auto* time = Child<QLabel>(local, "aviTimeText");
    ASSERT_NE(trackbar, nullptr);
    ASSERT_NE(time, nullptr);
    EXPECT_TRUE(trackbar->isVisible());
    EXPECT_TRUE(time->text().endsWith("/ 00:02")) << time->text().toStdString();
    Shot("video_window_avi_sound_only");

    // The whole track plays, then Stop; no picture goes out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Stopped: " + file; }, 15000)) << StatusLine().toStdString();
    const Bytes played = Played();
    EXPECT_EQ(played.size(), 2u * 2 * 8000);
    EXPECT_TRUE(played == ToneTrack(8000, 2 * 8000));
    EXPECT_EQ(FramesSince(from), 0u);
    EXPECT_EQ(time->text(), "00:00/ 00:02");

    // With Repeat it plays again from the start, until Stop.
    Command(kCommandAviRepeat);
    Click(local, kCommandBroadcast);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Playing: " + file; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Played().size() > 3u * 2 * 8000; }, 15000)) << Played().size();
    EXPECT_EQ(StatusLine(), " Playing: " + file);
    Click(local, kCommandStop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Stopped: " + file; }, 5000));

    // Back to the camera: the speakers play speech again.
    Command(kCommandCamera);
    EXPECT_TRUE(notices.WaitFor(UM_VIDEO_ACTIVE, "", 0));
    EXPECT_FALSE(FileStillOpen(sound));
}

// The speakers on a PulseAudio null sink, which keeps real time.
class AviSoundOnPulse : public AviSource {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pulse.Start()) << pulse.Error();
        config = std::make_unique<tandelo_test::AlsaTestConfig>(
            "pcm.!default { type pulse; server \"" + pulse.Server() +
            "\"; device \"voice\" }\nctl.!default { type hw; card 31 }\n");
        AviSource::SetUp();
    }
    void TearDown() override {
        bar.reset();
        AviSource::TearDown();
        config.reset();
    }

    testsupport::PulseFixture pulse;
    std::unique_ptr<tandelo_test::AlsaTestConfig> config;
    std::unique_ptr<console::CVoiceChatBar> bar;
    console::VoiceControlRecord record{};
};

TEST_F(AviSoundOnPulse, TheVideoFollowsTheSinksClockAndAStoppedServerRefusesTheSound) {
    AviSpec spec;  // 5 s of video and of sound
    spec.audioRate = 8000;
    spec.audioMs = 5000;
    const fs::path movie = files.Path() / "tone.avi";
    ASSERT_TRUE(videotest::WriteTestAvi(movie, spec));
    Start(0x04 | kInitMsAdpcm, true);
    QWidget* local = WaitForLocalPanel();
    ASSERT_NE(local, nullptr);
    bar = HandOverVoiceBar(handle, record);
    ASSERT_NE(bar, nullptr);

    // With the sound on a device that keeps time, frame n goes out at about n x 100 ms.
    const std::size_t from = bodies.Count();
    ChooseMovie(kCommandAviPlayer, movie);
    const QString file = QString::fromStdString(movie.string());
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Playing: " + file; }, 10000));
    QTest::qWait(2500);
    const std::vector<PeerFrame> frames = PeerFrames(from);
    ASSERT_GE(frames.size(), 10u);
    EXPECT_GT(frames.back().number, frames.front().number + 10);
    // The sink's clock keeps real time, but a loaded machine can let it run dry for a moment,
    // and the pictures then wait for it: the bound is loose, yet far from the file device's pace,
    // which fed the sound, and so the pictures, four times faster than real time.
    EXPECT_LE(FramesOffTheClock(frames, 1000), frames.size() / 4) << "frames that stray from the sink's clock";
    EXPECT_LT(frames.back().number - frames.front().number, 40);
    Click(local, kCommandStop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Stopped: " + file; }, 5000));

    // The server gone, the file's sound cannot play: the box says so and the video plays alone.
    pulse.Stop();
    ChooseMovie(kCommandAviFile, movie);
    EXPECT_EQ(TakeWarning(), "Audio could not be initialized");
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusLine() == " Playing: " + file; }, 10000));
    EXPECT_TRUE(Action(kCommandAviPlayer)->isChecked());
}

}  // namespace
