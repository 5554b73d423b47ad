/*
 * Gives a QTreeWidget its own row type, cell painter and text comparison. InsertItem makes the
 * rows as TreeListItem, and the style and data methods rely on that when they cast an item back. A
 * header click reaches OnHeaderClicked, which picks the sort's depth; SortChildren then stores the
 * column that the rows' operator< reads back through the tree before it calls CompareTexts.
 * Painting goes through a delegate that reads the control's alignments_, the vector whose size
 * also decides which columns the width methods accept.
 */
#include "console/panes/tree_list_ctrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>

#include <utility>

namespace console {

namespace {

constexpr int kTextMargin = 8;      // a text must leave this much of its cell free
constexpr int kStretchAbove = 181;  // wider than this, column 0 takes what column 1 leaves

// One row: the caller's user data, the bold flag and the colour apart from the texts.
class TreeListItem : public QTreeWidgetItem {
  public:
    // Belongs to the caller: deleting the row leaves what it points to alone.
    void* userData = nullptr;
    bool bold = false;
    // Invalid until a colour is set; GetItemColor and SetItemText take that as "no colour of its
    // own".
    QColor colour;

    // Qt's sort calls this for each pair of siblings. The column comes from the tree, so
    // SortChildren must set it before sorting; a row outside a tree compares by column 0.
    bool operator<(const QTreeWidgetItem& other) const override {
        const auto* tree = static_cast<const CTreeListCtrl*>(treeWidget());
        const int column = tree ? tree->CompareColumn() : 0;
        return CTreeListCtrl::CompareTexts(text(column), other.text(column)) < 0;
    }
};

// The cast is unchecked, so it holds only for rows made by InsertItem. A plain QTreeWidgetItem
// added through the base class would make these reads undefined.
TreeListItem* Record(QTreeWidgetItem* item) { return static_cast<TreeListItem*>(item); }

// Where a text's first digit stands, or its length.
int FirstDigit(const QString& s) {
    for (int i = 0; i < s.size(); ++i) {
        if (s[i].isDigit()) return i;
    }
    // The length makes the whole text the prefix in CompareTexts and gives DigitRun an empty run.
    return s.size();
}

// The digit run at `from`, without its leading zeros ("" for zero or no digits).
QString DigitRun(const QString& s, int from) {
    int end = from;
    while (end < s.size() && s[end].isDigit()) ++end;
    // For "Item007" and `from` 4, `end` is 7 and `start` moves to 6, which leaves "7". Without the
    // zeros, a longer run is a larger number.
    int start = from;
    while (start < end && s[start] == u'0') ++start;
    return s.mid(start, end - start);
}

Qt::Alignment ToQt(int alignment) {
    switch (alignment) {
        case CTreeListCtrl::kRight: return Qt::AlignRight | Qt::AlignVCenter;
        case CTreeListCtrl::kCentre: return Qt::AlignHCenter | Qt::AlignVCenter;
        default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Draws a cell with its text shortened to the cell and the column's alignment.
class ShortenedTextDelegate : public QStyledItemDelegate {
  public:
    ShortenedTextDelegate(CTreeListCtrl* tree, const std::vector<int>* alignments)
        : QStyledItemDelegate(tree), alignments_(alignments) {}

    // The text is cut here, not in the model, so the item keeps its full text for sorting and for
    // a later, wider cell.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        const int column = index.column();
        if (column >= 0 && column < static_cast<int>(alignments_->size()))
            opt.displayAlignment = ToQt((*alignments_)[column]);
        // Qt's own elision is off because ShortenText has already placed the dots.
        opt.textElideMode = Qt::ElideNone;
        // Measured before the text is replaced. The style's text rectangle leaves out the room an
        // icon takes, and the cell's own width caps it.
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        opt.text = CTreeListCtrl::ShortenText(opt.text, QFontMetrics(opt.font),
                                              std::min(textRect.width(), option.rect.width()));
        // The clip keeps the drawing inside this cell; the restore stops it from applying to the
        // next one.
        painter->save();
        painter->setClipRect(option.rect);
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        painter->restore();
    }

  private:
    // A pointer to the control's vector, not a copy, so columns inserted after the delegate was
    // made are seen.
    const std::vector<int>* alignments_;
};

}  // namespace

CTreeListCtrl::CTreeListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(0);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new ShortenedTextDelegate(this, &alignments_));
    setExpandsOnDoubleClick(true);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    // Otherwise Qt would stretch the last column and override the width that resizeEvent reads for
    // column 1.
    header()->setStretchLastSection(false);
    // Section -1 shows no arrow until the first click. Qt's own sorting stays disabled, so moving
    // the arrow sorts nothing by itself.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(header(), &QHeaderView::sectionClicked, this, &CTreeListCtrl::OnHeaderClicked);
}

