// The request codes of Send: what each builds from its slot, data and count arguments.
//
// Data by code: the bytes of a body (0, 1, 11, 12, 4005, any other code: count bytes); one
// text (3 with count 0, 26, 29, 31, 35, 4020, 10); an array of count texts (3 with a count,
// 4, 18, 19, 20-23, 33: user ids, for 3 the last one is the line); the request's link
// message, a _CLINK* (7); a number (13); an array of three pointers (34: the target's
// attendee record as a _CLINK*, the help-page address or null, the web server).
#pragma once

#include <cstdint>

namespace netsession {

class Connection;

inline constexpr int kSendData = 0;
inline constexpr int kSendCompressedData = 1;
inline constexpr int kSendChatLine = 3;
inline constexpr int kSendChatActivity = 4;
inline constexpr int kSendAnswer = 5;
inline constexpr int kSendStartQuiet = 6;
inline constexpr int kSendAccept = 7;
inline constexpr int kSendRefuse = 8;
inline constexpr int kSendStopEverywhere = 9;
inline constexpr int kSendPlayback = 10;
inline constexpr int kSendDataWithSender = 11;
inline constexpr int kSendBuiltMessage = 12;
inline constexpr int kSendServerRecording = 13;
inline constexpr int kSendExportReply = 14;
inline constexpr int kSendLock = 15;
inline constexpr int kSendCipher = 16;
inline constexpr int kSendClearChatHistory = 17;
inline constexpr int kSendClearAnswers = 18;
inline constexpr int kSendEject = 19;
inline constexpr int kSendAllowAudience = 20;
inline constexpr int kSendForbidAudience = 21;
inline constexpr int kSendFeatureOn = 22;
inline constexpr int kSendFeatureOff = 23;
inline constexpr int kSendDocument = 24;
inline constexpr int kSendPollAnswer = 25;
inline constexpr int kSendTimeProbe = 26;
inline constexpr int kSendStartNotice = 27;
inline constexpr int kSendStopNotice = 28;
inline constexpr int kSendHandOverHost = 29;
inline constexpr int kSendTakeBackHost = 30;
inline constexpr int kSendShareRequest = 31;
inline constexpr int kSendFlushedQueue = 32;
inline constexpr int kSendTransferSession = 33;
inline constexpr int kSendRebootRequest = 34;
inline constexpr int kSendStartForUser = 35;
inline constexpr int kSendEndPoll = 36;
inline constexpr int kSendStart = 2001;
inline constexpr int kSendStop = 2002;
inline constexpr int kSendLeave = 4005;
inline constexpr int kSendServes = 4011;
inline constexpr int kSendJoinQueue = 4020;

// Codes 15-19, 29, 31 and 33-35.
bool IsHostOnlyCode(int code);

// Send on a valid connection: 0 or a Win32 error (5 a host-only code from a user, or a
// condition of the code not met; 1232 no host in the attendee list; 87 bad arguments).
int SendRequest(Connection& connection, int slot, int code, const void* data, int count);

}  // namespace netsession
