/*
 * Shows the folders of the window's document as a tree and turns selection, keys, edits and drags
 * into requests to the window. FolderItems is the model: its indexes carry CDir pointers, and it
 * keeps a sorted list of subfolders per folder, built when first asked for. After that the lists
 * change through the document's notices, which CTreePane::OnUpdate passes on; those about removal
 * must come while the nodes still exist. A selected folder is shown in the list pane once the
 * selection has settled, and is retrieved first if its listing is incomplete. Renaming, creating
 * and deleting go to the window, and the tree changes when the matching notice comes back.
 */
#include "plugins/filexfer/manager/tree_pane.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPalette>

#include <QApplication>
#include <QCollator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/qt/cp1252_input.h"
#include "plugins/filexfer/engine/path_text.h"
#include "plugins/filexfer/manager/child_win.h"
#include "plugins/filexfer/manager/list_pane.h"

namespace ftx {
namespace {

// The most characters the rename editor accepts.
constexpr int kEditLimit = 260;
constexpr int kMaxFolderNumber = 999;

// The one order for subfolder lists: Children and Renamed sort by it and Insertion searches by it,
// so a change here keeps all three in agreement. Case is ignored, so "alpha" comes before "Beta".
// The collator is built once, at the first comparison.
bool SortsBefore(CDir* a, CDir* b) {
    static QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a->GetDisplayName(), b->GetDisplayName()) < 0;
}

// Renames a folder through the window, after the editor has gone; never writes the model.
class FolderRenameDelegate : public QStyledItemDelegate {
  public:
    FolderRenameDelegate(CChildWin& win, QObject* parent) : QStyledItemDelegate(parent), win_(win) {}
    // The model marks every item as editable, so this is where a rename is refused: for the root,
    // which has no parent, and while the window is busy. Returning null leaves the view without an
    // editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        CDir* node = FolderItems::NodeOf(index);
        if (win_.Busy() || !node || !node->Parent()) {
            win_.Beep().Beep();
            return nullptr;
        }
        auto* edit = new QLineEdit(parent);
        edit->setMaxLength(kEditLimit);
        platform::qt::InstallCp1252Check(edit);
        return edit;
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        const auto text = platform::Utf8ToCp1252(static_cast<QLineEdit*>(editor)->text().toStdString());
        CDir* node = FolderItems::NodeOf(index);
        // Text that has no CP1252 form gives no value here and is dropped like an empty entry.
        if (!text || text->empty() || !node) return;
        const std::string name = GetFileNameExt(*text);
        // The tests run in this order so that the user is asked about a protected folder only when
        // the name really changes. GetFileNameExt has already reduced the entry to its last part,
        // so a typed path can't move the folder.
        if (name.empty() || name == node->GetName() || win_.ConfirmProtected(node) != 1) return;
        // Asked once the editor has gone; the node is found again by its path then.
        const std::string path = node->GetFullPath();
        // The path and name are captured by value because the node may be freed before the timer
        // fires. With win_ as the context object, the call is dropped if the window is destroyed
        // first.
        QTimer::singleShot(0, &win_, [win = &win_, path, name] {
            if (CDir* n = win->Doc() ? win->Doc()->FindNode(path) : nullptr) win->Rename(n, name);
        });
    }

  private:
    CChildWin& win_;
};

}  // namespace

// ---------------------------------------------------------------- items

CDir* FolderItems::NodeOf(const QModelIndex& index) { return static_cast<CDir*>(index.internalPointer()); }

// The document is read once per folder; later calls return the kept list, even an empty one. A
// subfolder that arrives afterwards therefore appears only through Added.
std::vector<CDir*>& FolderItems::Children(CDir* node) const {
    auto it = children_.find(node);
    if (it != children_.end()) return it->second;
    std::vector<CDir*> list;
    // The loop has no step of its own: GetNextChild moves pos on, and gives null for an entry that
    // is not wanted.
    for (auto pos = node->ChildrenBegin(); pos != node->ChildrenEnd();)
        if (CDir* c = node->GetNextChild(pos, kAttrDirectory, 0)) list.push_back(c);
    std::sort(list.begin(), list.end(), SortsBefore);
    return children_.emplace(node, std::move(list)).first->second;
}

