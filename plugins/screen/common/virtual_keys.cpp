#include "plugins/screen/common/virtual_keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <utility>

namespace rc {
namespace {

constexpr std::pair<std::int32_t, std::uint32_t> kTable[] = {
    {0x08, XKB_KEY_BackSpace},   {0x09, XKB_KEY_Tab},          {0x0C, XKB_KEY_Clear},
    {0x0D, XKB_KEY_Return},      {0x10, XKB_KEY_Shift_L},      {0x11, XKB_KEY_Control_L},
    {0x12, XKB_KEY_Alt_L},       {0x13, XKB_KEY_Pause},        {0x14, XKB_KEY_Caps_Lock},
    {0x1B, XKB_KEY_Escape},      {0x20, XKB_KEY_space},        {0x21, XKB_KEY_Prior},
    {0x22, XKB_KEY_Next},        {0x23, XKB_KEY_End},          {0x24, XKB_KEY_Home},
    {0x25, XKB_KEY_Left},        {0x26, XKB_KEY_Up},           {0x27, XKB_KEY_Right},
    {0x28, XKB_KEY_Down},        {0x29, XKB_KEY_Select},       {0x2A, XKB_KEY_Print},
    {0x2B, XKB_KEY_Execute},     {0x2C, XKB_KEY_Print},        {0x2D, XKB_KEY_Insert},
    {0x2E, XKB_KEY_Delete},      {0x2F, XKB_KEY_Help},         {0x5B, XKB_KEY_Super_L},
    {0x5C, XKB_KEY_Super_R},     {0x5D, XKB_KEY_Menu},         {0x6A, XKB_KEY_KP_Multiply},
    {0x6B, XKB_KEY_KP_Add},      {0x6C, XKB_KEY_KP_Separator}, {0x6D, XKB_KEY_KP_Subtract},
    {0x6E, XKB_KEY_KP_Decimal},  {0x6F, XKB_KEY_KP_Divide},    {0x90, XKB_KEY_Num_Lock},
    {0x91, XKB_KEY_Scroll_Lock}, {0xA0, XKB_KEY_Shift_L},      {0xA1, XKB_KEY_Shift_R},
    {0xA2, XKB_KEY_Control_L},   {0xA3, XKB_KEY_Control_R},    {0xA4, XKB_KEY_Alt_L},
    {0xA5, XKB_KEY_Alt_R},       {0xBA, XKB_KEY_semicolon},    {0xBB, XKB_KEY_equal},
    {0xBC, XKB_KEY_comma},       {0xBD, XKB_KEY_minus},        {0xBE, XKB_KEY_period},
    {0xBF, XKB_KEY_slash},       {0xC0, XKB_KEY_grave},        {0xDB, XKB_KEY_bracketleft},
    {0xDC, XKB_KEY_backslash},   {0xDD, XKB_KEY_bracketright}, {0xDE, XKB_KEY_apostrophe},
};

}  // namespace

std::uint32_t KeysymOfVirtualKey(std::int32_t vk) {
    if (vk >= '0' && vk <= '9') return XKB_KEY_0 + static_cast<std::uint32_t>(vk - '0');
    if (vk >= 'A' && vk <= 'Z') return XKB_KEY_a + static_cast<std::uint32_t>(vk - 'A');
    if (vk >= 0x60 && vk <= 0x69) return XKB_KEY_KP_0 + static_cast<std::uint32_t>(vk - 0x60);
    if (vk >= 0x70 && vk <= 0x87) return XKB_KEY_F1 + static_cast<std::uint32_t>(vk - 0x70);
    for (const auto& [code, keysym] : kTable)
        if (code == vk) return keysym;
    return 0;
}

std::int32_t VirtualKeyOfKeysym(std::uint32_t keysym) {
    if (keysym >= XKB_KEY_0 && keysym <= XKB_KEY_9) return '0' + static_cast<std::int32_t>(keysym - XKB_KEY_0);
    if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z) return 'A' + static_cast<std::int32_t>(keysym - XKB_KEY_a);
    if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z) return 'A' + static_cast<std::int32_t>(keysym - XKB_KEY_A);
    if (keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9) return 0x60 + static_cast<std::int32_t>(keysym - XKB_KEY_KP_0);
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F24) return 0x70 + static_cast<std::int32_t>(keysym - XKB_KEY_F1);
    for (const auto& [code, sym] : kTable)
        if (sym == keysym) return code;
    return 0;
}

}  // namespace rc
