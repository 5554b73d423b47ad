// The recorder bar of a conference host's main frame under this program's Xvfb, joined to the
// loopback server over real sockets: Record through the bar's Save dialog while a peer chats,
// Stop, the file read back; Open through the Options popup's dialog and played; Export feeding
// the export probe, which stands in the plug-in folder under the export plug-in's name.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QLayout>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/panes/pane_factories.h"
#include "console/shell/main_frame.h"
#include "console/shell/recorder_bar.h"
#include "console/shell/tests/console_test_support.h"
#include "console/shell/tests/screenshot.h"
#include "console/panes/tests/started_frame.h"
#include "session/recording/recording_file.h"

namespace {

using namespace console;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Answers the next recording file dialog with `path` (typed into its name box, as a user
// would) or cancels it; counts the dialogs it saw.
class RecordingDialogAnswer {
  public:
    RecordingDialogAnswer() {
        timer_.setInterval(30);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    void Answer(std::string path) {
        path_ = std::move(path);
        cancel_ = false;
    }
    void Cancel() {
        path_.clear();
        cancel_ = true;
    }
    int Seen() const { return seen_; }
    const std::vector<QString>& Titles() const { return titles_; }
    const std::vector<bool>& Saves() const { return saves_; }

  private:
    void Poll() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible() || dialog->objectName() != "RecordingFileDialog") continue;
            if (path_.empty() && !cancel_) continue;
            ++seen_;
            titles_.push_back(dialog->windowTitle());
            saves_.push_back(dialog->acceptMode() == QFileDialog::AcceptSave);
            EXPECT_EQ(dialog->nameFilters(), QStringList{"Roraruzodaduz Recording Files (*.qrec)"});
            if (cancel_) {
                dialog->reject();
            } else {
                dialog->selectFile(QString::fromStdString(path_));
                static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as OK runs it
            }
            path_.clear();
            cancel_ = false;
            return;
        }
    }

    QTimer timer_;
    std::string path_;
    bool cancel_ = false;
    int seen_ = 0;
    std::vector<QString> titles_;
    std::vector<bool> saves_;
};

// Answers the recorder's replace question with the button; keeps the question's text.
class ReplaceQuestionAnswer {
  public:
    explicit ReplaceQuestionAnswer(QMessageBox::StandardButton button) : button_(button) {
        timer_.setInterval(30);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible() || box->objectName() != "RecordingFileQuestion") continue;
                asked = box->text().toStdString();
                box->button(button_)->click();
                timer_.stop();
                return;
            }
        });
        timer_.start();
    }
    std::string asked;

  private:
    QMessageBox::StandardButton button_;
    QTimer timer_;
};

std::vector<std::string> ExportLogLines(const fs::path& log, const std::string& part) {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(part) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

class RecorderFrame : public consoletest::ConsoleTest {
  protected:
    void TearDown() override {
        frame_.reset();
        peer_.Leave();
        ConsoleTest::TearDown();
    }

    // The console's probe plug-ins, with the export probe under the export plug-in's name.
    void UseExportProbe() {
        const fs::path folder = root / "plugins";
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(TANDELO_CONSOLE_PROBE_DIR)) {
            if (entry.path().filename() == "librecexport.so") continue;
            fs::create_symlink(entry.path(), folder / entry.path().filename());
        }
        fs::create_symlink(fs::path(TANDELO_EXPORT_PROBE_DIR) / "librecexport.so",
                           folder / "librecexport.so");
        ::setenv(netsession::kPluginFolderVariable, folder.c_str(), 1);
    }

    void Start() {
        frame_ = consoletest::StartFrame(WebServer(), port, "S1", "ann", "Host", MakePaneFactories());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server->Attendees("S1").size() == 1 && frame_->ConnectionHandle(); },
            30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->isVisible(); }, 30000));
        frame_->move(0, 0);
        frame_->resize(760, 600);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Bar() != nullptr; }, 10000));
        if (Bar()->isHidden()) frame_->ToggleRecorder();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Bar()->isVisible(); }, 5000));
    }
    CRecorderBar* Bar() const { return dynamic_cast<CRecorderBar*>(frame_->RecorderBar()); }
    QToolButton* Button(int command) const { return Bar()->Button(command); }
    // The Options popup's entry with that text, triggered.
    void ChooseOption(const QString& text) {
        for (QAction* action : Bar()->OptionsMenu()->actions()) {
            if (action->text() == text) {
                ASSERT_TRUE(action->isEnabled()) << text.toStdString();
                action->trigger();
                return;
            }
        }
        FAIL() << "no option " << text.toStdString();
    }

    std::unique_ptr<CMainFrame> frame_;
    jointest::Participant peer_;
};

