// The tree list control on a real display: its comparison, header clicks by level and
// direction, and cell texts shortened to their cells.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTest>

#include <string>
#include <vector>

#include "console/panes/tree_list_ctrl.h"
#include "console/shell/tests/screenshot.h"

namespace {

using console::CTreeListCtrl;

QStringList Texts(QTreeWidgetItem* owner, int column) {
    QStringList texts;
    for (int i = 0; i < owner->childCount(); ++i) texts << owner->child(i)->text(column);
    return texts;
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(TreeListCompare, OrdersDigitRunsByValueAndTheRestAsText) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"Item9", "Item10", -1},
        {"Item10", "Item9", 1},
        {"Item", "Item5", -1},            // no digits counts as 0
        {"item10", "ITEM9", -1},          // prefixes differ in case: compared as text
        {"Apple2", "Banana1", -1},        // different prefixes compare as text
        {"b10", "a9", 1},
        {"Item007", "Item7", -1},         // equal values fall back to the text
        {"Anna", "anna", 0},
        {"Queue 123456789012345678901234567890", "Queue 123456789012345678901234567891", -1},
        {"Queue 999999999999999999999999999999", "Queue 1000000000000000000000000000000", -1},
        {"Queue 4294967296", "Queue 4294967295", 1},  // past 32 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(CTreeListCtrl::CompareTexts(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    }
}

struct TreeFixture : ::testing::Test {
    CTreeListCtrl tree;
    QTreeWidgetItem* a = nullptr;
    QTreeWidgetItem* b = nullptr;

    void SetUp() override {
        tree.InsertColumn(0, "Name", CTreeListCtrl::kLeft, 150);
        tree.InsertColumn(1, "Wait", CTreeListCtrl::kLeft, 80);
        a = tree.InsertItem("Queue10", -1, -1);  // same prefix: by value
        tree.SetItemText(a, 1, "1");
        b = tree.InsertItem("Queue9", -1, -1);
        tree.SetItemText(b, 1, "2");
        for (auto [owner, name, wait] :
             std::vector<std::tuple<QTreeWidgetItem*, const char*, const char*>>{
                 {a, "Zed", "3 min"}, {a, "amy", "12 min"}, {b, "Bob", "20 min"},
                 {b, "al", "1 min"}}) {
            auto* child = tree.InsertItem(name, -1, -1, owner);
            tree.SetItemText(child, 1, wait);
        }
        tree.Expand(a, CTreeListCtrl::kExpand);
    }

    void ClickHeader(int column) {
        const int x = tree.header()->sectionViewportPosition(column) + 10;
        QTest::mouseClick(tree.header()->viewport(), Qt::LeftButton, {},
                          QPoint(x, tree.header()->height() / 2));
    }
};

TEST_F(TreeFixture, HeaderClicksFlipTheDirectionAndColumnZeroSortsOnlyTheTopLevel) {
    tree.resize(260, 200);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));

    ClickHeader(0);  // ascending, top level only
    EXPECT_EQ(Texts(tree.invisibleRootItem(), 0), (QStringList{"Queue9", "Queue10"}));
    EXPECT_EQ(Texts(a, 0), (QStringList{"Zed", "amy"}));
    EXPECT_TRUE(a->isExpanded());  // sorting keeps what was open

    ClickHeader(0);  // descending
    EXPECT_EQ(Texts(tree.invisibleRootItem(), 0), (QStringList{"Queue10", "Queue9"}));
    EXPECT_TRUE(tree.NextSortAscending());

    ClickHeader(1);  // ascending again, whatever the column: every level
    EXPECT_EQ(Texts(tree.invisibleRootItem(), 1), (QStringList{"1", "2"}));
    EXPECT_EQ(Texts(a, 1), (QStringList{"3 min", "12 min"}));
    EXPECT_EQ(Texts(b, 1), (QStringList{"1 min", "20 min"}));
    EXPECT_EQ(tree.header()->sortIndicatorSection(), 1);
    EXPECT_EQ(tree.header()->sortIndicatorOrder(), Qt::AscendingOrder);

    ClickHeader(1);  // descending, every level
    EXPECT_EQ(Texts(a, 1), (QStringList{"12 min", "3 min"}));
    EXPECT_EQ(Texts(b, 1), (QStringList{"20 min", "1 min"}));
}

