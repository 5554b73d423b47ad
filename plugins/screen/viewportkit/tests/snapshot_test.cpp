// Screen snapshots of the viewport from the tools window and the drag bar, on the program's
// Xvfb with real folders: the directory choice through the real folder dialog (and the
// permission question), the file's name from the test's fixed clock, its bytes read back
// against the root's pixels, and the mends (no probe file of the user's touched, no snapshot
// replaced).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "plugins/screen/viewportkit/tests/frame_fixture.h"
#include "plugins/screen/viewportkit/viewportkit.h"
#include "plugins/screen/viewportkit/vk_ids.h"

namespace {

namespace fs = std::filesystem;
using namespace viewportkit;

constexpr int kSnapshotWaitMs = 5000;
// 2026-03-04 05:06:07.089 UTC
constexpr const char* kClock = "1772600767089";
constexpr const char* kName = "Screen 03042026-050607089.bmp";

std::vector<std::uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (std::uint32_t{b.at(at + 3)} << 24);
}

// What the next modal dialog of a class gets: run once it shows (a dialog that is closing
// is not the next one).
void WhenModal(std::function<void(QWidget*)> act, const char* type = "QFileDialog") {
    QTimer::singleShot(0, [act, type] {
        QWidget* modal = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                modal = QApplication::activeModalWidget();
                return modal && modal->isVisible() && modal->inherits(type);
            },
            kSnapshotWaitMs);
        if (modal && modal->inherits(type)) act(modal);
    });
}

void ChooseFolder(QWidget* modal, const QString& folder) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(folder);
    dialog->selectFile(folder);
    static_cast<QDialog*>(dialog)->accept();
}

class Snapshot : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TANDELO_TEST", "1", 1);
        ::setenv("TANDELO_SNAPSHOT_CLOCK_MS", kClock, 1);
        folder_ = fs::temp_directory_path() /
                  ("vk-snap-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        x.ClearWorkArea();
        desk_ = std::make_unique<QWidget>();
        desk_->setWindowFlag(Qt::X11BypassWindowManagerHint);
        desk_->setStyleSheet("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #204080, stop:1 #e0a020);");
        desk_->setGeometry(0, 0, 1000, 700);
        desk_->show();
        QTest::qWait(50);
        ASSERT_EQ(StartZqViewport(100, 100, 200, 120, 1, 24, 3, 1, -1, -1, 0, nullptr), 1);
        QTest::qWait(50);
    }
    void TearDown() override {
        StopZqViewport();
        desk_.reset();
        fs::remove_all(folder_);
    }
    QMainWindow* Tools() { return qobject_cast<QMainWindow*>(vktest::TopLevel("Transparency Tools")); }
    QAction* ToolsItem(const QString& text) {
        for (QAction* a : Tools()->findChildren<QAction*>())
            if (a->text() == text) return a;
        return nullptr;
    }
    void SetDir(const QString& folder) {
        WhenModal([folder](QWidget* m) { ChooseFolder(m, folder); });
        ToolsItem("&Set Snapshot Dir")->trigger();
    }
    void BarSnapshot() {
        for (QAbstractButton* b : vktest::TopLevel("Screen Sharing")->findChildren<QAbstractButton*>())
            if (b->toolTip() == "Snapshot") QTest::mouseClick(b, Qt::LeftButton);
    }

    fs::path folder_;
    vktest::XInput x;
    std::unique_ptr<QWidget> desk_;
};

