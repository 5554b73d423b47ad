// The viewer and the collector in a loopback session, in one process with a QApplication on
// its own Xvfb: the host's libsysinfohost.so shows its sheet on the GUI thread, the user's
// libsysinfouser.so answers from this machine's /proc and the display. Screenshots of the
// sheet's pages and of the time-out's message go to the screenshot folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/qt/gui_executor.h"
#include "platform/tests/temp_dir.h"
#include "platform/window_messages.h"
#include "session/delivery/hook_table.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_host.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/wire/message_ids.h"
#include "testserver/server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testserver::MessageFilter;

constexpr int kSlot = netsession::kSlotSysInfo;
constexpr std::uint32_t kStoppedNotice = platform::WM_USER + 0x147;

void Screenshot(QWidget* widget, const std::string& name) {
    const QRect frame = widget->frameGeometry();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(QString::fromStdString(std::string(TANDELO_SCREENSHOT_DIR) + "/" + name + ".png"));
}

QWidget* VisibleTopLevel(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == objectName && w->isVisible()) return w;
    }
    return nullptr;
}
bool AnyTopLevel(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == objectName) return true;
    }
    return false;
}

std::vector<std::string> Column(QTreeWidget* list, int column) {
    std::vector<std::string> texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts.push_back(list->topLevelItem(i)->text(column).toStdString());
    return texts;
}
bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class SheetSession : public jointest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        fs::create_directories(folder_.Path() / "plugins");
        fs::create_symlink(TANDELO_SYSINFOHOST_LIBRARY, folder_.Path() / "plugins" / "libsysinfohost.so");
        fs::create_symlink(TANDELO_SYSINFOUSER_LIBRARY, folder_.Path() / "plugins" / "libsysinfouser.so");
        ::setenv(netsession::kPluginFolderVariable, (folder_.Path() / "plugins").c_str(), 1);
        fs::create_directories(TANDELO_SCREENSHOT_DIR);
        notice_ = platform::CreateMessageWindow(
            [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM, platform::LPARAM) {
                if (message == kStoppedNotice) ++stoppedNotices_;
                return platform::LRESULT{0};
            },
            platform::qt::GuiExecutor());
        ASSERT_NE(notice_, platform::WindowHandle{});
    }
    void TearDown() override {
        host.Leave();
        user.Leave();
        QTest::qWait(50);
        platform::DestroyWindow(notice_);
        ::unsetenv("TANDELO_SYSINFO_HELLO_WAIT_MS");
        SessionTest::TearDown();
    }

    static void Entry(jointest::Participant& who, const char* file) {
        who.hooks[kSlot] = {};
        who.hooks[kSlot].kind = netsession::kHookPlugin;
        who.hooks[kSlot].noticeBits = netsession::kHookNoticeStartStop;
        who.hooks[kSlot].target = const_cast<char*>(file);
    }

    // Both join; the user answers with the collector unless `userAnswers` is false.
    void JoinAndStart(bool userAnswers) {
        Entry(host, "Sysinfohost.dll");
        if (userAnswers) Entry(user, "Sysinfouser.dll");
        ASSERT_EQ(host.Join(port, "S-SI", "hal", SESSION_CONFERENCE_HOST), 0);
        ASSERT_EQ(user.Join(port, "S-SI", "uma", SESSION_CONFERENCE_ATTENDEE), 0);
        ASSERT_TRUE(user.slots[0].WaitFor([&](const jointest::Seen& s) {
            return s.id == netsession::kMsgAttendeeJoined && s.strings.at(0) == host.UserId();
        }));
        ASSERT_EQ(::StartDll(host.handle, kSlot, 1), 0);
        // The console's GetDllData, off the GUI thread, which keeps running meanwhile.
        auto data = std::async(std::launch::async, [&] {
            const auto until = std::chrono::steady_clock::now() + 30s;
            void* result = nullptr;
            while (result == nullptr && std::chrono::steady_clock::now() < until) {
                result = ::GetDllData(host.handle, kSlot, platform::WindowHandleToPointer(notice_));
                if (result == nullptr) std::this_thread::sleep_for(20ms);
            }
            return result;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return data.wait_for(0s) == std::future_status::ready; }, 40000));
        EXPECT_NE(data.get(), nullptr);
    }

    bool WaitHostStopped() {
        return QTest::qWaitFor([&] { return ::DllActive(host.handle, kSlot) == 0; }, 30000);
    }

    jointest::Participant host;
    jointest::Participant user;
    platform::testing::TempDir folder_;
    platform::WindowHandle notice_{};
    int stoppedNotices_ = 0;
};

