// CPollScroller's arithmetic: the polling pane's vertical (and horizontal) scrolling by
// content size, page and position, without the widgets. A line step is 60 pixels; one wheel
// notch (120) with the usual 3 wheel lines moves one line step.
#pragma once

namespace console {

inline constexpr int kPollLineStep = 60;
inline constexpr int kWheelNotch = 120;

struct ScrollAxis {
    int content = 0;  // the content's extent
    int page = 0;     // the visible extent while it is smaller than the content, else 0
    int position = 0;

    // Takes the client extent; returns how far the position moved.
    int Recompute(int clientExtent);
    // Moves to `wanted`, kept within 0 to content - page; returns how far it moved.
    int ScrollTo(int wanted);
    // A line (±1) or a page (±1) step.
    int Lines(int lines) { return ScrollTo(position + lines * kPollLineStep); }
    int Pages(int pages) { return ScrollTo(position + pages * page); }
    // One wheel turn: delta as the wheel reports it (120 a notch, positive away from the
    // user), the system's wheel lines (-1: a page a notch).
    int Wheel(int delta, int wheelLines);
    // Back to the origin.
    int Home() { return ScrollTo(0); }
    bool HasRange() const { return page > 0; }
};

}  // namespace console
