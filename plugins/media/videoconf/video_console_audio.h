// VideoConsoleAudio: the video window's hold on the console's voice-bar controls, on the GUI
// thread. The console hands them over with UM_VOICE_COMMAND and its record; the window then
// opens the audio's codec and player through the controller, gives the player's mixer panel the
// speaker meter and slider, and shows the microphone's state on the controls as the dialog
// reports it. With UM_VOICE_COMMAND(0) it lets go of every control at once; the rest of the
// audio stop runs on the start thread.
//
// Nothing here waits for another thread: the device steps of the hand-over run here while
// audio is not yet enabled, and everything else goes to the dialog as a posted message.
#pragma once

#include "platform/window_messages.h"
#include "plugins/media/audio/console_controls.h"
#include "plugins/media/audio/mixer_wnd.h"
#include "plugins/media/videoconf/video_conf_view.h"

namespace videoconf {

class CQxVideoCtrl;

// The sources the recording mixer names, in UM_VIEW_MICROPHONE's lParam.
inline constexpr platform::LPARAM kMicrophoneHasWave = 1;
inline constexpr platform::LPARAM kMicrophoneHasLineIn = 2;
// The dialog's microphone state for the window: wParam a VideoConfView::Microphone.
inline constexpr std::uint32_t UM_VIEW_MICROPHONE = platform::WM_USER + 0x13D;

class VideoConsoleAudio {
  public:
    // controller: null when the window stands without one (its tests).
    VideoConsoleAudio(platform::WindowHandle dialog, CQxVideoCtrl* controller)
        : dialog_(dialog), controller_(controller) {}
    ~VideoConsoleAudio() { LetGo(); }
    VideoConsoleAudio(const VideoConsoleAudio&) = delete;
    VideoConsoleAudio& operator=(const VideoConsoleAudio&) = delete;

    // UM_VOICE_COMMAND: the record starts the audio (1, or 0 when it cannot start); 0 stops it.
    platform::LRESULT OnVoiceCommand(platform::WPARAM record);
    void ShowMicrophone(VideoConfView::Microphone state, platform::LPARAM sources);
    // WM_COMMAND 1037 or 1041: the box's state goes to the dialog.
    void OnMuteCommand(int command);
    // WM_VSCROLL from one of the console's sliders.
    void OnScroll(platform::LPARAM slider);

  private:
    void LetGo();
    // The console's meter and slider for a mixer panel, with the slider's steps.
    static void Attach(audio::CMixerWnd& panel, QProgressBar* meter, QSlider* slider);

    const platform::WindowHandle dialog_;
    CQxVideoCtrl* const controller_;
    audio::ConsoleVoiceControls controls_;
};

}  // namespace videoconf
