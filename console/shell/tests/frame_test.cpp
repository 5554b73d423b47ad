// The main frame by mode, the preferences sheet and the connection dialogs, in process under
// this program's own Xvfb. Each window is also saved as a screenshot of the display (PNG) in
// the build's screenshot folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "console/shell/tests/screenshot.h"
#include "console/shell/connection_dialogs.h"
#include "console/shell/console_messages.h"
#include "console/shell/main_frame.h"
#include "console/shell/proxy_prompts.h"
#include "console/shell/settings_sheet.h"
#include "console/shell/small_windows.h"
#include "session/netsession.h"
#include "platform/window_messages.h"

namespace {

namespace fs = std::filesystem;

using consoletest::Screenshot;

// Each test gets a registry of its own.
class FrameTest : public ::testing::Test {
  protected:
    // The folder name joins the process id and the test's name, so test programs running side by
    // side do not share a registry. Clearing it first removes files left by an earlier run that
    // had the same process id, which would otherwise spoil the count in RegistryFiles.
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("tandelo-frame-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        // The last argument makes setenv replace the value set for the previous test. It has to
        // run before the test body builds a frame, so that the frame finds this test's root.
        setenv("TANDELO_REGISTRY_ROOT", root_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Builds a frame from seven positional arguments of which only the sixth, the mode word,
    // differs between tests. The frame comes back without its menus and bars: a test that needs
    // them calls OnBuildUI itself.
    std::unique_ptr<console::CMainFrame> Frame(const char* modeWord) {
        console::CommandLine line;
        const char* args[] = {"web.example", "127.0.0.1", "1", "S1", "ann", modeWord, "en"};
        for (int i = 0; i < 7; ++i) line.arguments[i] = args[i];
        return std::make_unique<console::CMainFrame>(line);
    }

    // Files written below the registry root.
    int RegistryFiles() const {
        // Counts regular files at any depth and leaves folders out, so an empty key folder would
        // still give 0. The root must exist, since the iterator throws on a missing folder; SetUp
        // has created it.
        int n = 0;
        for (auto it = fs::recursive_directory_iterator(root_);
             it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_regular_file()) ++n;
        }
        return n;
    }

    fs::path root_;
};

TEST_F(FrameTest, MenusBarsAndProfileByMode) {
    // One row per mode word, with what the frame must look like after OnBuildUI. Two rows can
    // share a profile section, as yqUser and vkUser do, and still differ in which menu bars they
    // show.
    const struct {
        const char* word;
        bool hostMenu;  // the first menu bar shown
        bool helpMenu;  // the second (Help) shown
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
        // Adds the mode word to each failure message below, since the line number alone would not
        // tell which row failed.
        SCOPED_TRACE(m.word);
        // The frame lives for one pass of the loop, so each mode is checked with the previous
        // row's frame already destroyed.
        auto frame = Frame(m.word);
        frame->OnBuildUI();
        ASSERT_TRUE(frame->HostMenuBar() || std::string(m.word) == "Test");
        EXPECT_EQ(frame->HostMenuBar()->objectName().toStdString(), m.firstName);
        // isHidden looks at the bar's own state, while isVisible would also need the frame to be
        // on display. Mode 6 keeps its frame hidden, and its bars can still be checked this way.
        EXPECT_EQ(!frame->HostMenuBar()->isHidden(), m.hostMenu);
        // The second menu bar may be null, in which case the row's helpMenu value is not checked
        // at all.
        if (frame->HelpMenuBar()) EXPECT_EQ(!frame->HelpMenuBar()->isHidden(), m.helpMenu);
        const int mode = frame->StartMode();
        // Modes 2 and 3 carry the support bar, hidden at first, and have no main buttons bar. In
        // the other rows the main buttons bar must exist, but it is shown in modes 1 and 7 only;
        // in mode 0, for example, it is there and hidden.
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
        // allowedAreas is compared as a whole, so allowing a second area besides the bottom one
        // would fail as well.
        EXPECT_EQ(frame->VoiceBar()->allowedAreas(), Qt::BottomToolBarArea);
        EXPECT_EQ(frame->RecorderBar()->allowedAreas(), Qt::BottomToolBarArea);
        EXPECT_TRUE(frame->RecorderBar()->isFloatable());
        EXPECT_EQ(!frame->RecorderBar()->isHidden(), m.recorderBar);
        EXPECT_STREQ(frame->ProfileSection(), m.section);
        EXPECT_EQ(frame->BannerBar()->height(), 34);
        // Shown unless the mode hides (recorder); a waiting support user sees the locating
        // pane.
        EXPECT_EQ(frame->isVisible(), mode != 6);
        if (mode == 1) Screenshot("frame-host");
        if (mode == 0) Screenshot("frame-attendee");
    }
}

TEST_F(FrameTest, ModeZeroShowsOnlyTheHelpBarAndATestFrameHasNone) {
    auto attendee = Frame("User");
    // The attendee's frame stays alive while the second one is built, so this test also has two
    // frames side by side in one process.
    attendee->OnBuildUI();
    EXPECT_TRUE(attendee->HostMenuBar()->isHidden());
    EXPECT_FALSE(attendee->HelpMenuBar()->isHidden());
    EXPECT_EQ(attendee->HelpMenuBar()->actions().size(), 1);  // Help only
    auto test = Frame("Test");
    test->OnBuildUI();
    // In this mode both getters return null rather than a hidden bar, so code that uses them has
    // to check the pointer first.
    EXPECT_EQ(test->HostMenuBar(), nullptr);
    EXPECT_EQ(test->HelpMenuBar(), nullptr);
}

TEST_F(FrameTest, PlacementAndMinimumSize) {
    auto host = Frame("Host");
    host->OnBuildUI();
    // Under X11 a window is placed and sized asynchronously, so size and position are read only
    // once it has been exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get(), 10000));
    EXPECT_EQ(host->size(), QSize(270, 400));
    // With the width of 270 checked above, x = 1010 puts the right edge at 1280, which is flush
    // right on a display 1280 wide. The numbers are absolute, so they depend on the size of the
    // display the test runs on.
    EXPECT_EQ(host->pos(), QPoint(1010, 0));
    // Asks for less than the minimum on purpose. QWidget::resize raises the request to the
    // widget's minimum size, so the frame must end up no smaller than 264 by 300 rather than at
    // 100 by 100.
    host->resize(100, 100);
    EXPECT_GE(host->width(), 264);
    EXPECT_GE(host->height(), 300);
    // Destroys the host's frame before the user's is built, so that the second placement is
    // checked with no other frame on the display.
    host.reset();

    auto user = Frame("User");
    user->OnBuildUI();
    EXPECT_EQ(user->pos(), QPoint(505, 312));
}

TEST_F(FrameTest, SheetStartsWithProxySettingsOnlyAndKeepsItInMemory) {
    auto frame = Frame("Host");
    // OnBuildUI has not been called here, so the sheet must be available without the frame's bars.
    // The test only borrows the pointer and uses it while the frame is alive.
    console::CSettingsPropertySheet* sheet = frame->Sheet();
    EXPECT_EQ(sheet->windowTitle(), "Settings");
    ASSERT_EQ(sheet->Pages()->count(), 1);
    EXPECT_EQ(sheet->Pages()->tabText(0), "Proxy Settings");

    console::CProxyPage* page = sheet->ProxyPage();
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, 10000));
    // The proxy box starts unticked, and the two edits follow it: they can be typed into only
    // while it is ticked.
    EXPECT_FALSE(page->AddressEdit()->isEnabled());
    EXPECT_FALSE(page->PortEdit()->isEnabled());
    // Clicks 6 pixels from the left edge at half height, where the tick mark is. A check box takes
    // clicks on its mark and text only, so a click at the centre of a box stretched by its layout
    // could miss.
    QTest::mouseClick(page->UseProxyBox(), Qt::LeftButton, {},
                      QPoint(6, page->UseProxyBox()->height() / 2));
    EXPECT_TRUE(page->UseProxyBox()->isChecked());
    EXPECT_TRUE(page->AddressEdit()->isEnabled());
    QTest::keyClicks(page->AddressEdit(), "squid.example");
    // The edit drops the letter as it is typed, so the five keys of 31x28 leave 3128, which is the
    // port checked below.
    QTest::keyClicks(page->PortEdit(), "31x28");  // digits only
    Screenshot("sheet-proxy");
    // Accepting is what hands the page's values to the frame, so frame->Proxy() is read only after
    // this.
    sheet->accept();
    EXPECT_TRUE(frame->Proxy().enabled);
    EXPECT_EQ(frame->Proxy().host, "squid.example");
    EXPECT_EQ(frame->Proxy().port, "3128");
    EXPECT_EQ(RegistryFiles(), 0);  // nothing reached the registry

