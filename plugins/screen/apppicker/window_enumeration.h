// The top-level windows of the display as the picker lists them, read through XCB: the
// windows from EWMH _NET_CLIENT_LIST (else the root's children), titles from _NET_WM_NAME
// (else WM_NAME), icons from _NET_WM_ICON, processes from _NET_WM_PID, owners from
// WM_TRANSIENT_FOR, and the window type. The properties of all windows are asked for at once
// and the replies collected afterwards, so a listing costs a few round trips, not one per
// window and property.
#pragma once

#include <xcb/xcb.h>

#include <QImage>
#include <QString>
#include <cstdint>
#include <set>
#include <vector>

namespace apppicker {

struct ListedWindow {
    std::uint32_t id = 0;
    QString title;
    QImage icon;             // null without _NET_WM_ICON
    std::uint32_t pid = 0;   // 0 when unknown
    std::uint32_t owner = 0;  // WM_TRANSIENT_FOR, 0 without one
};

// What is never listed.
struct Exclusions {
    std::set<std::uint32_t> windows;  // by id: the host's, the viewport's, the dialog
    std::uint32_t ownPid = 0;         // this process's windows
};

// The listable windows in enumeration order: viewable, titled, not DESKTOP or DOCK type, not
// excluded. A window that vanished while it was read is left out.
std::vector<ListedWindow> EnumerateWindows(xcb_connection_t* c, xcb_window_t root,
                                           const Exclusions& exclusions);

// Whether two listed windows are related for the spread of a check: the same process, or one
// the owner of the other.
bool Related(const ListedWindow& a, const ListedWindow& b);

}  // namespace apppicker
