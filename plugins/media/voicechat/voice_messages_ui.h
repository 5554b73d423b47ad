// The voice chat plug-in's window messages: those it handles (from the console and from a
// host that drives talking), the notices it gives the console, the dialog's command ids, and
// the messages between its dialog on the GUI thread and its audio thread.
#pragma once

#include <cstdint>

#include "platform/window_messages.h"

namespace voicechat {

using platform::WM_USER;

inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_VSCROLL = 0x0115;

// Handled by the dialog (or, without one, by the audio thread's window).
inline constexpr std::uint32_t UM_TALK_START = WM_USER + 0x6E;
inline constexpr std::uint32_t UM_TALK_STOP = WM_USER + 0x6F;
// wParam: the console's voice control record, or 0 when the console takes its controls back.
inline constexpr std::uint32_t UM_VOICE_COMMAND = WM_USER + 0x14D;

// Notices to the console's window.
inline constexpr std::uint32_t UM_USER_TALK_STATE = WM_USER + 0xE3;
inline constexpr std::uint32_t UM_AUDIO_FAILED = WM_USER + 0xE4;

// Commands (WM_COMMAND's wParam).
inline constexpr int kCommandOk = 1;
inline constexpr int kCommandCancel = 2;
inline constexpr int kCommandMicrophoneMute = 1037;
inline constexpr int kCommandSpeakerMute = 1041;
inline constexpr int kCommandSourceMic = 1048;
inline constexpr int kCommandSourceWave = 1049;
inline constexpr int kCommandSourceLineIn = 1050;

// Dialog → audio thread: the mute boxes' new state (wParam 1 checked, 0 unchecked).
inline constexpr std::uint32_t UM_SET_SPEAKER_MUTE = WM_USER + 0x150;
inline constexpr std::uint32_t UM_SET_MICROPHONE_MUTE = WM_USER + 0x151;
// Audio thread → dialog: a talk start's outcome (wParam 1 capturing, 0 failed; lParam the
// sources the microphone panel found, kHasWave | kHasLineIn), and a talk stop done.
inline constexpr std::uint32_t UM_TALK_STARTED = WM_USER + 0x152;
inline constexpr std::uint32_t UM_TALK_STOPPED = WM_USER + 0x153;
// Audio thread → dialog: the devices are gone (cancel, or the end of the thread).
inline constexpr std::uint32_t UM_DEVICES_RELEASED = WM_USER + 0x154;

inline constexpr platform::LPARAM kHasWave = 1;
inline constexpr platform::LPARAM kHasLineIn = 2;

// Init's first value.
inline constexpr std::uint32_t kInitCloseAllowed = 1;
inline constexpr std::uint32_t kInitTalkAtStart = 2;
inline constexpr std::uint32_t kInitMsAdpcm = 4;

}  // namespace voicechat