// The invisible top level has one row, the root; below it, a row is a position in the parent's
// sorted list.
QModelIndex FolderItems::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) return row == 0 && root_ ? createIndex(0, 0, root_) : QModelIndex();
    auto& list = Children(NodeOf(parent));
    return row < int(list.size()) ? createIndex(row, 0, list[row]) : QModelIndex();
}

QModelIndex FolderItems::parent(const QModelIndex& child) const {
    CDir* node = NodeOf(child);
    if (!node || node == root_ || !node->Parent()) return {};
    return IndexOf(node->Parent());
}

// Finds the row by a linear search in the parent's list, building that list if need be. The result
// is invalid for null, for a node without a parent that isn't the root, and for a node its
// parent's list lacks; callers rely on this to tell whether the tree shows a node.
QModelIndex FolderItems::IndexOf(CDir* node) const {
    if (!node || !root_) return {};
    if (node == root_) return createIndex(0, 0, root_);
    CDir* parent = node->Parent();
    if (!parent) return {};
    auto& list = Children(parent);
    auto it = std::find(list.begin(), list.end(), node);
    return it == list.end() ? QModelIndex() : createIndex(int(it - list.begin()), 0, node);
}

int FolderItems::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return root_ ? 1 : 0;
    return int(Children(NodeOf(parent)).size());
}

// Counts the subfolders known so far, so a folder with none yet gets no expander until Added
// inserts one.
bool FolderItems::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant FolderItems::data(const QModelIndex& index, int role) const {
    CDir* node = NodeOf(index);
    if (!node) return {};
    // The edit role returns the same text as the display role, which is what the rename editor
    // starts with.
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return node == root_ ? QString::fromStdString(platform::Cp1252ToUtf8(node->GetFullPath())) : node->GetDisplayName();
    // dropNode and selectedIndex are set by the pane, in SetDropItem and currentChanged, which
    // also see to the repainting.
    if (role == Qt::BackgroundRole && node == dropNode) return QApplication::palette().highlight();
    if (role == Qt::DecorationRole)
        return QApplication::style()->standardIcon(index == selectedIndex ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon);
    return {};
}

Qt::ItemFlags FolderItems::flags(const QModelIndex& index) const {
    return QAbstractItemModel::flags(index) | Qt::ItemIsEditable;
}

void FolderItems::SetRoot(CDir* root) {
    beginResetModel();
    root_ = root;
    // The lists are keyed by nodes of the previous tree, so they must go inside the reset, before
    // the view asks for rows again.
    children_.clear();
    endResetModel();
}

int FolderItems::Insertion(CDir* parent, CDir* node) const {
    auto& list = Children(parent);
    // Gives the first position whose folder does not sort before the node. With Alpha and Delta in
    // the list, Beta gets row 1.
    return int(std::lower_bound(list.begin(), list.end(), node, SortsBefore) - list.begin());
}

void FolderItems::Added(CDir* node) {
    CDir* parent = node->Parent();
    if (!parent || !children_.count(parent)) {
        // With no list for the parent there is no row to insert. A list held under this node's own
        // address is dropped too, so that its subfolders are read afresh.
        children_.erase(node);
        return;  // the parent's list is built when first asked for
    }
    auto& list = children_[parent];
    // The list may have been built after the document took the node in, and then already holds it;
    // a second insertion would show the folder twice.
    if (std::find(list.begin(), list.end(), node) != list.end()) return;
    const QModelIndex p = IndexOf(parent);
    if (!p.isValid()) return;
    const int row = Insertion(parent, node);
    // Qt needs the row announced before the list changes and the end reported after it, so the
    // position is worked out first.
    beginInsertRows(p, row, row);
    list.insert(list.begin() + row, node);
    endInsertRows();
}

