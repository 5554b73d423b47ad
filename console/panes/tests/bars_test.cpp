// The command bars and the preferences sheet in the real main frame, in process under this
// program's Xvfb, joined to a session of the loopback server over real sockets, with the real
// attendee list pane. Plug-ins are probes under the plug-in names that log what Init gets;
// the supported user is a netsession connection that the test drives. Screenshots of both bars,
// the selection dialogs and every preferences page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/panes/attendee_list_dlg.h"
#include "console/panes/attendee_model.h"
#include "console/shell/console_messages.h"
#include "console/shell/main_buttons_bar.h"
#include "console/shell/main_frame.h"
#include "console/shell/preference_pages.h"
#include "console/shell/rs_buttons_bar.h"
#include "console/shell/selection_dialogs.h"
#include "console/shell/settings_sheet.h"
#include "console/shell/tests/console_test_support.h"
#include "console/shell/tests/screenshot.h"
#include "console/panes/tests/started_frame.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "session/netsession.h"

namespace {

using namespace console;
using consoletest::Screenshot;
using namespace std::chrono_literals;

using consoletest::Settle;

// Runs `act` on the first visible top-level widget of type T once it shows (a modal dialog's
// loop is running then).
template <typename T>
void WhenShown(std::function<void(T*)> act) {
    auto* timer = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, tries] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* found = dynamic_cast<T*>(w); found && found->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(found);
                return;
            }
        }
        if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

QMessageBox* OpenBox(const QString& text) {
    QMessageBox* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible() && box->text() == text) found = box;
            }
            return found != nullptr;
        },
        5000);
    return found;
}

std::string HexWords(std::initializer_list<std::uint32_t> words) {
    std::string out;
    char digits[3];
    for (std::uint32_t word : words) {
        for (int i = 0; i < 4; ++i) {
            std::snprintf(digits, sizeof digits, "%02x", (word >> (8 * i)) & 0xFF);
            out += digits;
        }
    }
    return out;
}

class Bars : public consoletest::ConsoleTest {
  protected:
    void TearDown() override {
        frame_.reset();
        users_.clear();
        ConsoleTest::TearDown();
    }

    // The frame of the mode word, joined to session S1 as "ann", with the real attendee list.
    void Join(const char* modeWord, const std::string& page = "[Common]\r\n") {
        server->SetSettingsText("S1", page);
        frame_ = consoletest::StartFrame(WebServer(), port, "S1", "ann", modeWord,
                                         consoletest::AttendeeListOnly());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return server->Attendees("S1").size() == 1 && frame_->ConnectionHandle() &&
                       (frame_->MainButtons() || frame_->RSButtons());
            },
            30000));
        Settle();
    }
    // A supported user (or attendee) joined through netsession.
    jointest::Participant& AddUser(const std::string& name, int type = SESSION_SUPPORT_USER) {
        users_.push_back(std::make_unique<jointest::Participant>());
        jointest::Participant& user = *users_.back();
        EXPECT_EQ(user.Join(port, "S1", name, type), 0);
        return user;
    }
    std::size_t Starts(const std::string& library) const { return LogLines("Start", library).size(); }
    void Click(CFeatureBar* bar, int command) {
        QToolButton* button = bar->Button(command);
        ASSERT_NE(button, nullptr) << command;
        button->click();
        Settle();
    }
    static void SetPreference(const char* role, const char* name, std::uint32_t value) {
        SetNumber(platform::RootKey::CurrentUser,
                  std::string(consoletest::kClientKey) + "\\UsrSettings\\" + role, name, value);
    }

    std::unique_ptr<CMainFrame> frame_;
    std::vector<std::unique_ptr<jointest::Participant>> users_;
};

// ---- The main buttons bar ----

