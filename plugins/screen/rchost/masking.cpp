#include "plugins/screen/rchost/masking.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace rchost {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

bool IsEmpty(const PixelRect& r) { return r.width <= 0 || r.height <= 0; }

// The top-level window (a child of the root) that holds `window`; 0 when it is gone.
xcb_window_t TopLevelOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    for (int depth = 0; depth < 64 && window != 0; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
        if (!tree) return 0;
        if (tree->parent == root || tree->parent == 0) return window;
        window = tree->parent;
    }
    return 0;
}

// The window's rectangle in root coordinates, when it is viewable.
std::optional<PixelRect> ViewableRect(xcb_connection_t* c, xcb_window_t root,
                                      xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr),
        &std::free);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    Reply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0),
                                        nullptr),
        &std::free);
    if (!geometry || !at) return std::nullopt;
    return PixelRect{at->dst_x, at->dst_y, geometry->width, geometry->height};
}

// Bounds of the walk inside an owned window: it runs on every pass of the scanner.
constexpr int kInnerDepth = 8;
constexpr std::size_t kInnerWindows = 256;

// The viewable windows inside `window`, bottom to top, each before those inside it.
void ReadInnerWindows(xcb_connection_t* c, xcb_window_t root, xcb_window_t window,
                      const std::vector<xcb_window_t>& maskedWindows, int depth,
                      std::vector<InnerWindow>& out) {
    if (depth >= kInnerDepth || out.size() >= kInnerWindows) return;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr),
                                       &std::free);
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count && out.size() < kInnerWindows; ++i) {
        const auto rect = ViewableRect(c, root, children[i]);
        if (!rect) continue;  // an unmapped window shows nothing, nor do those inside it
        out.push_back(InnerWindow{*rect, std::find(maskedWindows.begin(), maskedWindows.end(),
                                                   children[i]) != maskedWindows.end()});
        ReadInnerWindows(c, root, children[i], maskedWindows, depth + 1, out);
    }
}

std::string_view PropertyText(const xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->format != 8) return {};
    return {static_cast<const char*>(xcb_get_property_value(reply)),
            static_cast<std::size_t>(xcb_get_property_value_length(reply))};
}

}  // namespace

PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
    const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

bool RectRegion::Contains(int x, int y) const {
    return std::any_of(rects_.begin(), rects_.end(), [&](const PixelRect& r) {
        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    });
}

void RectRegion::Subtract(const PixelRect& r) {
    std::vector<PixelRect> kept;
    kept.reserve(rects_.size() + 4);
    for (const PixelRect& e : rects_) {
        const PixelRect cut = Intersect(e, r);
        if (IsEmpty(cut)) {
            kept.push_back(e);
            continue;
        }
        // What is left of e: the bands above and below the cut, and its sides.
        if (cut.y > e.y) kept.push_back({e.x, e.y, e.width, cut.y - e.y});
        if (cut.y + cut.height < e.y + e.height)
            kept.push_back({e.x, cut.y + cut.height, e.width, e.y + e.height - cut.y - cut.height});
        if (cut.x > e.x) kept.push_back({e.x, cut.y, cut.x - e.x, cut.height});
        if (cut.x + cut.width < e.x + e.width)
            kept.push_back({cut.x + cut.width, cut.y, e.x + e.width - cut.x - cut.width,
                            cut.height});
    }
    rects_ = std::move(kept);
}

void RectRegion::Add(const PixelRect& r) {
    if (IsEmpty(r)) return;
    Subtract(r);
    rects_.push_back(r);
}

RectRegion CoveredArea(const std::vector<StackedWindow>& stack, std::size_t anchor,
                       const std::vector<PixelRect>& masked) {
    RectRegion covered;
    if (anchor >= stack.size() || !stack[anchor].viewable) return covered;
    for (const PixelRect& r : masked) covered.Add(r);
    for (std::size_t i = anchor + 1; i < stack.size(); ++i) {
        const StackedWindow& w = stack[i];
        if (!w.viewable) continue;
        const bool covers = w.ownedByMasked ? (w.tooltip && w.masked) || w.privateChat
                                            : w.masked;
        if (w.ownedByMasked && !covers) {
            // Shown, but for the masked windows inside it; without children it is skipped.
            if (!w.hasChildren) continue;
            covered.Subtract(w.rect);
            for (const InnerWindow& inner : w.inner) {
                if (inner.masked)
                    covered.Add(Intersect(inner.rect, w.rect));
                else
                    covered.Subtract(inner.rect);
            }
            continue;
        }
        if (covers)
            covered.Add(w.rect);
        else
            covered.Subtract(w.rect);
    }
    return covered;
}

