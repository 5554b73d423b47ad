#include "console/shell/background_colour.h"

#include <atomic>

#include "console/shell/settings_text.h"

namespace console {
namespace {

// Read by painting code on the GUI thread, written by the settings load on the same thread;
// atomic so that a plug-in notice handled elsewhere may read it too.
std::atomic<std::uint32_t> gBackgroundColour{kDefaultBackgroundColour};

}  // namespace

std::uint32_t BackgroundColour() {
    return gBackgroundColour.load();
}

void SetBackgroundColour(std::uint32_t colour) {
    gBackgroundColour.store(colour);
}

}  // namespace console
