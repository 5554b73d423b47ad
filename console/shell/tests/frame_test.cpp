// The main frame by mode, the preferences sheet and the connection dialogs, in process under
// this program's own Xvfb. Each window is also saved as a screenshot of the display (PNG) in
// the build's screenshot folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "console/shell/connection_dialogs.h"
#include "console/shell/main_frame.h"
#include "console/shell/settings_sheet.h"
#include "console/shell/small_windows.h"

namespace {

namespace fs = std::filesystem;

void Screenshot(const std::string& name) {
    QCoreApplication::processEvents();
    QTest::qWait(100);
    fs::create_directories(TANDELO_SCREENSHOT_DIR);
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QString::fromStdString(std::string(TANDELO_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// Each test gets a registry of its own.
class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("tandelo-frame-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        setenv("TANDELO_REGISTRY_ROOT", root_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::unique_ptr<console::CMainFrame> Frame(const char* modeWord) {
        console::CommandLine line;
        const char* args[] = {"web.example", "127.0.0.1", "1", "S1", "ann", modeWord, "en"};
        for (int i = 0; i < 7; ++i) line.arguments[i] = args[i];
        return std::make_unique<console::CMainFrame>(line);
    }

    // Files written below the registry root.
    int RegistryFiles() const {
        int n = 0;
        for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_regular_file()) ++n;
        }
        return n;
    }

    fs::path root_;
};

TEST_F(FrameTest, MenusBarsAndProfileByMode) {
    const struct {
        const char* word;
        bool hostMenu;   // the first menu bar shown
        bool helpMenu;   // the second (Help) shown
        const char* firstName;
        bool mainBar;
        bool recorderBar;
        const char* section;
    } modes[] = {
        {"User", false, true, "Menu Bar", true /*exists*/, false, "CommandBarsWCU"},
        {"Host", true, false, "Menu Bar", true, false, "CommandBarsWCH"},
        {"yqUser", false, false, "Help Bar", false, false, "CommandBarsRSU"},
        {"yqHost:q1", true, false, "Menu Bar", false, false, "CommandBarsRSH"},
        {"vkUser", true, false, "Help Bar", true, false, "CommandBarsRSU"},
        {"Standalone", true, false, "Menu Bar", true, true, "CommandBarsREC"},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.word);
        auto frame = Frame(m.word);
        frame->OnBuildUI();
        ASSERT_TRUE(frame->HostMenuBar() || std::string(m.word) == "Test");
        EXPECT_EQ(frame->HostMenuBar()->objectName().toStdString(), m.firstName);
        EXPECT_EQ(!frame->HostMenuBar()->isHidden(), m.hostMenu);
        if (frame->HelpMenuBar()) EXPECT_EQ(!frame->HelpMenuBar()->isHidden(), m.helpMenu);
        const int mode = frame->StartMode();
        if (mode == 2 || mode == 3) {
            ASSERT_NE(frame->SupportBar(), nullptr);
            EXPECT_EQ(frame->SupportBar()->windowTitle(), "Remote Support Controls");
            EXPECT_TRUE(frame->SupportBar()->isHidden());
            EXPECT_EQ(frame->MainButtonsBar(), nullptr);
        } else {
            ASSERT_NE(frame->MainButtonsBar(), nullptr);
            EXPECT_EQ(frame->MainButtonsBar()->windowTitle(), "Web Conferencing Controls");
            EXPECT_EQ(!frame->MainButtonsBar()->isHidden(), mode == 1 || mode == 7);
        }
        EXPECT_TRUE(frame->VoiceBar()->isHidden());
        EXPECT_EQ(frame->VoiceBar()->windowTitle(), "Voice Chat");
        EXPECT_EQ(frame->VoiceBar()->allowedAreas(), Qt::BottomToolBarArea);
        EXPECT_EQ(frame->RecorderBar()->allowedAreas(), Qt::BottomToolBarArea);
        EXPECT_TRUE(frame->RecorderBar()->isFloatable());
        EXPECT_EQ(!frame->RecorderBar()->isHidden(), m.recorderBar);
        EXPECT_STREQ(frame->ProfileSection(), m.section);
        EXPECT_EQ(frame->BannerBar()->height(), 34);
        // Shown unless the mode waits (support user) or hides (recorder).
        EXPECT_EQ(frame->isVisible(), mode != 2 && mode != 6);
        if (mode == 1) Screenshot("frame-host");
        if (mode == 0) Screenshot("frame-attendee");
    }
}

TEST_F(FrameTest, ModeZeroShowsOnlyTheHelpBarAndATestFrameHasNone) {
    auto attendee = Frame("User");
    attendee->OnBuildUI();
    EXPECT_TRUE(attendee->HostMenuBar()->isHidden());
    EXPECT_FALSE(attendee->HelpMenuBar()->isHidden());
    EXPECT_EQ(attendee->HelpMenuBar()->actions().size(), 1);  // Help only
    auto test = Frame("Test");
    test->OnBuildUI();
    EXPECT_EQ(test->HostMenuBar(), nullptr);
    EXPECT_EQ(test->HelpMenuBar(), nullptr);
}