    // Unticking disables the edits again.
    sheet->show();
    // The same sheet is shown again with the box still ticked from the accepted round, so a single
    // click unticks it.
    page->UseProxyBox()->click();
    EXPECT_FALSE(page->AddressEdit()->isEnabled());
    sheet->reject();
}

TEST_F(FrameTest, ProxyCredentialsDialog) {
    console::ProxyValues values;
    // The dialog works on the caller's values and fills them in when it is accepted, so the struct
    // is declared first and outlives the dialog.
    console::CProxyAuthDlg dialog(values);
    EXPECT_EQ(dialog.windowTitle(), "Proxy Authentication");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 10000));
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    // Three blanks serve two checks: a domain does not enable OK, and after accepting, a domain
    // made of blanks counts as not given.
    QTest::keyClicks(dialog.DomainEdit(), "   ");
    EXPECT_FALSE(dialog.OkButton()->isEnabled());  // a domain alone
    QTest::keyClicks(dialog.UserEdit(), "proxyuser");
    // User and password are both required. With only the user typed the button stays off, and it
    // comes on with the password, whatever the domain holds.
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    QTest::keyClicks(dialog.PasswordEdit(), "s3cret");
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    Screenshot("proxy-authentication");
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(values.user, "proxyuser");
    EXPECT_EQ(values.password, "s3cret");
    EXPECT_FALSE(values.domain);  // blanks are none

    // Both required edits are filled before the dialog is rejected, so the values stay unset
    // because of the cancel and not because the input was incomplete.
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
    // Server and Port give the typed text while the dialog is still open; nothing has been
    // accepted at this point.
    EXPECT_EQ(server.Server(), "127.0.0.1");
    EXPECT_EQ(server.Port(), "3128");
    server.hide();

    bool cancelled = false;
    // The callback writes to a local by reference, so that flag is declared before the dialog and
    // outlives it.
    console::CConnectingDlg connecting(nullptr, [&] { cancelled = true; });
    connecting.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&connecting, 10000));
    EXPECT_EQ(connecting.windowTitle(), "Connecting...");
    // Cancel is centred, its bottom at two thirds of the height plus 21.
    const QRect cancel = connecting.CancelButton()->geometry();
    // The tolerance of 1 covers integer halving, as the width and the button's centre may round
    // differently.
    EXPECT_NEAR(cancel.center().x(), connecting.width() / 2, 1);
    // QRect::bottom is top + height - 1, so 1 is added to get the real lower edge. A dialog 150
    // high would give 2 * 150 / 3 + 21 = 121.
    EXPECT_EQ(cancel.bottom() + 1, 2 * connecting.height() / 3 + 21);
    // qWait keeps the event loop running, so the indicator's timer can fire; a plain sleep would
    // freeze it and the picture would show its first state.
    QTest::qWait(500);  // the busy indicator walks
    Screenshot("connecting");
    QTest::mouseClick(connecting.CancelButton(), Qt::LeftButton);
    // Checked straight after the click with no waiting, so the callback must run, and the dialog
    // must hide, within the click itself.
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(connecting.isVisible());

    console::CConnectionInfoDlg info("TCP", "12");
    info.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&info, 10000));
    // The labels are found by object name. findChild returns null for an unknown name, so renaming
    // a label in the dialog would crash the test here instead of failing a check.
    EXPECT_EQ(info.findChild<QLabel*>("kind")->text(), "TCP");
    // The dialog is given the bare number and adds the unit itself: 12 becomes 12 ms.
    EXPECT_EQ(info.findChild<QLabel*>("speed")->text(), "12 ms");
    Screenshot("connection-test");
    info.hide();

    console::CFeedbackDlg popup(nullptr, 300, "Client Initialized");
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup, 10000));
    Screenshot("client-initialized");
    // Nobody clicks here: the popup has to close by itself, and qWaitFor runs the event loop while
    // it waits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup.isVisible(); }, 10000));
}

