// The banner bar with its colour key, the background view and the About dialog, in process
// under Xvfb, with real picture files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "console/shell/about_dlg.h"
#include "console/shell/banner_bar.h"
#include "console/shell/client_view.h"
#include "console/shell/tests/screenshot.h"

namespace {

namespace fs = std::filesystem;
using namespace console;

using consoletest::Screenshot;

// Only builds the path and creates nothing, so a name never written stands for a missing file. The
// process id keeps test programs running at the same time from sharing files.
fs::path TempFile(const std::string& name) {
    return fs::temp_directory_path() / ("tandelo-pieces-" + std::to_string(getpid()) + "-" + name);
}

// Modes 0, 1 and 6 share one file name and 2, 3 and 4 another; 5, 7 and -1 get the plain name and
// an empty address, so there is nothing to download for them. Variant 4 adds "images/" to the
// address but leaves the file name alone: mode 1 gives wcBanner.bmp under /images/.
TEST(BannerBar, FilesAndAddressesByMode) {
    const struct {
        int mode;
        int oem;
        const char* file;
        const char* address;
    } cases[] = {
        {0, 1, "wcBanner.bmp", "http://w/dovx$/wcBanner.bmp"},
        {1, 4, "wcBanner.bmp", "http://w/dovx$/images/wcBanner.bmp"},
        {6, 1, "wcBanner.bmp", "http://w/dovx$/wcBanner.bmp"},
        {2, 1, "rsBanner.bmp", "http://w/dovx$/rsBanner.bmp"},
        {3, 4, "rsBanner.bmp", "http://w/dovx$/images/rsBanner.bmp"},
        {4, 1, "rsBanner.bmp", "http://w/dovx$/rsBanner.bmp"},
        {5, 1, "banner.bmp", ""},
        {7, 1, "banner.bmp", ""},
        {-1, 1, "banner.bmp", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_STREQ(BannerFileName(c.mode), c.file);
        EXPECT_EQ(BannerAddress("http://", "w", c.oem, c.mode), c.address);
    }
}

TEST(BannerBar, UntrustedFilesAreReadWithinBounds) {
    const fs::path good = TempFile("good.bmp");
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(good.string()), "BMP"));
    const auto read = ReadBannerImage(good);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), QSize(8, 4));

    // Not a picture; a picture's head that claims 60000 x 60000 pixels; no file at all.
    const fs::path garbage = TempFile("garbage.bmp");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next line reads it.
    std::ofstream(garbage, std::ios::binary) << "this is no picture";
    EXPECT_FALSE(ReadBannerImage(garbage));
    const fs::path huge = TempFile("huge.bmp");
    {
        std::ifstream in(good, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const std::int32_t side = 60000;
        // A BMP header keeps width at byte 18 and height at byte 22 as 32-bit little-endian
        // numbers; copying the host's int fits on a little-endian machine. The file still holds
        // only 8 x 4 pixels, while the claimed size would need 14.4 GB at four bytes a pixel.
        std::memcpy(&bytes[18], &side, 4);  // width
        std::memcpy(&bytes[22], &side, 4);  // height
        std::ofstream(huge, std::ios::binary) << bytes;
    }
    EXPECT_FALSE(ReadBannerImage(huge));
    EXPECT_FALSE(ReadBannerImage(TempFile("missing.bmp")));
    for (const auto& f : {good, garbage, huge}) fs::remove(f);
}

