#include "plugins/filexfer/manager/pane_stack.h"

#include <algorithm>
#include <cmath>

namespace ftx::panes {

std::vector<Span> LayoutEvenly(int n, int top, int height) {
    std::vector<Span> out;
    if (n <= 0 || height <= 0) return out;
    const int each = std::max(0, (height - kGap * (n - 1)) / n);
    int y = top;
    for (int i = 0; i < n; ++i) {
        out.push_back({y, each});
        y += each + kGap;
    }
    return out;
}

std::vector<Span> Reposition(const std::vector<int>& heights, int top, int bottom) {
    const int n = static_cast<int>(heights.size());
    if (n == 0) return {};
    double total = 0;
    for (int h : heights) total += std::max(0, h);
    // Nothing to keep the ratios of (before the first layout, or every pane 0 high).
    if (total <= 0) return LayoutEvenly(n, top, bottom - top);
    const double share = std::max(0, bottom - top - kGap * (n - 1));
    std::vector<Span> out;
    int y = top;
    for (int i = 0; i < n - 1; ++i) {
        const int h = static_cast<int>(std::floor(std::max(0, heights[i]) / total * share));
        out.push_back({y, h});
        y += h + kGap;
    }
    out.push_back({y, std::max(0, bottom - y)});
    return out;
}

std::vector<Span> AddOnTop(const std::vector<Span>& panes, int top, int wanted) {
    wanted = std::max(0, wanted);
    std::vector<int> heights;
    for (const auto& p : panes) heights.push_back(p.height);
    int needed = wanted + kGap;
    for (int i = static_cast<int>(heights.size()) - 1; i >= 0 && needed > 0; --i) {
        const int give = std::min(needed, std::max(0, heights[i] - kMinPane));
        heights[i] -= give;
        needed -= give;
    }
    // The shortfall comes off the new pane, which never goes below 0.
    std::vector<Span> out{{top, std::max(0, wanted - needed)}};
    int y = out[0].Bottom() + kGap;
    for (int h : heights) {
        out.push_back({y, h});
        y += h + kGap;
    }
    return out;
}

std::vector<Span> Remove(const std::vector<Span>& panes, int index, bool* ok) {
    const int n = static_cast<int>(panes.size());
    if (ok) *ok = index >= 0 && index < n;
    if (index < 0 || index >= n) return panes;
    std::vector<Span> out = panes;
    if (index + 1 < n) {
        out[index + 1].height = out[index + 1].Bottom() - out[index].top;
        out[index + 1].top = out[index].top;
    } else if (index > 0) {
        out[index - 1].height = out[index].Bottom() - out[index - 1].top;
    }
    out.erase(out.begin() + index);
    return out;
}

Range SplitterRange(int n, int innerTop, int innerBottom) {
    return {innerTop + kSplitterMargin * n, innerBottom - kSplitterMargin * n};
}

std::vector<Span> MoveSplitter(const std::vector<Span>& panes, int k, int barTop) {
    const int n = static_cast<int>(panes.size());
    if (k < 1 || k >= n) return panes;
    std::vector<Span> out = panes;
    const int oldBarTop = panes[k].top - kGap;
    if (barTop == oldBarTop) return out;
    if (barTop > oldBarTop) {
        out[k - 1].height = std::max(0, barTop - out[k - 1].top);
        int next = barTop + kGap;
        for (int j = k; j < n; ++j) {
            const int bottom = out[j].Bottom();
            if (bottom - kGap <= next || out[j].height <= kGap) {
                out[j] = {next, kGap};
                next += 2 * kGap;
            } else {
                out[j] = {next, bottom - next};
                break;
            }
        }
    } else {
        const int bottom = out[k].Bottom();
        out[k] = {barTop + kGap, std::max(0, bottom - barTop - kGap)};
        int end = barTop;
        for (int j = k - 1; j >= 0; --j) {
            const int top = out[j].top;
            if (top + kGap >= end || out[j].height <= kGap) {
                out[j] = {end - kGap, kGap};
                end -= 2 * kGap;
            } else {
                out[j] = {top, end - top};
                break;
            }
        }
    }
    return out;
}

int ClampEdge(int x, int frameLeft, int frameRight, int panelLeft, int panelRight, bool leftPanel) {
    x = std::min(x, frameRight - kEdgeFromFrame);
    x = std::max(x, frameLeft + kEdgeFromFrame);
    if (leftPanel)
        x = std::max(x, panelLeft + kEdgeFromPanel);
    else
        x = std::min(x, panelRight - kEdgeFromPanel);
    return x;
}

Shares Tile(int rightWidth, int leftWidth, int frameWidth) {
    const double sum = static_cast<double>(rightWidth) + leftWidth;
    Shares s;
    s.right = sum > 0 ? static_cast<int>(std::lround(rightWidth / sum * frameWidth)) : frameWidth / 2;
    s.left = frameWidth - s.right;
    return s;
}

std::vector<int> FitStatusPanes(const std::vector<int>& textWidths, int available) {
    int sum = 0;
    for (int w : textWidths) sum += w;
    const int extra = available > sum ? (available - sum) / 3 : 0;
    std::vector<int> out;
    for (int w : textWidths) out.push_back(w + extra);
    return out;
}

}  // namespace ftx::panes
