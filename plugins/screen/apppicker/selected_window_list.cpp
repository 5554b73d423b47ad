/*
 * Keeps the chosen window ids in the order of their adding, with 0 and duplicates refused. No
 * method here locks, so a caller holds the lock across the whole sequence of calls.
 */
#include "plugins/screen/apppicker/selected_window_list.h"

#include <algorithm>

namespace apppicker {

bool SelectedWindowList::Contains(std::uint32_t window) const {
    return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

bool SelectedWindowList::Add(std::uint32_t window) {
    if (window == 0 || Contains(window)) return false;
    windows_.push_back(window);
    return true;
}

bool SelectedWindowList::Remove(std::uint32_t window) {
    const auto at = std::find(windows_.begin(), windows_.end(), window);
    if (at == windows_.end()) return false;
    windows_.erase(at);
    if (windows_.empty()) Clear();
    return true;
}

// The swap gives the buffer to a temporary that frees it; vector::clear() would keep the capacity.
void SelectedWindowList::Clear() { std::vector<std::uint32_t>().swap(windows_); }

SelectedWindowList& TheSelectedWindowList() {
    static SelectedWindowList list;
    return list;
}

}  // namespace apppicker