void CTreeListCtrl::SetImageList(std::vector<QIcon> images) { images_ = std::move(images); }

void CTreeListCtrl::InsertColumn(int index, const QString& title, int alignment, int width) {
    const int count = static_cast<int>(alignments_.size());
    // With two columns, index 7 becomes 2 and -3 becomes 0.
    index = std::clamp(index, 0, count);
    QStringList titles;
    for (int i = 0; i < count; ++i) titles << headerItem()->text(i);
    titles.insert(index, title);
    std::vector<int> widths;
    // Titles and widths are gathered before setColumnCount, which adds its column at the end; the
    // loop below then puts each title's width and alignment back at its new place.
    for (int i = 0; i < count; ++i) widths.push_back(columnWidth(i));
    widths.insert(widths.begin() + index, width);
    alignments_.insert(alignments_.begin() + index, alignment);
    setColumnCount(count + 1);
    setHeaderLabels(titles);
    for (int i = 0; i <= count; ++i) {
        headerItem()->setTextAlignment(i, ToQt(alignments_[i]));
        if (widths[i] >= 0) setColumnWidth(i, widths[i]);
    }
}

int CTreeListCtrl::GetColumnWidth(int column) const {
    if (column < 0 || column >= static_cast<int>(alignments_.size())) return 0;
    return columnWidth(column);
}

bool CTreeListCtrl::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= static_cast<int>(alignments_.size())) return false;
    setColumnWidth(column, width);
    return true;
}

QTreeWidgetItem* CTreeListCtrl::InsertItem(const QString& text, int image, int selectedImage,
                                           QTreeWidgetItem* parent, QTreeWidgetItem* after) {
    auto* item = new TreeListItem;
    item->setText(0, text);
    // An index outside the image list, such as -1, gives a row without an icon.
    if (image >= 0 && image < static_cast<int>(images_.size())) {
        // A copy, so the selected picture is added to this row's icon and not to the shared list.
        QIcon icon = images_[image];
        if (selectedImage >= 0 && selectedImage < static_cast<int>(images_.size()) &&
            selectedImage != image) {
            icon.addPixmap(images_[selectedImage].pixmap(16, 16), QIcon::Selected);
        }
        item->setIcon(0, icon);
    }
    QTreeWidgetItem* owner = parent ? parent : invisibleRootItem();
    // If `after` is child 2, the row goes in at 3. If it is no child of the owner, indexOfChild
    // gives -1 and `at` 0, which the next line turns into an append.
    const int at = after ? owner->indexOfChild(after) + 1 : owner->childCount();
    owner->insertChild(at > 0 ? at : (after ? owner->childCount() : 0), item);
    return item;
}

void CTreeListCtrl::SetItemText(QTreeWidgetItem* item, int column, const QString& text) {
    if (!item || column < 0) return;
    item->setText(column, text);
    // A column added after the item was styled gets the item's style too.
    if (Record(item)->bold || Record(item)->colour.isValid()) {
        SetItemBold(item, Record(item)->bold, false);
        if (Record(item)->colour.isValid()) SetItemColor(item, Record(item)->colour, false);
    }
}

void CTreeListCtrl::SetItemData(QTreeWidgetItem* item, void* data) {
    if (item) Record(item)->userData = data;
}

void* CTreeListCtrl::GetItemData(QTreeWidgetItem* item) const {
    return item ? Record(item)->userData : nullptr;
}

void CTreeListCtrl::SetItemColor(QTreeWidgetItem* item, const QColor& colour, bool redraw) {
    if (!item) return;
    Record(item)->colour = colour;
    // At least column 0 is styled, even before a column exists.
    for (int c = 0; c < std::max(columnCount(), 1); ++c) item->setForeground(c, colour);
    if (redraw) viewport()->update();
}

QColor CTreeListCtrl::GetItemColor(QTreeWidgetItem* item) const {
    if (!item) return {};
    return Record(item)->colour.isValid() ? Record(item)->colour
                                          : palette().color(QPalette::WindowText);
}

