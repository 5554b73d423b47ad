// The "Export to AVI" dialog under Xvfb: the control object with the real Qt view, its feed on
// a thread of its own as the session link's dispatch thread, the dialog driven with Qt Test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <mutex>
#include <thread>

#include "console/shell/tests/screenshot.h"
#include "platform/tests/temp_dir.h"
#include "plugins/media/recexport/export_dlg.h"
#include "plugins/media/recexport/tests/avi_read_back.h"
#include "plugins/media/recexport/tests/widget_lookup.h"
#include "plugins/screen/common/rc_messages.h"

namespace {

using namespace recexport;
using Bytes = std::vector<std::uint8_t>;

// Hand-built records go through CRecexportCtrl twice, a scan pass and a render pass, from a feed
// thread, while the test body drives the widgets and pumps events. The control's replies collect
// in a vector under a mutex, and the tests poll it: 1 once the export has started, 2 after Done, 0
// after a cancelled save dialog. The order is StartScan, then the save dialog, then the Export
// button, then Render, which takes over the feed thread from the scan. The finished movie is
// checked with ReadAvi.
struct FeedRecord {
    std::uint8_t channel;
    std::uint64_t time;
    std::string sender;
    Bytes message;
};

Bytes DialogFormat24(int w, int h) {
    rc::ScreenFormat f;
    f.captureWidth = w;
    f.captureHeight = h;
    f.screenWidth = w;
    f.screenHeight = h;
    f.bitsPerPixel = 24;
    return rc::WriteFormat(f);
}

// The three bytes of a pixel are x, y and x + y, cut to 8 bits: at x = 300 the first is 300 - 256
// = 44. Neighbouring pixels therefore differ, unlike in a solid fill.
Bytes Gradient24(int w, int h) {
    Bytes rows;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rows.push_back(static_cast<std::uint8_t>(x));
            rows.push_back(static_cast<std::uint8_t>(y));
            rows.push_back(static_cast<std::uint8_t>(x + y));
        }
    Bytes message;
    rc::AppendRect(message, {0, 0, w, h, static_cast<std::int32_t>(rows.size())}, rows);
    return message;
}

// The message is two zero-terminated strings, the speaker and then the text.
Bytes ChatLine(const std::string& who, const std::string& text) {
    Bytes b(who.begin(), who.end());
    b.push_back(0);
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

// The times rise and the format comes before the rectangle that needs it. The speech message is a
// 5-byte header, whose first byte is the type, and 1536 payload bytes. The last line at 61500 ms
// makes the recording just over a minute long.
std::vector<FeedRecord> SampleRecording() {
    Bytes speech(5 + 1536, 0x33);
    speech[0] = 4;
    return {{3, 0, "", DialogFormat24(320, 240)},
            {3, 100, "", Gradient24(320, 240)},
            {1, 500, "", ChatLine("ann", "hello from the export")},
            {2, 800, "u1", speech},
            {1, 61500, "", ChatLine("bob", "the last line")}};
}


class ExportDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        auto view = MakeQtExportView();
        ASSERT_NE(view, nullptr);
        ctrl = std::make_shared<CRecexportCtrl>(
            std::move(view),
            [this](std::uint8_t r) {
                // Replies can arrive on another thread than the one polling them.
                std::lock_guard lock(mutex);
                replies.push_back(r);
            },
            10000);
    }
    void TearDown() override {
        if (feed.joinable()) {
            // The stop has to come before the wait, since the feed may be blocked inside the end
            // of the scan. Joining straight away would stop the event loop that the feed may be
            // waiting for, so events are pumped until busy falls.
            ctrl->RequestStop();
            recexporttest::WaitWithEvents([&] { return !busy.load(); }, 5000);
            feed.join();
        }
        ctrl->Shutdown();
    }
    // The scan and its end on the feed thread; the end returns once the dialog exists.
    void StartScan(const std::vector<FeedRecord>& records, std::uint64_t duration) {
        // Set before the thread starts, so a wait that begins at once can't take the feed for
        // finished.
        busy = true;
        // The records are captured by copy because the thread can outlive the caller's argument,
        // which is a temporary in some tests.
        feed = std::thread([this, records, duration] {
            for (const auto& r : records) ctrl->OnExportRecord({EXPORT_SCAN, r.channel, r.time, r.sender}, r.message);
            ctrl->OnExportRecord({EXPORT_SCAN_END, 0, duration, ""}, {});
            busy = false;
        });
    }
    void Render(const std::vector<FeedRecord>& records) {
        // Assigning to a std::thread that is still joinable terminates the process, so the scan's
        // thread is joined first. Callers come here after reply 1, when the dialog the scan's end
        // waits for is already up.
        feed.join();
        busy = true;
        feed = std::thread([this, records] {
            for (const auto& r : records) ctrl->OnExportRecord({EXPORT_RENDER, r.channel, r.time, r.sender}, r.message);
            ctrl->OnExportRecord({EXPORT_RENDER_END, 0, 0, ""}, {});
            busy = false;
        });
    }
    // Returns a copy taken under the lock, so callers compare a stable snapshot.
    std::vector<std::uint8_t> Replies() {
        std::lock_guard lock(mutex);
        return replies;
    }
    // Fills the save dialog's name and accepts it.
    void Save(const std::filesystem::path& path) {
        QFileDialog* save = nullptr;
        // The predicate also stores the pointer it finds. A failed ASSERT leaves this helper only;
        // the calling test runs on.
        ASSERT_TRUE(recexporttest::WaitWithEvents([&] { return (save = recexporttest::FindShown<QFileDialog>("saveAs")) != nullptr; }));
        EXPECT_EQ(save->windowTitle(), "Save As");
        EXPECT_EQ(save->nameFilters(), QStringList{"avi files (*.avi)"});
        EXPECT_EQ(save->defaultSuffix(), "AVI");
        // This is the object name inside Qt's own file dialog; a native dialog would have no such
        // child.
        auto* name = save->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(path.string()));
        QTest::keyClick(name, Qt::Key_Return);
    }

    platform::testing::TempDir dir;
    std::shared_ptr<CRecexportCtrl> ctrl;
    std::mutex mutex;
    std::vector<std::uint8_t> replies;
    // Must be joined before the fixture is destroyed, as the destructor of a joinable thread
    // terminates the process.
    std::thread feed;
    // Atomic because the feed thread clears it while the test thread reads it.
    std::atomic<bool> busy{false};
};

