// The rows of the attendee list: one per participant, with the user's attendee record, the
// 24-entry flag block, the per-column images and the check state. The model keeps itself
// sorted by column 0's text (case-insensitive), with the host's row always first.
//
// GUI thread only. A row with no record is the console's own row.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session/wire/link_message.h"

namespace console {

inline constexpr int kAttendeeColumns = 6;
inline constexpr int kAttendeeFlags = 24;

struct AttendeeRow {
    std::string userId;
    std::string name;
    std::shared_ptr<CMessage> record;  // null for the own row
    std::array<std::int32_t, kAttendeeFlags> flags{};
    std::array<int, kAttendeeColumns> images{};
    bool checkable = false;
    bool checked = false;
};

class AttendeeModel final : public QAbstractTableModel {
  public:
    explicit AttendeeModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Rows in their shown order.
    const std::vector<AttendeeRow>& Rows() const { return rows_; }
    int Find(const std::string& userId) const;  // -1 when absent
    AttendeeRow* Row(const std::string& userId);
    const AttendeeRow* Row(const std::string& userId) const;

    void Append(AttendeeRow row);
    void Remove(const std::string& userId);
    // Removes every row that has a record (the own row stays).
    void RemoveRecords();
    // Tells the view that a row's shown values changed.
    void Changed(const std::string& userId);

    void SetHost(const std::string& userId);  // "" for none
    const std::string& Host() const { return host_; }
    void SetOwnUserId(const std::string& userId) { ownUserId_ = userId; }
    const std::string& OwnUserId() const { return ownUserId_; }

    bool Ascending() const { return ascending_; }
    void SetAscending(bool ascending);

    void SetImages(std::vector<QIcon> rowImages, std::vector<QIcon> headerImages);

  private:
    void Resort();
    bool IsHostRow(const AttendeeRow& row) const;

    std::vector<AttendeeRow> rows_;
    std::string host_;
    std::string ownUserId_;
    bool ascending_ = true;
    std::vector<QIcon> rowImages_;
    std::vector<QIcon> headerImages_;
};

}  // namespace console
