#include "plugins/screen/rchost/app_sharing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "plugins/screen/common/rc_messages.h"
#include "plugins/screen/rchost/paused_picture.h"

namespace rchost {
namespace {

template <typename T>
using Owned = std::unique_ptr<T, decltype(&std::free)>;

bool Empty(const PixelRect& r) { return r.width <= 0 || r.height <= 0; }

PixelRect Union(const PixelRect& a, const PixelRect& b) {
    if (Empty(a)) return b;
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width);
    const int bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

xcb_atom_t Atom(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
    Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_intern_atom_cookie_t AskAtom(xcb_connection_t* c, const char* name) {
    return xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
}

// The first 32-bit value of a property reply, 0 when there is none.
std::uint32_t FirstWord(const xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->format != 32 || xcb_get_property_value_length(reply) < 4) return 0;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
}

bool HasAtom(const xcb_get_property_reply_t* reply, xcb_atom_t atom) {
    if (reply == nullptr || reply->format != 32 || atom == XCB_ATOM_NONE) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    return std::find(atoms, atoms + count, atom) != atoms + count;
}

// How deep a chosen window may lie below its top-level window (a window manager's frame).
constexpr int kFrameDepth = 8;

}  // namespace

AppSharingAreas ComposeAppAreas(const std::vector<AppStackWindow>& stack, const PixelRect& screen) {
    AppSharingAreas areas;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        const AppStackWindow& w = stack[i];
        if (!w.viewable || !w.shared) continue;
        const PixelRect own = Intersect(w.rect, screen);
        if (Empty(own)) continue;
        areas.shared.Add(own);
        for (std::size_t j = i + 1; j < stack.size(); ++j) {
            const AppStackWindow& above = stack[j];
            if (!above.viewable || above.ignored) continue;
            const PixelRect overlap = Intersect(above.rect, own);
            if (Empty(overlap)) continue;
            if (above.shared) {
                areas.shared.Add(overlap);
                areas.covered.Subtract(overlap);
            } else {
                areas.shared.Subtract(overlap);
                areas.covered.Add(overlap);
            }
        }
        areas.bounds = Union(areas.bounds, own);
    }
    return areas;
}

void PaintAppSharingAreas(const PictureView& picture, const SourceFormat& format,
                          const PixelRect& capture, int screenX, int screenY,
                          const AppSharingAreas& areas) {
    RectRegion grey;
    grey.Add(capture);
    for (const PixelRect& r : areas.shared.Rects()) grey.Subtract(r);
    auto relative = [&](const PixelRect& r) {
        return PixelRect{r.x - capture.x, r.y - capture.y, r.width, r.height};
    };
    for (const PixelRect& r : grey.Rects())
        PaintSolid(picture, format, relative(Intersect(r, capture)), kAppSharingGrey);
    if (areas.covered.Empty()) return;
    const PatternTile pattern(format);
    for (const PixelRect& r : areas.covered.Rects()) {
        const PixelRect inside = Intersect(r, capture);
        if (!Empty(inside))
            pattern.Paint(picture, relative(inside), capture.x - screenX, capture.y - screenY);
    }
}

AppSharingAtoms AppSharingAtoms::Intern(xcb_connection_t* c) {
    const auto pid = AskAtom(c, "_NET_WM_PID");
    const auto type = AskAtom(c, "_NET_WM_WINDOW_TYPE");
    const auto dock = AskAtom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    const auto desktop = AskAtom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    return AppSharingAtoms{Atom(c, pid), Atom(c, type), Atom(c, dock), Atom(c, desktop)};
}

bool AppStackReader::Note(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7F) {
        case XCB_PROPERTY_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (e.atom == atoms_.pid || e.atom == atoms_.windowType || e.atom == XCB_ATOM_WM_TRANSIENT_FOR)
                kept_.erase(e.window);
            return true;
        }
        case XCB_DESTROY_NOTIFY:
            kept_.erase(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
            return true;
        case XCB_REPARENT_NOTIFY:
            kept_.erase(reinterpret_cast<const xcb_reparent_notify_event_t&>(event).window);
            return true;
        case XCB_CONFIGURE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            if (auto it = kept_.find(e.window); it != kept_.end()) {
                const int border = 2 * e.border_width;
                it->second.rect = PixelRect{e.x, e.y, e.width + border, e.height + border};
            }
            return true;
        }
        case XCB_GRAVITY_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_gravity_notify_event_t&>(event);
            if (auto it = kept_.find(e.window); it != kept_.end()) {
                it->second.rect.x = e.x;
                it->second.rect.y = e.y;
            }
            return true;
        }
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY: {
            // A child of the root is viewable exactly while it is mapped.
            const bool mapped = (event.response_type & 0x7F) == XCB_MAP_NOTIFY;
            const xcb_window_t w = mapped ? reinterpret_cast<const xcb_map_notify_event_t&>(event).window
                                          : reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window;
            if (auto it = kept_.find(w); it != kept_.end()) it->second.viewable = mapped;
            return true;
        }
        case XCB_CIRCULATE_NOTIFY:
            return true;  // the stacking order is read afresh every pass
        default:
            return false;
    }
}

