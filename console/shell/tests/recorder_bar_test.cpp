// The recorder bar in the offline player's frame, against netsession's recorder and real
// recording files: the player started with a path, a recording cut short, the hold button; the
// recorder's preferences pages by variant and the Recording Description dialog; the frame's
// Show Recorder command and the bar's close. Screenshots go to the build's screenshot folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "console/shell/console_messages.h"
#include "console/shell/main_frame.h"
#include "console/shell/recorder_bar.h"
#include "console/shell/recorder_pages.h"
#include "console/shell/tests/screenshot.h"
#include "console/shell/voice_chat_bar.h"
#include "platform/qt/cp1252_input.h"
#include "platform/qt/widget_window.h"
#include "session/recording/recording_file.h"
#include "session/wire/tests/link_test_support.h"

namespace {

namespace fs = std::filesystem;
using consoletest::Screenshot;
using consoletest::Settle;

// A recording of `records` keyboard-chat records, `stepMs` apart.
void WriteChatRecording(const fs::path& path, int records, std::uint64_t stepMs) {
    netsession::RecordingWriter writer;
    // GoogleTest's ASSERT macros return from the function they stand in, so a failed step here
    // ends this helper while the calling test goes on. They also need the void return type.
    ASSERT_EQ(writer.Create(path, "Weekly"), 0);
    for (int i = 0; i < records; ++i) {
        const linktest::Bytes chat =
            linktest::List({"10:00", "Ann", "ann", "line " + std::to_string(i)});
        // The stamps start at 0, so three records 10 ms apart carry 0, 10 and 20.
        ASSERT_EQ(writer.Append(static_cast<std::uint64_t>(i) * stepMs,
                                linktest::Header(1, 0, chat.size()), chat),
                  0);
    }
    // The closing time lies one step past the last record: 30 for those three records, the last of
    // which is stamped 20.
    ASSERT_EQ(writer.Close(static_cast<std::uint64_t>(records) * stepMs), 0);
}

// Returns the first visible message box whose text contains `text`, or null when there is none, so
// a test can poll it until the box opens. A box that exists but is hidden does not count. The
// pointer is borrowed from Qt and is good while the box lives.
QMessageBox* OpenBoxWith(const QString& text) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->text().contains(text)) return box;
    }
    return nullptr;
}

// Gives a test its own scratch folder and registry root before a frame is built. The frame is
// owned here, so the reference that Player returns stays good until TearDown or the next Player
// call.
class RecorderBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep runs side by side out of each other's folders. The
        // remove_all below clears what an earlier process with the same id may have left.
        root_ = fs::temp_directory_path() /
                ("tandelo-recorder-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "Mixed Case");
        // Set before Player builds the frame. The final 1 replaces the value that the previous
        // test's SetUp put there.
        setenv("TANDELO_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
    }
    void TearDown() override {
        // The frame is destroyed before its folder is deleted, so the recording and registry root
        // do not vanish under a live window.
        frame_.reset();
        Settle(3);
        fs::remove_all(root_);
    }

    // The offline player started with `path`, its user interface built.
    console::CMainFrame& Player(const fs::path& path) {
        // The quotes keep a path with a space, such as the one through "Mixed Case", together as
        // one argument.
        auto line = console::ParseQuotedArgs({"\"" + path.string() + "\""});
        EXPECT_TRUE(line.has_value());
        frame_ = std::make_unique<console::CMainFrame>(*line);
        frame_->OnStartConnect();
        // EXPECT and not ASSERT: ASSERT returns without a value, which a function returning a
        // reference cannot do.
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->RecorderBarObject() != nullptr; }, 5000));
        return *frame_;
    }

    fs::path root_;
    std::unique_ptr<console::CMainFrame> frame_;
};

