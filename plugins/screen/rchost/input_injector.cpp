#include "plugins/screen/rchost/input_injector.h"

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>

#include "platform/debug.h"
#include "plugins/screen/common/virtual_keys.h"

namespace rchost {
namespace {

constexpr std::int32_t kVkShift = 16;
constexpr std::int32_t kVkCtrl = 17;
constexpr std::int32_t kVkAlt = 18;
constexpr std::int32_t kVkDelete = 46;
constexpr std::int32_t kVkEscape = 27;
constexpr unsigned kDoubleClickPauseMs = 200;

// The dead key and base letter of an accented Latin-1 character (capital and small alike).
struct Accent {
    std::uint32_t dead;
    char base;
};

std::optional<Accent> AccentOf(std::uint8_t c) {
    const std::uint8_t s = c >= 0xC0 && c <= 0xDE ? static_cast<std::uint8_t>(c + 0x20) : c;
    switch (s) {
        case 0xE0: return Accent{XKB_KEY_dead_grave, 'a'};
        case 0xE1: return Accent{XKB_KEY_dead_acute, 'a'};
        case 0xE2: return Accent{XKB_KEY_dead_circumflex, 'a'};
        case 0xE3: return Accent{XKB_KEY_dead_tilde, 'a'};
        case 0xE4: return Accent{XKB_KEY_dead_diaeresis, 'a'};
        case 0xE8: return Accent{XKB_KEY_dead_grave, 'e'};
        case 0xE9: return Accent{XKB_KEY_dead_acute, 'e'};
        case 0xEA: return Accent{XKB_KEY_dead_circumflex, 'e'};
        case 0xEB: return Accent{XKB_KEY_dead_diaeresis, 'e'};
        case 0xEC: return Accent{XKB_KEY_dead_grave, 'i'};
        case 0xED: return Accent{XKB_KEY_dead_acute, 'i'};
        case 0xEE: return Accent{XKB_KEY_dead_circumflex, 'i'};
        case 0xEF: return Accent{XKB_KEY_dead_diaeresis, 'i'};
        case 0xF2: return Accent{XKB_KEY_dead_grave, 'o'};
        case 0xF3: return Accent{XKB_KEY_dead_acute, 'o'};
        case 0xF4: return Accent{XKB_KEY_dead_circumflex, 'o'};
        case 0xF5: return Accent{XKB_KEY_dead_tilde, 'o'};
        case 0xF6: return Accent{XKB_KEY_dead_diaeresis, 'o'};
        case 0xF9: return Accent{XKB_KEY_dead_grave, 'u'};
        case 0xFA: return Accent{XKB_KEY_dead_acute, 'u'};
        case 0xFB: return Accent{XKB_KEY_dead_circumflex, 'u'};
        case 0xFC: return Accent{XKB_KEY_dead_diaeresis, 'u'};
        default: return std::nullopt;
    }
}

// The keysym of a Windows-1252 character byte that a key types (Latin-1 range only).
std::uint32_t KeysymOfCharacter(std::uint8_t c) {
    if (c == 10 || c == 13) return XKB_KEY_Return;
    if (c == 8) return XKB_KEY_BackSpace;
    if (c == 9) return XKB_KEY_Tab;
    if (c == 27) return XKB_KEY_Escape;
    if (c >= 0x20 && c < 0x7F) return c;
    if (c >= 0xA0) return c;
    return 0;
}

bool IsNavigationKey(std::int32_t k) { return (k >= 33 && k <= 40) || k == 45 || k == 46; }

}  // namespace

std::unique_ptr<CInputInjector> CInputInjector::Open() {
    auto display = XDisplay::Open();
    if (!display) return nullptr;
    const auto* test = xcb_get_extension_data(display->Connection(), &xcb_test_id);
    if (!test || !test->present) return nullptr;
    return std::unique_ptr<CInputInjector>(new CInputInjector(std::move(display)));
}

CInputInjector::CInputInjector(std::unique_ptr<XDisplay> display) : display_(std::move(display)) {
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context_ &&
        xkb_x11_setup_xkb_extension(display_->Connection(), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                    XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                    nullptr, nullptr) == 1)
        keyboardId_ = xkb_x11_get_core_keyboard_device_id(display_->Connection());
}

