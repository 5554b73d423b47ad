#include "console/shell/feature_starts.h"

#include <QPointer>

#include "console/shell/console_messages.h"
#include "console/shell/main_frame.h"
#include "console/shell/message_boxes.h"
#include "console/shell/selection_dialogs.h"
#include "session/netsession.h"

namespace console {
namespace {

constexpr int kVoiceSlot = 2;
constexpr int kHostSlot = 4;
constexpr int kVideoSlot = 10;

}  // namespace

void ToggleScreenSharing(CMainFrame& frame, bool running) {
    if (running) {
        frame.RunOnWorker([](void* handle) -> std::intptr_t {
            if (handle && DllActive(handle, kHostSlot)) StartDll(handle, kHostSlot, 0);
            return 0;
        });
        return;
    }
    QPointer<CMainFrame> alive(&frame);
    frame.RunOnWorker(
        [](void* handle) -> std::intptr_t {
            return !handle || DllActive(handle, kHostSlot) ? 1 : 0;
        },
        [alive](std::intptr_t busy) {
            if (!alive || busy != 0 || alive->Closing()) return;
            CSessionSettings* settings = alive->Settings();
            if (!settings) return;
            SessionValues& values = settings->Values();
            if (!values.choices.sharingSkipDialog) {
                CSharingModeDlg dialog(values.choices, values.screen, alive.data());
                if (dialog.exec() != QDialog::Accepted || !alive) return;
            }
            alive->StartScreenSharing(values.choices.sharingStart == 1 ? 2 : 1);
        });
}

void ToggleVoice(CMainFrame& frame, bool running) {
    if (frame.State().videoPlayer) {
        ShowMessageBox(&frame, "AVI Player",
                       "Voice Chat cannot be enabled/disabled while in AVI Player Mode.",
                       MB_ICONEXCLAMATION);
        return;
    }
    const platform::WindowHandle frameWindow = frame.Window();
    if (running) {
        frame.RunOnWorker([frameWindow](void* handle) -> std::intptr_t {
            if (handle && DllActive(handle, kVoiceSlot)) {
                StartDll(handle, kVoiceSlot, 0);
            } else {
                platform::PostMessage(frameWindow, UM_VOICE_STOPPED, 0, 0);
            }
            return 0;
        });
        return;
    }
    frame.RunOnWorker([frameWindow](void* handle) -> std::intptr_t {
        if (!handle) return 0;
        if (DllActive(handle, kVideoSlot)) {
            platform::PostMessage(frameWindow, UM_VOICE_STARTED, 0, 0);
        } else if (!DllActive(handle, kVoiceSlot)) {
            StartDll(handle, kVoiceSlot, 1);
        }
        return 0;
    });
}

}  // namespace console
