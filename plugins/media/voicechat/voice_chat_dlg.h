// CVoiceChatDlg: the small "Voice Chat" dialog, a QDialog on the GUI thread bound to a
// platform window. It holds only widgets: its own (speaker and microphone mute boxes, icons,
// source buttons, the microphone-disabled picture) and, once the console hands them over,
// the console's voice-bar controls. Every device step goes to the audio thread's window;
// the outcome comes back as a posted message and the dialog shows it.
//
// The control object reaches the dialog only through these static functions, each a bounded
// call on the GUI thread; without a QApplication there is no dialog and they do nothing.
#pragma once

#include <memory>

#include "platform/window_messages.h"

namespace voicechat {

struct PanelAccess;

class CVoiceChatDlg {
  public:
    struct Setup {
        bool closeAllowed = false;
        std::shared_ptr<PanelAccess> panels;
    };

    // Makes the dialog (hidden) and answers its window; none without a GUI or after the bound.
    static platform::WindowHandle Create(Setup setup);
    // Gives the dialog the audio thread's window, where its device steps go.
    static void Attach(platform::WindowHandle dialog, platform::WindowHandle audio);
    // Moves it to (x, y) without resizing, appends "+" to the caption when asked and not there
    // yet, and shows it in front.
    static void Place(platform::WindowHandle dialog, int x, int y, bool appendPlus);
    // Destroys the dialog's widgets on the GUI thread.
    static void Destroy(platform::WindowHandle dialog);
};

}  // namespace voicechat