TEST_F(ExportDialog, ExportsWithTheDefaultsAndEndsWithDone) {
    const auto records = SampleRecording();
    StartScan(records, 61500);
    Save(dir / "movie.avi");
    QLabel* duration = nullptr;
    ASSERT_TRUE(recexporttest::WaitWithEvents([&] {
        duration = recexporttest::FindShown<QLabel>("id1015");
        // The label can be visible before it is filled, so the wait covers its text as well.
        return duration != nullptr && !duration->text().isEmpty();
    }));
    // 61500 ms is 61 whole seconds; the half second is dropped.
    EXPECT_EQ(duration->text(), "01:01");
    EXPECT_EQ(recexporttest::FindShown<QLabel>("id1011")->text(), "320x240");
    // The 240 rows of the screen plus a chat band of 80 rows give 320.
    EXPECT_EQ(recexporttest::FindShown<QLabel>("id1016")->text(), "320x320");
    auto* codec = recexporttest::FindShown<QComboBox>("id1002");
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->currentData().toString(), "MSVC");
    EXPECT_FALSE(recexporttest::FindShown<QPushButton>("id1003")->isEnabled());
    EXPECT_TRUE(recexporttest::FindShown<QCheckBox>("id1006")->isChecked());
    EXPECT_TRUE(recexporttest::FindShown<QCheckBox>("id1007")->isChecked());
    EXPECT_TRUE(recexporttest::FindShown<QCheckBox>("id1009")->isChecked());
    EXPECT_FALSE(recexporttest::FindShown<QCheckBox>("id1008")->isEnabled());
    EXPECT_FALSE(recexporttest::FindShown<QCheckBox>("id1013")->isEnabled());
    EXPECT_TRUE(recexporttest::FindShown<QPushButton>("id1025")->isEnabled());
    // Five frames a second is the 200 ms default interval of a recording with a screen.
    EXPECT_EQ(recexporttest::FindShown<QLineEdit>("id1010")->text(), "5");
    consoletest::Screenshot("recexport_dialog");

    // Enter does nothing; Export starts the render.
    QTest::keyClick(recexporttest::FindShown<QDialog>("id101"), Qt::Key_Return);
    // A reply that must not come can't be waited for, so a mistaken export gets a moment to show
    // itself before the check.
    consoletest::Settle(3);
    EXPECT_TRUE(Replies().empty());
    QTest::mouseClick(recexporttest::FindShown<QPushButton>("id1018"), Qt::LeftButton);
    // Comparing the whole vector also proves that nothing was replied before the 1.
    ASSERT_TRUE(recexporttest::WaitWithEvents([&] { return Replies() == std::vector<std::uint8_t>{1}; }));
    EXPECT_FALSE(recexporttest::FindShown<QComboBox>("id1002")->isEnabled());
    Render(records);
    QPushButton* done = nullptr;
    // The longer bound covers the coding of the whole movie.
    ASSERT_TRUE(recexporttest::WaitWithEvents([&] { return (done = recexporttest::FindShown<QPushButton>("id1023")) != nullptr; }, 60000));
    EXPECT_EQ(recexporttest::FindShown<QPushButton>("id1018"), nullptr);
    EXPECT_EQ(recexporttest::FindShown<QLabel>("id1021")->text(), "01:01");
    consoletest::Screenshot("recexport_dialog_done");
    QTest::mouseClick(done, Qt::LeftButton);
    ASSERT_TRUE(recexporttest::WaitWithEvents([&] { return Replies() == std::vector<std::uint8_t>{1, 2}; }));

    const auto avi = recexporttest::ReadAvi((dir / "movie.avi").string());
    ASSERT_TRUE(avi.opened);
    EXPECT_EQ(avi.videoCodec, "msvideo1");
    EXPECT_EQ(avi.audioCodec, "adpcm_ms");
    EXPECT_EQ(avi.width, 320);
    EXPECT_EQ(avi.height, 320);
    EXPECT_EQ(avi.decodeErrors, 0);
    // 61.5 s at 5 frames a second, plus the chat band's flush.
    EXPECT_GE(avi.frames.size(), 61500u / 200);
    EXPECT_TRUE(avi.keyFlags.at(0));
}

