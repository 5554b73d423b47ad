// The arithmetic of a panel's stacked panes and of the frame's two side panels, as pure
// functions over heights and widths: panes sit one below the other with 7-pixel gaps that
// serve as splitters. The panel (CWBPanelGen) applies the results to its widgets.
#pragma once

#include <vector>

namespace ftx::panes {

inline constexpr int kGap = 7;              // between two panes; the splitter's height
inline constexpr int kMinPane = 28;         // what a pane keeps when a new one is added
inline constexpr int kSplitterMargin = 14;  // per pane, from the inner area's top and bottom
inline constexpr int kEdgeFromFrame = 28;   // the stretch edge from either side of the frame
inline constexpr int kEdgeFromPanel = 21;   // the stretch edge from the panel's outer side

// A pane's vertical extent in the panel.
struct Span {
    int top = 0;
    int height = 0;
    int Bottom() const { return top + height; }
    bool operator==(const Span&) const = default;
};

// Equal heights (h - 7 (n - 1)) / n from `top`, 7 pixels apart.
std::vector<Span> LayoutEvenly(int n, int top, int height);

// The panes of `heights` fitted into [top, bottom) keeping their ratios; the last pane takes
// what is left down to the bottom. With no height to go by (all 0), the even layout.
std::vector<Span> Reposition(const std::vector<int>& heights, int top, int bottom);

// A new pane of height `wanted` goes on top of `panes` (laid out from `top`): room is made
// from the bottom up, each pane keeping at least 28 pixels; what cannot be found is taken
// off the new pane, down to 0. The result has the new pane first.
std::vector<Span> AddOnTop(const std::vector<Span>& panes, int top, int wanted);

// The pane's neighbour below (the one above, for the last pane) takes over its space.
// Empty, with nothing removed, when the index is out of range (ok false).
std::vector<Span> Remove(const std::vector<Span>& panes, int index, bool* ok = nullptr);

// Where the bar of a splitter may go: its top between top + 14 n and bottom - 14 n.
struct Range {
    int low = 0;
    int high = 0;
};
Range SplitterRange(int n, int innerTop, int innerBottom);

// Splitter `k` (1 to n - 1) lies above pane k. Its bar (7 high) dropped with its top at
// `barTop`: moved down, pane k - 1 ends at the bar and the panes below that have no room
// become 7-pixel strips, until one has room; moved up, the same upwards.
std::vector<Span> MoveSplitter(const std::vector<Span>& panes, int k, int barTop);

// The stretch edge's x while dragged: at least 28 inside the frame on either side, and 21
// from the panel's outer side (its left for a left panel, its right for a right panel).
int ClampEdge(int x, int frameLeft, int frameRight, int panelLeft, int panelRight, bool leftPanel);

// The frame's width `frameWidth` shared by the right and left panels in their ratio.
struct Shares {
    int right = 0;
    int left = 0;
};
Shares Tile(int rightWidth, int leftWidth, int frameWidth);

// Status-bar panes: each as wide as its text plus a third of what is left over.
std::vector<int> FitStatusPanes(const std::vector<int>& textWidths, int available);

}  // namespace ftx::panes
