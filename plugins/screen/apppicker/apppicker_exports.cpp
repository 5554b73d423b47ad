// The library's exports: calls from rchost's thread reach the one dialog on the GUI thread.
#include <QGuiApplication>
#include <memory>

#include "platform/debug.h"
#include "platform/qt/gui_executor.h"
#include "plugins/screen/apppicker/app_sel_dlg.h"
#include "plugins/screen/apppicker/apppicker.h"

namespace apppicker {
namespace {

// The bound of a call that waits for the GUI thread.
constexpr unsigned kGuiWaitMs = 10000;

// The one dialog; touched on the GUI thread only.
std::unique_ptr<CAppSelDlg>& Dialog() {
    // The slot starts empty on the first call and keeps its content between calls, so a start and
    // a later stop reach the same dialog.
    static std::unique_ptr<CAppSelDlg> dialog;
    return dialog;
}

// False without an application object, with a plain QCoreApplication, and on a Qt platform other
// than X11 through xcb.
bool GuiPresent() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app && QGuiApplication::platformName() == "xcb";
}

}  // namespace
}  // namespace apppicker

using apppicker::Dialog;

APPPICKER_API apppicker::SelectedWindowList* StartAppSel(void* hostWindow) {
    if (!apppicker::GuiPresent()) return nullptr;
    const platform::WindowHandle host = platform::WindowHandleFromPointer(hostWindow);
    // The queued call shares ownership of the result, because this function may return when its
    // wait runs out; a call that still ran afterwards would write to live memory and not to a
    // finished stack frame.
    auto made = std::make_shared<platform::WindowHandle>();
    const auto status = platform::qt::RunOnGuiThread(
        [host, made] {
            // An earlier dialog goes before the new one is built. Assignment alone would build the
            // second first, and both would briefly work on the one list.
            Dialog().reset();
            Dialog() = std::make_unique<apppicker::CAppSelDlg>(host, apppicker::TheSelectedWindowList());
            Dialog()->resize(apppicker::kDialogWidth, apppicker::kDialogHeight);
            *made = Dialog()->Handle();
        },
        apppicker::kGuiWaitMs);
    if (status != platform::qt::GuiCallStatus::Done || *made == platform::WindowHandle{}) {
        platform::DebugLine("apppicker: the picker's dialog could not be made");
        return nullptr;
    }
    // Sent from the calling thread once the GUI call is over. The outcome is not looked at, so the
    // list is answered even when the host does not reply in time.
    if (host != platform::WindowHandle{})
        platform::SendMessageTimeout(host, apppicker::kMsgPickerWindow,
                                     static_cast<platform::WPARAM>(
                                         reinterpret_cast<std::uintptr_t>(platform::WindowHandleToPointer(*made))),
                                     0, platform::SMTO_NORMAL, apppicker::kGuiWaitMs, nullptr);
    return &apppicker::TheSelectedWindowList();
}

APPPICKER_API void StopAppSel() {
    const auto status = platform::qt::RunOnGuiThread([] { Dialog().reset(); }, apppicker::kGuiWaitMs);
    if (status != platform::qt::GuiCallStatus::Done)
        platform::DebugLine("apppicker: the picker's dialog could not be removed in time");
}

APPPICKER_API void EnableAppSelCloseBtn() {}
