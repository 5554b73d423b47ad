// The console's background colour: one Windows colour value (0x00BBGGRR) for the whole
// program, which the settings load sets and every bar, pane and dialog paints with (and which
// plug-in windows are given). It lives outside the settings object, as the program's own.
#pragma once

#include <cstdint>

namespace console {

std::uint32_t BackgroundColour();
void SetBackgroundColour(std::uint32_t colour);

}  // namespace console
