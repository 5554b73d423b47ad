// The drawing overlay on the program's Xvfb, driven by XTest on the input window and checked
// in the root's pixels: pen and eraser, thickness, rectangles and ellipses, notation marks,
// text, the cut, and the right click back to cursor mode.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>
#include <QFontMetrics>
#include <algorithm>
#include <cstring>
#include <set>

#include "plugins/screen/viewportkit/tests/frame_fixture.h"
#include "plugins/screen/viewportkit/viewportkit.h"
#include "plugins/screen/viewportkit/vk_ids.h"

namespace {

using namespace viewportkit;

constexpr std::uint32_t kDesk = 0x406080;  // the test's desktop colour
constexpr std::uint32_t kRed = 0xFF0000;

// The first row of each band of rows holding the colour, top to bottom (rows of `width`).
std::vector<int> LineTops(const std::vector<std::uint32_t>& pixels, int width, std::uint32_t colour) {
    std::vector<int> tops;
    int previous = -2;
    for (int y = 0; y < static_cast<int>(pixels.size()) / width; ++y) {
        const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y) * width;
        if (std::find(row, row + width, colour) == row + width) continue;
        if (y != previous + 1) tops.push_back(y);
        previous = y;
    }
    return tops;
}

class Draw : public ::testing::Test {
  protected:
    void SetUp() override {
        x.ClearWorkArea();
        desk_ = std::make_unique<QWidget>();
        desk_->setWindowFlag(Qt::X11BypassWindowManagerHint);
        QPalette palette = desk_->palette();
        palette.setColor(QPalette::Window, QColor::fromRgb(kDesk));
        desk_->setPalette(palette);
        desk_->setAutoFillBackground(true);
        desk_->setGeometry(0, 0, 1000, 700);
        desk_->show();
        QTest::qWait(50);
        ASSERT_EQ(StartZqViewport(100, 100, 600, 400, 1, 24, 3, 1, -1, -1, 0, nullptr), 1);
        QTest::qWait(50);
    }
    void TearDown() override {
        StopZqViewport();
        desk_.reset();
    }
    // The tools window's action for a command (tools, thickness) and its trigger.
    QAction* ToolsAction(int command) {
        auto* tools = qobject_cast<QMainWindow*>(vktest::TopLevel("Transparency Tools"));
        if (!tools) return nullptr;
        for (QAction* a : tools->findChildren<QAction*>())
            if (a->data().toInt() == command) return a;
        return nullptr;
    }
    void Use(int command) {
        QAction* a = ToolsAction(command);
        ASSERT_NE(a, nullptr) << command;
        a->trigger();
        QTest::qWait(30);
    }
    void Settle() {
        x.Sync();
        QTest::qWait(120);
    }
    // Every pixel of the area is one of the colours.
    bool OnlyColours(const QRect& r, std::set<std::uint32_t> colours) {
        for (auto p : x.ReadRgb(r))
            if (!colours.count(p)) return false;
        return true;
    }
    // The length of the run of `colour` through (x, y) along a row or a column.
    int Run(int px, int py, std::uint32_t colour, bool vertical) {
        const QRect line = vertical ? QRect(px, py - 60, 1, 121) : QRect(px - 60, py, 121, 1);
        const auto pixels = x.ReadRgb(line);
        if (pixels.at(60) != colour) return 0;
        int a = 60, b = 60;
        while (a > 0 && pixels[a - 1] == colour) --a;
        while (b < 120 && pixels[b + 1] == colour) ++b;
        return b - a + 1;
    }
    std::vector<std::uint32_t> Patch(const QRect& r) { return x.ReadRgb(r); }

    vktest::XInput x;
    std::unique_ptr<QWidget> desk_;
};

