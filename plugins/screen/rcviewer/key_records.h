// Local keys as the host's key records: the X keysym of a key becomes a Windows virtual-key
// code through the shared table, with the generic codes for the modifier keys (16, 17, 18),
// as the host's injector expects them.
#pragma once

#include <cstdint>
#include <optional>

#include "plugins/screen/common/rc_messages.h"

namespace rcviewer {

inline constexpr std::int32_t kVkShift = 16;
inline constexpr std::int32_t kVkControl = 17;
inline constexpr std::int32_t kVkMenu = 18;

// The virtual-key code of a keysym (modifier keys as 16, 17, 18); 0 for none.
std::int32_t VirtualKeyOf(std::uint32_t keysym);
// Whether the key is one of the extended keys of a PC keyboard (right Ctrl and Alt, the
// navigation block, the arrows, the Windows and menu keys, keypad divide and enter).
bool IsExtendedKey(std::uint32_t keysym);
// The Windows keys and the menu-opening Ctrl+Esc, which the viewer sends as the Windows key.
bool IsWindowsKey(std::uint32_t keysym, bool ctrlDown);

// The viewer's key state: the modifiers of the last key-down, reused for key-ups.
class KeyForwarder {
  public:
    // The record of a key press or release; none for a press of Shift, Ctrl or Alt, or a key
    // without a code. `modifiers` are the record's bits (Shift 0x01, Ctrl 0x02, Alt 0x08).
    std::optional<rc::KeyRecord> Press(std::uint32_t keysym, std::int32_t modifiers);
    std::optional<rc::KeyRecord> Release(std::uint32_t keysym);
    std::int32_t LastModifiers() const { return lastModifiers_; }

  private:
    std::int32_t lastModifiers_ = 0;
};

}  // namespace rcviewer
