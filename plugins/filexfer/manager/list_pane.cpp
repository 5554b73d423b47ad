/*
 * Shows the files of one folder as a sortable table and turns the user's keys, clicks and drags
 * into requests to the computer window. FileRows holds the node pointers in display order with a
 * map from node to row, and the two must change together. CListPane fills it from the folder in
 * shown_ and then follows the document's notices, which is how renames and deletions reach the
 * rows. Deleting several files is a chain: one request goes out, and the notice of its result
 * starts the next. Drags and drops pass through CFileDropTarget, with the shown folder as source
 * or destination.
 */
#include "plugins/filexfer/manager/list_pane.h"

#include <QApplication>
#include <QCollator>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPalette>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/qt/cp1252_input.h"
#include "plugins/filexfer/engine/path_text.h"
#include "plugins/filexfer/manager/child_win.h"
#include "plugins/filexfer/manager/node_icons.h"

namespace ftx {
namespace {

constexpr int kEditLimit = 260;
constexpr std::size_t kTagNameMax = 259;
// Starting widths in the column order of kColumnNames; SizeColumns replaces them when automatic
// sizing is on.
constexpr int kColumnWidths[] = {64, 64, 128, 128};
const char* const kColumnNames[] = {"Name", "Size", "Type", "Modified"};

int Sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Names compare in the locale, without regard to case: the collator sees them case-folded,
// as not every collation back-end honours its own case setting in its sort keys.
const QCollator& NameCollator() {
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

// Changes a to z and leaves other bytes alone, so filter and extension match without regard to
// case for plain letters only.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

// Renames through the window; the model is never written: the row shows the new name once
// the rename's reply has been applied.
class RenameDelegate : public QStyledItemDelegate {
  public:
    RenameDelegate(CChildWin& win, FileRows& rows, QObject* parent)
        : QStyledItemDelegate(parent), win_(win), rows_(rows) {}

    // Returning no editor makes the view drop the edit, so a rename cannot be started while the
    // window is busy.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (win_.Busy()) {
            win_.Beep().Beep();
            return nullptr;
        }
        auto* edit = new QLineEdit(parent);
        edit->setMaxLength(kEditLimit);
        platform::qt::InstallCp1252Check(edit);
        return edit;
    }
    // Ends without a request when the text has no CP1252 form, is empty, or leaves the name as it
    // was. Otherwise the rename is sent only if ConfirmProtected answers 1.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* edit = static_cast<QLineEdit*>(editor);
        const auto text = platform::Utf8ToCp1252(edit->text().toStdString());
        if (!text || text->empty()) return;
        CDir* node = rows_.NodeAt(index.row());
        const std::string name = GetFileNameExt(*text);
        if (name.empty() || name == node->GetName()) return;
        if (win_.ConfirmProtected(node) == 1) win_.Rename(node, name);
    }

  private:
    CChildWin& win_;
    FileRows& rows_;
};

}  // namespace

// ---------------------------------------------------------------- rows

int FileRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int FileRows::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

// Display and edit roles give the same text, so the inline editor opens on the name as shown. An
// index beyond the rows gets an empty value.
QVariant FileRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    CDir* node = rows_[index.row()];
    // Tested before the column is looked at, so the highlight covers the full width of the drop
    // row.
    if (role == Qt::BackgroundRole && index.row() == dropRow_) return QApplication::palette().highlight();
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
            case kName: return node->GetDisplayName();
            case kSize: return node->GetSizeText();
            case kType: return node->GetTypeName();
            case kModified: return node->GetDateText();
        }
    } else if (role == Qt::DecorationRole && index.column() == kName) {
        return NodeIcon(*node);
    } else if (role == Qt::TextAlignmentRole && index.column() == kSize) {
        return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant FileRows::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
        return QString(kColumnNames[section]);
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && section == kSize)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags FileRows::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (editable_ && index.column() == kName) f |= Qt::ItemIsEditable;
    return f;
}

void FileRows::Clear() {
    beginResetModel();
    rows_.clear();
    index_.clear();
    endResetModel();
}

