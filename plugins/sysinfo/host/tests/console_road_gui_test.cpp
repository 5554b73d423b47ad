// System information between two consoles on one Xvfb, through the loopback server: the support
// representative's console frame in this process (the real frame, attendee list and support
// bar, with the real libsysinfohost.so), and the support user's confconsole in a process of its
// own with the real libsysinfouser.so. The representative presses System Info; the user's
// console asks "System Information Request" and the user answers with the keyboard.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/panes/tests/support_host_frame.h"
#include "console/shell/tests/console_test_support.h"
#include "console/shell/tests/x_display.h"
#include "plugins/sysinfo/common/sysinfo_messages.h"
#include "session/lifecycle/connection_search_settings.h"
#include "session/netsession.h"
#include "session/wire/message_ids.h"
#include "testserver/server.h"
#include "tests/support/console_process.h"

namespace sysinfo_console_road {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using console::CRSButtonsBar;
using testserver::MessageFilter;

constexpr int kSysInfoSlot = netsession::kSlotSysInfo;

QWidget* ShownTopLevel(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible()) return w;
    return nullptr;
}
bool TopLevelExists(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName) return true;
    return false;
}
std::vector<std::string> ColumnTexts(QTreeWidget* list, int column) {
    std::vector<std::string> texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts.push_back(list->topLevelItem(i)->text(column).toStdString());
    return texts;
}
void SaveWindowShot(QWidget* widget, const std::string& name) {
    QTest::qWait(300);
    const QRect frame = widget->frameGeometry();
    fs::create_directories(TANDELO_SCREENSHOT_DIR);
    QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(QString::fromStdString(std::string(TANDELO_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// The process id that a top-level window of the display names in _NET_WM_PID (0 without).
std::uint32_t WindowPid(xcb_connection_t* c, xcb_window_t window) {
    const char name[] = "_NET_WM_PID";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (!atom) return 0;
    std::uint32_t pid = 0;
    if (auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr)) {
        if (xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        free(reply);
    }
    free(atom);
    return pid;
}

class SysInfoBetweenConsoles : public consoletest::ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The GL integration of this program's display loads Mesa's GL driver, which keeps
        // strdup'ed strings until exit; when the console's close unloads it, they would be
        // reported as leaks with stacks in no library that the suppression file can name.
        // One more reference keeps the driver, and with it the strings, for the whole run.
        static void* const glDriver = ::dlopen("libGLX_mesa.so.0", RTLD_LAZY | RTLD_NOLOAD);
        (void)glDriver;
        // The representative's plug-in folder holds the real viewer.
        fs::create_directories(root / "host-plugins");
        fs::create_symlink(TANDELO_SYSINFOHOST_LIBRARY, root / "host-plugins" / "libsysinfohost.so");
        ::setenv(netsession::kPluginFolderVariable, (root / "host-plugins").c_str(), 1);

        // The user's console: a home of its own with the real collector and the way to the
        // server saved in its own registry.
        const fs::path home = root / "user";
        fs::create_directories(home / "plugins");
        fs::create_symlink(TANDELO_SYSINFOUSER_LIBRARY, home / "plugins" / "libsysinfouser.so");
        ::setenv("TANDELO_REGISTRY_ROOT", (home / "registry").c_str(), 1);
        netsession::SavedConnectionSettings direct;
        direct.port = std::to_string(port);
        ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", direct), 0);
        ::setenv("TANDELO_REGISTRY_ROOT", (root / "registry").c_str(), 1);
        const char* display = std::getenv("DISPLAY");
        ASSERT_NE(display, nullptr);
        display_ = display;
        user_ = std::make_unique<testsupport::ConsoleProcess>(
            TANDELO_CONFCONSOLE, home, display_,
            std::vector<std::string>{WebServer(), "127.0.0.1", std::to_string(port), "S1", "uma",
                                     "yqUser", "en"},
            std::map<std::string, std::string>{
                {"TANDELO_TEST", "1"},
                {"TANDELO_PROBE_LOG", ""},
                {"ASAN_OPTIONS", "fast_unwind_on_malloc=0"},
                {"LSAN_OPTIONS", "suppressions=" TANDELO_LSAN_SUPPRESSIONS}});
        ASSERT_TRUE(user_->Started());
        const auto join = server->WaitForMessage(
            MessageFilter().Id(netsession::kMsgJoin).WithString(2, "uma"), 90s);
        ASSERT_TRUE(join);
        userConnection_ = join->connection;

        // The representative joins; the one user is ticked and System Info becomes available.
        ASSERT_TRUE(host_.Join(WebServer(), port, "S1", "tech"));
        ASSERT_TRUE(host_.WaitState(CRSButtonsBar::kSystemInfo, 1));
        QTest::qWait(300);  // the user's console has the representative's record
    }
    void TearDown() override {
        host_.Leave();
        if (user_) {
            user_->SendCommand("STOP");
            user_->WaitExit(30s);
        }
        user_.reset();
        ConsoleTest::TearDown();
    }

    // The user's prompt, once mapped and painted; the user answers with the keyboard.
    bool AnswerPrompt(bool ok) {
        consoletest::Display x(display_);
        std::vector<consoletest::TopLevel> prompt;
        if (!QTest::qWaitFor([&] { return !(prompt = x.Mapped("System Information Request")).empty(); },
                             30000))
            return false;
        QTest::qWait(300);
        consoletest::Screenshot(ok ? "sysinfo-consoles-prompt" : "sysinfo-consoles-prompt-refused");
        x.Focus(prompt[0]);
        QTest::qWait(200);
        x.Key(ok ? consoletest::Display::kReturn : consoletest::Display::kEscape);
        return QTest::qWaitFor([&] { return x.Mapped("System Information Request").empty(); }, 30000);
    }
    // The stop or start of slot 12 that a connection announced after the mark.
    bool Announced(std::uint16_t connection, std::uint32_t id, std::uint64_t mark) {
        return !server
                    ->Messages(MessageFilter().From(connection).OnChannel(6).Id(id).After(mark).Where(
                        [](const testserver::ReceivedMessage& m) {
                            return m.body.size() >= 2 && (m.body[0] | (m.body[1] << 8)) == kSysInfoSlot;
                        }))
                    .empty();
    }
    std::size_t ProcessRequests() {
        return server
            ->Messages(MessageFilter().From(HostConnection()).OnChannel(kSysInfoSlot)
                           .Where([](const testserver::ReceivedMessage& m) {
                               return !m.body.empty() && m.body[0] == sysinfo::SI_PROCS;
                           }))
            .size();
    }
    std::uint16_t HostConnection() {
        for (const auto& a : server->Attendees("S1"))
            if (a.connection != userConnection_) return a.connection;
        return 0;
    }

    std::string display_;
    std::unique_ptr<testsupport::ConsoleProcess> user_;
    std::uint16_t userConnection_ = 0;
    consoletest::SupportHostFrame host_;
};

TEST_F(SysInfoBetweenConsoles, OnTheUsersOkTheRepresentativeSeesTheUsersPcAndClosesOnce) {
    const std::uint64_t mark = server->LastSequence();
    host_.Click(CRSButtonsBar::kSystemInfo);
    ASSERT_TRUE(AnswerPrompt(true));

    // The sheet opens on the representative's screen with the Overview of the user's PC.
    QWidget* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = ShownTopLevel("sysinfoSheet")); }, 60000));
    EXPECT_EQ(sheet->windowTitle(), "System Info - Remote Computer");
    auto* tabs = sheet->findChild<QTabWidget*>("tabs");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentIndex(), 0);
    auto* overview = sheet->findChild<QTreeWidget*>("list1006");
    ASSERT_NE(overview, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overview->topLevelItemCount() == 9; }, 30000));
    char hostName[256] = {};
    ::gethostname(hostName, sizeof hostName - 1);
    EXPECT_EQ(overview->topLevelItem(0)->text(1).toStdString(), std::string(hostName).substr(0, 15));
    EXPECT_TRUE(overview->topLevelItem(1)->text(1).startsWith("Linux "));
    EXPECT_EQ(host_.State(CRSButtonsBar::kSystemInfo), 2);
    SaveWindowShot(sheet, "sysinfo-consoles-overview");
    consoletest::Screenshot("sysinfo-consoles-screen");
    EXPECT_TRUE(Announced(userConnection_, netsession::kMsgStartSlot, mark));

    // Processes: the user's console by its name; Refresh asks again and rebuilds the list.
    tabs->setCurrentIndex(1);
    auto* processes = sheet->findChild<QTreeWidget*>("list1005");
    ASSERT_NE(processes, nullptr);
    const std::string userPid = std::to_string(user_->Pid());
    const auto consoleRow = [&] {
        const auto ids = ColumnTexts(processes, 0);
        const auto at = std::find(ids.begin(), ids.end(), userPid);
        return at == ids.end() ? std::string() : ColumnTexts(processes, 1)[at - ids.begin()];
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return consoleRow() == "confconsole"; }, 30000));
    const std::size_t asked = ProcessRequests();
    const std::uint64_t beforeRefresh = server->LastSequence();
    QTest::mouseClick(tabs->widget(1)->findChild<QPushButton*>("button1002"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ProcessRequests() == asked + 1; }, 30000));
    // The list is rebuilt whole: as many rows as the user's PC sent records, the console's
    // among them.
    const auto answered = [&] {
        return server->Messages(MessageFilter().From(userConnection_).OnChannel(kSysInfoSlot).After(beforeRefresh));
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { const auto a = answered(); return !a.empty() && a.back().body[0] == sysinfo::SI_LIST_END; },
                                30000));
    const int records = static_cast<int>(answered().size()) - 2;
    ASSERT_TRUE(QTest::qWaitFor([&] { return processes->topLevelItemCount() == records; }, 30000));
    EXPECT_EQ(consoleRow(), "confconsole");
    SaveWindowShot(sheet, "sysinfo-consoles-processes");

    // Copy All puts the rows on the representative's clipboard.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(tabs->widget(1)->findChild<QPushButton*>("button1"), Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QString::fromStdString(userPid + "\tconfconsole\r\n")));

    // Applications: the user's console frame by its title.
    consoletest::Display x(display_);
    std::vector<std::string> userTitles;
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    for (const auto& w : x.Windows())
        if (w.mapped && !w.title.empty() && WindowPid(c, w.id) == static_cast<std::uint32_t>(user_->Pid()))
            userTitles.push_back(w.title);
    xcb_disconnect(c);
    ASSERT_NE(std::find(userTitles.begin(), userTitles.end(), "Halvern Remote Support"), userTitles.end());
    tabs->setCurrentIndex(2);
    auto* applications = sheet->findChild<QTreeWidget*>("list1007");
    ASSERT_NE(applications, nullptr);
    // Both frames carry the title: the representative's here and the user's.
    const auto frames = [&] {
        const auto titles = ColumnTexts(applications, 0);
        return std::count(titles.begin(), titles.end(), "Halvern Remote Support");
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames() == 2; }, 30000)) << frames();
    SaveWindowShot(sheet, "sysinfo-consoles-applications");

    // Close: the representative's console hears of it and its button is idle again; both
    // plug-ins stop and no widget of the sheet is left.
    const std::uint64_t beforeClose = server->LastSequence();
    QTest::mouseClick(tabs->widget(2)->findChild<QPushButton*>("button1003"), Qt::LeftButton);
    EXPECT_TRUE(host_.WaitState(CRSButtonsBar::kSystemInfo, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::DllActive(host_.Frame().ConnectionHandle(), kSysInfoSlot) == 0; },
                                30000));
    EXPECT_FALSE(TopLevelExists("sysinfoSheet"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Announced(HostConnection(), netsession::kMsgStopSlot, beforeClose); },
                                10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Announced(userConnection_, netsession::kMsgStopSlot, beforeClose); },
                                10000));
    EXPECT_EQ(host_.State(CRSButtonsBar::kSystemInfo), 1);
}

TEST_F(SysInfoBetweenConsoles, OnTheUsersCancelTheRepresentativeIsToldAndNothingStarts) {
    const std::uint64_t mark = server->LastSequence();
    host_.Click(CRSButtonsBar::kSystemInfo);
    ASSERT_TRUE(AnswerPrompt(false));
    QMessageBox* box = consoletest::OpenMessageBox("The last request was not accepted.");
    ASSERT_NE(box, nullptr);
    SaveWindowShot(box, "sysinfo-consoles-refused");
    box->close();
    QTest::qWait(1000);
    EXPECT_FALSE(TopLevelExists("sysinfoSheet"));
    EXPECT_FALSE(Announced(userConnection_, netsession::kMsgStartSlot, mark));
    EXPECT_FALSE(Announced(HostConnection(), netsession::kMsgStartSlot, mark));
    EXPECT_EQ(::DllActive(host_.Frame().ConnectionHandle(), kSysInfoSlot), 0);
    EXPECT_FALSE(host_.Frame().State().requestPending);
    EXPECT_EQ(host_.State(CRSButtonsBar::kSystemInfo), 1);
}

}  // namespace
}  // namespace sysinfo_console_road
