/*
 * Reads the top-level windows of an X display and turns those a user could choose into records
 * with title, process, owner and icon. EnumerateWindows gets the ids, asks for all properties of
 * all windows and then collects the answers, which the helpers decode. Other programs write these
 * properties, so the helpers check format and length and answer an empty value or 0 when they do
 * not fit. Nothing is kept between calls. Related then tells from two such records whether their
 * windows belong together.
 */
#include "plugins/screen/apppicker/window_enumeration.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace apppicker {
namespace {

// xcb allocates its replies with malloc, so free releases them; a null reply is held as null and
// nothing is freed.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> Take(T* reply) {
    return Reply<T>(reply, &std::free);
}

// The order must match kAtomNames, because the values index both the names and the interned atoms.
// A new entry goes before kAtomCount and at the same place in the names.
enum AtomIndex {
    kClientList,
    kWmName,
    kUtf8,
    kWmIcon,
    kWmPid,
    kWindowType,
    kTypeDesktop,
    kTypeDock,
    kAtomCount
};
constexpr std::array<const char*, kAtomCount> kAtomNames = {
    "_NET_CLIENT_LIST", "_NET_WM_NAME",  "UTF8_STRING", "_NET_WM_ICON", "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK"};

constexpr int kTitleMax = 255;
// The most of _NET_WM_ICON read, in 32-bit units (a 128 x 128 picture and a few more).
constexpr std::uint32_t kIconWordsMax = 2 + 128 * 128 + 2 + 64 * 64 + 2 + 32 * 32 + 2 + 16 * 16;
constexpr int kIconSize = 16;

// Sends all requests before it waits for the first reply, so the names cost about one round trip
// together instead of one each.
std::array<xcb_atom_t, kAtomCount> InternAtoms(xcb_connection_t* c) {
    std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
    for (int i = 0; i < kAtomCount; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])),
                                     kAtomNames[i]);
    std::array<xcb_atom_t, kAtomCount> atoms{};
    for (int i = 0; i < kAtomCount; ++i) {
        auto reply = Take(xcb_intern_atom_reply(c, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : XCB_ATOM_NONE;
    }
    return atoms;
}

std::vector<xcb_window_t> TopLevels(xcb_connection_t* c, xcb_window_t root, xcb_atom_t clientList) {
    auto list = Take(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 65536), nullptr));
    // An absent property has format 0 and leads to the fallback below. A list that exists but is
    // empty does not: it answers no windows.
    if (list && list->format == 32 && list->type == XCB_ATOM_WINDOW) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
        // The length is in bytes: 12 bytes are 3 ids.
        const int n = xcb_get_property_value_length(list.get()) / 4;
        return std::vector<xcb_window_t>(ids, ids + n);
    }
    // Without a window manager: the root's children, bottom to top.
    auto tree = Take(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
}

// The picture of _NET_WM_ICON nearest to 16 x 16 (the smallest not below it, else the
// largest), scaled to 16 x 16. Every size is checked against what the property holds.
QImage IconOf(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32) return {};
    const auto* words = static_cast<const std::uint32_t*>(
        xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(reply)));
    const std::size_t n = static_cast<std::size_t>(
        xcb_get_property_value_length(const_cast<xcb_get_property_reply_t*>(reply))) / 4;
    // An offset of n means that no picture is chosen yet; a real one always starts below n.
    std::size_t best = n, bestW = 0, bestH = 0;
    for (std::size_t at = 0; at + 2 <= n;) {
        const std::size_t w = words[at], h = words[at + 1];
        // The loop condition keeps n - at - 2 from wrapping below zero. A single 16 x 16 picture
        // has n = 258, and its 256 pixels just fit. After a size that does not fit, the start of
        // the next picture is unknown, so the search ends with what it has.
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || w * h > n - at - 2) break;
        // Only widths are compared. Of 48, 16 and 32, the 48 is taken first, 16 replaces it and 32
        // does not replace 16. Of 8 and 12, the 12 wins.
        const bool better = best == n ||
                            (w >= kIconSize && (bestW < kIconSize || w < bestW)) ||
                            (w < kIconSize && bestW < kIconSize && w > bestW);
        if (better) {
            best = at;
            bestW = w;
            bestH = h;
        }
        at += 2 + w * h;
    }
    if (best == n) return {};
    QImage picture(static_cast<int>(bestW), static_cast<int>(bestH), QImage::Format_ARGB32);
    // Copies the pixels into the image's own memory, since the reply they lie in is freed by the
    // caller; the 2 skips width and height.
    for (std::size_t y = 0; y < bestH; ++y)
        std::memcpy(picture.scanLine(static_cast<int>(y)), words + best + 2 + y * bestW, bestW * 4);
    if (bestW == kIconSize && bestH == kIconSize) return picture;
    return picture.scaled(kIconSize, kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString Text(const xcb_get_property_reply_t* reply, bool utf8) {
    if (!reply || reply->format != 8) return {};
    const auto* bytes = static_cast<const char*>(
        xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(reply)));
    const int n = xcb_get_property_value_length(const_cast<xcb_get_property_reply_t*>(reply));
    QString text = utf8 ? QString::fromUtf8(bytes, n) : QString::fromLatin1(bytes, n);
    // Cut after decoding, so the limit counts the string's UTF-16 units and not bytes.
    return text.left(kTitleMax);
}

