// CDocManagerDlg: the document manager pane. Two trees side by side: the local disk on the left
// (QFileSystemModel) and the session's document store on the right (its items own their
// DocItemInfo), with two buttons between them that copy the selection across. The store is
// browsed, renamed, deleted and filled through netsession's document requests; its replies
// arrive through the document callback's hand-over (OnStoreReply).
//
// Threads: everything runs on the GUI thread; requests go through the console's worker in
// order, and nothing waits for them.
#pragma once

#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/panes/doc_dialogs.h"
#include "console/panes/doc_item_info.h"
#include "console/panes/doc_paths.h"
#include "console/panes/doc_rules.h"
#include "console/shell/pane_interfaces.h"

class QFileSystemModel;
class QLabel;
class QModelIndex;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace console {

class CDocManagerDlg final : public DocManagerPane {
  public:
    // localRoot: the folder the local tree opens at (the user's home folder in the console).
    CDocManagerDlg(PaneHost& host, std::filesystem::path localRoot);
    ~CDocManagerDlg() override;

    // ---- PaneDialog ----
    QWidget* Widget() override;
    platform::WindowHandle Window() const override { return window_; }
    std::vector<QWidget*> WindowsToHide() const override;

    // ---- DocManagerPane ----
    void OnStoreReply(std::shared_ptr<CMessage> reply) override;

    // ---- Parts and actions, for the frame's commands and for tests ----
    QTreeView* StoreTree() const { return storeTree_; }
    QTreeView* LocalTree() const { return localTree_; }
    QFileSystemModel* LocalModel() const { return localModel_; }
    QPushButton* ToStoreButton() const { return toStore_; }
    QPushButton* ToLocalButton() const { return toLocal_; }
    const DocPathMapper& Mapper() const { return mapper_; }
    bool FirstListingPending() const { return firstListingPending_; }
    CCopyProgressDlg* CopyDialog() const { return copy_; }
    // The store item with that display path.
    QStandardItem* FindItem(const std::string& display) const;
    std::optional<DocItemInfo> Info(const std::string& display) const;
    std::string DisplayPath(const QStandardItem* item) const;
    // Selects one store item (and makes it the caret item), or one local path.
    void SelectStore(const std::string& display);
    void SelectLocal(const std::filesystem::path& path);
    // The menu state of the store tree's or the local tree's caret item.
    DocMenuState StoreMenu() const;
    DocMenuState LocalMenu() const;
    // Runs a menu command on the tree of the last context menu (the store tree by default).
    void RunCommand(int command, bool storeTree);
    // The end of a label edit on a store item.
    void OnRenameEdited(QStandardItem* item, const QString& newName);
    // The copy buttons.
    void CopyToStore();
    void CopyToLocal();
    // Asks the user; a test answers. Yes: true.
    std::function<bool(const QString& question)> confirmDelete;
    std::function<int(const DocItemInfo& newItem, const DocItemInfo& existing)> askReplace;
    // The properties dialog last opened.
    QPointer<CFilePropertiesDlg> LastProperties() const { return properties_; }
    void UpdateCopyButtons();

  private:
    void BuildWidgets();
    void Request(int operation, std::vector<std::string> strings,
                 std::function<void(std::intptr_t)> done = {});
    // "Copy" for the copy dialog's current file; a connection still busy with the previous
    // transfer gets the request again a little later.
    void SendCopy(const std::string& from, const std::string& to, int attempt);
    void List(const std::string& display);
    void OnListing(const _CLINK* listing);
    void InsertItem(QStandardItem* parent, DocItemInfo info);
    bool IsRootChild(const QStandardItem* item) const;
    int StoreSelectionCount() const;
    QStandardItem* StoreCaret() const;
    std::vector<QStandardItem*> SelectedStoreItems() const;
    std::filesystem::path LocalCaret() const;
    std::vector<std::filesystem::path> SelectedLocalPaths() const;
    void Delete();
    void NewFolder();
    void RefreshExpanded();
    void ShowProperties(bool storeTree);
    void RunCopy(std::vector<CopySource> items, std::string destination, bool toStore);
    void AfterCopy();
    void ShowContextMenu(bool storeTree, const QPoint& at);
    void ShowError(QWidget* over, const QString& caption, const QString& text);

    PaneHost& host_;
    DocPathMapper mapper_;
    std::filesystem::path localRoot_;
    bool firstListingPending_ = true;
    // The clipboard: copies of the items, and whether they came from the store.
    std::vector<CopySource> clipboard_;
    bool menuOnStore_ = true;
    // The copy lists the two buttons would run.
    std::vector<CopySource> toStoreList_, toLocalList_;
    std::string storeDestination_;
    std::filesystem::path localDestination_;

    std::unique_ptr<QWidget> widget_;
    QTreeView* storeTree_ = nullptr;
    QStandardItemModel* storeModel_ = nullptr;
    QTreeView* localTree_ = nullptr;
    QFileSystemModel* localModel_ = nullptr;
    QPushButton* toStore_ = nullptr;
    QPushButton* toLocal_ = nullptr;
    CCopyProgressDlg* copy_ = nullptr;  // the current or last copy (owned by widget_)
    QPointer<CFilePropertiesDlg> properties_;
    platform::WindowHandle window_{};
};

}  // namespace console