// Runs the whole path from the command line to idle without a click: the player opens the file,
// loads it, plays its 20 ms of records and stops by itself.
TEST_F(RecorderBarTest, PlayerPlaysTheGivenPathAndReturnsToIdle) {
    const fs::path path = root_ / "Mixed Case" / "Call.qrec";
    WriteChatRecording(path, 3, 10);
    console::CMainFrame& frame = Player(path);
    console::CRecorderBar* bar = frame.RecorderBarObject();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(frame.Hooks()[13].target, platform::WindowHandleToPointer(bar->Window()));
    // The label shows the path in upper case; the file opened is the one given.
    EXPECT_EQ(bar->FileLabel()->text(), QString::fromStdString(path.string()).toUpper());
    // 1100 named the three records of the file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->Logic().LastRecord() == 2; }, 5000));
    EXPECT_EQ(OpenBoxWith("Recorder error"), nullptr);
    // The end of the recording brings the bar back to idle (no loop by default).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bar->Button(console::kRecorderPlay)->isEnabled() &&
                     !bar->Button(console::kRecorderStop)->isEnabled(); },
        5000));
    // Idle shows no length: the total goes back to zero instead of keeping that of the recording
    // just played.
    EXPECT_EQ(bar->TotalLabel()->text(), "00:00");
    EXPECT_FALSE(bar->Button(console::kRecorderPause)->isEnabled());
    EXPECT_EQ(bar->Icon(), console::RecorderIcon::None);
    Screenshot("recorder_bar_player");
}

TEST_F(RecorderBarTest, CutRecordingPlaysItsRecordsThenReportsTheError) {
    const fs::path path = root_ / "cut.qrec";
    WriteChatRecording(path, 3, 10);
    {
        // Append mode leaves the finished recording as it is and adds behind it; binary mode keeps
        // the bytes unchanged. The enclosing block closes the stream, and so flushes it, before
        // the player opens the file.
        std::ofstream tail(path, std::ios::binary | std::ios::app);
        // The length is given because the bytes contain zeros: taken as a C string, the text would
        // end after its first byte.
        tail.write("\x05\x00\x00\x00\x00\x00\x00\x00\x10\x04", 10);  // a record cut short
    }
    console::CMainFrame& frame = Player(path);
    console::CRecorderBar* bar = frame.RecorderBarObject();
    QMessageBox* box = nullptr;
    // The box is opened by the event loop, so it is polled for; the poll that finds it also stores
    // the pointer used below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = OpenBoxWith("Recorder error")) != nullptr; },
                                5000));
    // The check stops at the colon, since the words after it are the error's own text.
    EXPECT_TRUE(box->text().startsWith("Recorder error.\n Error 11: ")) << box->text().toStdString();
    // Record numbers start at 0, so 2 is the third record; the ten bytes at the end do not count
    // as a fourth.
    EXPECT_EQ(bar->Logic().LastRecord(), 2u);  // the intact records were loaded
    Screenshot("recorder_bar_error");
    box->accept();
    EXPECT_TRUE(bar->Button(console::kRecorderPlay)->isEnabled());
    // The file keeps its name for another try.
    EXPECT_EQ(bar->Logic().LocalFile(), path.string());
}

TEST_F(RecorderBarTest, HoldButtonStepsAPausedRecordingToItsEnd) {
    // Both variables are set before Player builds the frame and removed at the end, so that later
    // tests in this process run without them.
    setenv("TANDELO_TEST", "1", 1);
    setenv("TANDELO_RECORDER_STEP_MS", "40", 1);
    const fs::path path = root_ / "long.qrec";
    // Six records 5000 ms apart put the last one at 25000 ms. Ordinary playback could not reach it
    // within the 5 second waits below, so getting to "#5" shows that the hold button stepped
    // there.
    WriteChatRecording(path, 6, 5000);
    console::CMainFrame& frame = Player(path);
    console::CRecorderBar* bar = frame.RecorderBarObject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->Logic().LastRecord() == 5; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->Button(console::kRecorderPause)->isEnabled(); },
                                5000));
    QTest::mouseClick(bar->Button(console::kRecorderPause), Qt::LeftButton);
    ASSERT_EQ(bar->Icon(), console::RecorderIcon::Pause);

    QToolButton* hold = bar->Button(console::kRecorderFastForward);
    ASSERT_TRUE(hold->isEnabled());
    QCheckBox* mute = frame.VoiceChatBar()->SpeakerMute();
    ASSERT_FALSE(mute->isChecked());
    // QTest::mousePress sends the event without moving the real cursor, so the cursor is first put
    // over the button for code that asks where it is.
    QCursor::setPos(hold->mapToGlobal(hold->rect().center()));
    // Pressed and not released: the button stays down through the waits below, and the steps come
    // from that. The mute and the icon must have changed by the time the press returns.
    QTest::mousePress(hold, Qt::LeftButton);
    EXPECT_TRUE(mute->isChecked());
    EXPECT_TRUE(bar->Logic().SpeakerMuted());
    EXPECT_EQ(bar->Icon(), console::RecorderIcon::FastForward);
    // One record a tick, then the stop at the last record.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->NumberLabel()->text() == "#5"; }, 5000))
        << bar->NumberLabel()->text().toStdString();
    // Being unloaded is the sign of the stop: the last record was reached above, and the next tick
    // finds nothing to step to.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->Logic().Loaded(); }, 5000));
    EXPECT_TRUE(bar->Button(console::kRecorderPlay)->isEnabled());
    EXPECT_FALSE(bar->Button(console::kRecorderStop)->isEnabled());
    // The button went disabled under the held mouse: the mute is given back all the same.
    EXPECT_FALSE(hold->isEnabled());
    QTest::mouseRelease(hold, Qt::LeftButton);
    EXPECT_FALSE(mute->isChecked());
    EXPECT_FALSE(bar->Logic().SpeakerMuted());
    unsetenv("TANDELO_RECORDER_STEP_MS");
    unsetenv("TANDELO_TEST");
}