TEST_F(Snapshot, TheViewportIsWrittenAndReadsBackAsTheRootsPixels) {
    std::ofstream(folder_ / "test.tmp") << "mine";
    SetDir(QString::fromStdString(folder_.string()));
    EXPECT_TRUE(vktest::BalloonShows(QString("Current Snapshot Dir: %1").arg(QString::fromStdString(folder_.string()))));
    // The user's own test.tmp is left as it was.
    std::ifstream probe(folder_ / "test.tmp");
    std::string mine;
    probe >> mine;
    EXPECT_EQ(mine, "mine");

    BarSnapshot();
    const fs::path file = folder_ / kName;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(vktest::BalloonShows(QString("File %1/%2 Saved").arg(QString::fromStdString(folder_.string()), kName)));
    const auto bytes = ReadAll(file);
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Le32(bytes, 10), 54u);
    EXPECT_EQ(Le32(bytes, 18), 200u);
    EXPECT_EQ(Le32(bytes, 22), 120u);
    // Bottom row first, rows of 600 bytes (B, G, R).
    const auto root = x.ReadRgb(QRect(100, 100, 200, 120));
    for (int y : {0, 37, 119})
        for (int px : {0, 99, 199}) {
            const std::size_t at = 54 + static_cast<std::size_t>(119 - y) * 600 + px * 3;
            const std::uint32_t rgb = (bytes.at(at + 2) << 16) | (bytes.at(at + 1) << 8) | bytes.at(at);
            EXPECT_EQ(rgb, root[y * 200 + px]) << px << "," << y;
        }
}

TEST_F(Snapshot, EachDepthHasItsPixelOffsetAndTheSameMillisecondKeepsTheFirst) {
    SetDir(QString::fromStdString(folder_.string()));
    struct Case {
        int command;
        std::uint32_t offset;
        const char* name;
    };
    const Case cases[] = {
        {cmd::kColor24, 54, kName},
        {cmd::kColor8, 1078, "Screen 03042026-050607089 (2).bmp"},
        {cmd::kColor16, 66, "Screen 03042026-050607089 (3).bmp"},
    };
    for (const Case& c : cases) {
        vktest::Item(c.command)->trigger();
        BarSnapshot();
        const auto bytes = ReadAll(folder_ / c.name);
        ASSERT_GE(bytes.size(), 14u) << c.name;
        EXPECT_EQ(Le32(bytes, 10), c.offset) << c.name;
    }
    EXPECT_TRUE(vktest::BalloonShows(QString("File %1/%2 Saved")
                                         .arg(QString::fromStdString(folder_.string()), cases[2].name)));
}

TEST_F(Snapshot, WithoutAChosenFolderNothingIsSavedAndABusyRequestIsIgnored) {
    int dialogs = 0;
    // The folder dialog is cancelled; meanwhile (busy) a second request changes nothing.
    WhenModal([&](QWidget* m) {
        ++dialogs;
        BarSnapshot();
        QTimer::singleShot(200, m, [m] { static_cast<QDialog*>(m)->reject(); });
    });
    BarSnapshot();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(vktest::BalloonShows("File Not Saved"));
    EXPECT_TRUE(fs::is_empty(folder_));
    // Set Snapshot Dir cancelled with none stored.
    WhenModal([](QWidget* m) { static_cast<QDialog*>(m)->reject(); });
    ToolsItem("&Set Snapshot Dir")->trigger();
    EXPECT_TRUE(vktest::BalloonShows("Snapshot Directory Not Selected"));
}

TEST_F(Snapshot, AnUnwritableFolderAsksAndYesTakesDocuments) {
    const fs::path home = folder_ / "home";
    fs::create_directories(home / "Documents");
    ::setenv("HOME", home.c_str(), 1);
    // No browses again (the second dialog), Yes then takes the Documents folder.
    int questions = 0;
    std::function<void(QWidget*)> answer;
    std::function<void(QWidget*)> browse = [&](QWidget* m) {
        // A folder nobody may write in, not even root, whose files read without blocking.
        ChooseFolder(m, "/proc/sys/kernel/random");
        WhenModal(answer, "QMessageBox");
    };
    answer = [&](QWidget* m) {
        auto* box = qobject_cast<QMessageBox*>(m);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "Browse for Folder");
        EXPECT_TRUE(box->text().startsWith("You don't have permission to save in this location."));
        ++questions;
        if (questions == 1) {
            WhenModal(browse);
            box->button(QMessageBox::No)->click();
        } else {
            box->button(QMessageBox::Yes)->click();
        }
    };
    WhenModal(browse);
    ToolsItem("&Set Snapshot Dir")->trigger();
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(vktest::BalloonShows(
        QString("Current Snapshot Dir: %1").arg(QString::fromStdString((home / "Documents").string()))));
}

}  // namespace
