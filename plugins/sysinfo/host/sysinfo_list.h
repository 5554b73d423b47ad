// CSysInfoListCtrl without its widget: the columns a page has inserted, its rows (each keeps
// its own values, for sorting), the sort rules and the list text that Copy All takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sysinfo {

struct ListColumn {
    std::string title;
    int width = 0;
};

struct ListRow {
    std::vector<std::string> cells;  // 8-bit texts, one per column
    std::uint32_t processId = 0;     // the Processes page's sort key
    std::uint64_t arrival = 0;       // set by Add: the order in which rows came
};

// How a column sorts.
enum class SortRule {
    None,        // the column keeps the order
    IdAscending, // process ids, ascending; equal ids in the order they arrived
    TextNoCase,  // texts without regard to case; equal texts keep their order
};

class CSysInfoListCtrl {
  public:
    bool HasColumns() const { return !columns_.empty(); }
    void InsertColumns(std::vector<ListColumn> columns) { columns_ = std::move(columns); }
    const std::vector<ListColumn>& Columns() const { return columns_; }

    void Clear() { rows_.clear(); }
    void Add(ListRow row) {
        row.arrival = nextArrival_++;
        rows_.push_back(std::move(row));
    }
    const std::vector<ListRow>& Rows() const { return rows_; }

    // Sorts by the column's rule; a strict order, stable, so the sort never reads out of
    // range and sorting twice changes nothing.
    void Sort(std::size_t column, SortRule rule);

    // Each row's column texts, each but the last followed by a tab, then CR LF; the last row
    // ends with CR LF too.
    std::string ListText() const;

  private:
    std::vector<ListColumn> columns_;
    std::vector<ListRow> rows_;
    std::uint64_t nextArrival_ = 0;
};

}  // namespace sysinfo