TEST_F(Bars, MainButtonsAvailableUnavailableOrGoneBySwitchAndHideDisabled) {
    const struct {
        const char* page;
        bool shown;      // the video button keeps its place
        int state;       // its state word
    } cases[] = {
        {"[Common]\r\nVideo=True\r\n", true, 1},
        {"[Common]\r\nVideo=False\r\nHideDisabledButtons=False\r\n", true, 0},
        {"[Common]\r\nVideo=False\r\nHideDisabledButtons=True\r\n", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        Join("Host", c.page);
        CMainButtonsBar* bar = frame_->MainButtons();
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(!bar->IsButtonHidden(CMainButtonsBar::kVideo), c.shown);
        EXPECT_EQ(bar->State(CMainButtonsBar::kVideo), c.state);
        if (c.state == 0) EXPECT_EQ(bar->LookOf(CMainButtonsBar::kVideo), ButtonLook::Unavailable);
        const std::size_t before = Starts("libvideoconf.so");
        Click(bar, CMainButtonsBar::kVideo);
        if (c.state == 1 && c.shown) {
            EXPECT_EQ(WaitForLines("Start", "libvideoconf.so", before + 1).size(), before + 1);
        } else {
            QTest::qWait(300);
            // An unavailable (or hidden) button ignores its click.
            EXPECT_EQ(Starts("libvideoconf.so"), before);
        }
        if (c.shown && c.state == 0) Screenshot("main_buttons_bar_unavailable");
        frame_.reset();
        Settle();
    }
}

TEST_F(Bars, ButtonStateMessagesShowTheLooks) {
    Join("Host", "[Common]\r\nHideDisabledButtons=True\r\n");
    CMainButtonsBar* bar = frame_->MainButtons();
    ASSERT_NE(bar, nullptr);
    platform::PostMessage(bar->Window(), UM_BUTTON_STATE, CMainButtonsBar::kVoice, 2);
    platform::PostMessage(bar->Window(), UM_BUTTON_STATE, CMainButtonsBar::kPolling, 2);
    platform::PostMessage(bar->Window(), UM_BUTTON_STATE, CMainButtonsBar::kPolling, 1);
    Settle();
    EXPECT_EQ(bar->LookOf(CMainButtonsBar::kVoice), ButtonLook::Running);
    EXPECT_EQ(bar->State(CMainButtonsBar::kVoice), 2);
    EXPECT_EQ(bar->LookOf(CMainButtonsBar::kPolling), ButtonLook::Available);
    Screenshot("main_buttons_bar");
    // 0 with HideDisabledButtons hides the button.
    platform::PostMessage(bar->Window(), UM_BUTTON_STATE, CMainButtonsBar::kCoBrowsing, 0);
    Settle();
    EXPECT_TRUE(bar->IsButtonHidden(CMainButtonsBar::kCoBrowsing));
    // Without a connection every button ignores clicks.
    EXPECT_EQ(Starts("libwebshare.so"), 0u);
}

TEST_F(Bars, SharingSkipsTheDialogAndStartsApplicationSharing) {
    SetPreference("WebConferencing\\Host", "SharingSkipDlg", 1);
    SetPreference("WebConferencing\\Host", "SharingStart", 1);
    SetPreference("WebConferencing\\Host", "ViewportBitsPerPixel", 24);
    SetPreference("WebConferencing\\Host", "ViewportScanRate", 2);
    Join("Host");
    Click(frame_->MainButtons(), CMainButtonsBar::kSharing);
    const auto init = WaitForLines("Init", "librchost.so", 1);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(Field(init[0], "a"), "2");  // the viewport type: chosen applications
    const auto dispatch = WaitForLines("DispatchMsg", "librchost.so", 1);
    ASSERT_FALSE(dispatch.empty());
    // The current interval (high) and the depth in the scan block.
    EXPECT_EQ(Field(dispatch[0], "data").substr(0, 8), HexWords({200}));
    EXPECT_EQ(Field(dispatch[0], "data").substr(32, 8), HexWords({24}));
    // A click while slot 4 runs (the button still shows available) starts nothing more.
    Click(frame_->MainButtons(), CMainButtonsBar::kSharing);
    QTest::qWait(500);
    EXPECT_EQ(Starts("librchost.so"), 1u);
}

TEST_F(Bars, SharingDialogCancelStartsNothingButKeepsTheChoice) {
    Join("Host");
    WhenShown<CSharingModeDlg>([](CSharingModeDlg* dialog) {
        dialog->ApplicationRadio()->click();
        Screenshot("sharing_mode_selection");
        dialog->reject();
    });
    Click(frame_->MainButtons(), CMainButtonsBar::kSharing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->Settings()->Values().choices.sharingStart == 1; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(Starts("librchost.so"), 0u);
    // The next start without the dialog uses the choice.
    frame_->Settings()->Values().choices.sharingSkipDialog = true;
    Click(frame_->MainButtons(), CMainButtonsBar::kSharing);
    const auto init = WaitForLines("Init", "librchost.so", 1);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(Field(init[0], "a"), "2");
}

TEST_F(Bars, FilesStartFileTransferOrAsk) {
    // Only file transfer: slot 7 starts without a dialog whatever FilesStart says.
    SetPreference("WebConferencing\\Host", "FilesStart", 1);
    Join("Host", "[Common]\r\nDocManager=False\r\n");
    Click(frame_->MainButtons(), CMainButtonsBar::kFiles);
    EXPECT_EQ(WaitForLines("Start", "libftxhost.so", 1).size(), 1u);
    frame_.reset();
    Settle();

    // Both: the File Utility Selection dialog; OK with the document manager starts nothing on
    // slot 7.
    Join("Host");
    bool shown = false;
    WhenShown<CFileUtilityDlg>([&](CFileUtilityDlg* dialog) {
        shown = true;
        EXPECT_TRUE(dialog->DocManagerRadio()->isChecked());  // FilesStart 1
        dialog->FileTransferRadio()->click();
        Screenshot("file_utility_selection");
        dialog->accept();
    });
    Click(frame_->MainButtons(), CMainButtonsBar::kFiles);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 5000));
    EXPECT_EQ(frame_->Settings()->Values().choices.filesStart, 0u);
    EXPECT_EQ(WaitForLines("Start", "libftxhost.so", 2).size(), 2u);
}

