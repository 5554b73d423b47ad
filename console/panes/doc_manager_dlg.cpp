/*
 * Shows the local file system and the store as two trees and turns clicks, menus and keys into
 * store requests that run on the host's worker. A request changes nothing in the store tree by
 * itself: the answers come back as messages through OnStoreReply, which either rebuilds a folder's
 * rows from a listing or moves the running copy on. Display paths tie the parts together, as
 * DisplayPath makes them from an item and FindItem leads back to the item; item pointers last only
 * until a listing removes their rows. Copies start from lists kept by the selection handlers or
 * from the clipboard, and one progress dialog at a time works through them.
 */
#include "console/panes/doc_manager_dlg.h"

#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

#include <cstdio>

#include "console/shell/console_messages.h"
#include "console/shell/message_boxes.h"
#include "console/shell/qt_text.h"
#include "platform/qt/cp1252_input.h"
#include "platform/qt/gui_executor.h"
#include "platform/qt/widget_window.h"
#include "session/netsession.h"

namespace console {
namespace {

constexpr int kDocSlot = 16;
constexpr int kSendDocument = 24;
constexpr int kOpDelete = 3;
constexpr int kOpRename = 4;
constexpr int kOpNewFolder = 5;
constexpr int kOpList = 6;
constexpr int kOpCopy = 7;
constexpr std::uint32_t kStatusCancelled = 995;
constexpr std::intptr_t kErrorBusy = 170;  // a transfer still runs on the connection
// 100 repeats 20 ms apart give the previous transfer about two seconds to let go of the connection
// before SendCopy reports the file as failed.
constexpr int kBusyRetries = 100;
constexpr int kBusyRetryMs = 20;
constexpr const char* kNotCompleted = "The operation could not be completed.";

// A store tree item: it owns its record.
class StoreItem final : public QStandardItem {
  public:
    // Items start out not editable; InsertItem turns editing on where a rename is allowed. The
    // root and the session node are appended without InsertItem, so no label edit can begin on
    // them.
    explicit StoreItem(DocItemInfo record) : info(std::move(record)) {
        setText(FromCp1252(info.name));
        setEditable(false);
        QFileIconProvider icons;
        setIcon(info.isFolder ? icons.icon(QFileIconProvider::Folder)
                              : icons.icon(QFileInfo(QString::fromStdString(info.name))));
    }
    DocItemInfo info;
};

// The cast is unchecked and holds because storeModel_ is filled with StoreItem objects alone; a
// plain QStandardItem put there would make each use of info undefined. A null pointer stays null.
StoreItem* AsStore(QStandardItem* item) { return static_cast<StoreItem*>(item); }
const StoreItem* AsStore(const QStandardItem* item) { return static_cast<const StoreItem*>(item); }

// Label editing that never writes the label: the end of the edit goes to the pane.
class RenameDelegate final : public QStyledItemDelegate {
  public:
    RenameDelegate(CDocManagerDlg* pane, QStandardItemModel* model, QObject* parent)
        : QStyledItemDelegate(parent), pane_(pane), model_(model) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Names travel to the store in Cp1252, as ToCp1252 in OnRenameEdited shows, so the editor
        // gets the check for that character set while the user types.
        if (auto* line = qobject_cast<QLineEdit*>(editor)) platform::qt::InstallCp1252Check(line);
        return editor;
    }
    // The model is left untouched, so the label keeps the old name until a listing from the store
    // brings the new one. The zero timer lets the view finish closing the editor first, because
    // OnRenameEdited may open a message box or begin another edit. With the tree as its context
    // the call is dropped when the tree is destroyed.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        QStandardItem* item = model_->itemFromIndex(index);
        if (!line || !item) return;
        const QString text = line->text();
        QTimer::singleShot(0, pane_->StoreTree(), [pane = pane_, item, text] {
            pane->OnRenameEdited(item, text);
        });
    }

  private:
    CDocManagerDlg* pane_;
    QStandardItemModel* model_;
};

std::string StringAt(const _CLINK* link, int index) {
    const char* text = GetString(link, index);
    return text ? text : "";
}

std::filesystem::path DefaultLocalRoot() {
    const char* home = std::getenv("HOME");
    return home ? std::filesystem::path(home) : std::filesystem::path("/");
}

}  // namespace

