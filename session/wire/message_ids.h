// The message ids of the link. "Local" ids are built by netsession and reach hooks only;
// the others travel on the wire. The server's own channel is 6; what the server sends to the
// control hook arrives on channel 8 and is read as channel 0.
#pragma once

#include <cstdint>

namespace netsession {

inline constexpr std::uint16_t kServerChannel = 6;
inline constexpr std::uint16_t kServerControlChannel = 8;

// Slot data and chat.
inline constexpr std::uint32_t kMsgSlotData = 0;            // plug-in data, raw
inline constexpr std::uint32_t kMsgChatActivity = 2;        // becomes 1008 on channel 0
inline constexpr std::uint32_t kMsgChatLine = 3;            // also a poll message on 14
inline constexpr std::uint32_t kMsgDocumentProgress = 997;  // local, slot 16

// Local notices.
inline constexpr std::uint32_t kMsgSessionQueued = 1000;       // slot 0
inline constexpr std::uint32_t kMsgSessionJoined = 1001;       // slot 0
inline constexpr std::uint32_t kMsgLinkEnded = 1002;           // every served slot
inline constexpr std::uint32_t kMsgSessionReset = 1003;        // every served slot
inline constexpr std::uint32_t kMsgPluginStarted = 1004;       // the plug-in's slot
inline constexpr std::uint32_t kMsgPluginStopped = 1005;       // the plug-in's slot
inline constexpr std::uint32_t kMsgRoleChanged = 1006;         // slot 0
inline constexpr std::uint32_t kMsgCloseConsole = 1007;        // slot 0
inline constexpr std::uint32_t kMsgChatActivityNotice = 1008;  // slot 0
inline constexpr std::uint32_t kMsgRecorderFirst = 1100;       // 1100-1106, slot 17
inline constexpr std::uint32_t kMsgRecorderLast = 1106;
// The recorder's status messages to slot 17.
inline constexpr std::uint32_t kMsgRecorderLoaded = 1100;
inline constexpr std::uint32_t kMsgRecorderProgress = 1101;
inline constexpr std::uint32_t kMsgRecorderEnd = 1102;
inline constexpr std::uint32_t kMsgRecorderError = 1103;     // local only
inline constexpr std::uint32_t kMsgRecorderStopped = 1104;   // local only
inline constexpr std::uint32_t kMsgRecorderServerNotice = 1105;
inline constexpr std::uint32_t kMsgRecorderPlayRequest = 1106;  // local only
inline constexpr std::uint32_t kMsgDocumentFirst = 1200;  // 1200-1207, slot 16
inline constexpr std::uint32_t kMsgDocumentLast = 1207;
inline constexpr std::uint32_t kMsgReplayFirst = 1500;  // 1500-1507, the replayed slot
inline constexpr std::uint32_t kMsgReplayLast = 1507;
inline constexpr std::uint32_t kMsgExportFirst = 1508;  // 1508-1510, slot 6
inline constexpr std::uint32_t kMsgExportLast = 1510;

// Plug-in start and stop; local to the slot, on the wire on channel 6.
inline constexpr std::uint32_t kMsgStartSlot = 2001;
inline constexpr std::uint32_t kMsgStopSlot = 2002;
inline constexpr std::uint32_t kMsgEmptyHttpReply = 2003;  // local, channel 0
inline constexpr std::uint32_t kMsgLinkLost = 2004;        // local, slot 18

// Session events.
inline constexpr std::uint32_t kMsgAttendeeJoined = 3000;
inline constexpr std::uint32_t kMsgAttendeeChanged = 3001;
inline constexpr std::uint32_t kMsgWelcome = 3002;
inline constexpr std::uint32_t kMsgAttendeeRemoved = 3004;
inline constexpr std::uint32_t kMsgStopAllPlugins = 3005;
inline constexpr std::uint32_t kMsgTimeProbe = 3006;
inline constexpr std::uint32_t kMsgAnswer = 3007;
inline constexpr std::uint32_t kMsgAlert = 3008;
inline constexpr std::uint32_t kMsgFeatureSwitch = 3009;
inline constexpr std::uint32_t kMsgStartAnswer = 3010;
inline constexpr std::uint32_t kMsgStartByName = 3011;
inline constexpr std::uint32_t kMsgRoleOrPage = 3012;
inline constexpr std::uint32_t kMsgRebootRequest = 3015;

// Session requests and replies.
inline constexpr std::uint32_t kMsgRelay = 4001;
inline constexpr std::uint32_t kMsgHeartbeat = 4002;
inline constexpr std::uint32_t kMsgSpeedProbe = 4003;
inline constexpr std::uint32_t kMsgJoin = 4004;
inline constexpr std::uint32_t kMsgLeave = 4005;
inline constexpr std::uint32_t kMsgTerminateUsers = 4006;
inline constexpr std::uint32_t kMsgPermissions = 4008;
inline constexpr std::uint32_t kMsgQueueFlushed = 4010;
inline constexpr std::uint32_t kMsgServesSlot = 4011;
inline constexpr std::uint32_t kMsgAudienceFilter = 4012;
inline constexpr std::uint32_t kMsgAudienceAllow = 4013;
inline constexpr std::uint32_t kMsgSessionControl = 4014;
inline constexpr std::uint32_t kMsgToControlHook = 4015;
inline constexpr std::uint32_t kMsgServerRecording = 4017;
inline constexpr std::uint32_t kMsgServerPlayback = 4018;
inline constexpr std::uint32_t kMsgJoinQueue = 4020;
inline constexpr std::uint32_t kMsgDocumentStore = 4022;
inline constexpr std::uint32_t kMsgSpeedTestOver = 4023;
inline constexpr std::uint32_t kMsgQueueList = 4024;
inline constexpr std::uint32_t kMsgQueueEntries = 4025;
inline constexpr std::uint32_t kMsgRecordingHead = 5000;

// The server's housekeeping.
inline constexpr std::uint32_t kMsgRedirect = 0xFFFC;
inline constexpr std::uint32_t kMsgGoodbye = 0xFFFD;
inline constexpr std::uint32_t kMsgHello = 0xFFFE;
inline constexpr std::uint32_t kMsgPollRequest = 0xFFFF;

// Channel 69 marks the reboot request in a start answer (3010) and in 3015's delivery.
inline constexpr int kRebootSlot = 69;

}  // namespace netsession