// Must be called while the node and everything below it still exist, since it follows their Parent
// links.
void FolderItems::Removing(CDir* node) {
    CDir* parent = node->Parent();
    auto it = parent ? children_.find(parent) : children_.end();
    if (it != children_.end()) {
        auto& list = it->second;
        auto pos = std::find(list.begin(), list.end(), node);
        const QModelIndex p = IndexOf(parent);
        if (pos != list.end() && p.isValid()) {
            const int row = int(pos - list.begin());
            beginRemoveRows(p, row, row);
            list.erase(pos);
            endRemoveRows();
        } else if (pos != list.end()) {
            // The parent has no index, so the view knows no such row and the list is corrected
            // without telling it.
            list.erase(pos);
        }
    }
    // Forget every list below the node: its nodes are freed after this notice.
    std::vector<const CDir*> gone;
    // Starts from the key itself, so the node's own list goes as well as those below it. The keys
    // are collected first because erasing from the map inside this loop would invalidate its
    // iterator.
    for (auto& [key, list] : children_) {
        for (const CDir* n = key; n; n = n->Parent())
            if (n == node) {
                gone.push_back(key);
                break;
            }
    }
    for (const CDir* g : gone) children_.erase(g);
}

void FolderItems::Cleared(CDir* node) {
    const QModelIndex p = IndexOf(node);
    auto it = children_.find(node);
    // An empty list must not get this far, as its last row would be -1. With three subfolders,
    // rows 0 to 2 are removed.
    if (it != children_.end() && !it->second.empty() && p.isValid()) {
        beginRemoveRows(p, 0, int(it->second.size()) - 1);
        children_.erase(it);
        // The entry must exist, though empty: without it Children would read the folder again when
        // the view asks for rows during endRemoveRows, and Added would find no list to insert
        // into.
        children_[node];  // now empty
        endRemoveRows();
    }
    std::vector<const CDir*> gone;
    // Starts from the key's parent, unlike the loop in Removing, so the cleared folder keeps its
    // own list and loses those below it. The keys must still be live nodes here.
    for (auto& [key, list] : children_)
        for (const CDir* n = key->Parent(); n; n = n->Parent())
            if (n == node) {
                gone.push_back(key);
                break;
            }
    for (const CDir* g : gone) children_.erase(g);
}

// Sorts the siblings again and moves the view's persistent indexes along, so that selection and
// open folders stay with their nodes. If A in A, B, C is renamed to D, the order becomes B, C, D
// and its index goes from row 0 to row 2.
void FolderItems::Renamed(CDir* node) {
    CDir* parent = node->Parent();
    if (!parent || !children_.count(parent)) return;
    emit layoutAboutToBeChanged();
    auto& list = children_[parent];
    const QModelIndexList before = persistentIndexList();
    std::vector<CDir*> held;
    // The nodes are taken from the indexes before the sort and looked up again after it; before
    // and after must match entry by entry.
    for (const QModelIndex& i : before) held.push_back(NodeOf(i));
    std::sort(list.begin(), list.end(), SortsBefore);
    QModelIndexList after;
    for (CDir* n : held) after.push_back(IndexOf(n));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// ---------------------------------------------------------------- the pane

CTreePane::CTreePane(CChildWin& win) : win_(win) {
    setModel(&items_);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts with the platform's edit key or with a click on an item already selected.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setItemDelegate(new FolderRenameDelegate(win, this));
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { OnTick(); });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& i) { OnExpanded(i); });
    setDragDropMode(QAbstractItemView::NoDragDrop);  // drags and drops are the pane's own
    // Has to follow setDragDropMode, which switches the acceptance of drops off for NoDragDrop.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

CTreePane::~CTreePane() {
    // Takes the pane off the document's views, so that no notice reaches a destroyed pane.
    if (win_.Doc()) win_.Doc()->RemoveView(this);
}

void CTreePane::OnInitialUpdate() {
    // The timer and remembered_ may refer to the previous tree, so both are reset before the root
    // changes.
    settle_.stop();
    remembered_ = nullptr;
    items_.SetRoot(win_.Doc() ? win_.Doc()->Root() : nullptr);
    if (!items_.Root()) return;
    const QModelIndex root = items_.IndexOf(items_.Root());
    if (items_.Root()->listingComplete) expand(root);
    Select(items_.Root());
}

CDir* CTreePane::SelectedNode() const { return FolderItems::NodeOf(currentIndex()); }

bool CTreePane::SelectionAllowed(const QModelIndex& index) const {
    CDir* node = FolderItems::NodeOf(index);
    // Selecting a folder with an incomplete listing leads to a retrieval, so while the window is
    // busy only completely listed folders may be selected.
    return !node || node->listingComplete || !win_.Busy();
}