CDocManagerDlg::CDocManagerDlg(PaneHost& host, std::filesystem::path localRoot)
    : host_(host),
      mapper_(host.SessionId(), host.StartMode() != 6),
      localRoot_(localRoot.empty() ? DefaultLocalRoot() : std::move(localRoot)) {
    // Qt widgets may be used on the GUI thread only, so a wrong caller is stopped here, before the
    // first widget exists.
    if (!platform::qt::OnGuiThread()) {
        std::fprintf(stderr, "documents: made off the GUI thread\n");
        std::abort();
    }
    // Has to come first: the window binding needs widget_, and the root rows below need
    // storeModel_.
    BuildWidgets();
    // The command sits in the low 16 bits of w. It carries no word about the tree it is meant for,
    // so it acts on the one that a menu or command used last, kept in menuOnStore_.
    window_ = platform::qt::BindWidget(
        widget_.get(), [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM w,
                              platform::LPARAM) -> platform::LRESULT {
            if (message == WM_COMMAND) RunCommand(static_cast<int>(w & 0xFFFF), menuOnStore_);
            return 0;
        });
    // The root, the session node (not in the hidden recording client), and the first listing.
    DocItemInfo root;
    root.isFolder = true;
    root.name = std::string(kStoreRoot);
    root.description = "Main Folder";
    auto* rootItem = new StoreItem(root);
    rootItem->setIcon(QFileIconProvider().icon(QFileIconProvider::Drive));
    storeModel_->appendRow(rootItem);
    if (mapper_.Mapped()) {
        DocItemInfo session;
        session.isFolder = true;
        session.name = mapper_.SessionNodeName();
        session.description = "Session Folder";
        session.parentPath = std::string(kStoreRoot);
        rootItem->appendRow(new StoreItem(session));
    }
    // Marked before the request goes out, so that a click on the root while the answer is still on
    // its way does not ask for the same listing again.
    AsStore(rootItem)->info.listingRequested = true;
    Request(kOpList, {std::string(kStoreRoot)});
}

CDocManagerDlg::~CDocManagerDlg() = default;

QWidget* CDocManagerDlg::Widget() { return widget_.get(); }

std::vector<QWidget*> CDocManagerDlg::WindowsToHide() const { return {widget_.get()}; }

void CDocManagerDlg::BuildWidgets() {
    widget_ = std::make_unique<QWidget>();
    widget_->setObjectName("DocManager");
    widget_->setAutoFillBackground(true);
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Window, host_.BackgroundColour());
    palette.setColor(QPalette::WindowText, Qt::white);
    widget_->setPalette(palette);
    auto* grid = new QGridLayout(widget_.get());
    grid->setContentsMargins(4, 4, 4, 4);
    auto* local = new QLabel("Local", widget_.get());
    auto* remote = new QLabel("Remote", widget_.get());
    grid->addWidget(local, 0, 0);
    grid->addWidget(remote, 0, 2);

    localModel_ = new QFileSystemModel(widget_.get());
    localModel_->setRootPath("/");
    // The local side is for looking and choosing; with a read-only model an edit in the view
    // cannot rename a file.
    localModel_->setReadOnly(true);
    localTree_ = new QTreeView(widget_.get());
    localTree_->setObjectName("LocalTree");
    localTree_->setModel(localModel_);
    // Column 0 holds the name; the others are hidden so that the tree looks like the store tree
    // beside it.
    for (int column = 1; column < localModel_->columnCount(); ++column) localTree_->hideColumn(column);
    localTree_->header()->hide();
    localTree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    localTree_->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->addWidget(localTree_, 1, 0, 3, 1);
    // Runs before the selection signals are connected further down, because UpdateCopyButtons also
    // reads the store tree, which does not exist yet at this point.
    SelectLocal(localRoot_);

    auto* middle = new QVBoxLayout;
    toStore_ = new QPushButton(">>", widget_.get());
    toStore_->setObjectName("CopyToStore");
    toStore_->setToolTip("Copy to the document store");
    toLocal_ = new QPushButton("<<", widget_.get());
    toLocal_->setObjectName("CopyToLocal");
    toLocal_->setToolTip("Copy to this computer");
    for (QPushButton* button : {toStore_, toLocal_}) {
        button->setEnabled(false);
        button->setFixedWidth(36);
        middle->addWidget(button);
    }
    grid->addLayout(middle, 2, 1);
    QObject::connect(toStore_, &QPushButton::clicked, widget_.get(), [this] { CopyToStore(); });
    QObject::connect(toLocal_, &QPushButton::clicked, widget_.get(), [this] { CopyToLocal(); });

    storeModel_ = new QStandardItemModel(widget_.get());
    storeTree_ = new QTreeView(widget_.get());
    storeTree_->setObjectName("StoreTree");
    storeTree_->setModel(storeModel_);
    storeTree_->header()->hide();
    storeTree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A double click is not among the triggers, so it keeps its usual meaning of opening or
    // closing a folder.
    storeTree_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    storeTree_->setItemDelegate(new RenameDelegate(this, storeModel_, storeTree_));
    storeTree_->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->addWidget(storeTree_, 1, 2, 3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    // A folder is listed on its first click only, and the flag is set at once rather than on the
    // reply, so quick clicks send one request. When a listing of the parent replaces the rows, the
    // new records start with the flag cleared and the next click lists the folder again.
    QObject::connect(storeTree_, &QTreeView::clicked, widget_.get(), [this](const QModelIndex& index) {
        auto* item = AsStore(storeModel_->itemFromIndex(index));
        if (item && item->info.isFolder && !item->info.listingRequested) {
            item->info.listingRequested = true;
            List(DisplayPath(item));
        }
    });
    // setModel gives a view a new selection model, so these connections must follow it; a later
    // setModel on either tree would leave them attached to the old one.
    QObject::connect(storeTree_->selectionModel(), &QItemSelectionModel::selectionChanged,
                     widget_.get(), [this] { UpdateCopyButtons(); });
    QObject::connect(localTree_->selectionModel(), &QItemSelectionModel::selectionChanged,
                     widget_.get(), [this] { UpdateCopyButtons(); });
    QObject::connect(storeTree_, &QWidget::customContextMenuRequested, widget_.get(),
                     [this](const QPoint& at) { ShowContextMenu(true, at); });
    QObject::connect(localTree_, &QWidget::customContextMenuRequested, widget_.get(),
                     [this](const QPoint& at) { ShowContextMenu(false, at); });
    // WidgetShortcut ties the key to the focus of the tree itself. While a label is being edited
    // the focus is in the editor, a child widget, and Delete goes on deleting characters there.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, storeTree_);
    deleteKey->setContext(Qt::WidgetShortcut);
    QObject::connect(deleteKey, &QShortcut::activated, widget_.get(),
                     [this] { RunCommand(kDocCmdDelete, true); });
}