TEST_F(SheetSession, TheSheetShowsTheUsersPcAndClosesOnce) {
    // A test child with a name of its own, and a window with a title.
    const fs::path tools = folder_.Path() / "tools";
    fs::create_directories(tools);
    const std::string name = "editor-" + std::to_string(::getpid());
    fs::copy_file("/bin/sleep", tools / name);
    std::string path = (tools / name).string(), seconds = "600";
    char* argv[] = {path.data(), seconds.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ), 0);
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{child};

    JoinAndStart(true);
    QWidget* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = VisibleTopLevel("sysinfoSheet")); }, 30000));
    EXPECT_EQ(sheet->windowTitle(), "System Info - Remote Computer");
    auto* tabs = sheet->findChild<QTabWidget*>("tabs");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Overview");
    EXPECT_EQ(tabs->tabText(1), "Processes");
    EXPECT_EQ(tabs->tabText(2), "Applications");
    EXPECT_EQ(tabs->currentIndex(), 0);

    // Overview: nine rows, the first the user's computer name.
    auto* overview = sheet->findChild<QTreeWidget*>("list1006");
    ASSERT_NE(overview, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overview->topLevelItemCount() == 9; }, 20000));
    char hostName[256] = {};
    ::gethostname(hostName, sizeof hostName - 1);
    EXPECT_EQ(overview->topLevelItem(0)->text(0).toStdString(), "Remote Computer Name");
    EXPECT_EQ(overview->topLevelItem(0)->text(1).toStdString(), std::string(hostName).substr(0, 15));
    EXPECT_EQ(overview->topLevelItem(1)->text(1).left(6), "Linux ");
    EXPECT_EQ(overview->headerItem()->text(0), "Property");
    EXPECT_GE(overview->columnWidth(0), 150);  // wider when its texts need it
    auto* copy = sheet->findChild<QPushButton*>("button1");
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isDefault());
    EXPECT_EQ(copy->text(), "Copy All");
    EXPECT_EQ(copy->toolTip(),
              "Copy all information from the list above onto the system Clipboard.");
    EXPECT_EQ(overview->toolTip(), "Summary of this user's computer.");
    QTest::qWait(200);
    Screenshot(sheet, "sysinfo-overview");

    // Processes: the user's child by its name.
    tabs->setCurrentIndex(1);
    auto* processes = sheet->findChild<QTreeWidget*>("list1005");
    ASSERT_NE(processes, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Has(Column(processes, 1), name); }, 20000));
    const auto ids = Column(processes, 0);
    const auto names = Column(processes, 1);
    const auto at = std::find(names.begin(), names.end(), name) - names.begin();
    EXPECT_EQ(ids[at], std::to_string(child));
    EXPECT_EQ(processes->headerItem()->text(0), "PID");
    QTest::qWait(200);
    Screenshot(sheet, "sysinfo-processes");

    // Copy All fills the clipboard with the list text.
    QTest::mouseClick(tabs->widget(1)->findChild<QPushButton*>("button1"), Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QString::fromStdString(std::to_string(child) + "\t" + name + "\r\n")));
    EXPECT_TRUE(copied.endsWith("\r\n"));

    // Applications: a titled window of this display; Refresh asks again and rebuilds.
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const xcb_window_t window = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 600, 600, 80, 40, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const std::string title = "Tandelo Test Frame";
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        title.size(), title.data());
    xcb_map_window(x, window);
    xcb_flush(x);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    tabs->setCurrentIndex(2);
    auto* applications = sheet->findChild<QTreeWidget*>("list1007");
    ASSERT_NE(applications, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Has(Column(applications, 0), title); }, 20000));
    EXPECT_TRUE(Has(Column(applications, 0), "System Info - Remote Computer"));
    QTest::qWait(200);
    Screenshot(sheet, "sysinfo-applications");
    xcb_destroy_window(x, window);
    xcb_flush(x);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    xcb_disconnect(x);
    const auto asked = [&] {
        return server->Messages(MessageFilter().From(host.Id()).OnChannel(kSlot).Where(
                                    [](const testserver::ReceivedMessage& m) {
                                        return !m.body.empty() && m.body[0] == 0x90;
                                    }))
            .size();
    };
    const std::size_t before = asked();
    QTest::mouseClick(tabs->widget(2)->findChild<QPushButton*>("button1002"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Has(Column(applications, 0), title); }, 20000));
    EXPECT_EQ(asked(), before + 1);

    // Close: the console hears of it once, both plug-ins stop, the widgets are gone.
    QTest::mouseClick(tabs->widget(2)->findChild<QPushButton*>("button1003"), Qt::LeftButton);
    ASSERT_TRUE(WaitHostStopped());
    EXPECT_FALSE(AnyTopLevel("sysinfoSheet"));
    EXPECT_TRUE(server->WaitForMessage(
        MessageFilter().From(host.Id()).OnChannel(6).Id(netsession::kMsgStopSlot), 10s));
    EXPECT_TRUE(server->WaitForMessage(
        MessageFilter().From(user.Id()).OnChannel(6).Id(netsession::kMsgStopSlot), 10s));
    QTest::qWait(300);
    EXPECT_EQ(stoppedNotices_, 1);
}

// A user's PC that never answers: "User's machine is not responding." in a box titled
// "System Info" with the error icon, no sheet with pages, and the console hears of the close.
// The GUI thread keeps running meanwhile.
class NoAnswer : public SheetSession, public ::testing::WithParamInterface<const char*> {};

TEST_P(NoAnswer, TheBoxComesAfterTheWaitAndTheSheetNever) {
    if (*GetParam()) ::setenv("TANDELO_SYSINFO_HELLO_WAIT_MS", GetParam(), 1);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    const auto started = std::chrono::steady_clock::now();
    JoinAndStart(false);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (box = qobject_cast<QMessageBox*>(VisibleTopLevel("sysinfoMessage"))); },
        60000));
    const auto waited = std::chrono::steady_clock::now() - started;
    if (!*GetParam()) EXPECT_GE(waited, 15s);
    EXPECT_EQ(box->text(), "User's machine is not responding.");
    EXPECT_EQ(box->windowTitle(), "System Info");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_FALSE(VisibleTopLevel("sysinfoSheet"));
    EXPECT_GT(ticks, 10);  // the GUI thread was never held
    QTest::qWait(200);
    if (!*GetParam()) Screenshot(box, "sysinfo-not-responding");
    EXPECT_EQ(stoppedNotices_, 0);
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(WaitHostStopped());
    QTest::qWait(300);
    EXPECT_EQ(stoppedNotices_, 1);
    EXPECT_FALSE(AnyTopLevel("sysinfoSheet"));
    EXPECT_FALSE(AnyTopLevel("sysinfoMessage"));
}

// "" runs once with the real 15,000 ms.
INSTANTIATE_TEST_SUITE_P(Waits, NoAnswer, ::testing::Values("1500", ""));

}  // namespace
