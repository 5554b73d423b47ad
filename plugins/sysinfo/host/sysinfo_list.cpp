#include "plugins/sysinfo/host/sysinfo_list.h"

#include <algorithm>

#include "platform/nocase.h"

namespace sysinfo {

void CSysInfoListCtrl::Sort(std::size_t column, SortRule rule) {
    switch (rule) {
        case SortRule::None:
            return;
        case SortRule::IdAscending:
            std::sort(rows_.begin(), rows_.end(), [](const ListRow& a, const ListRow& b) {
                return a.processId != b.processId ? a.processId < b.processId
                                                  : a.arrival < b.arrival;
            });
            return;
        case SortRule::TextNoCase: {
            auto text = [column](const ListRow& row) {
                return column < row.cells.size() ? platform::FoldCase(row.cells[column])
                                                 : std::string();
            };
            std::stable_sort(rows_.begin(), rows_.end(), [&](const ListRow& a, const ListRow& b) {
                return text(a) < text(b);
            });
            return;
        }
    }
}

std::string CSysInfoListCtrl::ListText() const {
    std::string text;
    for (const ListRow& row : rows_) {
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            text += row.cells[i];
            if (i + 1 < row.cells.size()) text += '\t';
        }
        text += "\r\n";
    }
    return text;
}

}  // namespace sysinfo