// Returns false and leaves the selection alone if the node isn't in the tree or may not be
// selected now. On success currentChanged follows, and through it the settle timer.
bool CTreePane::Select(CDir* node) {
    const QModelIndex i = items_.IndexOf(node);
    if (!i.isValid() || !SelectionAllowed(i)) return false;
    scrollTo(i);
    setCurrentIndex(i);
    return true;
}

void CTreePane::mousePressEvent(QMouseEvent* event) {
    const QModelIndex i = indexAt(event->pos());
    if (i.isValid() && i != currentIndex() && !SelectionAllowed(i)) {
        win_.Beep().Beep();
        return;  // the selection stays where it is while the window is busy
    }
    // The base class selects the pressed item first; mouseMoveEvent later compares the press
    // position with that selection.
    QTreeView::mousePressEvent(event);
    gesture_.Press(event);
}

// A drag starts from the selected folder only: a press on another item selects it.
void CTreePane::mouseMoveEvent(QMouseEvent* event) {
    if (!gesture_.Moved(event)) {
        // Moves with a button held are kept from the base class, so a press that isn't yet a drag
        // doesn't carry the selection along.
        if (!(event->buttons() & (Qt::LeftButton | Qt::RightButton))) QTreeView::mouseMoveEvent(event);
        return;
    }
    // Uses the point of the press, as the pointer may have reached another item by the time the
    // move counts as a drag.
    const QModelIndex i = indexAt(gesture_.Origin());
    CDir* node = FolderItems::NodeOf(i);
    if (!node || i != currentIndex() || !win_.Doc() || state() == EditingState) return;
    CFileDropTarget source(win_.Ctrl().shared_from_this(), win_.Settings());
    SetDropItem(node);
    source.StartDrag(this, win_.ComputerName(), win_.Id(), node->GetFullPath(), {}, 0);
    SetDropItem(nullptr);
}

// Sets the pane's and the model's copy together and repaints both the old and the new row. The old
// node must still exist, since its index is looked up; null clears the highlight.
void CTreePane::SetDropItem(CDir* node) {
    CDir* old = items_.dropNode;
    dropItem_ = items_.dropNode = node;
    for (CDir* n : {old, node}) {
        const QModelIndex i = n ? items_.IndexOf(n) : QModelIndex();
        if (i.isValid()) emit items_.dataChanged(i, i);
    }
}

void CTreePane::dragEnterEvent(QDragEnterEvent* event) {
    target_.reset();
    dropAccepted_ = false;
    SetDropItem(nullptr);
    // Refusal is the default; the early returns below rely on it.
    event->ignore();
    if (win_.JobBusy() || !win_.Doc()) return;
    auto target = std::make_unique<CFileDropTarget>(win_.Ctrl().shared_from_this(), win_.Settings());
    if (!target->CanAccept(event->mimeData())) return;
    target_ = std::move(target);
    event->acceptProposedAction();  // the answer comes with the moves
}