TEST(BannerBar, PureGreenShowsTheGradient) {
    // Left half pure green, right half red; one almost-green column stays opaque.
    QImage picture(40, 34, QImage::Format_RGB32);
    picture.fill(QColor(0, 255, 0));
    for (int y = 0; y < 34; ++y) {
        for (int x = 20; x < 40; ++x) picture.setPixel(x, y, qRgb(255, 0, 0));
        // One step away from the key colour in a single channel: shows that the key is an exact
        // match with no tolerance.
        picture.setPixel(10, y, qRgb(0, 254, 0));
    }
    EXPECT_EQ(qAlpha(KeyedImage(picture).pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(KeyedImage(picture).pixel(10, 0)), 255);

    // The bar without a picture is the reference: its grab gives the gradient's colours row by
    // row, so the test needs no fixed values for the keyed pixels.
    CDlgBar plain;
    CDlgBar bar;
    for (CDlgBar* b : {&plain, &bar}) {
        b->resize(300, kBannerBarHeight);
        b->show();
    }
    bar.Picture()->SetBitmap(picture);
    bar.move(0, 100);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    const QImage withPicture = bar.grab().toImage();
    const QImage gradient = plain.grab().toImage();
    for (const int y : {0, 16, 31, 33}) {
        SCOPED_TRACE(y);
        // Bar and picture coordinates agree because the picture is drawn unscaled from the left
        // edge: x 5 lies in the green half, x 30 in the red half and x 10 on the almost-green
        // column.
        EXPECT_EQ(withPicture.pixel(5, y), gradient.pixel(5, y));  // keyed: the gradient
        EXPECT_EQ(withPicture.pixel(30, y), qRgb(255, 0, 0));     // the picture
        EXPECT_EQ(withPicture.pixel(10, y), qRgb(0, 254, 0));
    }
    // The gradient runs from light grey to the background colour, which fills the last two
    // rows.
    const QColor top = gradient.pixelColor(100, 0);
    // Each channel may be 220 to 236, which leaves room for the gradient's rounding in its first
    // row.
    for (const int channel : {top.red(), top.green(), top.blue()}) EXPECT_NEAR(channel, 228, 8);
    EXPECT_EQ(gradient.pixel(100, 32), gradient.pixel(100, 33));
    EXPECT_NE(gradient.pixel(100, 0), gradient.pixel(100, 33));
    Screenshot("banner-bar");
}

TEST(BackgroundView, LogoCentredThenThePattern) {
    CClientView view;
    view.resize(500, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Nothing is drawn before the frame's bars exist.
    EXPECT_TRUE(view.LogoRect().isEmpty());
    // Taken while the view is shown but not yet ready, to compare with the corner after the logo
    // is drawn.
    const QImage before = view.grab().toImage();
    view.SetReady();
    const QRect logo = view.LogoRect();
    ASSERT_FALSE(logo.isEmpty());
    // Integer division, as in the view: a logo 101 wide would start at 199 and leave 200 on its
    // right.
    EXPECT_EQ(logo.left(), (500 - logo.width()) / 2);
    EXPECT_EQ(logo.top(), (400 - logo.height()) / 2);
    const QImage drawn = view.grab().toImage();
    const QImage art(":/console/logo.png");
    ASSERT_FALSE(art.isNull());
    // The logo's middle pixel (opaque) is on the view's middle; the corner is untouched.
    const QPoint middle(art.width() / 2, art.height() / 2);
    // A translucent pixel would be blended with the background and could not be compared with the
    // artwork directly.
    ASSERT_EQ(qAlpha(art.pixel(middle)), 255);
    EXPECT_EQ(drawn.pixel(logo.topLeft() + middle), art.pixel(middle));
    EXPECT_EQ(drawn.pixel(0, 0), before.pixel(0, 0));
    Screenshot("background-logo");

    view.SetPattern(true);
    const QImage tiled = view.grab().toImage();
    const QImage tile(":/console/pattern.png");
    for (const QPoint p : {QPoint(0, 0), QPoint(17, 5), QPoint(499, 399), QPoint(250, 200)}) {
        SCOPED_TRACE(p.x());
        // The pattern starts at the view's top-left corner and repeats without scaling, so the
        // remainder finds the source pixel: with a tile 8 wide, x 17 would read column 1.
        EXPECT_EQ(tiled.pixel(p), tile.pixel(p.x() % tile.width(), p.y() % tile.height()));
    }
    Screenshot("background-pattern");
}

TEST(AboutDialog, BuildLineAndHiddenSequences) {
    {
        CAboutDlg about("1.2.3");
        EXPECT_EQ(about.windowTitle(), "About Halvern Roraruzodaduz Client");
        EXPECT_EQ(about.Label(1836)->text(), "(Build 1.2.3)");
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        Screenshot("about");
    }
    // Without a version the label is empty, not "(Build )".
    EXPECT_EQ(CAboutDlg("").Label(1836)->text(), "");

    // Once through the sequence: the pattern, and the box closes.
    CAboutDlg once("1.2.3");
    once.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&once));
    for (const int id : AboutSequence()) QTest::mouseClick(once.Label(id), Qt::LeftButton);
    // The box does not close within the last click, so the wait runs the event loop until it is
    // hidden, for at most 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !once.isVisible(); }, 30000));
    EXPECT_EQ(once.Chosen(), CAboutDlg::Effect::kPattern);
    EXPECT_EQ(once.result(), QDialog::Accepted);

    // Twice: the video panel's look.
    CAboutDlg twice("");
    twice.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&twice));
    // The second round follows with no wait between: the box has to stay open after the first full
    // pass, which alone would choose the pattern.
    for (int round = 0; round < 2; ++round) {
        for (const int id : AboutSequence()) QTest::mouseClick(twice.Label(id), Qt::LeftButton);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !twice.isVisible(); }, 30000));
    EXPECT_EQ(twice.Chosen(), CAboutDlg::Effect::kVideoLook);

    // Out of order: nothing.
    CAboutDlg wrong("");
    wrong.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wrong));
    // These ids are written out rather than taken from AboutSequence(), so a change to the
    // sequence must be checked against them.
    for (const int id : {1140, 1143, 1141, 1142}) QTest::mouseClick(wrong.Label(id), Qt::LeftButton);
    // There is no event to wait for when nothing should happen; two seconds of running the event
    // loop give a delayed close the chance to show itself.
    QTest::qWait(2000);
    EXPECT_TRUE(wrong.isVisible());
    EXPECT_EQ(wrong.Chosen(), CAboutDlg::Effect::kNone);
}

}  // namespace