TEST_F(RecorderFrame, RecordStopOpenPlayAndExportThroughTheBar) {
    UseExportProbe();
    Start();
    ASSERT_EQ(peer_.Join(port, "S1", "bob", 0), 0);
    RecordingDialogAnswer dialogs;
    const fs::path file = root / "Weekly Meeting.qrec";

    // The bar docked below the panes: the frame is as tall as its layout needs, so the panes
    // keep their own minimum and nothing is drawn over their tabs.
    if (QTest::qWaitFor([&] { return Bar()->isVisible(); }, 3000)) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return frame_->height() >= frame_->layout()->minimumSize().height(); }, 5000))
            << frame_->height() << " < " << frame_->layout()->minimumSize().height();
    }
    // Record: the Save dialog asks for the file; the status shows record with Pause and Stop.
    ASSERT_TRUE(Button(kRecorderRecord)->isEnabled());
    dialogs.Answer(file.string());
    QTest::mouseClick(Button(kRecorderRecord), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Bar()->Icon() == RecorderIcon::Record; }, 10000));
    EXPECT_EQ(dialogs.Seen(), 1);
    EXPECT_EQ(dialogs.Titles().back().toStdString(), "Save Recording");
    EXPECT_TRUE(dialogs.Saves().back());
    EXPECT_TRUE(Button(kRecorderPause)->isEnabled());
    EXPECT_TRUE(Button(kRecorderStop)->isEnabled());
    EXPECT_FALSE(Button(kRecorderRecord)->isEnabled());
    EXPECT_EQ(Bar()->FileLabel()->text().toStdString(), "WEEKLY MEETING");
    // The peer's chat lines are recorded. The recording itself begins on the console's worker
    // after the bar shows it: its file is made first, and the recording runs a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(file); }, 10000));
    QTest::qWait(500);
    for (int i = 0; i < 3; ++i) {
        std::string line = "line " + std::to_string(i);
        ASSERT_EQ(::Send(peer_.handle, 0, netsession::kSendChatLine, line.data(), 0), 0);
    }
    // The bar counts the records as they are written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Bar()->NumberLabel()->text() == "#3"; }, 10000))
        << Bar()->NumberLabel()->text().toStdString();
    QTest::qWait(100);
    consoletest::Screenshot("recorder_frame_recording");
    QTest::mouseClick(Button(kRecorderStop), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Button(kRecorderRecord)->isEnabled(); }, 10000));

    // The file loads back with the chat records.
    std::uint64_t records = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            netsession::RecordingReader reader;
            if (reader.Open(file) != 0) return false;
            records = reader.Head().records;
            return reader.Head().chatRecords >= 3;
        },
        10000))
        << records << " records";

    // Record again onto the same name: the question names the file; Cancel ends the command,
    // No forgets the name and asks for another (here cancelled): nothing is recorded.
    const auto recorded = fs::file_size(file);
    for (const auto answer : {QMessageBox::Cancel, QMessageBox::No}) {
        const int before = dialogs.Seen();
        if (answer == QMessageBox::No) dialogs.Cancel();
        ReplaceQuestionAnswer question(answer);
        QTest::mouseClick(Button(kRecorderRecord), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !question.asked.empty(); }, 10000));
        EXPECT_EQ(question.asked, "Weekly Meeting.qrec already exists.\nDo you want to replace it?");
        QTest::qWait(300);
        EXPECT_EQ(dialogs.Seen(), before + (answer == QMessageBox::No ? 1 : 0));
        EXPECT_EQ(Bar()->Icon(), RecorderIcon::None);
        EXPECT_TRUE(Button(kRecorderRecord)->isEnabled());
    }
    EXPECT_EQ(fs::file_size(file), recorded);

    // Open... from the Options popup: the Open dialog, then the recording plays; 1100 gives
    // the range and the total, and the end returns the bar to idle.
    const int beforeOpen = dialogs.Seen();
    std::vector<int> ranges;
    QObject::connect(Bar()->ProgressBar(), &QSlider::rangeChanged, Bar(),
                     [&ranges](int, int maximum) { ranges.push_back(maximum); });
    dialogs.Answer(file.string());
    ChooseOption("Open...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.Seen() == beforeOpen + 1; }, 10000));
    // 1100 gives the range: the last record's number.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ranges.empty(); }, 10000));
    EXPECT_EQ(static_cast<std::uint64_t>(ranges.front()), records - 1);
    EXPECT_EQ(dialogs.Titles().back().toStdString(), "Open Recording");
    EXPECT_FALSE(dialogs.Saves().back());
    EXPECT_NE(Bar()->TotalLabel()->text(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Button(kRecorderPlay)->isEnabled() && Bar()->Icon() == RecorderIcon::None; },
                                20000));
    QTest::qWait(100);
    consoletest::Screenshot("recorder_frame_played");

    // A cancelled Open dialog changes nothing.
    const int opened = dialogs.Seen();
    dialogs.Cancel();
    ChooseOption("Open...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.Seen() == opened + 1; }, 10000));
    EXPECT_EQ(Bar()->FileLabel()->text().toStdString(), "WEEKLY MEETING");

    // Export...: the recording's records reach the export plug-in in two passes.
    ChooseOption("Export...");
    const fs::path log = logPath;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ExportLogLines(log, "Feed kind=3").empty(); }, 30000))
        << [&] {
               std::ifstream in(log);
               std::stringstream text;
               text << in.rdbuf();
               return text.str();
           }();
    EXPECT_EQ(ExportLogLines(log, "Feed kind=0 channel=1").size(), records);
    EXPECT_EQ(ExportLogLines(log, "Feed kind=1 channel=1").size(), records);
    EXPECT_EQ(dialogs.Seen(), opened + 1);  // the open file is exported without a dialog
}

}  // namespace