TEST_F(Bars, VoiceInThePlayerModeOfVideoOnlyWarns) {
    Join("Host");
    platform::PostMessage(frame_->Window(), UM_VIDEO_ACTIVE, 1, 0);
    Settle();
    Click(frame_->MainButtons(), CMainButtonsBar::kVoice);
    QMessageBox* box = OpenBox("Voice Chat cannot be enabled/disabled while in AVI Player Mode.");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "AVI Player");
    box->close();
    QTest::qWait(300);
    EXPECT_EQ(Starts("libvoicechat.so"), 0u);
}

// ---- The preferences sheet ----

TEST_F(Bars, PreferencePagesOfAConferenceHostStoreOnOkOnly) {
    Join("Host", "[Video]\r\nFrameRate=5\r\n[Viewport]\r\nBitsPerPixel=32\r\n");
    CSettingsPropertySheet* sheet = frame_->Sheet();
    QStringList titles;
    for (int i = 0; i < sheet->Pages()->count(); ++i) titles << sheet->Pages()->tabText(i);
    EXPECT_EQ(titles, QStringList({"Screen Sharing", "Video", "Files", "Playback", "Record",
                                   "Proxy Settings"}));
    auto* video = dynamic_cast<CVideoPage*>(sheet->RolePage("Video"));
    auto* screen = dynamic_cast<CScreenSharingPage*>(sheet->RolePage("Screen Sharing"));
    auto* files = dynamic_cast<CFilesPage*>(sheet->RolePage("Files"));
    ASSERT_TRUE(video && screen && files);
    EXPECT_EQ(video->FrameRateBox()->currentText(), "4");  // 5 names no item
    EXPECT_TRUE(video->AudioGroup()->isVisibleTo(video));
    EXPECT_TRUE(screen->DepthRadio(8)->isChecked());  // 32 bits shows 256 colours
    EXPECT_FALSE(screen->HideQueues()->isVisibleTo(screen));
    sheet->show();
    for (int i = 0; i < sheet->Pages()->count(); ++i) {
        sheet->Pages()->setCurrentIndex(i);
        Screenshot("preferences_" + sheet->Pages()->tabText(i).replace(' ', '_').toStdString());
    }
    // Files: the radios exclude each other.
    files->AlwaysStartBox()->setChecked(true);
    files->DocManagerRadio()->click();
    EXPECT_FALSE(files->FileTransferRadio()->isChecked());
    // No depth radio ticked stores 8.
    screen->DepthGroup()->setExclusive(false);
    for (int bits : {8, 16, 24}) screen->DepthRadio(bits)->setChecked(false);
    screen->ScanRadio(2)->click();
    // Cancel changes nothing.
    sheet->reject();
    EXPECT_EQ(frame_->Settings()->Values().video.frameRate, 5u);
    EXPECT_FALSE(frame_->Settings()->Values().choices.filesSkipDialog);
    sheet->accept();
    const SessionValues& values = frame_->Settings()->Values();
    EXPECT_EQ(values.video.frameRate, 4u);
    EXPECT_EQ(values.screen.bitsPerPixel, 8u);
    EXPECT_EQ(values.screen.scanRateIndex, 2u);
    EXPECT_TRUE(values.choices.filesSkipDialog);
    EXPECT_EQ(values.choices.filesStart, 1u);
    // OK saved them in the role's preferences.
    platform::RegValue stored;
    ASSERT_EQ(platform::RegistryStore(platform::RootKey::CurrentUser)
                  .GetValue(std::string(consoletest::kClientKey) +
                                "\\UsrSettings\\WebConferencing\\Host",
                            "VideoFrameRate", stored),
              0);
    EXPECT_EQ(stored.Number(), 4u);
}