void CTreePane::dragMoveEvent(QDragMoveEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex i = indexAt(at);
    CDir* node = FolderItems::NodeOf(i);
    if (win_.JobBusy() || !target_ || !node) {
        event->ignore();
        return;
    }
    // Further moves over the same folder repeat the last answer, without scrolling or setting the
    // destination again.
    if (node == dropItem_) {
        if (dropAccepted_) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    // Scrolls towards the edge the pointer is near: the upper half brings the previous
    // visible item into view, the lower half the next.
    const QModelIndex next = at.y() < viewport()->height() / 2 ? indexAbove(i) : indexBelow(i);
    if (next.isValid()) scrollTo(next);
    if (!target_->SetDestination(win_.ComputerName(), node->GetFullPath())) {
        dropAccepted_ = false;
        event->ignore();
        return;
    }
    SetDropItem(node);
    dropAccepted_ = true;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CTreePane::dragLeaveEvent(QDragLeaveEvent* event) {
    target_.reset();
    SetDropItem(nullptr);
    event->accept();
}

void CTreePane::dropEvent(QDropEvent* event) {
    CDir* node = FolderItems::NodeOf(indexAt(event->position().toPoint()));
    // OnDrop stands last, so it runs only when all the other conditions hold. The destination
    // isn't passed here: it was given to target_ in dragMoveEvent.
    const bool made = target_ && node && !win_.JobBusy() && dropAccepted_ && target_->OnDrop(event->mimeData(), win_.Id());
    SetDropItem(nullptr);
    if (!made) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CTreePane::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Insert:
            NewFolder();
            return;
        case Qt::Key_Delete:
            DeleteFolder();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // While a name is being edited, Enter goes on to the base class instead of opening or
            // closing the folder.
            if (state() != EditingState && currentIndex().isValid()) {
                setExpanded(currentIndex(), !isExpanded(currentIndex()));
                return;
            }
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End: {
            // Asks where the key would lead before the base class acts on it, so a folder that
            // can't be selected now is refused with a beep and the selection stays.
            const QModelIndex next = moveCursor(event->key() == Qt::Key_Up     ? MoveUp
                                                : event->key() == Qt::Key_Down ? MoveDown
                                                : event->key() == Qt::Key_PageUp ? MovePageUp
                                                : event->key() == Qt::Key_PageDown ? MovePageDown
                                                : event->key() == Qt::Key_Home ? MoveHome
                                                                               : MoveEnd,
                                                event->modifiers());
            if (next.isValid() && next != currentIndex() && !SelectionAllowed(next)) {
                win_.Beep().Beep();
                return;
            }
            break;
        }
        default:
            break;
    }
    QTreeView::keyPressEvent(event);
}

void CTreePane::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    items_.selectedIndex = current;
    // The icon depends on selectedIndex, which has just changed, so the item left behind must be
    // drawn again with the closed folder.
    if (previous.isValid()) update(previous);
    if (!current.isValid()) return;
    // A running timer is not restarted. If A is selected and then B before the timer fires, the
    // first tick finds B instead of A, remembers B and starts again; the second tick shows B.
    // Moving quickly through the tree thus retrieves nothing on the way.
    if (!settle_.isActive()) {
        remembered_ = FolderItems::NodeOf(current);
        settle_.start();
    }
}

void CTreePane::OnTick() {
    CDir* selected = SelectedNode();
    if (selected && selected == remembered_) {
        ShowFolder(selected);
    } else {
        remembered_ = selected;
        if (selected) settle_.start();
    }
}