CInputInjector::~CInputInjector() {
    ReleaseAll();
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
}

void CInputInjector::ReloadKeymap() {
    if (!context_ || keyboardId_ < 0) return;
    xkb_keymap* fresh = xkb_x11_keymap_new_from_device(context_, display_->Connection(),
                                                        keyboardId_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!fresh) return;
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = fresh;
}

std::optional<CInputInjector::KeyPlace> CInputInjector::PlaceOfKeysym(std::uint32_t keysym) {
    if (!keymap_ || keysym == 0) return std::nullopt;
    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
    xkb_mod_index_t level3 = xkb_keymap_mod_get_index(keymap_, "Mod5");
    const xkb_mod_mask_t shiftMask = shift == XKB_MOD_INVALID ? 0 : 1u << shift;
    const xkb_mod_mask_t level3Mask = level3 == XKB_MOD_INVALID ? 0 : 1u << level3;
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap_);
    const xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
    // The lowest level that gives it, on any key, wins.
    for (xkb_level_index_t level = 0; level < 4; ++level) {
        for (xkb_keycode_t kc = min; kc <= max; ++kc) {
            if (level >= xkb_keymap_num_levels_for_key(keymap_, kc, 0)) continue;
            const xkb_keysym_t* syms = nullptr;
            const int n = xkb_keymap_key_get_syms_by_level(keymap_, kc, 0, level, &syms);
            if (n != 1 || syms[0] != keysym) continue;
            xkb_mod_mask_t masks[8];
            const std::size_t count =
                xkb_keymap_key_get_mods_for_level(keymap_, kc, 0, level, masks, 8);
            for (std::size_t i = 0; i < count; ++i) {
                if ((masks[i] & ~(shiftMask | level3Mask)) != 0) continue;
                return KeyPlace{static_cast<std::uint8_t>(kc), (masks[i] & shiftMask) != 0,
                                (masks[i] & level3Mask) != 0};
            }
        }
    }
    return std::nullopt;
}

void CInputInjector::Flush() { xcb_flush(display_->Connection()); }