TEST_F(Draw, APenStrokeIsExactlyTheColourAndTheEraserTakesFromTheShapeOnly) {
    Use(cmd::kToolPen);
    x.Drag(QPoint(200, 200), QPoint(320, 200));
    Settle();
    EXPECT_EQ(x.Pixel(250, 200), kRed);
    EXPECT_EQ(Run(250, 200, kRed, true), 6);
    // No blending at the edges, and the desktop unchanged elsewhere.
    EXPECT_TRUE(OnlyColours(QRect(180, 180, 160, 40), {kRed, kDesk}));
    EXPECT_EQ(x.Pixel(250, 230), kDesk);

    // The eraser over the middle of the stroke.
    Use(cmd::kToolEraser);
    x.Drag(QPoint(260, 170), QPoint(260, 230), 12);
    Settle();
    EXPECT_EQ(x.Pixel(260, 200), kDesk);
    EXPECT_EQ(x.Pixel(220, 200), kRed);
    // Erase everything, draw again across the old place: only the new stroke shows.
    QAction* erase = ToolsAction(cmd::kEraseAll);
    (void)erase;
    for (QAbstractButton* b : vktest::TopLevel("Transparency Tools")->findChildren<QAbstractButton*>())
        if (b->toolTip() == "Erase All") QTest::mouseClick(b, Qt::LeftButton);
    Settle();
    EXPECT_EQ(x.Pixel(220, 200), kDesk);
    Use(cmd::kToolPen);
    x.Drag(QPoint(230, 160), QPoint(230, 240), 10);
    Settle();
    EXPECT_EQ(x.Pixel(230, 200), kRed);
    EXPECT_EQ(x.Pixel(220, 200), kDesk);
    EXPECT_EQ(x.Pixel(300, 200), kDesk);
    vktest::SaveScreenshot("overlay-pen");
}

TEST_F(Draw, ThicknessTwelveGivesTwelvePixelStrokesAndAFourteenPixelEraser) {
    Use(cmd::kThickness12);
    Use(cmd::kToolPen);
    x.Drag(QPoint(200, 300), QPoint(400, 300), 10);
    Settle();
    EXPECT_EQ(Run(300, 300, kRed, true), 12);
    Use(cmd::kToolEraser);
    x.Drag(QPoint(300, 260), QPoint(300, 340), 10);
    Settle();
    EXPECT_EQ(Run(300, 300, kDesk, false), 14);
}

TEST_F(Draw, RectanglesAndEllipsesShowFramesOfTheThickness) {
    Use(cmd::kToolRectangle);
    x.Drag(QPoint(200, 150), QPoint(300, 230));
    Settle();
    EXPECT_EQ(Run(203, 190, kRed, false), 6);
    EXPECT_EQ(x.Pixel(250, 190), kDesk);
    EXPECT_EQ(Run(250, 152, kRed, true), 6);
    Use(cmd::kToolEllipse);
    x.Drag(QPoint(350, 150), QPoint(450, 250));
    Settle();
    EXPECT_EQ(x.Pixel(400, 200), kDesk);
    const int ring = Run(353, 200, kRed, false);
    EXPECT_GE(ring, 5);
    EXPECT_LE(ring, 7);
    EXPECT_TRUE(OnlyColours(QRect(340, 140, 120, 120), {kRed, kDesk}));
    vktest::SaveScreenshot("overlay-shapes");
}

TEST_F(Draw, NotationMarksCountAndStartAgainAfterEraseAll) {
    Use(cmd::kToolNotation);
    auto click = [&](int px, int py) {
        x.Move(px, py);
        x.Press();
        x.Release();
        Settle();
    };
    click(300, 200);
    click(400, 200);
    const QRect around(-25, -5, 40, 45);
    const auto first = Patch(around.translated(300, 200));
    const auto second = Patch(around.translated(400, 200));
    EXPECT_NE(first, second);
    EXPECT_NE(std::count(first.begin(), first.end(), kRed), 0);
    // The arrow's head sits at the point.
    EXPECT_EQ(x.Pixel(300, 200), kRed);
    for (QAbstractButton* b : vktest::TopLevel("Transparency Tools")->findChildren<QAbstractButton*>())
        if (b->toolTip() == "Erase All") QTest::mouseClick(b, Qt::LeftButton);
    Settle();
    EXPECT_EQ(x.Pixel(300, 200), kDesk);
    click(500, 200);
    EXPECT_EQ(Patch(around.translated(500, 200)), first);
    vktest::SaveScreenshot("overlay-notation");
}