// The strings are moved into the job, so their text lives as long as the job does and the caller
// may return at once. The value given to done is the result of Send, not the store's answer, which
// arrives separately in OnStoreReply. Without a handle nothing is sent and the job yields 6.
void CDocManagerDlg::Request(int operation, std::vector<std::string> strings,
                             std::function<void(std::intptr_t)> done) {
    host_.RunOnWorker(
        [operation, strings = std::move(strings)](void* handle) -> std::intptr_t {
            if (!handle) return 6;
            // A single string is passed as a plain char pointer with a count of 1, several as an
            // array of pointers with their number. A delete therefore sends one pointer and 1, a
            // rename an array and 2.
            if (strings.size() == 1) {
                return ::Send(handle, operation, kSendDocument,
                              const_cast<char*>(strings[0].c_str()), 1);
            }
            // The pointers refer to the captured strings and so stay valid for the whole call. The
            // closing null is not part of the count.
            std::vector<const char*> pointers;
            for (const std::string& s : strings) pointers.push_back(s.c_str());
            pointers.push_back(nullptr);  // "Copy" reads a third entry: not quiet
            return ::Send(handle, operation, kSendDocument, pointers.data(),
                          static_cast<int>(strings.size()));
        },
        std::move(done));
}

void CDocManagerDlg::SendCopy(const std::string& from, const std::string& to, int attempt) {
    // Dialog and file name are remembered as they are at sending time. The result may come back
    // after the dialog was closed, replaced by another one or moved on to a different file, and
    // then it must not cause a repeat. QPointer turns null when the dialog is deleted, so it can
    // be tested even then.
    QPointer<CCopyProgressDlg> dialog = copy_;
    const std::string name = copy_ ? copy_->CurrentName() : std::string();
    Request(kOpCopy, {from, to}, [this, dialog, name, from, to, attempt](std::intptr_t result) {
        // The dialog lives in the pane's widget: while it does, so does the pane.
        if (result != kErrorBusy || !dialog || dialog != copy_ || !dialog->IsOpen() ||
            dialog->CurrentName() != name) {
            return;
        }
        // The previous transfer's end has been reported, but its thread has not let go of
        // the connection yet: the request goes again shortly.
        if (attempt < kBusyRetries) {
            // attempt starts at 0 and grows by one per repeat. The dialog is the timer's context,
            // so deleting it also drops a waiting repeat.
            QTimer::singleShot(kBusyRetryMs, dialog, [this, from, to, attempt] {
                SendCopy(from, to, attempt + 1);
            });
            return;
        }
        // With the repeats used up this file is given up and the copy goes on with the following
        // one.
        ShowError(dialog, "Error", kNotCompleted);
        dialog->Next();
    });
}

// The answer is the message with id 1206, worked into the tree by OnListing; the result of Send is
// not looked at.
void CDocManagerDlg::List(const std::string& display) {
    Request(kOpList, {mapper_.DisplayToStore(display)});
}

// Walks up from the item and puts each name in front: for c below b below R the path grows from c
// to b\c to R\b\c. A null item gives an empty path.
std::string CDocManagerDlg::DisplayPath(const QStandardItem* item) const {
    std::string path;
    for (const QStandardItem* at = item; at; at = at->parent()) {
        path = AsStore(at)->info.name + (path.empty() ? "" : "\\" + path);
    }
    return path;
}

