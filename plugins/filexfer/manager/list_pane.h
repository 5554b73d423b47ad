// The file list of a computer window: the files (never the folders) of the folder the tree
// shows, in a report view with the columns Name, Size, Type and Modified, always sorted
// ascending by one of them and filtered by the frame's file-type settings. Label editing
// renames (through the window; the row changes when the reply has been applied), Delete
// deletes the selected files one after another, Enter and a double click launch a file on
// its own computer.
//
// While a listing streams in, each file's row is appended unsorted in constant time; the
// list is sorted once when the listing ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractTableModel>
#include <QTreeView>

#include "plugins/filexfer/manager/file_drop_target.h"
#include "plugins/filexfer/manager/model/pmx_doc.h"

namespace ftx {

class CChildWin;

// The status report of the list (to the frame's status line).
struct ListStatus {
    int rows = 0;
    int selected = 0;
    double selectedBytes = 0;
    double totalBytes = 0, freeBytes = 0;
};

class FileRows : public QAbstractTableModel {
  public:
    enum Column { kName = 0, kSize = 1, kType = 2, kModified = 3 };

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void Clear();
    void Append(CDir* node);
    void Remove(CDir* node);
    void Changed(CDir* node);
    int RowOf(const CDir* node) const;
    CDir* NodeAt(int row) const { return rows_.at(row); }
    // Ascending by the column; rows that compare equal keep no particular order.
    void SortBy(int column);
    void SetEditable(bool on) { editable_ = on; }
    // The drop-highlighted row (-1 for none).
    void SetDropRow(int row);
    int DropRow() const { return dropRow_; }

  private:
    void Reindex(int from);

    std::vector<CDir*> rows_;
    std::unordered_map<const CDir*, int> index_;
    bool editable_ = true;
    int dropRow_ = -1;
};

// Whether the frame's filter leaves a file out of the list.
bool FilteredOut(const CDir& node, bool showAll, const std::string& filter);
// The sort comparison of two nodes by a column: -1, 0 or 1.
int CompareNodes(CDir& a, CDir& b, int column);

class CListPane : public QTreeView, public DirView {
  public:
    explicit CListPane(CChildWin& win);
    ~CListPane() override;

    void ShowDir(CDir* folder, bool force);
    void Clear(CDir* folder);
    void UpdateDir(CDir* node);
    void SelectAll();
    void InvertSelection();
    void Tag(const std::string& pattern, bool select, bool caseSensitive);
    void DeleteSelected(int confirm);
    void LaunchFocused();
    void SortColumn(int column);

    void OnUpdate(CPmxDoc& doc, const SDirUpdate& update, CDir* hint) override;

    CDir* ShownFolder() const { return shown_; }
    int SortedBy() const { return sortColumn_; }
    FileRows& Rows() { return rows_; }
    std::vector<CDir*> SelectedNodes() const;
    ListStatus Report();
    const ListStatus& LastReport() const { return lastReport_; }
    std::function<void(const ListStatus&)> onReport;
    // The drop target of a drag over the list, or of the last drop on it.
    CFileDropTarget* DropTarget() const { return target_.get(); }
    bool DraggingFromHere() const { return dragging_; }
    // The full paths a drag from here carries: the selected rows' in Transfer mode, none else.
    std::vector<std::string> DragSelection() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void AddRow(CDir* node);
    void SizeColumns();

    CChildWin& win_;
    FileRows rows_;
    CDir* shown_ = nullptr;
    int sortColumn_ = FileRows::kName;
    ListStatus lastReport_;
    DragGesture gesture_;
    bool dragging_ = false;
    std::unique_ptr<CFileDropTarget> target_;
};

}  // namespace ftx