TEST_F(Draw, TextIsDrawnLineByLineAtTheFontsHeight) {
    Use(cmd::kToolText);
    x.Move(150, 150);
    x.Press();
    x.Release();
    Settle();
    QPlainTextEdit* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<QPlainTextEdit*>(w); e && e->isVisible()) box = e;
    ASSERT_NE(box, nullptr);
    vktest::SaveScreenshot("overlay-textbox");
    QTest::keyClicks(box, "HH");
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClicks(box, "HH");
    // The next press commits it.
    x.Move(500, 450);
    x.Press();
    x.Release();
    Settle();
    // The red rows, top to bottom: two bands with a gap, one line height apart.
    const QRect area(140, 140, 300, 150);
    const auto pixels = x.ReadRgb(area);
    const std::vector<int> tops = LineTops(pixels, area.width(), kRed);
    ASSERT_FALSE(tops.empty());
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_GE(tops[1] - tops[0], 40);
    EXPECT_LE(tops[1] - tops[0], 48);
    EXPECT_TRUE(OnlyColours(area, {kRed, kDesk}));
    vktest::SaveScreenshot("overlay-text");
}

TEST_F(Draw, TheTextBoxMovesAndResizesByItsBorderAndTheTextFollows) {
    Use(cmd::kToolText);
    x.Move(150, 150);
    x.Press();
    x.Release();
    Settle();
    QPlainTextEdit* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<QPlainTextEdit*>(w); e && e->isVisible()) box = e;
    ASSERT_NE(box, nullptr);
    const QRect first = box->geometry();
    // The handle in the middle of the right side: the horizontal resize cursor, then a drag.
    const QPoint right(first.right() - 1, first.center().y());
    x.Move(right.x(), right.y());
    Settle();
    EXPECT_EQ(box->cursor().shape(), Qt::SizeHorCursor);
    x.Press();
    x.Move(right.x() + 60, right.y() + 20);
    x.Release();
    Settle();
    EXPECT_EQ(box->geometry(), first.adjusted(0, 0, 60, 0));
    // Elsewhere on the top edge: the box moves whole.
    const QPoint top(first.left() + 20, first.top() + 1);
    x.Move(top.x(), top.y());
    Settle();
    EXPECT_EQ(box->viewport()->cursor().shape(), Qt::SizeAllCursor);
    x.Press();
    x.Move(top.x() + 40, top.y() + 150);
    x.Release();
    Settle();
    const QRect moved = first.adjusted(0, 0, 60, 0).translated(40, 150);
    EXPECT_EQ(box->geometry(), moved);
    // Inside, the text keeps the I-beam; the hatched border shows black at the new place.
    x.Move(moved.center().x(), moved.center().y());
    Settle();
    EXPECT_EQ(box->viewport()->cursor().shape(), Qt::IBeamCursor);
    const auto edge = x.ReadRgb(QRect(moved.left(), moved.top(), moved.width(), 3));
    EXPECT_NE(std::count(edge.begin(), edge.end(), 0u), 0);
    vktest::SaveScreenshot("overlay-textbox-moved");
    QTest::keyClicks(box, "HH");
    x.Move(600, 200);
    x.Press();
    x.Release();
    Settle();
    // The text is drawn where the box went, nothing where it was.
    EXPECT_TRUE(OnlyColours(QRect(first.left() - 5, first.top() - 5, first.width() + 70, first.height() + 10), {kDesk}));
    const auto drawn = x.ReadRgb(moved);
    EXPECT_GT(std::count(drawn.begin(), drawn.end(), kRed), 20);
    EXPECT_TRUE(OnlyColours(moved.adjusted(-4, -4, 4, 4), {kRed, kDesk}));
}

TEST_F(Draw, ACutDiscardedLeavesAHoleAndAPastedOneKeepsItsColours) {
    Use(cmd::kToolRectangle);
    x.Drag(QPoint(200, 150), QPoint(300, 230));
    Settle();
    // Lift the left half and throw it away.
    Use(cmd::kToolCut);
    x.Drag(QPoint(190, 140), QPoint(250, 240));
    Settle();
    QWidget* cut = vktest::TopLevel("VistaroCut");
    ASSERT_NE(cut, nullptr);
    x.Drag(QPoint(220, 190), QPoint(220, 330));
    Settle();
    vktest::SaveScreenshot("overlay-cut");
    QTest::keyClick(cut, Qt::Key_Delete);
    Settle();
    EXPECT_EQ(vktest::TopLevel("VistaroCut"), nullptr);
    EXPECT_EQ(x.Pixel(202, 190), kDesk);
    EXPECT_EQ(x.Pixel(202, 330), kDesk);
    EXPECT_EQ(x.Pixel(297, 190), kRed);
    // Lift the right half, move it down and paste it with the next press.
    x.Drag(QPoint(260, 140), QPoint(310, 240));
    Settle();
    x.Drag(QPoint(285, 190), QPoint(285, 390));
    Settle();
    x.Move(600, 450);
    x.Press();
    x.Release();
    Settle();
    EXPECT_EQ(x.Pixel(297, 390), kRed);
    EXPECT_EQ(x.Pixel(297, 190), kDesk);
    EXPECT_TRUE(OnlyColours(QRect(250, 330, 70, 120), {kRed, kDesk}));
}