// Goes down one level per part between backslashes, comparing names exactly, case included. For
// R\b the part R is sought among the top rows and b among the children of R. One part without a
// match makes the whole result null; there is no partial answer. The pointer is good only until
// its row is removed, which OnListing does when the folder above is listed again.
QStandardItem* CDocManagerDlg::FindItem(const std::string& display) const {
    QStandardItem* at = nullptr;
    std::size_t start = 0;
    while (start <= display.size()) {
        const std::size_t end = display.find('\\', start);
        const std::string part = display.substr(start, end == std::string::npos ? std::string::npos
                                                                                : end - start);
        QStandardItem* next = nullptr;
        const int rows = at ? at->rowCount() : storeModel_->rowCount();
        for (int row = 0; row < rows && !next; ++row) {
            QStandardItem* child = at ? at->child(row) : storeModel_->item(row);
            if (child && AsStore(child)->info.name == part) next = child;
        }
        if (!next) return nullptr;
        at = next;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return at;
}

// Returns a copy, so the copy dialog can hold the facts while a new listing replaces the item.
std::optional<DocItemInfo> CDocManagerDlg::Info(const std::string& display) const {
    const QStandardItem* item = FindItem(display);
    if (!item) return std::nullopt;
    return AsStore(item)->info;
}

// True for the second level of the tree: the item has a parent, and that parent has none. Delete
// refuses such items, and a null item gives false.
bool CDocManagerDlg::IsRootChild(const QStandardItem* item) const {
    return item && item->parent() && !item->parent()->parent();
}

void CDocManagerDlg::InsertItem(QStandardItem* parent, DocItemInfo info) {
    auto* item = new StoreItem(std::move(info));
    const DocItemInfo& record = item->info;
    // Worked out from the parent because the new item is not in the tree yet, and IsRootChild
    // would say false for it.
    const bool rootChild = !parent->parent();
    item->setEditable(RenameAllowed(record, true, rootChild));
    if (!record.isFolder) {
        parent->appendRow(item);
        return;
    }
    // Folders sorted, before the files.
    int row = 0;
    // Stops at the first file, or at the first folder whose name sorts after the new one without
    // regard to case. With folders A and c and a file x, a new folder B lands in row 1. Files are
    // appended above in the order in which they arrive.
    while (row < parent->rowCount()) {
        const DocItemInfo& other = AsStore(parent->child(row))->info;
        if (!other.isFolder || QString::compare(FromCp1252(other.name), FromCp1252(record.name),
                                                Qt::CaseInsensitive) > 0) {
            break;
        }
        ++row;
    }
    parent->insertRow(row, item);
}

// Replaces the rows of the listed folder with the entries of the message. If the folder itself is
// not in the tree its facts are dropped, but an entry whose own parent is found is still taken in.
void CDocManagerDlg::OnListing(const _CLINK* constListing) {
    auto* listing = const_cast<_CLINK*>(constListing);
    const std::string folderStore = ToBackslashes(StringAt(listing, 0));
    const std::string display = mapper_.ListedFolderToDisplay(folderStore);
    QStandardItem* node = FindItem(display);
    const DocItemInfo facts = ItemFromListing(listing);
    if (node && AsStore(node)->info.isFolder) {
        // The old rows go first, so that entries gone from the store disappear and the test for
        // duplicates below does not meet them. Everything beneath the folder goes too, including
        // deeper levels already listed and item pointers held elsewhere.
        node->removeRows(0, node->rowCount());
        AsStore(node)->info.timeText = facts.timeText;
        AsStore(node)->info.size = facts.size;
    }
    for (int i = 0;; ++i) {
        // Ownership of the entry passes to this loop. ItemFromListing copies its strings, so the
        // entry can be freed before info is used; a null result marks the end of the list.
        _CLINK* child = GetChild(listing, i);
        if (!child) break;
        DocItemInfo info = ItemFromListing(child);
        xFree(child);
        // The parent is asked of the mapper for each entry instead of being taken from display,
        // because entries of one listing can belong under different nodes.
        info.parentPath = mapper_.EntryParentToDisplay(folderStore, info.name);
        QStandardItem* parent = FindItem(info.parentPath);
        // An entry without a known parent, or with a path already in the tree, is skipped; a
        // second row of the same name could never be reached through FindItem, which returns the
        // first match.
        if (!parent || FindItem(info.parentPath + "\\" + info.name)) continue;
        InsertItem(parent, std::move(info));
    }
    if (firstListingPending_) {
        QStandardItem* root = storeModel_->item(0);
        storeTree_->expand(root->index());
        // The first answer describes the folder the user starts in: the session node when there is
        // one, otherwise the root. That node was made by the constructor without size, owner or
        // rights, so they are filled in here, and its listing counts as requested.
        QStandardItem* session = mapper_.Mapped() ? FindItem(mapper_.SessionNodePath()) : root;
        if (session) {
            DocItemInfo& info = AsStore(session)->info;
            info.timeText = facts.timeText;
            info.size = facts.size;
            info.owner = facts.owner;
            info.fourth = facts.fourth;
            info.readable = facts.readable;
            info.writeable = facts.writeable;
            info.uploadable = facts.uploadable;
            info.listingRequested = true;
            storeTree_->expand(session->index());
            storeTree_->setCurrentIndex(session->index());
        }
        // The flag has to drop before the call, since UpdateCopyButtons returns at once while it
        // is set. The selection change made just above was ignored for the same reason, so the
        // buttons are brought up to date here.
        firstListingPending_ = false;
        UpdateCopyButtons();
    } else {
        if (node) storeTree_->expand(node->index());
        // Clipboard entries carry paths and facts taken before this listing, so they are dropped
        // with the old rows.
        clipboard_.clear();
    }
}

void CDocManagerDlg::ShowError(QWidget* over, const QString& caption, const QString& text) {
    ShowMessageBox(over, caption, text, MB_ICONERROR);
}

// Sorts the store's messages by status and id, and the order of the tests matters: failures are
// taken out before ids are looked at, progress and listings return early, and any other success
// counts as the end of the file being copied while the dialog is open.
void CDocManagerDlg::OnStoreReply(std::shared_ptr<CMessage> reply) {
    if (!reply || !reply->link) return;
    const _CLINK* link = reply->link;
    const std::uint32_t id = link->messageId;
    // The server's answer to the "Abort" that ends every upload: the transfer's own 1207
    // carries its verdict and moves the copy on.
    if (id == 1202) return;
    if (link->status != 0) {
        // A cancel the user asked for is no error.
        if (link->status == kStatusCancelled) return;
        // A failure that names the current file is shown over the copy dialog, and the copy then
        // moves on. One that names another file while a copy dialog exists is passed over, so that
        // a late report cannot make the copy skip a file that is still under way.
        const std::string path = ToBackslashes(StringAt(link, 0));
        if (!copy_ || path.empty()) {
            ShowError(widget_.get(), "Error", kNotCompleted);
        } else if (copy_->IsOpen() && LastComponent(path) == copy_->CurrentName()) {
            ShowError(copy_, "Error", kNotCompleted);
            copy_->Next();
        }
        return;
    }
    if (id == 1200 || id == 1201) {
        // No test for an open dialog is needed, because Progress itself ignores counts once the
        // dialog has closed.
        if (copy_) copy_->Progress(static_cast<std::uint64_t>(GetInt64(link, 0, 8)));
        return;
    }
    if (id == 1206) {
        OnListing(link);
        return;
    }
    if (copy_ && copy_->IsOpen()) copy_->Next();
}

// ---- Selection ----

int CDocManagerDlg::StoreSelectionCount() const {
    return static_cast<int>(storeTree_->selectionModel()->selectedRows().size());
}

// The caret is the tree's current row, not the selection. Menus and paste targets go by the caret,
// while copying and deleting walk through all selected rows.
QStandardItem* CDocManagerDlg::StoreCaret() const {
    return storeModel_->itemFromIndex(storeTree_->currentIndex());
}

std::vector<QStandardItem*> CDocManagerDlg::SelectedStoreItems() const {
    std::vector<QStandardItem*> items;
    for (const QModelIndex& index : storeTree_->selectionModel()->selectedRows()) {
        if (QStandardItem* item = storeModel_->itemFromIndex(index)) items.push_back(item);
    }
    return items;
}

// An empty path stands for no current row, and callers test for it.
std::filesystem::path CDocManagerDlg::LocalCaret() const {
    const QModelIndex index = localTree_->currentIndex();
    if (!index.isValid()) return {};
    return localModel_->filePath(index).toStdString();
}

std::vector<std::filesystem::path> CDocManagerDlg::SelectedLocalPaths() const {
    std::vector<std::filesystem::path> paths;
    for (const QModelIndex& index : localTree_->selectionModel()->selectedRows()) {
        paths.emplace_back(localModel_->filePath(index).toStdString());
    }
    return paths;
}

// Sets both the current row and the selection, because the menu state reads the caret from one and
// the count from the other. An unknown path leaves both as they were.
void CDocManagerDlg::SelectStore(const std::string& display) {
    QStandardItem* item = FindItem(display);
    if (!item) return;
    storeTree_->setCurrentIndex(item->index());
    storeTree_->selectionModel()->select(item->index(), QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
}

void CDocManagerDlg::SelectLocal(const std::filesystem::path& path) {
    const QModelIndex index = localModel_->index(QString::fromStdString(path.string()));
    if (!index.isValid()) return;
    // Opens the folders above the row, from the nearest one up to the top, since a row under a
    // closed folder could not be shown.
    for (QModelIndex at = index.parent(); at.isValid(); at = at.parent()) localTree_->expand(at);
    localTree_->setCurrentIndex(index);
    localTree_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                    QItemSelectionModel::Rows);
    localTree_->scrollTo(index);
}

// ---- Menus ----

DocMenuState CDocManagerDlg::StoreMenu() const {
    const QStandardItem* caret = StoreCaret();
    if (!caret) return {};
    return StoreMenuState(AsStore(caret)->info, IsRootChild(caret), StoreSelectionCount(),
                          !clipboard_.empty());
}

DocMenuState CDocManagerDlg::LocalMenu() const {
    const std::filesystem::path caret = LocalCaret();
    if (caret.empty()) return {};
    return LocalMenuState(ItemFromLocalFile(caret),
                          static_cast<int>(localTree_->selectionModel()->selectedRows().size()),
                          !clipboard_.empty());
}

// A click beside the rows opens no menu. The states are worked out when the menu opens and again
// in RunCommand after the choice, because messages from the store are still handled while exec
// waits and may change the tree.
void CDocManagerDlg::ShowContextMenu(bool storeTree, const QPoint& at) {
    QTreeView* tree = storeTree ? storeTree_ : localTree_;
    if (!tree->indexAt(at).isValid()) return;
    menuOnStore_ = storeTree;
    const DocMenuState state = storeTree ? StoreMenu() : LocalMenu();
    QMenu menu(widget_.get());
    const std::pair<int, const char*> storeItems[] = {
        {kDocCmdNewFolder, "New Folder"}, {kDocCmdRefresh, "Refresh"}, {kDocCmdCopy, "Copy"},
        {kDocCmdPaste, "Paste"},          {kDocCmdRename, "Rename"},   {kDocCmdDelete, "Delete"},
        {kDocCmdProperties, "Properties"}};
    for (const auto& [command, text] : storeItems) {
        // The local tree offers four of the seven commands: Refresh, Copy, Paste and Properties.
        if (!storeTree && (command == kDocCmdNewFolder || command == kDocCmdRename ||
                           command == kDocCmdDelete)) {
            continue;
        }
        QAction* action = menu.addAction(text);
        action->setData(command);
        action->setEnabled(state.Enabled(command));
    }
    if (QAction* chosen = menu.exec(tree->viewport()->mapToGlobal(at))) {
        RunCommand(chosen->data().toInt(), storeTree);
    }
}

// The menu, the Delete key and WM_COMMAND all lead here. The last two show no greyed entry
// beforehand, so the state is tested here and a command that is not enabled does nothing.
void CDocManagerDlg::RunCommand(int command, bool storeTree) {
    menuOnStore_ = storeTree;
    const DocMenuState state = storeTree ? StoreMenu() : LocalMenu();
    if (!state.Enabled(command)) return;
    switch (command) {
        case kDocCmdProperties:
            ShowProperties(storeTree);
            return;
        case kDocCmdCopy:
            clipboard_.clear();
            if (storeTree) {
                for (QStandardItem* item : SelectedStoreItems()) {
                    clipboard_.push_back({true, DisplayPath(item), AsStore(item)->info});
                }
            } else {
                // Local files are noted by path alone; the copy dialog reads their facts when
                // their turn comes.
                for (const auto& path : SelectedLocalPaths()) clipboard_.push_back({false, path.string(), {}});
            }
            return;
        case kDocCmdPaste: {
            // Pasting uses the clipboard up. A moved-from vector is valid but has unspecified
            // content, so it is cleared explicitly before the next test for emptiness.
            std::vector<CopySource> items = std::move(clipboard_);
            clipboard_.clear();
            if (storeTree) {
                if (QStandardItem* caret = StoreCaret()) RunCopy(std::move(items), DisplayPath(caret), true);
            } else {
                RunCopy(std::move(items), LocalCaret().string(), false);
            }
            return;
        }
        case kDocCmdRename:
            // Only opens the editor; the new name comes back through RenameDelegate and
            // OnRenameEdited.
            if (QStandardItem* caret = StoreCaret()) storeTree_->edit(caret->index());
            return;
        case kDocCmdDelete:
            Delete();
            return;
        case kDocCmdRefresh:
            if (storeTree) {
                if (QStandardItem* caret = StoreCaret(); caret && AsStore(caret)->info.isFolder) {
                    List(DisplayPath(caret));
                }
            } else {
                const QModelIndex index = localTree_->currentIndex();
                localTree_->collapse(index);
                localTree_->expand(index);
            }
            return;
        case kDocCmdNewFolder:
            NewFolder();
            return;
        default:
            return;
    }
}

void CDocManagerDlg::ShowProperties(bool storeTree) {
    DocItemInfo info;
    if (storeTree) {
        const QStandardItem* caret = StoreCaret();
        if (!caret) return;
        info = AsStore(caret)->info;
        // The root is the only item without a parent, so its location stays empty.
        if (info.parentPath.empty() && caret->parent()) info.parentPath = DisplayPath(caret->parent());
    } else {
        // The local tree's stand-in for the shell's sheet: the file's own facts.
        info = ItemFromLocalFile(LocalCaret());
        if (info.name.empty()) return;
    }
    auto* dialog = new CFilePropertiesDlg(widget_.get(), info);
    // open() returns at once, so the dialog must delete itself on closing. It has already turned
    // info into label texts, so the local record may go when this method returns.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    properties_ = dialog;
    dialog->open();
}

// Asks once for the whole selection, then sends one request per item. The first test looks at the
// caret and the count; the loop tests each item again, so one that may not be deleted is reported
// while the others still go.
void CDocManagerDlg::Delete() {
    QStandardItem* caret = StoreCaret();
    if (!caret) return;
    const int count = StoreSelectionCount();
    if (!DeleteAllowed(AsStore(caret)->info, IsRootChild(caret), count)) return;
    const QString question = FromCp1252(DeleteQuestion(count, AsStore(caret)->info.name));
    const bool yes = confirmDelete ? confirmDelete(question)
                                   : QMessageBox::question(widget_.get(), "Confirm Delete", question,
                                                           QMessageBox::Yes | QMessageBox::No) ==
                                         QMessageBox::Yes;
    if (!yes) return;
    for (QStandardItem* item : SelectedStoreItems()) {
        const DocItemInfo& info = AsStore(item)->info;
        if (info.writeable && !IsRootChild(item)) {
            Request(kOpDelete, {mapper_.DisplayToStore(DisplayPath(item))});
        } else {
            ShowError(widget_.get(), "Error Deleting File",
                      "Cannot delete " + FromCp1252(info.name) + ": Access is denied.");
        }
    }
    // No row is removed here. The listings requested after the deletes rebuild the open folders
    // when their answers arrive.
    clipboard_.clear();
    RefreshExpanded();
}

void CDocManagerDlg::RefreshExpanded() {
    // Stays empty when nothing is mapped and then equals no path, so each open folder is listed.
    const std::string sessionNode = mapper_.Mapped() ? mapper_.SessionNodePath() : std::string();
    std::vector<QStandardItem*> pending = {storeModel_->item(0)};
    while (!pending.empty()) {
        QStandardItem* item = pending.back();
        pending.pop_back();
        // A closed row ends its branch. Its children are not asked for again, however deep the
        // tree was listed before.
        if (!item || !storeTree_->isExpanded(item->index())) continue;
        const std::string path = DisplayPath(item);
        if (path != sessionNode) List(path);  // the root's listing covers the session node
        for (int row = 0; row < item->rowCount(); ++row) pending.push_back(item->child(row));
    }
}

void CDocManagerDlg::NewFolder() {
    QStandardItem* caret = StoreCaret();
    if (!caret) return;
    const std::string folder = DisplayPath(caret);
    // The callback lets NewFolderPath ask whether a path is taken. It knows the tree as last
    // listed, so a folder made elsewhere since then goes unnoticed here.
    const std::string path =
        NewFolderPath(folder, [this](const std::string& p) { return FindItem(p) != nullptr; });
    Request(kOpNewFolder, {mapper_.DisplayToStore(path)});
    storeTree_->expand(caret->index());
    // The new folder gets no row of its own here; it shows up when this listing comes back.
    List(folder);
}

void CDocManagerDlg::OnRenameEdited(QStandardItem* item, const QString& newName) {
    // The item may have gone with a listing since the edit began.
    bool alive = false;
    for (QStandardItem* at = item; at && !alive; at = nullptr) {
        alive = FindItem(DisplayPath(at)) == at;
    }
    if (!alive) return;
    const std::string oldName = AsStore(item)->info.name;
    const std::string name = ToCp1252(newName);
    // A change of case alone counts as no change: from report to Report nothing is sent. An empty
    // name is dropped without a message as well.
    if (name.empty() || newName.compare(FromCp1252(oldName), Qt::CaseInsensitive) == 0) return;
    // An edit cannot begin on the root, which is not editable, so an item that comes from the
    // editor has a parent.
    const std::string parent = DisplayPath(item->parent());
    if (FindItem(parent + "\\" + name)) {
        ShowError(widget_.get(), "Error Renaming File or Folder",
                  "Cannot rename " + FromCp1252(oldName) +
                      ": A file with the name you specified already exists. Specify a different "
                      "filename.");
        const QModelIndex index = item->index();
        QTimer::singleShot(0, storeTree_, [this, index] { storeTree_->edit(index); });
        return;
    }
    // Both paths are sent in full, the old one first. The listing that follows puts the new name
    // into the tree.
    Request(kOpRename, {mapper_.DisplayToStore(parent + "\\" + oldName),
                        mapper_.DisplayToStore(parent + "\\" + name)});
    List(parent);
}

// ---- Copies ----

void CDocManagerDlg::UpdateCopyButtons() {
    // The rights of the starting folder are unknown until the first listing, so the buttons stay
    // disabled as they were built. Afterwards each selection change in either tree works out both
    // directions anew.
    if (firstListingPending_) return;
    // Local to store: one folder of the store that takes files, and a local file.
    const QStandardItem* storeCaret = StoreCaret();
    const std::filesystem::path localCaret = LocalCaret();
    const bool localIsFile = !localCaret.empty() && std::filesystem::is_regular_file(localCaret);
    const bool toStore = storeCaret && LocalToStoreEnabled(StoreSelectionCount(),
                                                            AsStore(storeCaret)->info, localIsFile);
    toStore_->setEnabled(toStore);
    // Emptied even when the button goes off, so that no earlier selection is left behind it.
    toStoreList_.clear();
    if (toStore) {
        storeDestination_ = DisplayPath(storeCaret);
        // The caret decides whether the button is enabled, but the whole selection is copied;
        // folders in it are passed over by the copy dialog.
        for (const auto& path : SelectedLocalPaths()) toStoreList_.push_back({false, path.string(), {}});
    }
    // Store to local: one writeable local folder, and a file in the store.
    const int localSelected = static_cast<int>(localTree_->selectionModel()->selectedRows().size());
    const bool storeIsFile = storeCaret && !AsStore(storeCaret)->info.isFolder;
    const bool toLocal = StoreToLocalEnabled(localSelected, IsWriteableLocalFolder(localCaret),
                                             storeIsFile);
    toLocal_->setEnabled(toLocal);
    toLocalList_.clear();
    if (toLocal) {
        localDestination_ = localCaret;
        // Facts and paths are copied out of the items, so the list stays usable after a listing
        // has replaced the rows.
        for (QStandardItem* item : SelectedStoreItems()) {
            toLocalList_.push_back({true, DisplayPath(item), AsStore(item)->info});
        }
    }
}

void CDocManagerDlg::CopyToStore() {
    // List and destination belong together only while the button is enabled, so a call that does
    // not come from a click is held to the same condition.
    if (!toStore_->isEnabled()) return;
    RunCopy(toStoreList_, storeDestination_, true);
}

void CDocManagerDlg::CopyToLocal() {
    if (!toLocal_->isEnabled()) return;
    RunCopy(toLocalList_, localDestination_.string(), false);
}

// Makes a new dialog for each run and ties it to the pane through callbacks, so the dialog needs
// to know neither the tree nor the mapper. The previous dialog is kept, hidden, until this point,
// because AfterCopy still reads its destination after it has closed.
void CDocManagerDlg::RunCopy(std::vector<CopySource> items, std::string destination, bool toStore) {
    if (copy_ && copy_->IsOpen()) return;  // one copy at a time
    // Also drops the timers that have the old dialog as their context. Deleting null is allowed,
    // as on the first copy.
    delete copy_;
    CopyActions actions;
    actions.findStoreItem = [this](const std::string& display) { return Info(display); };
    actions.toStore = [this](const std::string& display) { return mapper_.DisplayToStore(display); };
    actions.sendCopy = [this](const std::string& from, const std::string& to) {
        SendCopy(from, to, 0);
    };
    actions.cancelIo = [this] {
        // The handle is handed out on the worker only, so the cancel goes that way too.
        host_.RunOnWorker([](void* handle) -> std::intptr_t {
            if (handle) ::CancelIo_(handle);
            return 0;
        });
    };
    // If no handler is set this stays empty, and the dialog shows its own replace prompt.
    actions.askReplace = askReplace;
    copy_ = new CCopyProgressDlg(widget_.get(), std::move(items), std::move(destination), toStore,
                                 std::move(actions));
    // Set before Start, so that even an empty list, which closes at its first step, reports its
    // end.
    copy_->onClosed = [this] { AfterCopy(); };
    copy_->Start();
}

// Runs after a cancelled copy as well as a finished one, since some files may have arrived before
// the cancel. A store folder is listed again; on the local side the current folder is closed and
// opened.
void CDocManagerDlg::AfterCopy() {
    if (!copy_) return;
    if (copy_->ToStore()) {
        List(copy_->Destination());
        clipboard_.clear();
    } else {
        const QModelIndex index = localTree_->currentIndex();
        localTree_->collapse(index);
        localTree_->expand(index);
    }
}

}  // namespace console