void CInputInjector::Key(std::uint8_t keycode, bool down) {
    if (keycode == 0) return;
    xcb_test_fake_input(display_->Connection(), down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode,
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (down)
        keysDown_.insert(keycode);
    else
        keysDown_.erase(keycode);
}

void CInputInjector::Button(std::uint8_t button, bool down) {
    if (button == 0) return;
    xcb_test_fake_input(display_->Connection(), down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                        button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (down)
        buttonsDown_.insert(button);
    else
        buttonsDown_.erase(button);
}

std::uint8_t CInputInjector::PhysicalButton(int logical) {
    xcb_connection_t* c = display_->Connection();
    std::unique_ptr<xcb_get_pointer_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_pointer_mapping_reply(c, xcb_get_pointer_mapping(c), nullptr), &std::free);
    if (reply) {
        const std::uint8_t* map = xcb_get_pointer_mapping_map(reply.get());
        const int n = xcb_get_pointer_mapping_map_length(reply.get());
        for (int i = 0; i < n; ++i)
            if (map[i] == logical) return static_cast<std::uint8_t>(i + 1);
    }
    return static_cast<std::uint8_t>(logical);
}

std::uint8_t CInputInjector::KeycodeOfVirtualKey(std::int32_t vk) {
    const std::uint32_t keysym = rc::KeysymOfVirtualKey(vk);
    if (auto place = PlaceOfKeysym(keysym)) return place->keycode;
    // Letters and digits of a layout that has them only under another keysym (capitals).
    if (vk >= 'A' && vk <= 'Z')
        if (auto place = PlaceOfKeysym(static_cast<std::uint32_t>(vk))) return place->keycode;
    return 0;
}

void CInputInjector::PressModifiers(std::int32_t m, bool down) {
    const std::uint8_t shift = KeycodeOfVirtualKey(kVkShift);
    const std::uint8_t ctrl = KeycodeOfVirtualKey(kVkCtrl);
    const std::uint8_t alt = KeycodeOfVirtualKey(kVkAlt);
    const bool altGr = (m & (rc::kModAltGr | rc::kModAltGrWide)) != 0;
    std::uint8_t level3 = 0;
    if (altGr)
        if (auto place = PlaceOfKeysym(XKB_KEY_ISO_Level3_Shift)) level3 = place->keycode;
    if (down) {
        if (altGr) Key(level3, true);
        if (m & rc::kModShift) Key(shift, true);
        if (m & rc::kModCtrl) Key(ctrl, true);
        if (m & rc::kModAlt) Key(alt, true);
    } else {
        if (m & rc::kModAlt) Key(alt, false);
        if (m & rc::kModCtrl) Key(ctrl, false);
        if (m & rc::kModShift) Key(shift, false);
        if (altGr) Key(level3, false);
    }
}

void CInputInjector::InjectMouse(const rc::MouseRecord& r, const ScreenRect& capture,
                                 const std::function<void(unsigned)>& sleep) {
    if (capture.width <= 0 || capture.height <= 0) return;
    const bool move = r.event == rc::kMouseMove || r.event == rc::kMouseDrag;
    if (move && lastPoint_ && lastPoint_->first == r.x && lastPoint_->second == r.y) return;
    lastPoint_ = std::make_pair(r.x, r.y);

    int logical = 0;
    if (r.flags & rc::kMouseLeft)
        logical = 1;
    else if (r.flags & rc::kMouseRight)
        logical = 3;
    else if (r.flags & rc::kMouseMiddle)
        logical = 2;
    const bool press = r.event == rc::kMousePress;
    const bool release = r.event == rc::kMouseRelease;
    const bool doubleClick = r.event == rc::kMouseDoubleClick;
    if (!move && !press && !release && !doubleClick) return;

    // Clamped to the shared area, so a drag past its edge stays on its border.
    const int x = capture.x + std::clamp(r.x, 0, capture.width - 1);
    const int y = capture.y + std::clamp(r.y, 0, capture.height - 1);
    xcb_connection_t* c = display_->Connection();
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, display_->Root(),
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    if (move || logical == 0) {
        Flush();
        return;
    }
    std::int32_t modifiers = 0;
    if (press || doubleClick) {
        ReloadKeymap();  // the modifiers' keys
        modifiers = r.flags & (rc::kModShift | rc::kModCtrl);
        if ((r.flags & rc::kModAlt) && (r.flags & (rc::kMouseLeft | rc::kMouseRight)))
            modifiers |= rc::kModAlt;
        PressModifiers(modifiers, true);
    }
    const std::uint8_t button = PhysicalButton(logical);
    if (doubleClick) {
        Button(button, true);
        Button(button, false);
        Button(button, true);
        Button(button, false);
    } else {
        Button(button, press);
    }
    if (press || doubleClick) PressModifiers(modifiers, false);
    Flush();
    if (doubleClick) sleep(kDoubleClickPauseMs);
}

void CInputInjector::CtrlAltDel() {
    PressModifiers(rc::kModCtrl | rc::kModAlt, true);
    const std::uint8_t del = KeycodeOfVirtualKey(kVkDelete);
    Key(del, true);
    Key(del, false);
    PressModifiers(rc::kModCtrl | rc::kModAlt, false);
    Flush();
}

void CInputInjector::TypeDeadKey(std::uint32_t deadKeysym) {
    auto place = PlaceOfKeysym(deadKeysym);
    if (!place) return;  // no such dead key on this layout: nothing is typed for it
    std::int32_t m = (place->shift ? rc::kModShift : 0) | (place->altGr ? rc::kModAltGr : 0);
    PressModifiers(m, true);
    Key(place->keycode, true);
    Key(place->keycode, false);
    PressModifiers(m, false);
}

bool CInputInjector::Compose(std::uint8_t& character) {
    auto accent = AccentOf(character);
    if (!accent) return false;
    TypeDeadKey(accent->dead);
    character = static_cast<std::uint8_t>(accent->base);
    return true;
}

void CInputInjector::InjectKey(const rc::KeyRecord& r, bool ctrlAltDelAllowed) {
    ReloadKeymap();  // Ctrl-Alt-Del's keys too come from the current keymap
    if ((r.modifiers & rc::kModCtrl) && (r.modifiers & rc::kModAlt) && r.keyCode == 127) {
        if (ctrlAltDelAllowed) CtrlAltDel();
        return;
    }
    const bool down = r.down != 0;
    PressModifiers(r.modifiers, down);
    std::uint8_t character = r.character;
    std::int32_t keyCode = r.keyCode;
    if (down && !PlaceOfKeysym(KeysymOfCharacter(character)) && character != 192 &&
        character != 219 && character != 220 && Compose(character)) {
        keyCode = PlaceOfKeysym(static_cast<std::uint32_t>(character)) ? character - 'a' + 'A' : 0;
    }
    const std::uint8_t keycode = keyCode <= 0 ? static_cast<std::uint8_t>(character + 8)
                                              : KeycodeOfVirtualKey(keyCode);
    if (keyCode <= 0 && character + 8 > 255) return;
    Key(keycode, down);
    Flush();
}

void CInputInjector::InjectChar(const rc::KeyRecord& r, bool ctrlAltDelAllowed) {
    ReloadKeymap();  // Ctrl-Alt-Del's keys too come from the current keymap
    if ((r.modifiers & rc::kModCtrl) && (r.modifiers & rc::kModAlt) && r.keyCode == 127) {
        if (ctrlAltDelAllowed) CtrlAltDel();
        return;
    }
    std::uint8_t c = r.character;
    std::int32_t k = r.keyCode == 155 ? 45 : r.keyCode == 127 ? 46 : r.keyCode;
    if (r.down == 2 && c != 0) {
        if (c == 127) return;
        auto place = PlaceOfKeysym(KeysymOfCharacter(c));
        if (!place && Compose(c)) place = PlaceOfKeysym(KeysymOfCharacter(c));
        if (!place) return;
        const std::int32_t m = r.modifiers != 0 || c == 10
                                   ? r.modifiers
                                   : (place->shift ? rc::kModShift : 0) |
                                         (place->altGr ? rc::kModAltGr : 0);
        PressModifiers(m, true);
        Key(place->keycode, true);
        PressModifiers(m, false);
        Flush();
        return;
    }
    if (r.down == 1) {
        // Only keys that type nothing go on; the typed record of the others follows.
        const bool passes = (k >= 112 && k <= 123) || IsNavigationKey(k) || k == kVkEscape;
        if (!passes) return;
        PressModifiers(r.modifiers, true);
        Key(KeycodeOfVirtualKey(k), true);
        PressModifiers(r.modifiers, false);
        Flush();
        return;
    }
    // Released.
    std::uint8_t keycode = 0;
    if (k == kVkEscape || IsNavigationKey(k) || (k >= 112 && k <= 123)) {
        keycode = KeycodeOfVirtualKey(k);
    } else {
        std::uint8_t base = c;
        if (!PlaceOfKeysym(KeysymOfCharacter(base)))
            if (auto accent = AccentOf(base)) base = static_cast<std::uint8_t>(accent->base);
        if (auto place = PlaceOfKeysym(KeysymOfCharacter(base))) keycode = place->keycode;
    }
    Key(keycode, false);
    Flush();
}

void CInputInjector::ReleaseAll() {
    if (!display_ || display_->Lost()) return;
    const auto keys = keysDown_;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) Key(*it, false);
    const auto buttons = buttonsDown_;
    for (std::uint8_t b : buttons) Button(b, false);
    Flush();
}

}  // namespace rchost