void CTreePane::ShowFolder(CDir* node) {
    // GoToPendingPath also calls this directly, and a pending tick would then show the same folder
    // a second time.
    settle_.stop();
    if (node->listingComplete) {
        win_.List()->ShowDir(node, false);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Empties the list for the new folder before the request, so the previous folder's entries
    // don't stay on view meanwhile.
    win_.List()->Clear(node);
    win_.RetrieveDir(node->GetFullPath(), 2, 1, 1);
    QApplication::restoreOverrideCursor();
}

void CTreePane::OnExpanded(const QModelIndex& index) {
    CDir* node = FolderItems::NodeOf(index);
    // The selected folder is left to the settle timer; asking here too would retrieve it twice.
    if (!node || node->listingComplete || index == currentIndex()) return;
    // If the retrieval is refused, the folder is closed again, so that opening it later makes a
    // new attempt.
    if (!win_.RetrieveDir(node->GetFullPath(), 2, 1, 1)) collapse(index);
}

void CTreePane::OnUpdate(CPmxDoc&, const SDirUpdate& u, CDir* hint) {
    switch (u.kind) {
        case kUpdateFolderAdded:
            items_.Added(u.node);
            break;
        case kUpdateFolderMade: {
            items_.Added(u.node);
            // The order matters: Added gives the folder its index, and opening the parent makes
            // its row visible before it is selected and edited. setCurrentIndex is used directly,
            // so SelectionAllowed isn't consulted for the new folder.
            expand(items_.IndexOf(u.node->Parent()));
            const QModelIndex i = items_.IndexOf(u.node);
            if (!i.isValid()) break;
            setCurrentIndex(i);
            scrollTo(i);
            edit(i);
            break;
        }
        case kUpdateRenamed:
            // Files have no rows here, so their renames are ignored.
            if (u.node->IsFolder()) {
                items_.Renamed(u.node);
                Select(u.node);
            }
            break;
        case kUpdateFolderRemoved:
            SetDropItem(nullptr);  // it may lie in what goes
            // OnTick compares remembered_ with the selection by address, and a freed node's
            // address could be used again. It is cleared for the folder and for anything below it,
            // and before Removing, since removing rows can move the selection and set remembered_
            // anew.
            if (remembered_ == u.node) remembered_ = nullptr;
            for (CDir* n = remembered_; n; n = n->Parent())
                if (n == u.node) remembered_ = nullptr;
            items_.Removing(u.node);
            break;
        case kUpdateFolderCleared:
            SetDropItem(nullptr);
            items_.Cleared(u.node);
            break;
        case kUpdateListingEnded:
            // The width is measured once the listing has ended, not for every folder added.
            AutoSizeColumn();
            break;
        default:
            break;
    }
}

void CTreePane::AutoSizeColumn() {
    if (win_.Ctrl().Settings().autoSizeColumns == 0) return;
    // The right edge of the widest item among those shown (every item whose parents are
    // open), in the tree's own coordinates, whatever its scrolling.
    int right = 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Goes through the displayed rows from the root down; without a root the index is invalid and
    // right stays 0.
    for (QModelIndex i = items_.index(0, 0); i.isValid(); i = indexBelow(i)) {
        const QRect rect = visualRect(i);
        const int width = itemDelegateForIndex(i)->sizeHint(option, i).width();
        // visualRect is relative to the viewport, so the scroll offset is added back. An item
        // indented by 20 in a tree scrolled by 40 has x -20; -20 + 40 + a width of 100 gives 120.
        right = std::max(right, rect.x() + horizontalOffset() + width);
    }
    const int ideal = right + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16 + 2 * frameWidth();
    // Never asks for less than 128. With right 60, a scroll bar of 16 and a frame of 1, the sum is
    // 60 + 16 + 16 + 2 = 94, so 128 is used.
    win_.SetIdealWidth(0, std::max(128, ideal));
}

// Takes one step towards pendingPath per call. While FindFirstUnloaded returns a folder, that
// folder is selected so that it gets retrieved, and the path is kept for the next call. When it
// returns null, the target itself is looked up and the path is cleared.
void CTreePane::GoToPendingPath() {
    CPmxDoc* doc = win_.Doc();
    if (!doc || !doc->Root() || win_.pendingPath.empty()) return;
    std::string rest = win_.pendingPath;
    PopPathComponent(rest);
    CDir* node = doc->Root()->FindFirstUnloaded(rest);
    if (!node) {
        node = doc->FindNode(win_.pendingPath);
        win_.pendingPath.clear();
    }
    const QModelIndex i = items_.IndexOf(node);
    if (!i.isValid()) {
        // Cleared before the box opens, because its event loop may bring another call here, which
        // then returns at once.
        win_.pendingPath.clear();
        QMessageBox box(QMessageBox::NoIcon, "Unable to Goto Location", "The specified path is invalid.",
                        QMessageBox::Ok, this);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.exec();
        return;
    }
    scrollTo(i);
    // Selecting the current item again causes no currentChanged and so no timer, which is why the
    // retrieval is started directly.
    if (currentIndex() == i) {
        if (!node->listingComplete) ShowFolder(node);
    } else {
        Select(node);
    }
    if (items_.hasChildren(i)) expand(i);
}

void CTreePane::NewFolder() {
    CDir* node = SelectedNode();
    if (!node) node = items_.Root();
    if (!node) return;
    std::string name = "Folder";
    auto taken = [node](const std::string& n) {
        for (auto pos = node->ChildrenBegin(); pos != node->ChildrenEnd();)
            if (CDir* c = node->GetNextChild(pos, kAttrDirectory, 0); c && c->GetName() == n) return true;
        return false;
    };
    // Tries "Folder", then "Folder1", "Folder2" and so on: with "Folder" and "Folder1" present,
    // the third test passes with "Folder2". The limit bounds the search at 999.
    for (int i = 1; taken(name) && i <= kMaxFolderNumber; ++i) name = "Folder" + std::to_string(i);
    win_.NewFolder(AddBackslash(node->GetFullPath()) + name);
}

void CTreePane::DeleteFolder() {
    CDir* node = SelectedNode();
    if (!node) return;
    // The root can't be deleted. For other folders the row stays until kUpdateFolderRemoved
    // arrives.
    if (!node->Parent()) {
        win_.Beep().Beep();
        return;
    }
    win_.Deltree(node);
}

}  // namespace ftx