TEST_F(FrameTest, PlacementAndMinimumSize) {
    auto host = Frame("Host");
    host->OnBuildUI();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get(), 10000));
    EXPECT_EQ(host->size(), QSize(270, 400));
    EXPECT_EQ(host->pos(), QPoint(1010, 0));
    host->resize(100, 100);
    EXPECT_GE(host->width(), 264);
    EXPECT_GE(host->height(), 300);
    host.reset();

    auto user = Frame("User");
    user->OnBuildUI();
    EXPECT_EQ(user->pos(), QPoint(505, 312));
}

TEST_F(FrameTest, SheetStartsWithProxySettingsOnlyAndKeepsItInMemory) {
    auto frame = Frame("Host");
    console::CSettingsPropertySheet* sheet = frame->Sheet();
    EXPECT_EQ(sheet->windowTitle(), "Settings");
    ASSERT_EQ(sheet->Pages()->count(), 1);
    EXPECT_EQ(sheet->Pages()->tabText(0), "Proxy Settings");

    console::CProxyPage* page = sheet->ProxyPage();
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, 10000));
    EXPECT_FALSE(page->AddressEdit()->isEnabled());
    EXPECT_FALSE(page->PortEdit()->isEnabled());
    QTest::mouseClick(page->UseProxyBox(), Qt::LeftButton, {}, QPoint(6, page->UseProxyBox()->height() / 2));
    EXPECT_TRUE(page->UseProxyBox()->isChecked());
    EXPECT_TRUE(page->AddressEdit()->isEnabled());
    QTest::keyClicks(page->AddressEdit(), "squid.example");
    QTest::keyClicks(page->PortEdit(), "31x28");  // digits only
    Screenshot("sheet-proxy");
    sheet->accept();
    EXPECT_TRUE(frame->Proxy().enabled);
    EXPECT_EQ(frame->Proxy().host, "squid.example");
    EXPECT_EQ(frame->Proxy().port, "3128");
    EXPECT_EQ(RegistryFiles(), 0);  // nothing reached the registry

    // Unticking disables the edits again.
    sheet->show();
    page->UseProxyBox()->click();
    EXPECT_FALSE(page->AddressEdit()->isEnabled());
    sheet->reject();
}

TEST_F(FrameTest, ProxyCredentialsDialog) {
    console::ProxyValues values;
    console::CProxyAuthDlg dialog(values);
    EXPECT_EQ(dialog.windowTitle(), "Proxy Authentication");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 10000));
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    QTest::keyClicks(dialog.DomainEdit(), "   ");
    EXPECT_FALSE(dialog.OkButton()->isEnabled());  // a domain alone
    QTest::keyClicks(dialog.UserEdit(), "proxyuser");
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    QTest::keyClicks(dialog.PasswordEdit(), "s3cret");
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    Screenshot("proxy-authentication");
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(values.user, "proxyuser");
    EXPECT_EQ(values.password, "s3cret");
    EXPECT_FALSE(values.domain);  // blanks are none

    console::ProxyValues untouched;
    console::CProxyAuthDlg cancelled(untouched);
    cancelled.show();
    QTest::keyClicks(cancelled.UserEdit(), "u");
    QTest::keyClicks(cancelled.PasswordEdit(), "p");
    cancelled.reject();
    EXPECT_FALSE(untouched.user);
}

TEST_F(FrameTest, ProxyServerAndConnectionDialogs) {
    console::CProxyServerDlg server;
    EXPECT_EQ(server.windowTitle(), "Proxy Server");
    EXPECT_EQ(server.ServerEdit()->maxLength(), 63);
    EXPECT_EQ(server.PortEdit()->maxLength(), 63);
    server.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&server, 10000));
    QTest::keyClicks(server.ServerEdit(), "127.0.0.1");
    QTest::keyClicks(server.PortEdit(), "3128");
    Screenshot("proxy-server");
    EXPECT_EQ(server.Server(), "127.0.0.1");
    EXPECT_EQ(server.Port(), "3128");
    server.hide();

    bool cancelled = false;
    console::CConnectingDlg connecting(nullptr, [&] { cancelled = true; });
    connecting.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&connecting, 10000));
    EXPECT_EQ(connecting.windowTitle(), "Connecting...");
    // Cancel is centred, its bottom at two thirds of the height plus 21.
    const QRect cancel = connecting.CancelButton()->geometry();
    EXPECT_NEAR(cancel.center().x(), connecting.width() / 2, 1);
    EXPECT_EQ(cancel.bottom() + 1, 2 * connecting.height() / 3 + 21);
    QTest::qWait(500);  // the busy indicator walks
    Screenshot("connecting");
    QTest::mouseClick(connecting.CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(connecting.isVisible());

    console::CConnectionInfoDlg info("TCP", "12");
    info.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&info, 10000));
    EXPECT_EQ(info.findChild<QLabel*>("kind")->text(), "TCP");
    EXPECT_EQ(info.findChild<QLabel*>("speed")->text(), "12 ms");
    Screenshot("connection-test");
    info.hide();

    console::CFeedbackDlg popup(nullptr, 300, "Client Initialized");
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup, 10000));
    Screenshot("client-initialized");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup.isVisible(); }, 10000));
}

}  // namespace