TEST_F(Draw, TheToolsAreOneRadioGroupAndThePaletteTakesOnlyATableColour) {
    Use(cmd::kToolRectangle);
    Use(cmd::kToolPen);
    int checked = 0;
    for (int c : {cmd::kToolCursor, cmd::kToolPen, cmd::kToolRectangle, cmd::kToolEllipse,
                  cmd::kToolEraser, cmd::kToolCut, cmd::kToolText, cmd::kToolNotation})
        checked += ToolsAction(c)->isChecked() ? 1 : 0;
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(ToolsAction(cmd::kToolPen)->isChecked());
    // The palette: a field of green, then the grey line between two fields (not a table
    // colour: nothing changes).
    QLabel* palette = nullptr;
    for (QLabel* l : vktest::TopLevel("Transparency Tools")->findChildren<QLabel*>())
        if (l->size() == QSize(119, 15)) palette = l;
    ASSERT_NE(palette, nullptr);
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(1 + 4 * 15 + 6, 7));
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(15, 7));
    x.Drag(QPoint(200, 200), QPoint(300, 200));
    Settle();
    EXPECT_EQ(x.Pixel(250, 200), 0x00FF00u);
    vktest::SaveScreenshot("overlay-tools");
}

TEST_F(Draw, ARightClickReturnsToCursorMode) {
    Use(cmd::kToolPen);
    ZqViewportState s;
    GetZqViewportState(&s);
    ASSERT_TRUE(x.Mapped(s.viewportWindow));
    x.Move(300, 300);
    x.Press(3);
    x.Release(3);
    Settle();
    EXPECT_TRUE(ToolsAction(cmd::kToolCursor)->isChecked());
    EXPECT_FALSE(x.Mapped(s.viewportWindow));
    // The desktop gets the clicks again: a press draws nothing.
    x.Drag(QPoint(300, 300), QPoint(350, 300));
    Settle();
    EXPECT_EQ(x.Pixel(320, 300), kDesk);
}

}  // namespace

// ---- Viewers' records through ProcessMouseMsg ---------------------------------------------

constexpr std::uint32_t kBlue = 0x0000FF;
constexpr int kPenTool = 2, kRectTool = 3, kTextTool = 5, kCutTool = 6, kNotationTool = 7;
constexpr std::uint32_t kMove = 512, kDown = 513, kUp = 514, kErase = 1357;

class RemoteDraw : public Draw {
  protected:
    // One record of a sender, then the GUI thread's turn (viewport at 100, 100).
    void Record(const char* sender, int tool, int colour, std::uint32_t message, int px, int py,
                const tagLOGFONTA* font = nullptr, const std::string& text = {}) {
        ProcessMouseMsg(sender, tool, colour, 6, message, 0, px, py, font,
                        text.empty() ? nullptr : text.c_str(),
                        static_cast<std::int32_t>(text.empty() ? 0 : text.size() + 1));
        QTest::qWait(20);
    }
    bool DrawingShown() {
        QWidget* w = vktest::TopLevel("VistaroDraw");
        return w && w->isVisible();
    }
};

