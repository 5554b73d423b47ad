// The console's private window messages: one table of numbers for the main frame, its panes
// and bars, the control callback and the feature plug-ins, which include this header too.
//
// Every number is WM_USER plus its offset. Pointers in wParam or lParam belong to the sender:
// a sent message's are valid for the call only, so a receiver copies any text it keeps at
// once. Notices that carry text are sent (bounded), never posted. A CMessage handed on as
// "kept" belongs to the receiver, which releases it; when it cannot be delivered the
// poster's drop action releases it.
#pragma once

#include <cstdint>

#include "platform/window_messages.h"

namespace console {

inline constexpr std::uint32_t UM(std::uint32_t offset) { return platform::WM_USER + offset; }

// ---- Handled by the main frame ----
inline constexpr std::uint32_t UM_START_CONNECT = UM(0x6E);
inline constexpr std::uint32_t UM_CUSTOMER_CONNECTED = UM(0x6F);
inline constexpr std::uint32_t UM_CUSTOMER_WAITING = UM(0x70);
inline constexpr std::uint32_t UM_OPEN_REDIRECT = UM(0x71);
inline constexpr std::uint32_t UM_BUILD_UI = UM(0x72);
inline constexpr std::uint32_t UM_CONNECT_ERROR = UM(0x73);  // wParam 1: help and preferences
inline constexpr std::uint32_t UM_LOCATE_TIMEOUT = UM(0x74);
inline constexpr std::uint32_t UM_VIEWER_STARTED = UM(0x75);
inline constexpr std::uint32_t UM_VIEWER_STOPPED = UM(0x76);
inline constexpr std::uint32_t UM_VIDEO_STARTED = UM(0x79);
inline constexpr std::uint32_t UM_VIDEO_STOPPED = UM(0x7A);
// wParam: slot 4, 7, 9 or 12, or 3015; lParam: the request's CMessage (kept).
inline constexpr std::uint32_t UM_CONFIRM_REQUEST = UM(0x7D);
// wParam 1: the voice plug-in (slot 2); 0: voice through the video plug-in (slot 10).
inline constexpr std::uint32_t UM_VOICE_STARTED = UM(0x7E);
inline constexpr std::uint32_t UM_VOICE_STOPPED = UM(0x7F);
inline constexpr std::uint32_t UM_SUPPORT_EMAIL = UM(0x80);
inline constexpr std::uint32_t UM_FINAL_CLOSE = UM(0x81);
inline constexpr std::uint32_t UM_SHOW_CHAT = UM(0x83);      // wParam 1 show, 0 hide
inline constexpr std::uint32_t UM_POLLING_PANE = UM(0x84);   // wParam 1 show, 0 remove
inline constexpr std::uint32_t UM_DOCMGR_PANE = UM(0x85);    // wParam 1 show, 0 remove
inline constexpr std::uint32_t UM_HOST_STARTED = UM(0xD4);
inline constexpr std::uint32_t UM_HOST_STOPPED_ALIAS = UM(0xD5);  // same handler as 0xDF
// wParam: user id text; lParam: pointer to a 32-bit state (sent).
inline constexpr std::uint32_t UM_USER_CONTROL_STATE = UM(0xDD);
// wParam: user id text; lParam: pointer to a 32-bit tool state, -1 none (sent).
inline constexpr std::uint32_t UM_USER_WHITEBOARD_STATE = UM(0xDE);
// wParam: left (low 16 bits), top (high); lParam: width (low), height (high) (sent).
inline constexpr std::uint32_t UM_HOST_STOPPED = UM(0xDF);
// wParam: user id text, 0 = own row; lParam: the state (sent).
inline constexpr std::uint32_t UM_USER_CAMERA_STATE = UM(0xE1);
inline constexpr std::uint32_t UM_USER_CAMERA_VIEW = UM(0xE2);
inline constexpr std::uint32_t UM_USER_TALK_STATE = UM(0xE3);  // 0 silent, 1 talking, 2 failed
inline constexpr std::uint32_t UM_AUDIO_FAILED = UM(0xE4);
inline constexpr std::uint32_t UM_SET_HOST_ROLE = UM(0x12C);     // wParam 1 host, 0 attendee
inline constexpr std::uint32_t UM_CUSTOMER_PRESENT = UM(0x13B);  // wParam 1 first, 0 last gone
inline constexpr std::uint32_t UM_FILE_TRANSFER_STARTED = UM(0x140);
inline constexpr std::uint32_t UM_FILE_TRANSFER_STOPPED = UM(0x141);
inline constexpr std::uint32_t UM_COBROWSING_STARTED = UM(0x142);
inline constexpr std::uint32_t UM_COBROWSING_STOPPED = UM(0x143);
inline constexpr std::uint32_t UM_RECOVERY_STARTED = UM(0x144);
inline constexpr std::uint32_t UM_RECOVERY_STOPPED = UM(0x145);
inline constexpr std::uint32_t UM_SYSINFO_STARTED = UM(0x146);
inline constexpr std::uint32_t UM_SYSINFO_STOPPED = UM(0x147);
// wParam: caption text; lParam: message-box style. The text travels with the message.
inline constexpr std::uint32_t UM_ALERT = UM(0x14A);
// wParam: the plug-in's text (sent; copied at once); lParam: message-box style.
inline constexpr std::uint32_t UM_MESSAGE_BOX = UM(0x14B);
inline constexpr std::uint32_t UM_VIDEO_ACTIVE = UM(0x154);       // wParam 1 playing a file
inline constexpr std::uint32_t UM_TAKE_CONTROL_BACK = UM(0x15E);  // wParam 1 everyone
inline constexpr std::uint32_t UM_COLOR_PANES = UM(0x1F4);

// ---- To panes, bars, dialogs and plug-in windows ----
inline constexpr std::uint32_t UM_CHANNEL_MESSAGE = UM(0x45);
inline constexpr std::uint32_t UM_RECORDER_NEXT = UM(0x82);
inline constexpr std::uint32_t UM_FLUSHED_NOTICE = UM(0x88);
inline constexpr std::uint32_t UM_DOCKED_STATE = UM(0xC8);
// wParam: an X window id of a console window; lParam 1 hide, 0 show again.
inline constexpr std::uint32_t UM_HIDE_FROM_PARTICIPANTS = UM(0xD2);
inline constexpr std::uint32_t UM_GET_APP_PICKER = UM(0xD3);
inline constexpr std::uint32_t UM_QUEUE_LIST = UM(0x131);
inline constexpr std::uint32_t UM_QUEUE_ENTRIES = UM(0x132);
inline constexpr std::uint32_t UM_USER_JOINED = UM(0x137);
inline constexpr std::uint32_t UM_USER_REMOVED = UM(0x138);
inline constexpr std::uint32_t UM_BUTTON_STATE = UM(0x139);
inline constexpr std::uint32_t UM_USER_UPDATED = UM(0x13A);
inline constexpr std::uint32_t UM_ADD_OWN_ROW = UM(0x13C);
inline constexpr std::uint32_t UM_SET_BACKGROUND = UM(0x13E);
inline constexpr std::uint32_t UM_COPY_NEXT = UM(0x148);
inline constexpr std::uint32_t UM_COPY_PROGRESS = UM(0x149);
inline constexpr std::uint32_t UM_VOICE_COMMAND = UM(0x14D);
inline constexpr std::uint32_t UM_POLL_QUESTION = UM(0x190);
inline constexpr std::uint32_t UM_POLL_ESSAY_LINE = UM(0x191);
inline constexpr std::uint32_t UM_POLL_SEND = UM(0x192);

// ---- Window messages of the console that keep their Windows numbers ----
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;

// Message-box styles carried by UM_ALERT and UM_MESSAGE_BOX.
inline constexpr std::uint32_t MB_ICONERROR = 0x10;
inline constexpr std::uint32_t MB_ICONQUESTION = 0x20;
inline constexpr std::uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr std::uint32_t MB_TASKMODAL = 0x2000;
inline constexpr std::uint32_t MB_TOPMOST = 0x40000;

// Command ids that cross windows.
inline constexpr int ID_PREFERENCES = 32825;
inline constexpr int ID_HELP_CONTENTS = 32818;
inline constexpr int ID_RECORDER_PLAY = 32801;
inline constexpr int ID_RECORDER_STOP = 32802;
inline constexpr int ID_SELECT_ALL_USERS = 32832;
inline constexpr int ID_TERMINATE_USERS = 32830;

}  // namespace console
