// The one table from Windows virtual-key codes (the key codes of KeyRecord) to X keysyms,
// shared by the host's input injection and the viewer's input forwarding. The OEM keys take
// their meanings on a US keyboard.
#pragma once

#include <cstdint>

namespace rc {

// The keysym of a virtual-key code; 0 when the code has none.
std::uint32_t KeysymOfVirtualKey(std::int32_t virtualKey);

// The virtual-key code of a keysym (the first code of the table that names it); 0 for none.
std::int32_t VirtualKeyOfKeysym(std::uint32_t keysym);

}  // namespace rc