// The hidden recording client: building shows nothing, and a close only hides the frame; the
// console stays in its session (no close begins).
TEST_F(FrameTest, ClosingTheHiddenRecordingClientOnlyHidesIt) {
    auto frame = Frame("Hide");
    frame->OnBuildUI();
    EXPECT_FALSE(frame->isVisible());
    // Shown by hand so that OnClose has something to hide; on a frame that was hidden already, the
    // next check would prove nothing.
    frame->show();
    frame->OnClose();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(frame->Closing());
    frame->OnClose();  // and again: still nothing more
    EXPECT_FALSE(frame->Closing());
}

// A plug-in's notice with a text: sent (bounded) from the plug-in's thread, with a text that
// lives only during the call. The send returns at once, the box comes afterwards and shows the
// text as it was, titled as the console's boxes from plug-ins are.
TEST_F(FrameTest, APlugInsMessageBoxShowsItsTextOnceTheSendHasReturned) {
    auto frame = Frame("Host");
    frame->OnBuildUI();
    // The handle is fetched on the GUI thread and captured by value, so the sending thread does
    // not touch the frame object.
    const platform::WindowHandle window = frame->Window();
    auto sent = std::async(std::launch::async, [window] {
        std::string text = "The remote client did not respond. Please try again.";
        platform::SendOptions options;
        options.timeoutMs = 5000;
        const auto outcome = platform::SendMessageEx(
            window, console::UM_MESSAGE_BOX, reinterpret_cast<platform::WPARAM>(text.c_str()),
            console::MB_ICONEXCLAMATION, options);
        // Overwrites the characters with x while the string still exists. If the frame had kept
        // the pointer instead of copying the text, the box could not show the original words.
        text.assign(text.size(), 'x');  // the plug-in's text is gone after the call
        return outcome.status;
    });
    // The send needs this thread to handle the message, so events are processed while it runs.
    // Waiting in get() straight away would block the GUI thread and leave the send to its 5000 ms
    // limit.
    while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(sent.get(), platform::SendStatus::Handled);
    QMessageBox* box = nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The box opens some time after the send, so it is looked for among the visible top-level
    // widgets. It must not run a modal loop of its own: processEvents would then not return, and
    // this search could never find it.
    while (!box && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        }
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Roraruzodaduz Client");
    EXPECT_EQ(box->text(), "The remote client did not respond. Please try again.");
    Screenshot("message-box");
    box->accept();
}

