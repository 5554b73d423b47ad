/*
 * Finds the frame's widgets and drives them from outside, as a second client of the X display. The
 * lookup functions walk Qt's top-level widgets afresh on each call, so their results follow the
 * widgets as they are now. XInput holds its own connection: injected input goes through the X
 * server and comes back to Qt as ordinary events. Its input methods therefore make a server round
 * trip and then run Qt's event loop briefly, while its property and window changes end with the
 * round trip alone.
 */
#include "plugins/screen/viewportkit/tests/frame_fixture.h"

#include <xcb/xtest.h>

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vktest {

QWidget* TopLevel(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == title) return w;
    return nullptr;
}

// Walks the menus depth-first with an explicit stack. A submenu can be reached twice, as a
// top-level widget and through its parent's action; that costs time but doesn't change the match.
// An action without data reads as 0, so a command of 0 would match the first such item.
QAction* Item(int command) {
    std::vector<QMenu*> menus;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w)) menus.push_back(m);
    while (!menus.empty()) {
        QMenu* m = menus.back();
        menus.pop_back();
        for (QAction* a : m->actions()) {
            if (a->menu())
                menus.push_back(a->menu());
            else if (!a->isSeparator() && a->data().toInt() == command)
                return a;
        }
    }
    return nullptr;
}

// Matches the pop-up by its text, mnemonic "&" included. The list is empty if no top-level menu
// holds that pop-up.
std::vector<QString> StandardSizes() {
    std::vector<QString> names;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* m = qobject_cast<QMenu*>(w);
        if (!m) continue;
        for (QAction* a : m->actions())
            if (a->menu() && a->text() == "&Standard Sizes")
                for (QAction* s : a->menu()->actions()) names.push_back(s->text());
    }
    return names;
}

bool BalloonShows(const QString& text) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<QLabel*>(w); l && l->isVisible() && l->text() == text) return true;
    return false;
}

// The pattern must cover the whole text, so "450x330" matches while a visible label with a
// sentence in it is passed over. Without a match the result is a null string, which compares equal
// to QString().
QString SizeLabelText() {
    static const QRegularExpression size("^\\d+x\\d+$");
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<QLabel*>(w); l && l->isVisible() && size.match(l->text()).hasMatch())
            return l->text();
    return {};
}

// An empty variable counts as unset. The folder has to exist already, as saving a pixmap creates
// no directories.
void SaveScreenshot(const QString& name) {
    const QByteArray dir = qgetenv("TANDELO_SCREENSHOT_DIR");
    const QString folder = dir.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(dir);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name + ".png");
}

XInput::XInput() {
    int screen = 0;
    c_ = xcb_connect(nullptr, &screen);
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // xcb_connect gives the number of the display's preferred screen, and the roots come as a
    // list: screen 1 takes one step, screen 0 none.
    for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
}

XInput::~XInput() { xcb_disconnect(c_); }

// The reply's content is thrown away. Waiting for it flushes the connection and proves that the
// server has handled the requests sent before it.
void XInput::Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

// Coordinates are absolute on the root. The wait lets Qt handle the motion before the caller goes
// on.
void XInput::Move(int x, int y) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    Sync();
    QTest::qWait(15);
}

// Presses wherever the pointer is now, so a Move has to come first.
void XInput::Press(int button) {
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, static_cast<std::uint8_t>(button), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    Sync();
    QTest::qWait(30);
}

void XInput::Release(int button) {
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button),
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
    QTest::qWait(30);
}

void XInput::Drag(QPoint from, QPoint to, int steps, int button) {
    Move(from.x(), from.y());
    Press(button);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on the target. For an
        // offset of (120, 80) in 8 steps, the first point is (15, 10) from the start and the
        // eighth is (120, 80).
        const QPoint at = from + (to - from) * i / steps;
        Move(at.x(), at.y());
    }
    Release(button);
}

// Pixels come row by row from the top left. The result is empty if the server refuses the request,
// for instance for a rectangle reaching outside the root; Pixel's at(0) then throws.
std::vector<std::uint32_t> XInput::ReadRgb(const QRect& r) {
    std::vector<std::uint32_t> out;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(c_,
                            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                                          static_cast<std::int16_t>(r.x()),
                                          static_cast<std::int16_t>(r.y()),
                                          static_cast<std::uint16_t>(r.width()),
                                          static_cast<std::uint16_t>(r.height()), ~0u),
                            nullptr),
        &std::free);
    if (!image) return out;
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
    // Reads 32 bits a pixel and drops the top byte: 0xFF112233 becomes 0x112233.
    for (int i = 0; i < r.width() * r.height(); ++i) out.push_back(data[i] & 0xFFFFFF);
    return out;
}

xcb_atom_t XInput::Atom(const char* name) {
    // The 0 asks the server to create the atom if it doesn't exist yet, so XCB_ATOM_NONE means
    // that the request failed.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

void XInput::SetWorkArea(const QRect& r) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(r.x()), static_cast<std::uint32_t>(r.y()),
                                    static_cast<std::uint32_t>(r.width()),
                                    static_cast<std::uint32_t>(r.height())};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, Atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL,
                        32, 4, values);
    // Qt reads the root over another connection, so the property must be in place before the
    // caller starts a viewport.
    Sync();
}

void XInput::ClearWorkArea() {
    xcb_delete_property(c_, root_, Atom("_NET_WORKAREA"));
    Sync();
}

xcb_window_t XInput::MakeDesktopWindow() {
    const xcb_window_t w = xcb_generate_id(c_);
    // The value for override-redirect: a window manager, if there is one, leaves this window
    // alone.
    const std::uint32_t values[] = {1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 64, 64, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, values);
    const xcb_atom_t type = Atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    // The type is set before mapping, so the window already carries it when it appears. The caller
    // ends its life with Destroy.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                        1, &type);
    xcb_map_window(c_, w);
    const std::uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    Sync();
    return w;
}

bool XInput::Mapped(xcb_window_t w) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr), &std::free);
    // A window that no longer exists gives no reply and counts as not mapped.
    return a && a->map_state != XCB_MAP_STATE_UNMAPPED;
}

void XInput::Destroy(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    Sync();
}

std::string XInput::WindowClass(xcb_window_t w) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
                               nullptr),
        &std::free);
    if (!reply) return {};
    const char* v = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const std::string both(v, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    // WM_CLASS holds two NUL-terminated strings, instance then class. From "a\0B\0" the first NUL
    // is at 1, the rest is "B\0", and "B" is returned.
    const auto first = both.find('\0');
    if (first == std::string::npos) return both;
    const std::string second = both.substr(first + 1);
    return second.substr(0, second.find('\0'));
}

std::string XInput::WindowName(xcb_window_t w) {
    // Accepts any property type, since a name may be stored as STRING or UTF8_STRING; the bytes
    // are returned unconverted.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                               nullptr),
        &std::free);
    if (!reply) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

}  // namespace vktest