TEST_F(RecorderBarTest, ShowRecorderAndTheBarsClose) {
    // Nothing is written at this path, so the play that the player starts by itself fails.
    const fs::path path = root_ / "none.qrec";
    console::CMainFrame& frame = Player(path);
    QToolBar* bar = frame.RecorderBar();
    ASSERT_NE(frame.ShowRecorderAction(), nullptr);
    EXPECT_TRUE(frame.ShowRecorderAction()->isEnabled());
    EXPECT_TRUE(frame.ShowRecorderAction()->isChecked());
    // The missing file: error 2, and the name is forgotten.
    QMessageBox* box = nullptr;
    // The colon is part of the search text so that a code such as 21 would not match.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = OpenBoxWith("Error 2:")) != nullptr; }, 5000));
    box->accept();
    // Unlike the cut recording, whose name is kept, a file that is not there leaves no name
    // behind.
    EXPECT_TRUE(frame.RecorderBarObject()->Logic().LocalFile().empty());

    // The action is a toggle: the first trigger hides the bar and the second brings it back.
    // isHidden is asked because it tells whether the bar itself was hidden, whatever the state of
    // its parents.
    frame.ShowRecorderAction()->trigger();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(frame.ShowRecorderAction()->isChecked());
    frame.ShowRecorderAction()->trigger();
    EXPECT_FALSE(bar->isHidden());
    // The command is posted and not sent, so it runs when the event loop gets to it; hence the
    // wait. Closing this way must clear the action's check mark too, or the next trigger would go
    // the wrong way.
    platform::PostMessage(frame.Window(), console::WM_COMMAND, console::kRecorderCloseBar, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isHidden(); }, 3000));
    EXPECT_FALSE(frame.ShowRecorderAction()->isChecked());
}