TEST_F(Bars, ASupportHostsSheetOpensOnQueues) {
    Join("yqHost");
    CSettingsPropertySheet* sheet = frame_->Sheet();
    ASSERT_NE(sheet->RolePage("Queues"), nullptr);
    EXPECT_EQ(sheet->RolePage("Files"), nullptr);
    auto* screen = dynamic_cast<CScreenSharingPage*>(sheet->RolePage("Screen Sharing"));
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->HidePolling()->isVisibleTo(screen));
    EXPECT_FALSE(screen->HideDocManager()->isVisibleTo(screen));
    auto* queues = dynamic_cast<CQueuesPage*>(sheet->RolePage("Queues"));
    queues->SoundBox()->setChecked(false);
    WhenShown<CSettingsPropertySheet>([](CSettingsPropertySheet* shown) {
        EXPECT_EQ(shown->Pages()->tabText(shown->Pages()->currentIndex()), "Queues");
        Screenshot("preferences_support_queues");
        shown->accept();
    });
    platform::PostMessage(frame_->Window(), WM_COMMAND, ID_PREFERENCES, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame_->Settings()->Values().queues.sound; }, 10000));
}

// ---- The support command bar ----

class SupportBar : public Bars {
  protected:
    // The representative's console with one supported user, ticked by the pane.
    jointest::Participant& JoinWithUser(const std::string& page = "[Common]\r\n") {
        Join("yqHost", page);
        jointest::Participant& user = AddUser("uma");
        EXPECT_TRUE(QTest::qWaitFor([&] {
            auto* list = dynamic_cast<CAttendeeListDlg*>(frame_->AttendeeList());
            return list && list->Model().Find(user.UserId()) >= 0 &&
                   Bar()->State(CRSButtonsBar::kFileTransfer) == 1;
        }, 20000));
        return user;
    }
    CRSButtonsBar* Bar() const { return frame_->RSButtons(); }
    // A message with the id that the server received after the mark.
    bool ReceivedAfter(std::uint16_t id, std::uint64_t mark) {
        return server
            ->WaitForMessage(testserver::MessageFilter().Id(id).After(mark),
                             std::chrono::seconds(10))
            .has_value();
    }
    // What the server received after the mark, heartbeats left out.
    std::vector<testserver::ReceivedMessage> SentAfter(std::uint64_t mark) {
        return server->Messages(testserver::MessageFilter().After(mark).Where(
            [](const testserver::ReceivedMessage& m) { return m.messageId != 4002; }));
    }
};

TEST_F(SupportBar, FileTransferAsksTheUserAndStartsOnTheAccept) {
    jointest::Participant& user = JoinWithUser();
    user.slots[0].Keep(2001);
    Screenshot("support_command_bar");
    const std::string id = user.UserId();
    std::uint64_t mark = server->LastSequence();
    Click(Bar(), CRSButtonsBar::kFileTransfer);
    // The audience of slot 7 becomes that user, and the start request goes to that user.
    EXPECT_TRUE(ReceivedAfter(4013, mark));
    EXPECT_TRUE(ReceivedAfter(4001, mark));
    EXPECT_TRUE(frame_->State().requestPending);
    _CLINK* request = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (request = user.slots[0].WaitForKept(2001, 7, 10ms)); },
                                10000));

    // A second request meanwhile is refused and sends nothing.
    mark = server->LastSequence();
    Click(Bar(), CRSButtonsBar::kSystemInfo);
    QMessageBox* box = OpenBox("There is another request pending.");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Request Pending");
    box->close();
    QTest::qWait(500);
    EXPECT_TRUE(SentAfter(mark).empty());

    // The user accepts: the host's plug-in starts and its Init sees the user id.
    ASSERT_EQ(Send(user.handle, 7, 7, request, 0), 0);
    const auto record = WaitForLines("Record", "libftxhost.so", 1);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(Field(record[0], "text"), id);
    EXPECT_FALSE(frame_->State().requestPending);
}