// Rejecting the save dialog ends the export with a single 0, and the export dialog doesn't appear.
TEST_F(ExportDialog, CancelledSaveDialogRepliesZero) {
    StartScan(SampleRecording(), 62000);
    QFileDialog* save = nullptr;
    ASSERT_TRUE(recexporttest::WaitWithEvents([&] { return (save = recexporttest::FindShown<QFileDialog>("saveAs")) != nullptr; }));
    save->reject();
    ASSERT_TRUE(recexporttest::WaitWithEvents([&] { return Replies() == std::vector<std::uint8_t>{0}; }));
    EXPECT_EQ(recexporttest::FindShown<QDialog>("id101"), nullptr);
}

TEST_F(ExportDialog, RefusalsLeaveTheDialogReady) {
    StartScan(SampleRecording(), 62000);
    Save(dir / "movie.avi");
    QLineEdit* rate = nullptr;
    ASSERT_TRUE(recexporttest::WaitWithEvents([&] { return (rate = recexporttest::FindShown<QLineEdit>("id1010")) != nullptr && !rate->text().isEmpty(); }));
    struct Case {
        const char* box;
        QString value;
        const char* text;
    };
    // An empty field is refused with the same text as a zero.
    const Case cases[] = {{"id1010", "0", "Please enter a frame rate"},
                          {"id1010", "", "Please enter a frame rate"},
                          {"id1014", "0", "Please enter a key frame interval"}};
    for (const Case& c : cases) {
        // Both fields are first put back to accepted values, so the one set last is the only
        // reason for a refusal.
        recexporttest::FindShown<QLineEdit>("id1010")->setText("5");
        recexporttest::FindShown<QLineEdit>("id1014")->setText("500");
        recexporttest::FindShown<QLineEdit>(c.box)->setText(c.value);
        QTest::mouseClick(recexporttest::FindShown<QPushButton>("id1018"), Qt::LeftButton);
        QMessageBox* box = nullptr;
        ASSERT_TRUE(recexporttest::WaitWithEvents([&] { return (box = recexporttest::FindShown<QMessageBox>("exportWarning")) != nullptr; })) << c.box << " [" << c.value.toStdString() << "]";
        EXPECT_EQ(box->text(), c.text) << c.box;
        EXPECT_EQ(box->windowTitle(), "Export");
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        if (std::string(c.box) == "id1010") consoletest::Screenshot("recexport_refusal");
        box->accept();
        // Lets the accepted box go away, or the next round could find this one by its name.
        consoletest::Settle(3);
    }
    // Nothing checked.
    recexporttest::FindShown<QLineEdit>("id1010")->setText("5");
    recexporttest::FindShown<QLineEdit>("id1014")->setText("500");
    for (const char* id : {"id1006", "id1007", "id1009"}) {
        // click() emits clicked as a user's press does, which setChecked would not.
        recexporttest::FindShown<QCheckBox>(id)->click();
        consoletest::Settle(2);
    }
    EXPECT_FALSE(recexporttest::FindShown<QCheckBox>("id1007")->isChecked());
    // With no content selected, the size and the duration both fall to zero.
    EXPECT_EQ(recexporttest::FindShown<QLabel>("id1016")->text(), "0x0");
    EXPECT_EQ(recexporttest::FindShown<QLabel>("id1015")->text(), "00:00");
    QTest::mouseClick(recexporttest::FindShown<QPushButton>("id1018"), Qt::LeftButton);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(recexporttest::WaitWithEvents([&] { return (box = recexporttest::FindShown<QMessageBox>("exportWarning")) != nullptr; }));
    EXPECT_EQ(box->text(), "No content selected - nothing to export");
    box->accept();
    // A refusal is not an answer to the session: nothing is replied and the Export button stays
    // usable.
    EXPECT_TRUE(Replies().empty());
    EXPECT_TRUE(recexporttest::FindShown<QPushButton>("id1018")->isEnabled());
}

}  // namespace