AppStackRead AppStackReader::Read(xcb_connection_t* c, xcb_window_t root, const AppSharingAtoms& atoms,
                                  const std::vector<xcb_window_t>& chosen,
                                  const std::vector<xcb_window_t>& ignored, const OtherEvents& others) {
    AppStackRead read;
    if (atoms.pid != atoms_.pid || atoms.windowType != atoms_.windowType) kept_.clear();
    atoms_ = atoms;
    // Step 1: the root's children, and each chosen window's parent and process.
    const auto rootTree = xcb_query_tree(c, root);
    std::vector<xcb_query_tree_cookie_t> trees;
    std::vector<xcb_get_property_cookie_t> pids;
    for (xcb_window_t w : chosen) {
        trees.push_back(xcb_query_tree(c, w));
        pids.push_back(xcb_get_property(c, 0, w, atoms.pid, XCB_ATOM_CARDINAL, 0, 1));
    }
    Owned<xcb_query_tree_reply_t> top(xcb_query_tree_reply(c, rootTree, nullptr), &std::free);
    std::set<std::uint32_t> chosenPids;
    // The chosen windows still to be followed up to their top-level window: (chosen, current).
    std::vector<std::pair<xcb_window_t, xcb_window_t>> climbing;
    std::set<xcb_window_t> chosenTops;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        xcb_generic_error_t* error = nullptr;
        Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, trees[i], &error), &std::free);
        Owned<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, pids[i], nullptr), &std::free);
        if (!tree) {
            if (error != nullptr && error->error_code == XCB_WINDOW) read.gone.push_back(chosen[i]);
            std::free(error);
            continue;
        }
        if (const std::uint32_t p = FirstWord(pid.get())) chosenPids.insert(p);
        if (tree->parent == root)
            chosenTops.insert(chosen[i]);
        else if (tree->parent != XCB_WINDOW_NONE)
            climbing.emplace_back(chosen[i], tree->parent);
    }
    // Under a window manager: up through the frames, one level of every window at a time.
    for (int depth = 0; depth < kFrameDepth && !climbing.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> up;
        for (const auto& [w, at] : climbing) up.push_back(xcb_query_tree(c, at));
        std::vector<std::pair<xcb_window_t, xcb_window_t>> next;
        for (std::size_t i = 0; i < climbing.size(); ++i) {
            Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, up[i], nullptr), &std::free);
            if (!tree) continue;
            if (tree->parent == root)
                chosenTops.insert(climbing[i].second);
            else if (tree->parent != XCB_WINDOW_NONE)
                next.emplace_back(climbing[i].first, tree->parent);
        }
        climbing = std::move(next);
    }
    if (!top) return read;
    // The events sent before the stacking order, a gone window's DestroyNotify among them, are
    // in the connection's queue now: what they make stale is forgotten before it is used.
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c)) {
        if (!Note(*event) && others) others(*event);
        std::free(event);
    }

    // Step 2: everything about the top-level windows not read before, at once, each one's
    // events asked for first; the kept ones are up to date from their events.
    const xcb_window_t* children = xcb_query_tree_children(top.get());
    const int count = xcb_query_tree_children_length(top.get());
    struct Asked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_get_property_cookie_t pid, owner, type;
    };
    constexpr std::uint32_t kWatch = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::unordered_map<xcb_window_t, Asked> asked;
    for (int i = 0; i < count; ++i) {
        const xcb_window_t w = children[i];
        if (kept_.count(w) != 0) continue;
        xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &kWatch);
        asked.emplace(w, Asked{xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
                               xcb_get_property(c, 0, w, atoms.pid, XCB_ATOM_CARDINAL, 0, 1),
                               xcb_get_property(c, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
                               xcb_get_property(c, 0, w, atoms.windowType, XCB_ATOM_ATOM, 0, 16)});
    }
    std::unordered_map<xcb_window_t, KeptWindow> kept;
    kept.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const xcb_window_t w = children[i];
        const auto a = asked.find(w);
        if (a == asked.end()) {
            kept.emplace(w, kept_[w]);
            continue;
        }
        Owned<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, a->second.attributes, nullptr), &std::free);
        Owned<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, a->second.geometry, nullptr),
                                                 &std::free);
        Owned<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, a->second.pid, nullptr), &std::free);
        Owned<xcb_get_property_reply_t> owner(xcb_get_property_reply(c, a->second.owner, nullptr),
                                              &std::free);
        Owned<xcb_get_property_reply_t> type(xcb_get_property_reply(c, a->second.type, nullptr),
                                             &std::free);
        if (!attributes || !geometry) continue;  // gone meanwhile: nothing of it is kept
        KeptWindow k;
        k.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const int border = 2 * geometry->border_width;
        k.rect = PixelRect{geometry->x, geometry->y, geometry->width + border, geometry->height + border};
        k.process = FirstWord(pid.get());
        k.owner = FirstWord(owner.get());
        k.panel = HasAtom(type.get(), atoms.typeDock) || HasAtom(type.get(), atoms.typeDesktop);
        kept.emplace(w, k);
    }
    const std::set<xcb_window_t> chosenSet(chosen.begin(), chosen.end());
    read.stack.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto k = kept.find(children[i]);
        if (k == kept.end()) continue;
        const KeptWindow& properties = k->second;
        AppStackWindow w;
        w.id = children[i];
        w.viewable = properties.viewable;
        w.rect = properties.rect;
        w.ignored = std::find(ignored.begin(), ignored.end(), w.id) != ignored.end();
        w.shared = !w.ignored && !properties.panel &&
                   (chosenTops.count(w.id) != 0 ||
                    (properties.process != 0 && chosenPids.count(properties.process) != 0) ||
                    (properties.owner != 0 &&
                     (chosenSet.count(properties.owner) != 0 || chosenTops.count(properties.owner) != 0)));
        read.stack.push_back(w);
    }
    // Only the windows of this order stay kept.
    kept_ = std::move(kept);
    return read;
}

bool AppSharingPointerGate::Pass(std::int32_t event, bool inside) {
    if (event == rc::kMouseRelease) {
        pressedInside_ = false;
        return true;
    }
    if (inside) {
        if (event == rc::kMousePress) pressedInside_ = true;
        return true;
    }
    if (event == rc::kMouseDoubleClick) return false;
    return pressedInside_;
}

}  // namespace rchost
