// CTreeListCtrl: a tree with columns, used by the support queues pane for queues (top-level
// items) and their waiting customers (children) in a name and a wait-time column.
//
// A thin QTreeWidget: the header scrolls with the rows, and each column's text is held apart.
// What stays our own is the comparison (a digit run compares by value, the rest without
// regard to case), the header click that sorts by the clicked column with a direction that
// flips on every click (column 0 sorts the top level only, any other column every level), the
// cell text shortened to "...", and column 0 taking the width that column 1 leaves.
//
// Threads: GUI thread only. The control owns its items; the user data hung on an item is the
// caller's and is never read or freed here.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QTreeWidget>

#include <vector>

class QFontMetrics;

namespace console {

class CTreeListCtrl : public QTreeWidget {
    Q_OBJECT

  public:
    enum Alignment { kLeft = 0, kRight = 1, kCentre = 2 };
    enum ExpandAction { kCollapse = 1, kExpand = 2, kToggle = 3 };

    explicit CTreeListCtrl(QWidget* parent = nullptr);

    // The images items name by index (16 x 16).
    void SetImageList(std::vector<QIcon> images);

    // Inserts a column before `index` (appends past the end); width -1 keeps the default.
    void InsertColumn(int index, const QString& title, int alignment, int width = -1);
    int GetColumnWidth(int column) const;  // 0 when absent
    bool SetColumnWidth(int column, int width);

    // A new item under `parent` (nullptr: the top level), after `after` (nullptr: last).
    QTreeWidgetItem* InsertItem(const QString& text, int image, int selectedImage,
                                QTreeWidgetItem* parent = nullptr,
                                QTreeWidgetItem* after = nullptr);
    void SetItemText(QTreeWidgetItem* item, int column, const QString& text);
    void SetItemData(QTreeWidgetItem* item, void* data);
    void* GetItemData(QTreeWidgetItem* item) const;
    void SetItemColor(QTreeWidgetItem* item, const QColor& colour, bool redraw = true);
    QColor GetItemColor(QTreeWidgetItem* item) const;
    void SetItemBold(QTreeWidgetItem* item, bool bold, bool redraw = true);
    bool GetItemBold(QTreeWidgetItem* item) const;
    void DeleteItem(QTreeWidgetItem* item);
    void Expand(QTreeWidgetItem* item, int action);
    // Sorts the children of `parent` (nullptr: the top level) by `column`, this level only.
    void SortChildren(QTreeWidgetItem* parent, int column, bool ascending);

    // The direction the next header click sorts in.
    bool NextSortAscending() const { return nextAscending_; }
    // The column the current sort compares.
    int CompareColumn() const { return compareColumn_; }

    // The comparison of two column texts: < 0, 0 or > 0.
    static int CompareTexts(const QString& a, const QString& b);
    // The text a cell `width` pixels wide shows: shortened one character at a time until it
    // fits in width - 8, then one more, and "..." appended; nothing below 8 pixels.
    static QString ShortenText(const QString& text, const QFontMetrics& metrics, int width);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void OnHeaderClicked(int column);
    void SortAllLevels(QTreeWidgetItem* parent, int column, bool ascending);

    std::vector<QIcon> images_;
    std::vector<int> alignments_;
    bool nextAscending_ = true;
    int compareColumn_ = 0;
};

}  // namespace console