// The row goes to the end whatever the sort column is; callers sort afterwards, once for a whole
// batch.
void FileRows::Append(CDir* node) {
    const int row = int(rows_.size());
    beginInsertRows({}, row, row);
    rows_.push_back(node);
    index_[node] = row;
    endInsertRows();
}

// A node without a row, such as one the filter kept out, is ignored.
void FileRows::Remove(CDir* node) {
    const int row = RowOf(node);
    if (row < 0) return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    index_.erase(node);
    // Rows below the gap have moved up by one: with row 2 of five removed, the old rows 3 and 4
    // are now 2 and 3. The map is corrected before endRemoveRows, as views may ask for rows during
    // that signal.
    Reindex(row);
    endRemoveRows();
}

void FileRows::Changed(CDir* node) {
    const int row = RowOf(node);
    if (row >= 0) emit dataChanged(index(row, 0), index(row, 3));
}

int FileRows::RowOf(const CDir* node) const {
    auto it = index_.find(node);
    return it == index_.end() ? -1 : it->second;
}

void FileRows::Reindex(int from) {
    for (int i = from; i < int(rows_.size()); ++i) index_[rows_[i]] = i;
}

// Sorts in ascending order and keeps selection and current row on their nodes. Qt tracks those by
// persistent indexes, which hold row numbers, so the nodes behind them are noted before the order
// changes and looked up again after it. The sort is stable: going from Name to Type leaves files
// of one type in name order.
void FileRows::SortBy(int column) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<CDir*> held;
    for (const QModelIndex& i : before) held.push_back(rows_[i.row()]);
    if (column == kName) {
        // Each name's collation key once, then plain key comparisons: the same order as the
        // collator's comparison of two names, without collating each name again per comparison.
        std::vector<std::pair<QCollatorSortKey, CDir*>> keyed;
        keyed.reserve(rows_.size());
        for (CDir* n : rows_) keyed.emplace_back(NameCollator().sortKey(n->GetDisplayName().toCaseFolded()), n);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
        for (std::size_t i = 0; i < keyed.size(); ++i) rows_[i] = keyed[i].second;
    } else {
        if (column == kType)  // resolve first: the comparison asks for the texts
            for (CDir* n : rows_) n->GetTypeName();
        std::stable_sort(rows_.begin(), rows_.end(),
                         [column](CDir* a, CDir* b) { return CompareNodes(*a, *b, column) < 0; });
    }
    // Must come before the new indexes are built, since they take their rows from this map.
    Reindex(0);
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i) after.push_back(index(index_[held[i]], before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Negative, zero or positive as a sorts before, with or after b. Types compare by their UTF-8
// bytes, so case counts there: "Z" comes before "a". An unknown column makes all nodes equal, and
// a stable sort then leaves the order alone.
int CompareNodes(CDir& a, CDir& b, int column) {
    switch (column) {
        case FileRows::kName:
            return Sign(NameCollator().compare(a.GetDisplayName().toCaseFolded(), b.GetDisplayName().toCaseFolded()));
        case FileRows::kSize:
            return Sign(a.GetSize() - b.GetSize());
        case FileRows::kType: {
            const QByteArray x = a.GetTypeName().toUtf8(), y = b.GetTypeName().toUtf8();
            return Sign(std::strcmp(x.constData(), y.constData()));
        }
        case FileRows::kModified: {
            const auto x = a.Facts().write, y = b.Facts().write;
            return x < y ? -1 : x > y ? 1 : 0;
        }
        default:
            return 0;
    }
}

// True when the node gets no row. showAll switches the whole filter off; otherwise the attribute
// marks are tried first, then the extension.
bool FilteredOut(const CDir& node, bool showAll, const std::string& filter) {
    if (showAll) return false;
    const std::string upper = Upper(filter);
    const std::uint32_t a = node.GetAttributes();
    if ((a & kAttrHidden) && upper.find("HD?") != std::string::npos) return true;
    if ((a & kAttrReadOnly) && upper.find("RO?") != std::string::npos) return true;
    std::string ext = node.GetExtension();
    if (ext.empty()) return false;  // no extension: nothing to find in the filter
    // Drops the first character, the dot, so that ".txt" is looked up as "TXT".
    ext = Upper(ext.substr(1));
    // An extension that spells one of the attribute marks must not match the mark itself in the
    // filter.
    if (ext.empty() || ext == "RO?" || ext == "HD?") return false;
    // A plain substring search: with "DOC" in the filter, both ".doc" and ".do" are left out.
    return upper.find(ext) != std::string::npos;
}

// -1 removes the highlight. The old and the new row are both repainted, and the range check is
// needed because the old row may have gone since it was set.
void FileRows::SetDropRow(int row) {
    if (row == dropRow_) return;
    const int old = dropRow_;
    dropRow_ = row;
    for (int r : {old, row})
        if (r >= 0 && r < int(rows_.size())) emit dataChanged(index(r, 0), index(r, kModified));
}

// ---------------------------------------------------------------- the pane

CListPane::CListPane(CChildWin& win) : win_(win) {
    setModel(&rows_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setItemDelegate(new RenameDelegate(win, rows_, this));
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(false);
    // Works only after setModel, as the header has no columns before that.
    for (int i = 0; i < 4; ++i) setColumnWidth(i, kColumnWidths[i]);
    setDragDropMode(QAbstractItemView::NoDragDrop);  // drags and drops are the pane's own
    // Has to follow setDragDropMode, which turns accepting off for NoDragDrop.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { SortColumn(column); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { LaunchFocused(); });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex&) { Report(); });
}

CListPane::~CListPane() {
    // The document must not send notices to a pane that is gone; the window may have no document
    // by now.
    if (win_.Doc()) win_.Doc()->RemoveView(this);
}

// The folder is remembered although no rows are filled in, so later notices for its files are
// taken as belonging here.
void CListPane::Clear(CDir* folder) {
    rows_.Clear();
    shown_ = folder;
}

// Rebuilds the list for a folder; null leaves the pane empty. Asking for the folder already shown
// does nothing unless force is set. Painting is held back until rows, widths and order are all in
// place.
void CListPane::ShowDir(CDir* folder, bool force) {
    if (!force && folder == shown_) return;
    setUpdatesEnabled(false);
    Clear(folder);
    if (folder) {
        // GetNextChild moves pos on itself, hence no step in the loop; a null result is skipped.
        for (auto pos = folder->ChildrenBegin(); pos != folder->ChildrenEnd();)
            if (CDir* child = folder->GetNextChild(pos, 0, kAttrDirectory)) AddRow(child);
    }
    SizeColumns();
    if (rows_.rowCount() > 0) rows_.SortBy(sortColumn_);
    Report();
    setUpdatesEnabled(true);
}

void CListPane::AddRow(CDir* node) {
    if (FilteredOut(*node, win_.Settings().showAll, win_.Settings().filter)) return;
    node->ResolveShellInfo();
    rows_.Append(node);
}

// Taking the row out and adding it again runs the filter anew, so a file that has become hidden
// can leave the list. The new row is last and no longer selected, and sorting is left to the
// caller.
void CListPane::UpdateDir(CDir* node) {
    rows_.Remove(node);
    AddRow(node);
}

void CListPane::SortColumn(int column) {
    sortColumn_ = column;
    rows_.SortBy(column);
    if (currentIndex().isValid()) scrollTo(currentIndex());
}

void CListPane::SizeColumns() {
    if (!win_.Settings().autoSize) return;
    // Each column fits its contents and its header; the splitter's right column would hold
    // them all.
    int ideal = 0;
    for (int i = 0; i < 4; ++i) {
        resizeColumnToContents(i);
        // Each column counts with 16 more than its width: 100, 60, 80 and 120 give 360 + 64 = 424.
        ideal += columnWidth(i) + 16;
    }
    win_.SetIdealWidth(1, ideal);
}

// The hint is the folder a notice concerns, and notices for folders other than the shown one are
// dropped. The null test stops a notice without a folder from matching an empty pane.
void CListPane::OnUpdate(CPmxDoc&, const SDirUpdate& u, CDir* hint) {
    const bool ours = hint == shown_ && shown_ != nullptr;
    // Handled before the hint test, because here the node itself is the folder that was cleared.
    if (u.kind == kUpdateFolderCleared) {
        if (u.node == shown_) Clear(u.node);
        return;
    }
    if (!ours) return;
    switch (u.kind) {
        case kUpdateRenamed:
            if (!u.node->IsFolder()) {
                rows_.Changed(u.node);
                rows_.SortBy(sortColumn_);
                if (currentIndex().isValid()) scrollTo(currentIndex());
            }
            break;
        case kUpdateFileAdded:
            // No sort here: files arriving during a listing stay in order of arrival until the
            // listing's end sorts them together.
            UpdateDir(u.node);
            break;
        case kUpdateFileDeleted:
            // The row must go before DeleteSelected runs again, or the deleted file would still be
            // selected and be sent a second time. A nonzero deleteConfirm means that a run of
            // deletions is under way.
            rows_.Remove(u.node);
            Report();
            if (win_.deleteConfirm != 0) DeleteSelected(win_.deleteConfirm);
            break;
        case kUpdateListingEnded:
            SizeColumns();
            Report();
            if (rows_.rowCount() > 0) {
                rows_.SortBy(sortColumn_);
                Report();
            }
            break;
        case kUpdateRow:
            UpdateDir(u.node);
            SizeColumns();
            rows_.SortBy(sortColumn_);
            Report();
            break;
        default:
            break;
    }
}

// The selection model reports rows in no useful order, so they are sorted to give the nodes from
// top to bottom as displayed.
std::vector<CDir*> CListPane::SelectedNodes() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    std::vector<CDir*> nodes;
    for (int r : rows) nodes.push_back(const_cast<FileRows&>(rows_).NodeAt(r));
    return nodes;
}

// Counts afresh from the current selection and keeps the result in lastReport_, whether or not a
// callback is set. Without a document the total and free bytes keep their initial values.
ListStatus CListPane::Report() {
    ListStatus s;
    s.rows = rows_.rowCount();
    for (CDir* n : SelectedNodes()) {
        ++s.selected;
        s.selectedBytes += n->GetSize();
    }
    if (win_.Doc()) {
        s.totalBytes = win_.Doc()->TotalBytes();
        s.freeBytes = win_.Doc()->FreeBytes();
    }
    lastReport_ = s;
    if (onReport) onReport(s);
    return s;
}

void CListPane::SelectAll() {
    selectAll();
    Report();
}

void CListPane::InvertSelection() {
    QItemSelection all(rows_.index(0, 0), rows_.index(rows_.rowCount() - 1, 3));
    // An empty list has no valid corner indexes, so the range is applied only when there are rows.
    if (rows_.rowCount() > 0) selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    Report();
}

// Changes the rows whose name matches (MatchWildcard returns 0) and leaves the rest of the
// selection alone, so several patterns can be applied in turn.
void CListPane::Tag(const std::string& pattern, bool select, bool caseSensitive) {
    for (int r = 0; r < rows_.rowCount(); ++r) {
        const std::string& name = rows_.NodeAt(r)->GetName();
        if (MatchWildcard(pattern, name.substr(0, kTagNameMax), caseSensitive) != 0) continue;
        selectionModel()->select(rows_.index(r, 0), (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                        QItemSelectionModel::Rows);
    }
    Report();
}

// Sends at most one deletion per call, then returns with deleteConfirm still set; OnUpdate calls
// again when the file's row has gone. Suppose three files are selected and the first gets "No": it
// is deselected, the second is sent with a count of 2, and its notice brings up the third. When
// nothing is sent, or no files remain, deleteConfirm goes back to 0 and the run ends.
void CListPane::DeleteSelected(int confirm) {
    win_.deleteConfirm = confirm;
    // Loops over a copy of the selection, so deselecting inside the loop does not disturb it.
    for (CDir* node : SelectedNodes()) {
        const int count = int(SelectedNodes().size());
        int state = win_.deleteConfirm;
        const int sent = win_.Delfile(node, state, count);
        // Delfile may change the state; storing it carries the answer over to the next file, even
        // across the wait for the reply.
        win_.deleteConfirm = state;
        if (state == 0) {
            const int row = rows_.RowOf(node);
            // A file left selected would be asked about again when the next notice restarts the
            // run.
            selectionModel()->select(rows_.index(row, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
            win_.deleteConfirm = confirm == 2 ? 2 : 1;  // "No" skips this file only
            continue;
        }
        if (sent) return;  // the reply's notice goes on with the next
        break;
    }
    win_.deleteConfirm = 0;
}

void CListPane::LaunchFocused() {
    const QModelIndex i = currentIndex();
    if (!i.isValid()) return;
    CDir* node = rows_.NodeAt(i.row());
    win_.LaunchFile(node);
}

void CListPane::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        DeleteSelected(1);
        return;
    }
    // While a name is being edited, Enter belongs to the editor and must not launch the file.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
        LaunchFocused();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// ---------------------------------------------------------------- drag and drop

std::vector<std::string> CListPane::DragSelection() const {
    std::vector<std::string> paths;
    if (win_.Settings().transferMode != 0) return paths;  // Synchronize and Clone take whole folders
    for (CDir* node : SelectedNodes()) paths.push_back(node->GetFullPath());
    return paths;
}

void CListPane::mousePressEvent(QMouseEvent* event) {
    // The base class goes first so that the selection already includes the pressed row when a drag
    // reads it.
    QTreeView::mousePressEvent(event);
    gesture_.Press(event);
}

void CListPane::mouseMoveEvent(QMouseEvent* event) {
    if (!gesture_.Moved(event)) {
        // Moves with a button held are kept from the base class, which would otherwise extend the
        // selection while the drag is still building up.
        if (!(event->buttons() & (Qt::LeftButton | Qt::RightButton))) QTreeView::mouseMoveEvent(event);
        return;
    }
    // The drag must have begun on a row, not on the empty area, and a document of attendees cannot
    // be a source.
    if (!indexAt(gesture_.Origin()).isValid() || !shown_ || !win_.Doc() || win_.Doc()->IsAttendeeDocument()) return;
    CFileDropTarget source(win_.Ctrl().shared_from_this(), win_.Settings());
    // StartDrag returns only when the drag is over. The flag makes dragEnterEvent refuse this pane
    // as the target of its own drag in the meantime.
    dragging_ = true;
    source.StartDrag(this, win_.ComputerName(), win_.Id(), shown_->GetFullPath(), DragSelection(), 0);
    dragging_ = false;
}

// The event is ignored at the start, so every early return is a refusal. target_ is set only once
// the data and the destination have both been accepted, and the move and drop handlers rely on
// that.
void CListPane::dragEnterEvent(QDragEnterEvent* event) {
    target_.reset();
    event->ignore();
    if (win_.JobBusy() || dragging_ || !shown_ || !win_.Doc()) return;
    auto target = std::make_unique<CFileDropTarget>(win_.Ctrl().shared_from_this(), win_.Settings());
    if (!target->CanAccept(event->mimeData()) || !target->SetDestination(win_.ComputerName(), shown_->GetFullPath()))
        return;
    target_ = std::move(target);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// A drop is allowed over a row only; over the empty area the highlight is removed and the move
// refused.
void CListPane::dragMoveEvent(QDragMoveEvent* event) {
    const QModelIndex row = indexAt(event->position().toPoint());
    if (win_.JobBusy() || !target_ || !row.isValid()) {
        rows_.SetDropRow(-1);
        event->ignore();
        return;
    }
    rows_.SetDropRow(row.row());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CListPane::dragLeaveEvent(QDragLeaveEvent* event) {
    rows_.SetDropRow(-1);
    target_.reset();
    event->accept();
}

void CListPane::dropEvent(QDropEvent* event) {
    rows_.SetDropRow(-1);
    // The target is always the shown folder, whichever row was highlighted.
    if (!target_ || win_.JobBusy() || !target_->OnDrop(event->mimeData(), win_.Id())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace ftx
