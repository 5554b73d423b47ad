// CVideoConfDlg: the video plug-in's dialog without its widgets. It lives on the start
// thread's message loop and is reached only through its window handle, by its private
// messages and commands: video on and off, the local panel's buttons, the Options menu's
// commands, the panels the controller asks for, the key-frame burst and the close path. It
// owns the capture and the panel records (name, participant, picture, picture-off flag); a
// view reads them through UM_GET_PANEL_VIEW and WM_GETTEXT.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/window_messages.h"
#include "plugins/media/videoconf/avi_player.h"
#include "plugins/media/videoconf/video_capture.h"
#include "plugins/media/videoconf/video_conf_view.h"
#include "plugins/media/videoconf/video_display.h"
#include "plugins/media/videoconf/video_user.h"

namespace videoconf {

class CQxVideoCtrl;

// The dialog's own messages beyond the Part's: the controller's image-size change (wParam the
// mode), the size commands' enabled state (wParam 1/0), the end of a pause, a camera gone,
// and the controller's start messages.
inline constexpr std::uint32_t UM_APPLY_IMAGE_SIZE = platform::WM_USER + 0x130;
// UM_APPLY_IMAGE_SIZE's lParam when a key frame is to be asked for once the size applies.
inline constexpr platform::LPARAM kAskKeyFrameAfterSwitch = 1;
inline constexpr std::uint32_t UM_SIZE_COMMANDS = platform::WM_USER + 0x131;
inline constexpr std::uint32_t UM_PAUSE_DONE = platform::WM_USER + 0x132;
inline constexpr std::uint32_t UM_CAMERA_GONE = platform::WM_USER + 0x133;
inline constexpr std::uint32_t UM_SEND_START_MESSAGES = platform::WM_USER + 0x134;
// The audio's steps that the window hands to the start thread: the hand-over done (the
// broadcaster's type 22, the microphone at start), a failed audio start (type 4), the audio
// stop (wParam the hand-overs counted when it was asked for), and the console's mute boxes
// (wParam 1 ticked).
inline constexpr std::uint32_t UM_AUDIO_HANDED_OVER = platform::WM_USER + 0x140;
inline constexpr std::uint32_t UM_AUDIO_START_FAILED = platform::WM_USER + 0x141;
inline constexpr std::uint32_t UM_AUDIO_STOP = platform::WM_USER + 0x142;
inline constexpr std::uint32_t UM_SET_SPEAKER_MUTE = platform::WM_USER + 0x143;
inline constexpr std::uint32_t UM_SET_MICROPHONE_MUTE = platform::WM_USER + 0x144;

struct Panel {
    std::uint64_t id = 0;
    std::string name;
    std::shared_ptr<CUser> user;  // none for the local panel
    std::shared_ptr<CVideoDisplay> display;
    bool pictureOff = false;
};

class CVideoConfDlg {
  public:
    explicit CVideoConfDlg(CQxVideoCtrl& controller);
    ~CVideoConfDlg();
    CVideoConfDlg(const CVideoConfDlg&) = delete;
    CVideoConfDlg& operator=(const CVideoConfDlg&) = delete;

    platform::WindowHandle Window() const { return window_; }
    void SetStatus(const char* text) { status_ = text ? text : ""; }
    // The view that shows the dialog; on the start thread, before the first message.
    void SetView(std::shared_ptr<VideoConfView> view);
    // The state as the view gets it.
    DialogState State() const;

  private:
    platform::LRESULT Handle(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT HandleChange(std::uint32_t message, platform::WPARAM wParam,
                                   platform::LPARAM lParam);
    void OnCommand(int command);
    // Audio: the hand-over without a view (the dialog's own window), its end, the microphone.
    platform::LRESULT OnVoiceCommand(platform::WPARAM record);
    void AfterHandOver();
    void TalkStart();
    void TalkStop();
    void VideoOn(bool broadcast);
    void VideoOff();
    void StartCapture(bool previewOnly);
    void Pause();
    void StopVideo();
    void ChangeImageSize(std::int32_t mode);
    void SetFrameInterval(int intervalMs);
    void StartKeyFrameBurst();
    void StopWorkers();
    void Close();
    void OnCloseDialog();
    void AddPanel(std::shared_ptr<CUser> user);
    void RemovePanel(const std::string& userId);
    void HideViewer(std::uint64_t panelId);
    void ShowHiddenVideos(const std::vector<HiddenEntry>& chosen);
    void OpenCameraDialog(int command);
    void ApplyFormat(const CameraFormat* chosen);
    void ApplySource(const SourceAnswer* chosen);
    void AfterCameraDialog();
    // The AVI player as the source.
    void AskForAviFile(int command);
    void OnAviFileChosen(const std::string* file);
    bool OpenAviPlayer(const std::string& file);
    void SwitchToCamera();
    void AviBroadcastOrPause();
    std::uint32_t AviIntervalMs() const;
    void Publish();
    Panel* LocalPanel();
    platform::LRESULT FillPanelView(std::size_t index, struct PanelView* view);

    CQxVideoCtrl& controller_;
    platform::WindowHandle window_{};
    std::string status_;
    std::vector<Panel> panels_;
    std::optional<Panel> hiddenLocal_;  // the local panel while the user hides it
    std::vector<HiddenEntry> hidden_;
    std::uint64_t nextPanelId_ = 1;
    std::shared_ptr<VideoConfView> view_;
    int sizeCommand_ = 32821;
    int rateCommand_ = 32829;
    int qualityCommand_ = 32862;
    std::unique_ptr<CVideoCapture> capture_;
    std::unique_ptr<CAviPlayerWnd> aviPlayer_;
    bool aviSource_ = false;
    bool aviRepeat_ = false;
    int aviFileCommand_ = 0;  // the command whose file dialog is open
    bool videoEnabled_ = false;
    bool sizeCommandsEnabled_ = true;
    bool closing_ = false;
    int intervalMs_ = 83;

    std::thread pauseWorker_;
    std::thread burstThread_;
    platform::Event burstStop_{platform::ResetMode::Manual, false};
};

}  // namespace videoconf
