// The window messages of the video plug-in: the dialog's private messages and commands, the
// notices to the console's window, and the status texts. The private numbers are the
// dialog's own: the console's frame gives some of the same numbers other meanings.
#pragma once

#include <cstdint>

#include "platform/window_messages.h"

namespace videoconf {

using platform::WM_USER;

// The dialog's messages.
inline constexpr std::uint32_t UM_HIDE_VIEWER = WM_USER + 0x65;
inline constexpr std::uint32_t UM_CAPTURE_DISCONNECT = WM_USER + 0x69;
inline constexpr std::uint32_t UM_VIDEO_DIALOG_CLOSE = WM_USER + 0x6A;
inline constexpr std::uint32_t UM_TALK_START = WM_USER + 0x6E;
inline constexpr std::uint32_t UM_TALK_STOP = WM_USER + 0x6F;
inline constexpr std::uint32_t UM_VIDEO_SWITCH = WM_USER + 0x75;
inline constexpr std::uint32_t UM_KEYFRAME_BURST = WM_USER + 0x82;
inline constexpr std::uint32_t UM_ADD_VIDEO_PANEL = WM_USER + 0x12C;
inline constexpr std::uint32_t UM_REMOVE_VIDEO_PANEL = WM_USER + 0x12D;
// From the console: docked (wParam 1) or floating (0); a background colour (wParam a
// Windows colour, 0xFFFFFFFF picture mode).
inline constexpr std::uint32_t UM_DOCKED_STATE = WM_USER + 0xC8;
inline constexpr std::uint32_t UM_SET_BACKGROUND = WM_USER + 0x13E;
// From the console: wParam its voice control record (the audio starts; answers 1, or 0 when it
// cannot), or 0 (the audio stops and the controls are let go of; answers 0).
inline constexpr std::uint32_t UM_VOICE_COMMAND = WM_USER + 0x14D;
// The console's volume sliders: wParam the scroll code and position, lParam the slider's window.
inline constexpr std::uint32_t WM_VSCROLL = 0x0115;
inline constexpr std::uint32_t kPictureModeColour = 0xFFFFFFFF;
// Hidden videos shown again (a click in the hidden-videos list): lParam a
// std::vector<HiddenEntry>* with the entries clicked, possibly none (a click below the entries);
// the dialog owns it. Either way the senders are asked for a key frame.
inline constexpr std::uint32_t UM_SHOW_HIDDEN_VIDEO = WM_USER + 0x135;
// The camera's dialogs answered (see video_conf_view.h); the dialog owns lParam.
inline constexpr std::uint32_t UM_FORMAT_CHOSEN = WM_USER + 0x138;
inline constexpr std::uint32_t UM_SOURCE_CHOSEN = WM_USER + 0x139;
// The AVI file chosen (lParam a std::string*, null when cancelled; the dialog owns it), and the
// AVI trackbar moved (wParam the position, lParam 1 when released).
inline constexpr std::uint32_t UM_AVI_FILE_CHOSEN = WM_USER + 0x14A;
inline constexpr std::uint32_t UM_AVI_SCROLL = WM_USER + 0x14B;
// Menu and button commands (wParam: the command id).
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
// The status line's text: wParam the buffer's size, lParam the buffer; answers the length.
inline constexpr std::uint32_t WM_GETTEXT = 0x000D;
// For the dialog's views: lParam points to a PanelView that the dialog fills for the panel at
// index wParam; answers 1 when that panel exists.
inline constexpr std::uint32_t UM_GET_PANEL_VIEW = WM_USER + 0x12E;

// Commands.
inline constexpr int kCommandOk = 1;
inline constexpr int kCommandCancel = 2;
inline constexpr int kCommandBroadcast = 186;  // broadcast, or pause while broadcasting
inline constexpr int kCommandStop = 194;
inline constexpr int kCommandPreview = 171;
inline constexpr int kCommandHide = 180;
inline constexpr int kCommandSnapshot = 198;
inline constexpr int kCommandOptions = 196;
inline constexpr int kCommandShowHidden = 200;  // the hidden-videos list's show button
inline constexpr int kCommandCamera = 32855;
inline constexpr int kCommandAviPlayer = 32856;
inline constexpr int kCommandVideoSource = 32771;
inline constexpr int kCommandVideoFormat = 32842;
inline constexpr int kCommandSnapshotDir = 32853;
inline constexpr int kCommandAviFile = 32858;
inline constexpr int kCommandAviRepeat = 32859;
inline constexpr int kCommandAviSinglePlay = 32860;
inline constexpr int kCommandSizeQcif = 32821;
inline constexpr int kCommandSizeCif = 32822;
inline constexpr int kCommandQualityGood = 32861;
inline constexpr int kCommandQualityBetter = 32862;
inline constexpr int kCommandQualityBest = 32863;
// The console's voice-bar commands.
inline constexpr int kCommandMicrophoneMute = 1037;
inline constexpr int kCommandSpeakerMute = 1041;
inline constexpr int kCommandSourceMic = 1048;
inline constexpr int kCommandSourceWave = 1049;
inline constexpr int kCommandSourceLineIn = 1050;

// Notices to the console's window.
inline constexpr std::uint32_t UM_VOICE_STARTED = WM_USER + 0x7E;
inline constexpr std::uint32_t UM_VOICE_STOPPED = WM_USER + 0x7F;
inline constexpr std::uint32_t UM_USER_CAMERA_STATE = WM_USER + 0xE1;
inline constexpr std::uint32_t UM_USER_CAMERA_VIEW = WM_USER + 0xE2;  // video not available
inline constexpr std::uint32_t UM_USER_TALK_STATE = WM_USER + 0xE3;
inline constexpr std::uint32_t UM_AUDIO_FAILED = WM_USER + 0xE4;
// wParam 1 while the AVI player is the video source, 0 when the camera is back.
inline constexpr std::uint32_t UM_VIDEO_ACTIVE = WM_USER + 0x154;

// Status texts.
inline constexpr const char* kStatusBroadcasting = "Video capture is ON - Broadcasting";  // 32838
inline constexpr const char* kStatusPreview = "Video capture is ON - Preview Only";       // 32833
inline constexpr const char* kStatusPaused = "Video capture is PAUSED";                  // 32839
inline constexpr const char* kStatusOff = "Video capture is OFF";                        // 32812
inline constexpr const char* kStatusStarting = "Initializing video capture...";          // 32813
inline constexpr const char* kStatusChooseFormat = "Please choose video format";         // 32845
inline constexpr const char* kStatusNoCamera =
    "Video camera could not be initialized. Video not enabled.";                        // 32792
inline constexpr const char* kStatusNoCompression = "Failed to set video compression";  // 32814
inline constexpr const char* kStatusNoDecompression =
    "Failed to set video decompression";  // 32815
inline constexpr const char* kFormatNotSupported = "Video format not supported by this camera";

// What a view of one panel gets.
struct PanelView {
    char name[128] = {};
    char userId[128] = {};  // empty for the local panel
    bool local = false;
    bool pictureOff = false;
    int width = 0;
    int height = 0;
    // Frames drawn into the panel's picture so far.
    std::uint64_t framesDrawn = 0;
    // Filled with the kept picture (24 bits, rows top-down) when not null and large enough.
    std::uint8_t* picture = nullptr;
    std::size_t pictureCapacity = 0;
};

}  // namespace videoconf