void CTreeListCtrl::SetItemBold(QTreeWidgetItem* item, bool bold, bool redraw) {
    if (!item) return;
    Record(item)->bold = bold;
    // Starts from the control's current font, so clearing bold also sets a font on the row
    // explicitly.
    QFont f = font();
    f.setBold(bold);
    for (int c = 0; c < std::max(columnCount(), 1); ++c) item->setFont(c, f);
    if (redraw) viewport()->update();
}

bool CTreeListCtrl::GetItemBold(QTreeWidgetItem* item) const {
    return item && Record(item)->bold;
}

// Qt takes the row out of its tree and deletes its children too, so pointers to them dangle
// afterwards. Null does nothing.
void CTreeListCtrl::DeleteItem(QTreeWidgetItem* item) { delete item; }

void CTreeListCtrl::Expand(QTreeWidgetItem* item, int action) {
    if (!item) return;
    switch (action) {
        case kCollapse: item->setExpanded(false); break;
        case kExpand: item->setExpanded(true); break;
        case kToggle: item->setExpanded(!item->isExpanded()); break;
        default: break;
    }
}

void CTreeListCtrl::SortChildren(QTreeWidgetItem* parent, int column, bool ascending) {
    // Must come before the sort, as operator< reads it during the comparisons.
    compareColumn_ = column;
    QTreeWidgetItem* owner = parent ? parent : invisibleRootItem();
    // One level only: QTreeWidgetItem::sortChildren does not descend.
    owner->sortChildren(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CTreeListCtrl::SortAllLevels(QTreeWidgetItem* parent, int column, bool ascending) {
    SortChildren(parent, column, ascending);
    QTreeWidgetItem* owner = parent ? parent : invisibleRootItem();
    for (int i = 0; i < owner->childCount(); ++i) {
        // Rows without children end the recursion.
        if (owner->child(i)->childCount() > 0) SortAllLevels(owner->child(i), column, ascending);
    }
}

void CTreeListCtrl::OnHeaderClicked(int column) {
    // One flag serves all columns: after an ascending click on column 0, a first click on column 1
    // sorts descending.
    const bool ascending = nextAscending_;
    header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    if (column == 0) {
        SortChildren(nullptr, column, ascending);
    } else {
        SortAllLevels(nullptr, column, ascending);
    }
    nextAscending_ = !nextAscending_;
    viewport()->update();
}

void CTreeListCtrl::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    // The event is the viewport's; the rule is for the whole control.
    if (width() > kStretchAbove && columnCount() >= 1) {
        // At 260 pixels with column 1 at 90, column 0 gets 260 - 90 - 2 = 168. Without a column 1,
        // GetColumnWidth gives 0. When nothing is left over, column 0 keeps its width.
        const int rest = width() - GetColumnWidth(1) - 2;
        if (rest > 0) setColumnWidth(0, rest);
    }
}

int CTreeListCtrl::CompareTexts(const QString& a, const QString& b) {
    const int da = FirstDigit(a);
    const int db = FirstDigit(b);
    const bool anyDigit = da < a.size() || db < b.size();
    // The prefixes must match exactly, case included: "item10" and "ITEM9" go to the text
    // comparison, where '1' before '9' puts "item10" first.
    if (anyDigit && QStringView(a).left(da) == QStringView(b).left(db)) {
        // Compared as digit strings, so a run of any length orders by its value.
        const QString na = DigitRun(a, da);
        const QString nb = DigitRun(b, db);
        // "Queue9" and "Queue10" give "9" and "10", so the shorter run sorts first. Nothing is
        // converted to an integer, so long runs can't overflow.
        if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
        const int c = na.compare(nb);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    // Also settles equal runs: "Item007" comes before "Item7" because '0' sorts before '7'.
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QString CTreeListCtrl::ShortenText(const QString& text, const QFontMetrics& metrics, int width) {
    if (width < kTextMargin) return {};
    const int room = width - kTextMargin;
    if (metrics.horizontalAdvance(text) <= room) return text;
    QString shortened = text;
    // With room 92, characters of 10 pixels and dots of 12 in all, this stops at nine characters,
    // the next chop leaves eight, and 80 + 12 just fits.
    while (!shortened.isEmpty() && metrics.horizontalAdvance(shortened) > room)
        shortened.chop(1);
    shortened.chop(1);
    // The dots must fit as well: a narrow cell gives up further characters for them.
    const QString dots = QStringLiteral("...");
    while (!shortened.isEmpty() && metrics.horizontalAdvance(shortened + dots) > room)
        shortened.chop(1);
    return shortened + dots;
}

}  // namespace console
