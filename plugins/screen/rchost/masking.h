// Masking: the windows the console asks to keep out of the shared picture are painted over
// with the pattern. The areas come from the X stacking order: every viewable masked window is
// covered, and of the top-level windows above the masking anchor (the console's main window)
// those that are masked, or that a masked window or the anchor owns and that are tooltips of
// a masked window or titled "Private Chat", cover too. Any other owned window shows through
// except for the masked windows inside it, and one without child windows changes nothing;
// any other window above the anchor shows through. The anchor's minimised (unmapped) state
// masks nothing.
#pragma once

#include <xcb/xcb.h>

#include <vector>

#include "plugins/screen/rchost/tile_compare.h"

namespace rchost {

// The common part of two rectangles (empty when they do not overlap).
PixelRect Intersect(const PixelRect& a, const PixelRect& b);

// A set of pixels as non-overlapping rectangles.
class RectRegion {
  public:
    void Add(const PixelRect& r);
    void Subtract(const PixelRect& r);
    bool Contains(int x, int y) const;
    const std::vector<PixelRect>& Rects() const { return rects_; }
    bool Empty() const { return rects_.empty(); }

  private:
    std::vector<PixelRect> rects_;
};

// A window inside a top-level one (at any depth), as the masking reads it.
struct InnerWindow {
    PixelRect rect;        // in root coordinates
    bool masked = false;   // in the masked list itself
};

// One top-level window of the stacking order, as the masking reads it.
struct StackedWindow {
    xcb_window_t id = 0;
    PixelRect rect;            // in root coordinates
    bool viewable = false;
    bool masked = false;       // in the masked list (itself or a client inside it)
    bool ownedByMasked = false;  // WM_TRANSIENT_FOR names the anchor or a masked window
    bool tooltip = false;      // its class name starts with "tooltip"
    bool privateChat = false;  // its title is "Private Chat"
    // Read for an owned window only: whether it has child windows, and its viewable inner
    // windows from the bottom of the stacking order to the top (a window before the windows
    // inside it).
    bool hasChildren = false;
    std::vector<InnerWindow> inner;
};

// The covered areas in root coordinates. `stack` runs from bottom to top; `masked` are the
// rectangles of the viewable masked windows; `anchor` is the anchor's index in the stack.
RectRegion CoveredArea(const std::vector<StackedWindow>& stack, std::size_t anchor,
                       const std::vector<PixelRect>& masked);

// Reads the stacking order from the X server and answers the covered areas clipped to
// `capture` and relative to it; empty when the anchor is gone or not viewable.
std::vector<PixelRect> ReadCoveredAreas(xcb_connection_t* c, xcb_window_t root,
                                        xcb_window_t anchor,
                                        const std::vector<xcb_window_t>& maskedWindows,
                                        const PixelRect& capture);

}  // namespace rchost
