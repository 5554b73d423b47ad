// A library that calls onto the GUI thread, as a plug-in does, for the test of what happens to
// a library whose GUI call ran out of time. Built without GNU unique symbols, so that nothing
// but that rule keeps it loaded.
#include "platform/qt/gui_executor.h"

extern "C" __attribute__((visibility("default"))) int CallOnGui(unsigned timeoutMs) {
    return static_cast<int>(platform::qt::RunOnGuiThread([] {}, timeoutMs));
}