TEST_F(SupportBar, SystemInfoStartsOnlyAfterTheUsersAccept) {
    jointest::Participant& user = JoinWithUser();
    user.slots[0].Keep(2001);
    std::uint64_t mark = server->LastSequence();
    Click(Bar(), CRSButtonsBar::kSystemInfo);
    EXPECT_TRUE(ReceivedAfter(4013, mark));
    EXPECT_TRUE(ReceivedAfter(4001, mark));
    EXPECT_TRUE(frame_->State().requestPending);
    _CLINK* request = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (request = user.slots[0].WaitForKept(2001, 12, 10ms)); },
                                10000));
    QTest::qWait(500);
    EXPECT_EQ(Starts("libsysinfohost.so"), 0u);  // nothing before the answer
    // A refusal starts nothing and says so.
    ASSERT_EQ(Send(user.handle, 12, 8, nullptr, 0), 0);
    QMessageBox* box = OpenBox("The last request was not accepted.");
    ASSERT_NE(box, nullptr);
    box->close();
    QTest::qWait(300);
    EXPECT_EQ(Starts("libsysinfohost.so"), 0u);
    EXPECT_FALSE(frame_->State().requestPending);
    // Asked again and accepted: the host's plug-in starts.
    Click(Bar(), CRSButtonsBar::kSystemInfo);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        _CLINK* again = user.slots[0].WaitForKept(2001, 12, 10ms);
        return again && again != request && (request = again);
    }, 10000));
    ASSERT_EQ(Send(user.handle, 12, 7, request, 0), 0);
    EXPECT_EQ(WaitForLines("Start", "libsysinfohost.so", 1).size(), 1u);
}

TEST_F(SupportBar, RebootOfTheUnattendedAgentAsksAndNeverWaits) {
    server->SetJoinHook([](std::vector<std::string>& strings) {
        if (strings.size() > 38 && strings[33] == "User") strings[38] = "Enable!";
    });
    JoinWithUser();
    WhenShown<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), "Confirm Remote Reboot");
        EXPECT_EQ(box->text(), "The remote PC will reboot. Do you wish to continue?");
        Screenshot("confirm_remote_reboot");
        box->button(QMessageBox::Yes)->click();
    });
    const std::uint64_t mark = server->LastSequence();
    Click(Bar(), CRSButtonsBar::kReboot);
    EXPECT_TRUE(ReceivedAfter(4001, mark));
    // The agent accepts without asking: no request is pending, and the next one may follow.
    EXPECT_FALSE(frame_->State().requestPending);
    Click(Bar(), CRSButtonsBar::kFileTransfer);
    EXPECT_FALSE(frame_->State().requestPending);
    EXPECT_EQ(OpenBox("There is another request pending."), nullptr);
}

TEST_F(SupportBar, RemoteControlAsksToViewTheUsersDesktop) {
    JoinWithUser();
    const std::uint64_t mark = server->LastSequence();
    Click(Bar(), CRSButtonsBar::kRemoteControl);
    EXPECT_TRUE(ReceivedAfter(4001, mark));
    EXPECT_TRUE(frame_->State().requestPending);
}

TEST_F(SupportBar, UserButtonsWantExactlyOneUserAndHideSwitchedOffFeatures) {
    JoinWithUser("[Common]\r\nSysInfo=False\r\nReboot=False\r\nHideDisabledButtons=True\r\n");
    EXPECT_TRUE(Bar()->IsButtonHidden(CRSButtonsBar::kSystemInfo));
    EXPECT_TRUE(Bar()->IsButtonHidden(CRSButtonsBar::kReboot));
    EXPECT_FALSE(Bar()->IsButtonHidden(CRSButtonsBar::kFileTransfer));
    // A second user ticked: the user buttons do nothing.
    jointest::Participant& second = AddUser("zed");
    auto* list = dynamic_cast<CAttendeeListDlg*>(frame_->AttendeeList());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->Model().Find(second.UserId()) >= 0; }, 10000));
    list->Model().Row(second.UserId())->checked = true;
    list->UpdateButtons();
    EXPECT_EQ(Bar()->State(CRSButtonsBar::kFileTransfer), 0);
    const std::uint64_t mark = server->LastSequence();
    for (const int command : {CRSButtonsBar::kFileTransfer, CRSButtonsBar::kRecovery,
                              CRSButtonsBar::kRemoteControl, CRSButtonsBar::kReboot,
                              CRSButtonsBar::kSystemInfo}) {
        Click(Bar(), command);
    }
    QTest::qWait(500);
    EXPECT_TRUE(SentAfter(mark).empty());
    EXPECT_FALSE(frame_->State().requestPending);
}

}  // namespace
