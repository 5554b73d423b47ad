// The folder tree of a computer window: the drive's root and the folders the model knows
// below it, each folder's children sorted by display name. Selecting a folder shows its
// files in the list once the selection has rested for 500 ms, and lists the folder first
// when its entries are not known; opening a folder that is not listed asks for it. The
// tree is also where folders are made (Insert), removed (Delete), renamed (label editing),
// and where the window walks towards a "go to" path.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractItemModel>
#include <QTimer>
#include <QTreeView>

#include "plugins/filexfer/manager/file_drop_target.h"
#include "plugins/filexfer/manager/model/pmx_doc.h"

namespace ftx {

class CChildWin;

class FolderItems : public QAbstractItemModel {
  public:
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override { return 1; }
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void SetRoot(CDir* root);
    CDir* Root() const { return root_; }
    QModelIndex IndexOf(CDir* node) const;
    static CDir* NodeOf(const QModelIndex& index);

    // Kept in step with the model's notices.
    void Added(CDir* node);
    void Removing(CDir* node);
    void Cleared(CDir* node);
    void Renamed(CDir* node);
    QModelIndex selectedIndex;  // shown with the open-folder icon
    CDir* dropNode = nullptr;   // drawn drop-highlighted

  private:
    std::vector<CDir*>& Children(CDir* node) const;
    int Insertion(CDir* parent, CDir* node) const;

    CDir* root_ = nullptr;
    mutable std::unordered_map<const CDir*, std::vector<CDir*>> children_;
};

class CTreePane : public QTreeView, public DirView {
  public:
    explicit CTreePane(CChildWin& win);
    ~CTreePane() override;

    void OnInitialUpdate();
    void OnUpdate(CPmxDoc& doc, const SDirUpdate& update, CDir* hint) override;
    void GoToPendingPath();
    void NewFolder();
    void DeleteFolder();
    bool Select(CDir* node);
    CDir* SelectedNode() const;
    bool Editing() const { return state() == EditingState; }
    // Fits the splitter's left column to the widest of the items shown (while the transfer
    // settings' auto-size is on).
    void AutoSizeColumn();
    FolderItems& Items() { return items_; }
    CFileDropTarget* DropTarget() const { return target_.get(); }
    // The drop-highlighted folder, or none.
    CDir* DropItem() const { return dropItem_; }

    static constexpr int kSettleMs = 500;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  private:
    bool SelectionAllowed(const QModelIndex& index) const;
    void OnTick();
    void ShowFolder(CDir* node);
    void OnExpanded(const QModelIndex& index);

    CChildWin& win_;
    FolderItems items_;
    QTimer settle_;
    CDir* remembered_ = nullptr;
    void SetDropItem(CDir* node);
    DragGesture gesture_;
    std::unique_ptr<CFileDropTarget> target_;
    CDir* dropItem_ = nullptr;
    bool dropAccepted_ = false;
};

}  // namespace ftx
