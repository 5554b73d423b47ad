// The titles of the visible top-level windows of an X display, through a connection of its
// own that lives for one call.
//
// With a window manager (the root window has _NET_CLIENT_LIST), its clients in that order,
// minimised ones included; without one, the root's children in stacking order whose map
// state is viewable. Either way only windows with a non-empty title: _NET_WM_NAME in UTF-8,
// else WM_NAME (Latin-1, or UTF-8 when so typed). Titles are returned in UTF-8.
#pragma once

#include <string>
#include <vector>

namespace sysinfo {

// displayName null: DISPLAY. Empty when no display can be opened.
std::vector<std::string> ListWindowTitles(const char* displayName);

}  // namespace sysinfo