TEST_F(TreeFixture, ItemsKeepDataStyleAndGoWhenDeleted) {
    int mine = 7;
    tree.SetItemData(a, &mine);
    tree.SetItemBold(a, true);
    tree.SetItemColor(a, Qt::red);
    EXPECT_EQ(tree.GetItemData(a), &mine);
    EXPECT_TRUE(tree.GetItemBold(a));
    EXPECT_EQ(tree.GetItemColor(a), QColor(Qt::red));
    EXPECT_TRUE(a->font(1).bold());
    EXPECT_EQ(a->foreground(1).color(), QColor(Qt::red));
    EXPECT_FALSE(tree.GetItemBold(b));
    EXPECT_EQ(tree.GetColumnWidth(5), 0);
    EXPECT_FALSE(tree.SetColumnWidth(5, 10));
    tree.DeleteItem(a);
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(mine, 7);  // the caller's data is never touched
}

TEST(TreeListShorten, LongTextsEndInDotsAndNarrowCellsShowNothing) {
    const QFontMetrics metrics(QApplication::font());
    const QString longText = "A customer with a rather long name indeed";
    const QString shortened = CTreeListCtrl::ShortenText(longText, metrics, 100);
    EXPECT_TRUE(shortened.endsWith("...")) << shortened.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(shortened), 100 - 8);
    EXPECT_EQ(CTreeListCtrl::ShortenText("ok", metrics, 100), "ok");
    for (int width : {-5, 0, 3, 7}) EXPECT_EQ(CTreeListCtrl::ShortenText(longText, metrics, width), "");
    EXPECT_EQ(CTreeListCtrl::ShortenText("", metrics, 8), "");
    // Barely wider than the margin: only what fits, never wider than the room.
    EXPECT_LE(metrics.horizontalAdvance(CTreeListCtrl::ShortenText(longText, metrics, 12)), 12);
}

TEST(TreeListPaint, NoTextPixelBeyondItsCellAndColumnZeroTakesTheRest) {
    CTreeListCtrl tree;
    tree.InsertColumn(0, "Name", CTreeListCtrl::kLeft, 120);
    tree.InsertColumn(1, "Waiting", CTreeListCtrl::kLeft, 90);
    auto* q = tree.InsertItem("Support (English)", -1, -1);
    tree.SetItemBold(q, true);
    tree.SetItemColor(q, Qt::red);
    auto* c = tree.InsertItem("Wolfgang Amadeus Mozart-Bartholdy the Younger", -1, -1, q);
    tree.SetItemText(c, 1, "");  // an empty wait column: any pixel there would be overflow
    auto* d = tree.InsertItem("Ann", -1, -1, q);
    tree.SetItemText(d, 1, "1 hour 12 minutes and then some more");
    tree.Expand(q, CTreeListCtrl::kExpand);
    tree.move(20, 20);
    tree.resize(160, 140);  // narrower than 181: column 0 keeps its width
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    EXPECT_EQ(tree.GetColumnWidth(0), 120);

    tree.resize(260, 140);  // wider: column 0 takes what column 1 leaves
    QTest::qWait(50);
    QApplication::processEvents();
    EXPECT_EQ(tree.GetColumnWidth(0), 260 - 90 - 2);
    tree.SetColumnWidth(0, 120);

    const QRect longRow = tree.visualItemRect(c);
    const QImage grab = tree.viewport()->grab().toImage();
    const QColor background = grab.pixelColor(tree.header()->sectionViewportPosition(1) + 40,
                                              longRow.center().y());
    // Column 1 of the long row holds no text, so it is background from edge to edge.
    const int from = tree.header()->sectionViewportPosition(1) + 1;
    const int to = from + tree.GetColumnWidth(1) - 2;
    for (int y = longRow.top() + 1; y < longRow.bottom(); ++y) {
        for (int x = from; x < to; ++x) {
            ASSERT_EQ(grab.pixelColor(x, y), background) << "text pixel at " << x << "," << y;
        }
    }
    consoletest::Screenshot("tree_list_ctrl");

    tree.SetColumnWidth(1, 5);  // narrower than the margin: nothing drawn, nothing fails
    tree.viewport()->repaint();
    tree.SetColumnWidth(1, 0);
    tree.viewport()->repaint();
}

}  // namespace
