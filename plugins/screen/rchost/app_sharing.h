// Application sharing: the shared picture shows the chosen windows only. From the X stacking
// order it finds the shared windows (the chosen ones, the other windows of their processes and
// the windows they own), the covered areas (where another window lies over a shared one, shown
// as the pattern) and the bounding box of the shared windows; everything else is grey.
//
// The chosen windows are the picker's; the scanner reads them through SharedWindowList, under
// the list's own lock, and drops the ones the X server no longer knows.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "plugins/screen/rchost/masking.h"
#include "plugins/screen/rchost/pixel_format.h"
#include "plugins/screen/rchost/tile_compare.h"

namespace rchost {

// The grey of the areas outside every shared window.
inline constexpr std::uint32_t kAppSharingGrey = 0x808080;

// The chosen windows' list as the scanner sees it.
class SharedWindowList {
  public:
    // Answers the windows of `chosen` that are gone.
    using Composer = std::function<std::vector<xcb_window_t>(const std::vector<xcb_window_t>& chosen)>;
    virtual ~SharedWindowList() = default;
    // Runs `compose` with the chosen windows under the list's lock and removes the windows it
    // answers before the lock is released. False when the lock could not be had in time.
    virtual bool Compose(const Composer& compose) = 0;
};

// One top-level window of the stacking order (a child of the root).
struct AppStackWindow {
    xcb_window_t id = 0;
    PixelRect rect;        // root coordinates, border included
    bool viewable = false;
    bool shared = false;   // holds a chosen window, or belongs to a chosen window's process or
                           // is owned by a chosen window
    bool ignored = false;  // the viewport frame's own windows: they never cover
};

struct AppSharingAreas {
    RectRegion shared;
    RectRegion covered;
    PixelRect bounds;  // the shared windows' bounding box within the screen; empty when none
};

// The areas of a stack (bottom to top) within `screen`: each viewable shared window's area is
// shared, and of every viewable window above it that overlaps it, the overlap becomes shared
// again when that window is shared too, else covered.
AppSharingAreas ComposeAppAreas(const std::vector<AppStackWindow>& stack, const PixelRect& screen);

// Paints a captured picture of `capture` (root coordinates; the screen's corner at `screenX`,
// `screenY`) for application sharing: grey outside the shared windows, the pattern over the
// covered areas.
void PaintAppSharingAreas(const PictureView& picture, const SourceFormat& format,
                          const PixelRect& capture, int screenX, int screenY,
                          const AppSharingAreas& areas);

// The atoms the reading needs, interned once per connection.
struct AppSharingAtoms {
    xcb_atom_t pid = 0;
    xcb_atom_t windowType = 0;
    xcb_atom_t typeDock = 0;
    xcb_atom_t typeDesktop = 0;
    static AppSharingAtoms Intern(xcb_connection_t* c);
};

struct AppStackRead {
    std::vector<AppStackWindow> stack;
    std::vector<xcb_window_t> gone;  // chosen windows the server answered BadWindow for
};

// Reads the root's stacking order with the chosen windows marked, pass after pass. Every
// request of one step is sent before any reply is read, so a pass costs a few round trips
// whatever the number of windows. Desktop and dock windows (EWMH types) are never shared.
//
// What a pass needs of a top-level window (its place and size, whether it is mapped, its
// process, the window it is transient for, its EWMH type) is read once and then kept up to
// date from the window's own structure and property events, which the reader selects on each
// window it reads before reading it; the events come back through Note. A pass notes every
// event that arrived before the root's stacking order it reads, so nothing kept is older than
// that order (X hands a gone window's id to the next client at once: a kept entry never
// outlives its window's DestroyNotify). A pass then asks only for the stacking order.
class AppStackReader {
  public:
    // Hands the connection's events that are not the reader's to their owner.
    using OtherEvents = std::function<void(const xcb_generic_event_t& event)>;

    AppStackRead Read(xcb_connection_t* c, xcb_window_t root, const AppSharingAtoms& atoms,
                      const std::vector<xcb_window_t>& chosen,
                      const std::vector<xcb_window_t>& ignored, const OtherEvents& others = {});
    // An event of the connection; false when it is not one the reader asked for.
    bool Note(const xcb_generic_event_t& event);
    // How many windows are kept.
    std::size_t Kept() const { return kept_.size(); }

  private:
    struct KeptWindow {
        PixelRect rect;  // root coordinates, border included
        bool viewable = false;
        std::uint32_t process = 0;
        xcb_window_t owner = 0;
        bool panel = false;
    };
    std::unordered_map<xcb_window_t, KeptWindow> kept_;
    AppSharingAtoms atoms_;
};

// Lets a viewer's pointer act only on the shared windows: a press inside starts a gesture that
// may leave them until its release; outside, a double click is dropped and anything but a
// release is dropped unless such a gesture is under way.
class AppSharingPointerGate {
  public:
    // Whether the mouse event (501 press, 502 release, 507 double click, others) at a point
    // inside or outside the shared windows goes on to the injector.
    bool Pass(std::int32_t event, bool inside);

  private:
    bool pressedInside_ = false;
};

}  // namespace rchost