std::vector<PixelRect> ReadCoveredAreas(xcb_connection_t* c, xcb_window_t root,
                                        xcb_window_t anchor,
                                        const std::vector<xcb_window_t>& maskedWindows,
                                        const PixelRect& capture) {
    const xcb_window_t anchorTop = TopLevelOf(c, root, anchor);
    if (anchorTop == 0) return {};
    std::vector<xcb_window_t> maskedTops;
    std::vector<PixelRect> maskedRects;
    for (xcb_window_t w : maskedWindows) {
        if (const xcb_window_t top = TopLevelOf(c, root, w)) maskedTops.push_back(top);
        if (auto r = ViewableRect(c, root, w)) maskedRects.push_back(*r);
    }
    auto isMasked = [&](xcb_window_t w) {
        return std::find(maskedTops.begin(), maskedTops.end(), w) != maskedTops.end();
    };

    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr),
                                       &std::free);
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<StackedWindow> stack;
    std::size_t anchorAt = static_cast<std::size_t>(-1);
    for (int i = 0; i < count; ++i) {
        StackedWindow w;
        w.id = children[i];
        if (w.id == anchorTop) anchorAt = stack.size();
        const auto rect = ViewableRect(c, root, w.id);
        w.viewable = rect.has_value();
        if (rect) w.rect = *rect;
        w.masked = isMasked(w.id);
        if (w.viewable && anchorAt != static_cast<std::size_t>(-1) && w.id != anchorTop) {
            Reply<xcb_get_property_reply_t> owner(
                xcb_get_property_reply(c,
                                       xcb_get_property(c, 0, w.id, XCB_ATOM_WM_TRANSIENT_FOR,
                                                        XCB_ATOM_WINDOW, 0, 1),
                                       nullptr),
                &std::free);
            if (owner && owner->format == 32 && xcb_get_property_value_length(owner.get()) >= 4) {
                const xcb_window_t o =
                    *static_cast<const xcb_window_t*>(xcb_get_property_value(owner.get()));
                const xcb_window_t ownerTop = TopLevelOf(c, root, o);
                w.ownedByMasked = ownerTop == anchorTop || isMasked(ownerTop);
            }
            if (w.ownedByMasked) {
                Reply<xcb_get_property_reply_t> name(
                    xcb_get_property_reply(c,
                                           xcb_get_property(c, 0, w.id, XCB_ATOM_WM_NAME,
                                                            XCB_GET_PROPERTY_TYPE_ANY, 0, 8),
                                           nullptr),
                    &std::free);
                w.privateChat = PropertyText(name.get()) == "Private Chat";
                Reply<xcb_get_property_reply_t> klass(
                    xcb_get_property_reply(c,
                                           xcb_get_property(c, 0, w.id, XCB_ATOM_WM_CLASS,
                                                            XCB_ATOM_STRING, 0, 64),
                                           nullptr),
                    &std::free);
                // WM_CLASS holds the instance and the class name, each ending in a NUL.
                const std::string_view names = PropertyText(klass.get());
                const std::string_view instance = names.substr(0, names.find('\0'));
                const std::string_view className =
                    instance.size() < names.size() ? names.substr(instance.size() + 1) : "";
                w.tooltip = instance.starts_with("tooltip") || className.starts_with("tooltip");
                if (!(w.tooltip && w.masked) && !w.privateChat) {
                    Reply<xcb_query_tree_reply_t> own(
                        xcb_query_tree_reply(c, xcb_query_tree(c, w.id), nullptr), &std::free);
                    w.hasChildren = own && xcb_query_tree_children_length(own.get()) > 0;
                    if (w.hasChildren) ReadInnerWindows(c, root, w.id, maskedWindows, 0, w.inner);
                }
            }
        }
        stack.push_back(w);
    }
    const RectRegion covered = CoveredArea(stack, anchorAt, maskedRects);
    std::vector<PixelRect> out;
    for (const PixelRect& r : covered.Rects()) {
        const PixelRect clipped = Intersect(r, capture);
        if (!IsEmpty(clipped))
            out.push_back({clipped.x - capture.x, clipped.y - capture.y, clipped.width,
                           clipped.height});
    }
    return out;
}

}  // namespace rchost
