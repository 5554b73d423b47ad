/*
 * Supplies a view with the attendee rows and their name, picture, check state and colours, all
 * read from one vector whose order is the shown order. Append, SetHost and SetAscending end in
 * Resort, which moves the rows and repairs the view's persistent indexes; removals keep the order
 * and need no sort. Row gives a pointer into that vector, so it must not be kept across an append,
 * a removal or a resort. Edits made through the pointer reach the view by a call of Changed.
 */
#include "console/panes/attendee_model.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

#include "console/shell/qt_text.h"

namespace console {

AttendeeModel::AttendeeModel(QObject* parent) : QAbstractTableModel(parent) {}

int AttendeeModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AttendeeModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kAttendeeColumns;
}

// The empty test matters: with no host set, a row with an empty id would otherwise count as the
// host's.
bool AttendeeModel::IsHostRow(const AttendeeRow& row) const {
    return !host_.empty() && row.userId == host_;
}

QVariant AttendeeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const AttendeeRow& row = rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            return column == 0 ? FromCp1252(row.name) : QVariant();
        case Qt::DecorationRole: {
            // Image 0 means no picture, so the first icon of the list is not drawn. With 5 icons,
            // 1 to 4 give a picture; 0, 5 and negative numbers give none.
            const int image = row.images[static_cast<std::size_t>(column)];
            if (image > 0 && image < static_cast<int>(rowImages_.size())) return rowImages_[image];
            return {};
        }
        case Qt::CheckStateRole:
            if (column == 0 && row.checkable) return row.checked ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::ForegroundRole:
            return QBrush(IsHostRow(row) ? QColor(255, 0, 0) : QColor(0, 0, 0));
        case Qt::BackgroundRole:
            return QBrush(Qt::white);
        default:
            return {};
    }
}

QVariant AttendeeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole && section == 0) return QStringLiteral(" Name");
    // Column 0 has text instead of an icon, so the icons start one column later: section 1 takes
    // headerImages_[0].
    if (role == Qt::DecorationRole && section >= 1 && section < kAttendeeColumns &&
        section - 1 < static_cast<int>(headerImages_.size()))
        return headerImages_[static_cast<std::size_t>(section - 1)];
    return {};
}

Qt::ItemFlags AttendeeModel::flags(const QModelIndex& index) const {
    // No selection and no check-box handling of the view's own: the pane's click rule decides.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

int AttendeeModel::Find(const std::string& userId) const {
    if (userId.empty()) return -1;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].userId == userId) return static_cast<int>(i);
    }
    return -1;
}

AttendeeRow* AttendeeModel::Row(const std::string& userId) {
    const int i = Find(userId);
    return i < 0 ? nullptr : &rows_[static_cast<std::size_t>(i)];
}

const AttendeeRow* AttendeeModel::Row(const std::string& userId) const {
    const int i = Find(userId);
    return i < 0 ? nullptr : &rows_[static_cast<std::size_t>(i)];
}

void AttendeeModel::Append(AttendeeRow row) {
    const int at = static_cast<int>(rows_.size());
    // The row enters at the end because the announced position must be the real one; Resort then
    // moves it to its place.
    beginInsertRows({}, at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
    Resort();
}

void AttendeeModel::Remove(const std::string& userId) {
    const int i = Find(userId);
    if (i < 0) return;
    beginRemoveRows({}, i, i);
    rows_.erase(rows_.begin() + i);
    endRemoveRows();
}

void AttendeeModel::RemoveRecords() {
    // Runs from the last row down, so an erase does not shift the rows still to be visited. Each
    // row is announced singly because rows with records need not be adjacent.
    for (int i = static_cast<int>(rows_.size()) - 1; i >= 0; --i) {
        if (!rows_[static_cast<std::size_t>(i)].record) continue;
        beginRemoveRows({}, i, i);
        rows_.erase(rows_.begin() + i);
        endRemoveRows();
    }
}

void AttendeeModel::Changed(const std::string& userId) {
    const int i = Find(userId);
    if (i < 0) return;
    Q_EMIT dataChanged(index(i, 0), index(i, kAttendeeColumns - 1));
}

void AttendeeModel::SetHost(const std::string& userId) {
    host_ = userId;
    Resort();
    // The old and the new host's rows both change colour, so the whole table is announced. An
    // empty model has no last row to name.
    if (!rows_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, kAttendeeColumns - 1));
}

void AttendeeModel::SetAscending(bool ascending) {
    ascending_ = ascending;
    Resort();
}

void AttendeeModel::SetImages(std::vector<QIcon> rowImages, std::vector<QIcon> headerImages) {
    rowImages_ = std::move(rowImages);
    headerImages_ = std::move(headerImages);
}

void AttendeeModel::Resort() {
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::string> ids;
    // Persistent indexes hold row numbers, which the sort makes stale. The user ids are noted
    // first so that each index can follow its user.
    for (const QModelIndex& i : before) ids.push_back(rows_[static_cast<std::size_t>(i.row())].userId);
    std::stable_sort(rows_.begin(), rows_.end(), [this](const AttendeeRow& a, const AttendeeRow& b) {
        const bool ha = IsHostRow(a), hb = IsHostRow(b);
        if (ha != hb) return ha;  // the host's row first, in both directions
        // With host Zoe and users bob and Alice, ascending order gives Zoe, Alice, bob and
        // descending gives Zoe, bob, Alice. Equal names keep their order because the sort is
        // stable.
        const int c = FromCp1252(a.name).compare(FromCp1252(b.name), Qt::CaseInsensitive);
        return ascending_ ? c < 0 : c > 0;
    });
    QModelIndexList after;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        // Find gives -1 for an empty id; the lower bound of 0 keeps the row number usable.
        after << index(std::max(Find(ids[k]), 0), before[static_cast<int>(k)].column());
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace console
