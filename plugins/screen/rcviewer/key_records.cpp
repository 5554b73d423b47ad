/*
 * Maps X keysyms to virtual-key codes and builds key records from them. KeyForwarder keeps one
 * piece of state: Press stores the modifiers it is given and Release puts them into its record, so
 * a release has no modifiers parameter.
 */
#include "plugins/screen/rcviewer/key_records.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include "plugins/screen/common/virtual_keys.h"

namespace rcviewer {

// Left and right modifiers share one code here, and IsExtendedKey is what tells the right Ctrl and
// Alt apart; keysyms without a case go to the shared table.
std::int32_t VirtualKeyOf(std::uint32_t keysym) {
    switch (keysym) {
        case XKB_KEY_Shift_L:
        case XKB_KEY_Shift_R:
            return kVkShift;
        case XKB_KEY_Control_L:
        case XKB_KEY_Control_R:
            return kVkControl;
        case XKB_KEY_Alt_L:
        case XKB_KEY_Alt_R:
        case XKB_KEY_Meta_L:
        case XKB_KEY_Meta_R:
        case XKB_KEY_ISO_Level3_Shift:
            return kVkMenu;
        case XKB_KEY_KP_Enter:
            return 0x0D;
        case XKB_KEY_ISO_Left_Tab:
            return 0x09;
        default:
            return rc::VirtualKeyOfKeysym(keysym);
    }
}

bool IsExtendedKey(std::uint32_t keysym) {
    switch (keysym) {
        case XKB_KEY_Control_R:
        case XKB_KEY_Alt_R:
        case XKB_KEY_ISO_Level3_Shift:
        case XKB_KEY_Insert:
        case XKB_KEY_Delete:
        case XKB_KEY_Home:
        case XKB_KEY_End:
        case XKB_KEY_Prior:
        case XKB_KEY_Next:
        case XKB_KEY_Left:
        case XKB_KEY_Right:
        case XKB_KEY_Up:
        case XKB_KEY_Down:
        case XKB_KEY_Super_L:
        case XKB_KEY_Super_R:
        case XKB_KEY_Menu:
        case XKB_KEY_KP_Divide:
        case XKB_KEY_KP_Enter:
        case XKB_KEY_Num_Lock:
            return true;
        default:
            return false;
    }
}

bool IsWindowsKey(std::uint32_t keysym, bool ctrlDown) {
    return keysym == XKB_KEY_Super_L || keysym == XKB_KEY_Super_R ||
           (keysym == XKB_KEY_Escape && ctrlDown);
}

std::optional<rc::KeyRecord> KeyForwarder::Press(std::uint32_t keysym, std::int32_t modifiers) {
    const std::int32_t vk = VirtualKeyOf(keysym);
    // Returning before the assignment keeps the stored modifiers unchanged. With Shift held,
    // pressing A gives code 65 with flags 1; releasing A and then Shift gives 65 and 16, both with
    // flags 1.
    if (vk == 0 || vk == kVkShift || vk == kVkControl || vk == kVkMenu) return std::nullopt;
    lastModifiers_ = modifiers;
    const std::int32_t flags = modifiers | (IsExtendedKey(keysym) ? rc::kModExtended : 0);
    return rc::KeyRecord{rc::RC_KEY, static_cast<std::uint8_t>(vk), 1, vk, flags};
}

std::optional<rc::KeyRecord> KeyForwarder::Release(std::uint32_t keysym) {
    const std::int32_t vk = VirtualKeyOf(keysym);
    // Unlike Press, this lets the modifier keys through.
    if (vk == 0) return std::nullopt;
    return rc::KeyRecord{rc::RC_KEY, static_cast<std::uint8_t>(vk), 0, vk, lastModifiers_};
}

}  // namespace rcviewer