TEST_F(RecorderBarTest, PreferencePagesByVariant) {
    console::RecorderPreferences preferences =
        console::RecorderPreferences::From(console::RecorderChoices{}, 1);
    // These three settings drive the first half: localFile false selects ServerRadio, and
    // limitAccess opens the access list for editing.
    preferences.limitAccess = true;
    preferences.accessList = "ann@example.org";
    preferences.localFile = false;
    console::RecorderChoices stored;
    console::RecorderPageContext host;
    // The sheet writes through this pointer on accept, so `stored` has to outlive it.
    host.choices = &stored;
    {
        console::CRecorderPropertySheet sheet(preferences, host);
        EXPECT_EQ(sheet.windowTitle(), "Preferences");
        EXPECT_EQ(sheet.Pages()->tabText(0), "Playback");
        EXPECT_EQ(sheet.Pages()->tabText(1), "Record");
        console::CRecPropertyPage* rec = sheet.RecPage();
        EXPECT_TRUE(rec->ServerRadio()->isChecked());
        EXPECT_FALSE(rec->SaveRadio()->isEnabled());
        EXPECT_TRUE(rec->LimitAccessBox()->isChecked());
        EXPECT_TRUE(rec->AccessList()->isEnabled());
        EXPECT_EQ(rec->VideoBox()->text(), "Video\n(Includes audio when enabled)");
        sheet.show();
        sheet.Pages()->setCurrentIndex(1);
        Screenshot("recorder_sheet_record");
        sheet.Pages()->setCurrentIndex(0);
        Screenshot("recorder_sheet_playback");
        // OK stores the page: the list trimmed, an emptied list stays an empty list.
        rec->AccessList()->setPlainText("   ");
        rec->ChatBox()->setChecked(false);
        sheet.PlayPage()->LoopBox()->setChecked(true);
        // One accept fills both targets: `preferences`, used by the running recorder bar, and the
        // stored choices. Clearing ChatBox, for example, shows up as recordSet[1] and as
        // recordKeyboardChat.
        sheet.accept();
        EXPECT_TRUE(preferences.limitAccess);
        EXPECT_EQ(preferences.accessList, "");
        EXPECT_FALSE(preferences.recordSet[1]);
        EXPECT_TRUE(preferences.loop);
        EXPECT_TRUE(stored.playbackLoop);
        EXPECT_FALSE(stored.recordKeyboardChat);
    }
    // One row of start conditions and what the record page must then show. A null voiceText goes
    // with a hidden voice box, whose text is not compared.
    struct Variant {
        const char* name;
        int mode;
        int oem;
        bool noAudio;
        bool voiceChat;
        bool accessShown;
        bool voiceShown;
        const char* voiceText;
        const char* videoText;
    };
    // In these rows the access controls show for mode 1 with variant 1, and are hidden by variant
    // 4 or mode 7. The long video text needs variant 1 together with voice chat; without voice
    // chat the same variant shows the short one.
    const Variant variants[] = {
        {"oem4", 1, 4, false, true, false, true, "Audio Bridge", "Video"},
        {"oem4_noaudio", 1, 4, true, true, false, false, nullptr, "Video"},
        {"player", 7, 1, false, true, false, true, "Voice Chat",
         "Video\n(Includes audio when enabled)"},
        {"novoice", 1, 1, false, false, true, false, nullptr, "Video"},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        console::RecorderPageContext context;
        context.startMode = v.mode;
        context.oemVariant = v.oem;
        context.noAudio = v.noAudio;
        context.voiceChat = v.voiceChat;
        // Video is off in all rows, so the video box is disabled throughout while its text still
        // follows the row.
        context.video = false;
        console::CRecPropertyPage page(preferences, context);
        page.resize(420, 330);
        // isVisible is false for a child of a window that is not shown, so the page must be shown
        // before the checks.
        page.show();
        Settle(2);
        EXPECT_EQ(page.LimitAccessBox()->isVisible(), v.accessShown);
        EXPECT_EQ(page.AccessList()->isVisible(), v.accessShown);
        EXPECT_EQ(page.AccessText()->isVisible(), v.accessShown);
        EXPECT_EQ(page.VoiceBox()->isVisible(), v.voiceShown);
        if (v.voiceText) EXPECT_EQ(page.VoiceBox()->text(), v.voiceText);
        EXPECT_EQ(page.VideoBox()->text(), v.videoText);
        EXPECT_FALSE(page.VideoBox()->isEnabled());
        // Mode 7 overrules the preferences: localFile was set to false above, yet MyPcRadio is the
        // one checked.
        if (v.mode == 7) {
            EXPECT_TRUE(page.MyPcRadio()->isChecked());
            EXPECT_FALSE(page.ServerRadio()->isEnabled());
            console::CPlayPropertyPage play(preferences, context);
            EXPECT_TRUE(play.PreviewRadio()->isChecked());
            EXPECT_FALSE(play.BroadcastRadio()->isEnabled());
        }
        Screenshot(std::string("recorder_page_") + v.name);
    }
}

TEST_F(RecorderBarTest, DescriptionDialogLimitsAndChecksItsText) {
    // Sixty characters go in and 42 remain, so a text that is too long is cut and not refused.
    console::CRecordingDescriptionDlg dialog(QString(60, 'a'));
    dialog.show();
    QLineEdit* edit = dialog.Edit();
    EXPECT_EQ(edit->maxLength(), 42);
    EXPECT_EQ(edit->text().size(), 42);
    Screenshot("recorder_description");
    // OK with an empty edit does nothing.
    edit->clear();
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    // Rejected is also the result of a dialog that was not closed yet, so the visibility check
    // before this one is what shows that accept was ignored.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // A character outside Windows-1252 is refused as it is typed.
    edit->setFocus();
    // The letters arrive one key at a time, so a refusal affects that letter alone. The e acute
    // and the euro sign are in Windows-1252; the last letter, U+0416, is not.
    for (const QChar c : QString::fromUtf8("Caf\xc3\xa9 \xe2\x82\xac \xd0\x96"))
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    EXPECT_EQ(edit->text(), QString::fromUtf8("Caf\xc3\xa9 \xe2\x82\xac "));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The space typed before the refused letter is still there: the description is not trimmed.
    EXPECT_EQ(dialog.Description(), QString::fromUtf8("Caf\xc3\xa9 \xe2\x82\xac "));
}

}  // namespace