// netsession asks on a thread of its own; the answer comes from the dialog on the GUI thread.
// The asking thread's wait ends with the answer, with the user's Cancel (which ends every
// later question too, and tells the frame), or with CancelQuestions (the frame closing).
TEST_F(FrameTest, ProxyQuestionsAreAnsweredOnTheGuiThreadAndEndWhenCancelled) {
    // Gives the posted work its thread: a queued call on this widget runs on the GUI thread, once
    // that thread processes events. It is declared before the prompts and outlives them.
    QWidget owner;
    int userCancels = 0;
    auto post = [&owner](std::function<void()> work) {
        return QMetaObject::invokeMethod(&owner, std::move(work), Qt::QueuedConnection);
    };
    auto ask = [](bool credentials) {
        // Asks from a real second thread, as netsession does. The table and the buffer live on
        // that thread's stack, so the answers are copied into strings before the lambda returns.
        return std::async(std::launch::async, [credentials] {
            std::array<const char*, 12> parameters{};
            char buffer[192] = {};
            const int result = credentials ? ::GetUserPswd(parameters.data(), buffer)
                                           : ::GetProxyPort(parameters.data(), buffer);
            std::array<std::string, 2> answer;  // user and password, or server and port
            // Credentials come back in entries 6 and 7, server and port in 4 and 5. An entry left
            // null, as a refused question may leave it, becomes an empty string.
            const int first = credentials ? 6 : 4;
            for (int i = 0; i < 2; ++i) {
                answer[i] = parameters[first + i] ? parameters[first + i] : "";
            }
            return std::make_pair(result, answer);
        });
    };
    auto openDialog = [](const char* title) -> QDialog* {
        QDialog* found = nullptr;
        // Runs the event loop while it looks, which is what lets the queued work open the dialog.
        // After 10 seconds without a match the result is null, so callers assert on it.
        QTest::qWaitFor(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (w->isVisible() && w->windowTitle() == title)
                        found = qobject_cast<QDialog*>(w);
                }
                return found != nullptr;
            },
            10000);
        return found;
    };
    // Polls the future with the event loop running. A plain get() here could hang, because the
    // answer has to come from a dialog on this very thread.
    auto answered = [](auto& future) {
        return QTest::qWaitFor(
            [&] {
                return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
            },
            10000);
    };

    {
        console::ProxyPrompts prompts(post, &owner, [&] { ++userCancels; });
        // From here on netsession's questions reach this object. The blocks around the two
        // ProxyPrompts make sure the first is destroyed before the second is installed.
        prompts.Install();

        // Answered.
        auto credentials = ask(true);
        QDialog* dialog = openDialog("Proxy Authentication");
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isModal());
        auto* auth = dynamic_cast<console::CProxyAuthDlg*>(dialog);
        ASSERT_NE(auth, nullptr);
        EXPECT_TRUE(auth->UserEdit()->text().isEmpty());  // asked afresh
        QTest::keyClicks(auth->UserEdit(), "alice");
        QTest::keyClicks(auth->PasswordEdit(), "s3cret");
        QTest::mouseClick(auth->OkButton(), Qt::LeftButton);
        ASSERT_TRUE(answered(credentials));
        const auto [result, answer] = credentials.get();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(answer[0], "alice");
        EXPECT_EQ(answer[1], "s3cret");

        auto server = ask(false);
        auto* serverDialog = dynamic_cast<console::CProxyServerDlg*>(openDialog("Proxy Server"));
        ASSERT_NE(serverDialog, nullptr);
        QTest::keyClicks(serverDialog->ServerEdit(), "proxy.example");
        QTest::keyClicks(serverDialog->PortEdit(), "3128");
        QTest::mouseClick(serverDialog->OkButton(), Qt::LeftButton);
        ASSERT_TRUE(answered(server));
        const auto [serverResult, serverAnswer] = server.get();
        EXPECT_EQ(serverResult, 0);
        EXPECT_EQ(serverAnswer[0], "proxy.example");
        EXPECT_EQ(serverAnswer[1], "3128");

        // The frame closes while a question is open: answered as cancelled, not the user's.
        auto closing = ask(true);
        // A QPointer turns null when its dialog is deleted, so the check after the cancel accepts
        // a dialog that is either hidden or gone.
        QPointer<QDialog> open = openDialog("Proxy Authentication");
        ASSERT_TRUE(open);
        prompts.CancelQuestions();
        ASSERT_TRUE(answered(closing));
        // A refused question returns 87 where an answered one returns 0.
        EXPECT_EQ(closing.get().first, 87);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 10000));
        EXPECT_EQ(userCancels, 0);
        // Here get() blocks the GUI thread without processing events, so it returns only if the
        // question is refused on the asking thread, with no dialog involved.
        EXPECT_EQ(ask(false).get().first, 87);  // nothing more is asked
    }
    {
        // The user's Cancel reaches the frame while the asking thread still waits: the
        // connect attempt that the refusal fails must be known as cancelled when it ends.
        decltype(ask(false))* pending = nullptr;
        bool askerAwakeAtCancel = false;
        console::ProxyPrompts prompts(post, &owner, [&] {
            ++userCancels;
            if (!pending) return;
            // Gives the asking thread 200 ms to finish in case it was released too early. If the
            // future were ready after that, the thread would have gone on before the frame knew of
            // the cancel.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            askerAwakeAtCancel = pending->wait_for(std::chrono::milliseconds(0)) ==
                                 std::future_status::ready;
        });
        prompts.Install();
        auto cancelled = ask(false);
        pending = &cancelled;
        QDialog* dialog = openDialog("Proxy Server");
        ASSERT_NE(dialog, nullptr);
        Screenshot("proxy-server-question");
        dialog->reject();  // the user's Cancel
        ASSERT_TRUE(answered(cancelled));
        EXPECT_EQ(cancelled.get().first, 87);
        EXPECT_EQ(userCancels, 1);
        EXPECT_FALSE(askerAwakeAtCancel);
        // get() has already used up this future, and waiting on a future without state is
        // undefined. Clearing the pointer makes a later callback return early.
        pending = nullptr;
        EXPECT_TRUE(prompts.Cancelled());
        auto again = ask(true);
        ASSERT_TRUE(answered(again));
        // The second question asks for credentials, not for a server, so one Cancel ends both
        // kinds. The count stays at 1, as the automatic refusal is not reported as a cancel by the
        // user.
        EXPECT_EQ(again.get().first, 87);
        EXPECT_EQ(userCancels, 1);
    }
    // Gone with its object: netsession asks nobody.
    EXPECT_EQ(ask(true).get().first, 87);
}

}  // namespace