// Answers 0 for a missing, empty or differently formatted property, which the callers read as no
// process or no owner.
std::uint32_t Card32(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32 ||
        xcb_get_property_value_length(const_cast<xcb_get_property_reply_t*>(reply)) < 4)
        return 0;
    return *static_cast<const std::uint32_t*>(
        xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(reply)));
}

}  // namespace

std::vector<ListedWindow> EnumerateWindows(xcb_connection_t* c, xcb_window_t root,
                                           const Exclusions& exclusions) {
    if (!c || root == 0) return {};
    const auto atoms = InternAtoms(c);
    const std::vector<xcb_window_t> windows = TopLevels(c, root, atoms[kClientList]);

    // Every request first, then every reply.
    struct Asked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t netName, name, pid, owner, type, icon;
    };
    std::vector<Asked> asked;
    asked.reserve(windows.size());
    for (xcb_window_t w : windows) {
        Asked a;
        a.attributes = xcb_get_window_attributes(c, w);
        // Lengths are asked in 32-bit units: 255 * 4 units are 4080 bytes, ample for 255
        // characters of up to 4 bytes each.
        a.netName = xcb_get_property(c, 0, w, atoms[kWmName], atoms[kUtf8], 0, kTitleMax * 4);
        a.name = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, kTitleMax);
        a.pid = xcb_get_property(c, 0, w, atoms[kWmPid], XCB_ATOM_CARDINAL, 0, 1);
        a.owner = xcb_get_property(c, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1);
        a.type = xcb_get_property(c, 0, w, atoms[kWindowType], XCB_ATOM_ATOM, 0, 32);
        a.icon = xcb_get_property(c, 0, w, atoms[kWmIcon], XCB_ATOM_CARDINAL, 0, kIconWordsMax);
        asked.push_back(a);
    }

    std::vector<ListedWindow> listed;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Asked& a = asked[i];
        // Every reply is taken before the first continue; those of a skipped window would
        // otherwise stay queued in the connection. A window destroyed since the listing gives null
        // attributes and is passed over.
        auto attributes = Take(xcb_get_window_attributes_reply(c, a.attributes, nullptr));
        auto netName = Take(xcb_get_property_reply(c, a.netName, nullptr));
        auto name = Take(xcb_get_property_reply(c, a.name, nullptr));
        auto pid = Take(xcb_get_property_reply(c, a.pid, nullptr));
        auto owner = Take(xcb_get_property_reply(c, a.owner, nullptr));
        auto type = Take(xcb_get_property_reply(c, a.type, nullptr));
        auto icon = Take(xcb_get_property_reply(c, a.icon, nullptr));
        const xcb_window_t w = windows[i];
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        if (exclusions.windows.count(w)) continue;
        ListedWindow item;
        item.id = w;
        item.pid = Card32(pid.get());
        // An own process id of 0 turns this test off, so windows that state no process are not
        // dropped by it.
        if (exclusions.ownPid != 0 && item.pid == exclusions.ownPid) continue;
        bool panel = false;
        if (type && type->format == 32) {
            // A window may name several types; one desktop or dock among them is enough to leave
            // it out.
            const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(type.get()));
            const int n = xcb_get_property_value_length(type.get()) / 4;
            for (int t = 0; t < n; ++t)
                panel |= types[t] == atoms[kTypeDesktop] || types[t] == atoms[kTypeDock];
        }
        if (panel) continue;
        item.title = Text(netName.get(), true);
        // Older programs set only WM_NAME, whose STRING type is Latin-1.
        if (item.title.isEmpty()) item.title = Text(name.get(), false);
        if (item.title.isEmpty()) continue;
        item.owner = Card32(owner.get());
        item.icon = IconOf(icon.get());
        listed.push_back(std::move(item));
    }
    return listed;
}

// Gives the same answer in either order. Process 0 never matches, or all windows without a stated
// process would count as one program. Ownership is followed one step only: if A owns B and B owns
// C, all of different processes, A and C are not related.
bool Related(const ListedWindow& a, const ListedWindow& b) {
    if (a.pid != 0 && a.pid == b.pid) return true;
    return (a.owner != 0 && a.owner == b.id) || (b.owner != 0 && b.owner == a.id);
}

}  // namespace apppicker