TEST_F(RemoteDraw, TwoSendersEachContinueFromTheirOwnLastPoint) {
    EXPECT_FALSE(DrawingShown());
    Record("ann", kPenTool, 2, kDown, 50, 50);
    // The first record of a sender displays the overlay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return DrawingShown(); }, 2000));
    Record("bob", kPenTool, 6, kDown, 50, 150);
    Record("ann", kPenTool, 2, kMove, 200, 50);
    Record("bob", kPenTool, 6, kMove, 200, 150);
    Settle();
    EXPECT_EQ(x.Pixel(225, 150), kRed);
    EXPECT_EQ(x.Pixel(225, 250), kBlue);
    // Nothing between the two: neither went on from the other's point.
    EXPECT_EQ(x.Pixel(225, 200), kDesk);
    EXPECT_TRUE(OnlyColours(QRect(140, 130, 180, 140), {kRed, kBlue, kDesk}));

    // A colour outside the table draws nothing and leaves the last point where it was; a cut
    // from a viewer draws nothing either.
    Record("ann", kPenTool, 9, kMove, 250, 120);
    Record("ann", kPenTool, -1, kMove, 250, 120);
    Settle();
    EXPECT_EQ(x.Pixel(350, 200), kDesk);
    Record("ann", kPenTool, 2, kMove, 300, 50);
    Settle();
    EXPECT_EQ(x.Pixel(375, 150), kRed);
    const auto before = Patch(QRect(100, 100, 600, 400));
    Record("bob", kCutTool, 6, kDown, 40, 140);
    Record("bob", kCutTool, 6, kUp, 220, 170);
    Settle();
    EXPECT_EQ(Patch(QRect(100, 100, 600, 400)), before);
    vktest::SaveScreenshot("overlay-remote-senders");
}

TEST_F(RemoteDraw, ARectangleAppearsOnlyWithItsButtonUp) {
    Record("ann", kRectTool, 2, kDown, 10, 10);
    Record("ann", kRectTool, 2, kMove, 40, 30);
    Settle();
    EXPECT_TRUE(OnlyColours(QRect(100, 100, 100, 100), {kDesk}));
    Record("ann", kRectTool, 2, kUp, 60, 40);
    Settle();
    EXPECT_EQ(x.Pixel(110, 110), kRed);
    EXPECT_EQ(x.Pixel(159, 139), kRed);
    EXPECT_EQ(Run(130, 112, kRed, true), 6);
    EXPECT_EQ(x.Pixel(135, 125), kDesk);
    EXPECT_EQ(x.Pixel(161, 141), kDesk);
}

TEST_F(RemoteDraw, TextLinesGoOneFontHeightLowerAndAnUnendedLineIsLost) {
    tagLOGFONTA font;
    font.lfHeight = -30;
    std::strcpy(font.lfFaceName, "Arial");
    Record("ann", kTextTool, 6, kDown, 40, 40, &font, "HH\nHH\nHH");
    Settle();
    const QRect area(130, 130, 200, 140);
    const auto pixels = x.ReadRgb(area);
    const std::vector<int> tops = LineTops(pixels, area.width(), kBlue);
    ASSERT_FALSE(tops.empty());
    // Two lines: the third had no line feed.
    ASSERT_EQ(tops.size(), 2u);
    QFont f("Arial");
    f.setPixelSize(30);
    f.setStyleStrategy(QFont::NoAntialias);
    EXPECT_EQ(tops[1] - tops[0], QFontMetrics(f).height());
    EXPECT_TRUE(OnlyColours(area, {kBlue, kDesk}));
    vktest::SaveScreenshot("overlay-remote-text");
}

TEST_F(RemoteDraw, AnEraseFromAnyViewerClearsLocalDrawingAndRestartsNotation) {
    Use(cmd::kToolPen);
    x.Drag(QPoint(200, 400), QPoint(320, 400));
    Settle();
    ASSERT_EQ(x.Pixel(250, 400), kRed);
    const QRect around(-25, -5, 40, 45);
    Record("ann", kNotationTool, 2, kDown, 200, 100);
    Record("bob", kNotationTool, 2, kDown, 350, 100);
    Settle();
    const auto first = Patch(around.translated(300, 200));
    EXPECT_NE(first, Patch(around.translated(450, 200)));
    Record("bob", kPenTool, 2, kErase, 0, 0);
    Settle();
    EXPECT_EQ(x.Pixel(250, 400), kDesk);
    EXPECT_EQ(x.Pixel(300, 200), kDesk);
    Record("ann", kNotationTool, 2, kDown, 450, 100);
    Settle();
    EXPECT_EQ(Patch(around.translated(550, 200)), first);
}
