#include "plugins/screen/viewportkit/x11_desktop.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace viewportkit {
namespace {

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* Connection() { return QtConnection(); }

xcb_window_t Root(xcb_connection_t*) { return QtRoot(); }

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// The 32-bit values of a property (at most `maxValues`).
std::vector<std::uint32_t> Cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type, std::uint32_t maxValues) {
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, maxValues),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<std::uint32_t>(values, values + count);
}

}  // namespace

xcb_connection_t* QtConnection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t QtRoot() {
    xcb_connection_t* c = QtConnection();
    if (!c) return 0;
    // The root of DISPLAY's screen, as Qt chose it.
    int number = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &number) == 0) number = 0;
    std::free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number && it.rem > 0; ++i) xcb_screen_next(&it);
    return it.rem > 0 && it.data ? it.data->root : 0;
}

QRect ClampWorkArea(const QRect& screen, const std::optional<QRect>& netWorkArea) {
    QRect area = screen;
    if (netWorkArea && netWorkArea->isValid()) area = netWorkArea->intersected(screen);
    if (area.isEmpty()) area = screen;
    return area.translated(-screen.topLeft());
}

QRect TheScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 0, 0);
}

QRect ReadWorkArea(bool serviceMode) {
    const QRect screen = TheScreen();
    std::optional<QRect> net;
    xcb_connection_t* c = Connection();
    if (!serviceMode && c) {
        const xcb_window_t root = Root(c);
        const auto current =
            Cardinals(c, root, Atom(c, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 1);
        const std::uint32_t desktop = current.empty() ? 0 : current[0];
        const auto values = Cardinals(c, root, Atom(c, "_NET_WORKAREA"), XCB_ATOM_CARDINAL, 4096);
        if (values.size() >= 4 * (desktop + 1)) {
            const std::uint32_t* v = values.data() + 4 * desktop;
            net = QRect(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                        static_cast<int>(v[3]));
        }
    }
    return ClampWorkArea(screen, net);
}

bool WindowManagerRuns() {
    xcb_connection_t* c = Connection();
    if (!c) return false;
    const auto check = Cardinals(c, Root(c), Atom(c, "_NET_SUPPORTING_WM_CHECK"),
                                 XCB_ATOM_WINDOW, 1);
    return !check.empty() && check[0] != 0;
}

void SetWindowClass(QWidget* widget, const char* name) {
    xcb_connection_t* c = Connection();
    if (!c) return;
    const std::uint32_t id = XWindowId(widget);
    const std::size_t n = std::strlen(name);
    std::string value(name, n);
    value.push_back('\0');
    value.append(name, n);
    value.push_back('\0');
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
    xcb_flush(c);
}

std::uint32_t XWindowId(QWidget* widget) {
    return widget ? static_cast<std::uint32_t>(widget->winId()) : 0;
}

std::vector<std::uint32_t> MappedDesktopWindows() {
    std::vector<std::uint32_t> found;
    xcb_connection_t* c = Connection();
    if (!c) return found;
    const xcb_window_t root = Root(c);
    const xcb_atom_t type = Atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t desktop = Atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr),
                                          &std::free);
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        const auto types = Cardinals(c, children[i], type, XCB_ATOM_ATOM, 32);
        bool isDesktop = false;
        for (std::uint32_t t : types) isDesktop = isDesktop || t == desktop;
        if (!isDesktop) continue;
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr),
            &std::free);
        if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED)
            found.push_back(children[i]);
    }
    return found;
}

void SetWindowsMapped(const std::vector<std::uint32_t>& windows, bool mapped) {
    xcb_connection_t* c = Connection();
    if (!c) return;
    for (std::uint32_t w : windows) {
        if (mapped)
            xcb_map_window(c, w);
        else
            xcb_unmap_window(c, w);
    }
    xcb_flush(c);
}

}  // namespace viewportkit
