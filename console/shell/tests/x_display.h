// The top-level windows of an X display as a user meets them (no window manager runs: the
// root's children), with XTest clicks and keys, for the console's end-to-end tests.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/console_process.h"

namespace consoletest {

using namespace std::chrono_literals;

struct TopLevel {
    xcb_window_t id = 0;
    std::string title;
    bool mapped = false;
    int x = 0, y = 0, width = 0, height = 0;
};

// The display's top-level windows (no window manager runs: the root's children).
class Display {
  public:
    explicit Display(const std::string& name)
        : name_(name), c_(xcb_connect(name.c_str(), nullptr)) {}
    ~Display() { xcb_disconnect(c_); }
    bool Ok() const { return !xcb_connection_has_error(c_); }

    std::vector<TopLevel> Windows() {
        std::vector<TopLevel> result;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr);
        if (!tree) return result;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            TopLevel w;
            w.id = children[i];
            if (auto* name =
                    xcb_get_property_reply(c_,
                                           xcb_get_property(c_, 0, w.id, XCB_ATOM_WM_NAME,
                                                            XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                           nullptr)) {
                w.title.assign(static_cast<const char*>(xcb_get_property_value(name)),
                               xcb_get_property_value_length(name));
                free(name);
            }
            if (auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w.id),
                                                          nullptr)) {
                w.mapped = a->map_state == XCB_MAP_STATE_VIEWABLE;
                free(a);
            }
            if (auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w.id), nullptr)) {
                w.x = g->x;
                w.y = g->y;
                w.width = g->width;
                w.height = g->height;
                free(g);
            }
            result.push_back(w);
        }
        free(tree);
        return result;
    }

    std::vector<TopLevel> Mapped(const std::string& title) {
        std::vector<TopLevel> found;
        for (const auto& w : Windows()) {
            if (w.mapped && w.title == title) found.push_back(w);
        }
        return found;
    }

    // Waits until `count` mapped windows carry the title.
    std::vector<TopLevel> WaitMapped(const std::string& title, std::size_t count,
                                     std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;) {
            auto found = Mapped(title);
            if (found.size() >= count || std::chrono::steady_clock::now() > end) return found;
            std::this_thread::sleep_for(50ms);
        }
    }

    xcb_atom_t Atom(const char* name) {
        auto* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : 0;
        free(r);
        return atom;
    }

    // What a window manager sends when the user closes a window.
    void DeleteWindow(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom("WM_PROTOCOLS");
        event.data.data32[0] = Atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c_);
    }

    // A left click at a point of the screen, through XTest.
    void Click(int x, int y) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, y, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }

    // Turns the mouse wheel at a point of the screen by one notch, down or up, through XTest.
    void Wheel(int x, int y, bool down) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const std::uint8_t button = down ? 5 : 4;
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, y, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }

    // The process that made a window (_NET_WM_PID), 0 when it does not say.
    std::uint32_t Pid(xcb_window_t window) {
        std::uint32_t pid = 0;
        if (auto* r = xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, window, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
                nullptr)) {
            if (xcb_get_property_value_length(r) == 4)
                std::memcpy(&pid, xcb_get_property_value(r), sizeof pid);
            free(r);
        }
        return pid;
    }

    // Moves and sizes a top-level window, as a window manager would.
    void Place(xcb_window_t window, int x, int y, int width, int height) {
        const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                        static_cast<std::uint32_t>(width),
                                        static_cast<std::uint32_t>(height)};
        xcb_configure_window(c_, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(c_);
    }

    // A left-button drag from one point of the screen to another, in small steps as a hand
    // moves, through XTest.
    void Drag(int fromX, int fromY, int toX, int toY) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, fromX, fromY, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
        constexpr int kSteps = 20;
        for (int i = 1; i <= kSteps; ++i) {
            std::this_thread::sleep_for(20ms);
            xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                                fromX + (toX - fromX) * i / kSteps,
                                fromY + (toY - fromY) * i / kSteps, 0);
            xcb_flush(c_);
        }
        std::this_thread::sleep_for(100ms);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }

    // Presses and releases the key of an X keysym, with Shift when the keysym needs it.
    void Key(xcb_keysym_t keysym) {
        xcb_keycode_t code = 0;
        bool shift = false;
        if (!FindKey(keysym, code, shift)) return;
        const xcb_keycode_t shiftCode = ShiftKey();
        if (shift)
            xcb_test_fake_input(c_, XCB_KEY_PRESS, shiftCode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        if (shift)
            xcb_test_fake_input(c_, XCB_KEY_RELEASE, shiftCode, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                                0);
        xcb_flush(c_);
    }
    // The key of an X keysym pressed while a modifier key (Alt_L, Control_L) is held.
    void KeyWith(xcb_keysym_t modifier, xcb_keysym_t keysym) {
        xcb_keycode_t held = 0, code = 0;
        bool shift = false;
        if (!FindKey(modifier, held, shift) || !FindKey(keysym, code, shift)) return;
        xcb_test_fake_input(c_, XCB_KEY_PRESS, held, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, held, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }
    // Types printable ASCII text.
    void Type(const std::string& text) {
        for (const char c : text) {
            Key(static_cast<unsigned char>(c));
            std::this_thread::sleep_for(10ms);
        }
    }
    static constexpr xcb_keysym_t kTab = 0xff09;
    static constexpr xcb_keysym_t kReturn = 0xff0d;
    static constexpr xcb_keysym_t kEscape = 0xff1b;
    static constexpr xcb_keysym_t kSpace = 0x20;
    static constexpr xcb_keysym_t kRight = 0xff53;
    static constexpr xcb_keysym_t kUp = 0xff52;
    static constexpr xcb_keysym_t kAlt = 0xffe9;
    static constexpr xcb_keysym_t kControl = 0xffe3;

    // Waits until the keyboard's focus is on the top-level window or one of its children.
    bool WaitFocus(xcb_window_t window, std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;) {
            if (FocusWithin(window)) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
    }

    // Makes a window the keyboard's: a click on a spot of it that holds no control.
    void Focus(const TopLevel& window) { Click(window.x + 4, window.y + 4); }

    bool Screenshot(const std::filesystem::path& file) { return testsupport::SaveScreenshot(name_, file); }

    // Waits until the window's area of the screen shows more than the black of the empty root
    // and the white of an empty page: a browser view draws its page some time after the window
    // maps, and a blank frame before that.
    bool WaitPainted(const TopLevel& window, std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;) {
            if (Painted(window)) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(100ms);
        }
    }

    // The screen's pixels in a rectangle (32 bits each at depth 24); empty when unreadable.
    std::vector<std::uint8_t> Pixels(int x, int y, int width, int height) {
        std::vector<std::uint8_t> pixels;
        if (width <= 0 || height <= 0) return pixels;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        auto* image = xcb_get_image_reply(
            c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), ~0u),
            nullptr);
        if (!image) return pixels;
        const std::uint8_t* data = xcb_get_image_data(image);
        pixels.assign(data, data + xcb_get_image_data_length(image));
        free(image);
        return pixels;
    }

    // Waits until the rectangle's pixels differ from `was`.
    bool WaitChanged(int x, int y, int width, int height, const std::vector<std::uint8_t>& was,
                     std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto now = Pixels(x, y, width, height);
            if (!now.empty() && now != was) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(100ms);
        }
    }

  private:
    bool FocusWithin(xcb_window_t window) {
        auto* focus = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        if (!focus) return false;
        xcb_window_t w = focus->focus;
        free(focus);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        while (w != XCB_NONE && w != root) {
            if (w == window) return true;
            auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
            if (!tree) return false;
            w = tree->parent;
            free(tree);
        }
        return false;
    }
    bool Painted(const TopLevel& window) {
        const auto pixels = Pixels(window.x, window.y, window.width, window.height);
        // The colour bytes of each pixel: any colour but black and white.
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
            const int bits = pixels[i] | pixels[i + 1] | pixels[i + 2];
            const int all = pixels[i] & pixels[i + 1] & pixels[i + 2];
            if (bits != 0 && all != 0xFF) return true;
        }
        return false;
    }

    bool FindKey(xcb_keysym_t keysym, xcb_keycode_t& code, bool& shift) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, count), nullptr);
        if (!map) return false;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        const int per = map->keysyms_per_keycode;
        bool found = false;
        for (int k = 0; k < count && !found; ++k) {
            for (int level = 0; level < std::min(per, 2); ++level) {
                if (syms[k * per + level] == keysym) {
                    code = static_cast<xcb_keycode_t>(setup->min_keycode + k);
                    shift = level == 1;
                    found = true;
                    break;
                }
            }
        }
        free(map);
        return found;
    }
    xcb_keycode_t ShiftKey() {
        xcb_keycode_t code = 0;
        bool shift = false;
        FindKey(0xffe1, code, shift);  // Shift_L
        return code;
    }

    std::string name_;
    xcb_connection_t* c_;
};

}  // namespace consoletest
