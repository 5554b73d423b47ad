#include "plugins/sysinfo/user/x_window_list.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace sysinfo {
namespace {

// Titles longer than this are not read further; the collector sends 63 characters.
constexpr std::uint32_t kTitleLongs = 1024;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::string bytes;
};

std::optional<Property> GetProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                    std::uint32_t longs) {
    if (name == XCB_ATOM_NONE) return std::nullopt;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, longs), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    Property p;
    p.type = reply->type;
    p.format = reply->format;
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    p.bytes.assign(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    return p;
}

std::string Latin1ToUtf8(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// A title ends at its first NUL (WM_NAME may hold several).
std::string UpToNul(std::string text) {
    const auto nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

std::string Title(xcb_connection_t* c, xcb_window_t window, xcb_atom_t netWmName,
                  xcb_atom_t utf8String) {
    if (auto p = GetProperty(c, window, netWmName, kTitleLongs);
        p && p->format == 8 && p->type == utf8String && !p->bytes.empty())
        return UpToNul(std::move(p->bytes));
    if (auto p = GetProperty(c, window, XCB_ATOM_WM_NAME, kTitleLongs); p && p->format == 8) {
        if (p->type == utf8String) return UpToNul(std::move(p->bytes));
        return Latin1ToUtf8(UpToNul(std::move(p->bytes)));
    }
    return {};
}

}  // namespace

std::vector<std::string> ListWindowTitles(const char* displayName) {
    std::vector<std::string> titles;
    if (displayName == nullptr && std::getenv("DISPLAY") == nullptr) return titles;
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(
        xcb_connect(displayName, &screenNumber));
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c)) return titles;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return titles;
    const xcb_window_t root = screens.data->root;

    const xcb_atom_t netWmName = Atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8String = Atom(c, "UTF8_STRING");

    std::vector<xcb_window_t> windows;
    const auto clients = GetProperty(c, root, Atom(c, "_NET_CLIENT_LIST"), 1u << 16);
    if (clients && clients->type == XCB_ATOM_WINDOW && clients->format == 32) {
        windows.resize(clients->bytes.size() / 4);
        std::memcpy(windows.data(), clients->bytes.data(), windows.size() * 4);
    } else {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (!tree) return titles;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                c, xcb_get_window_attributes(c, children[i]), nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                windows.push_back(children[i]);
        }
    }
    for (const xcb_window_t window : windows) {
        std::string title = Title(c, window, netWmName, utf8String);
        if (!title.empty()) titles.push_back(std::move(title));
    }
    return titles;
}

}  // namespace sysinfo
