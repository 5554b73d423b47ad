// The private messages by which the replies of remote file operations reach the window that
// asked: wParam 0 carries one reply (the receiver owns it), 1 says the wait was cancelled
// while it ran, 2 that it was closed after a failure was shown (lParam: the is-local flag).
#pragma once

#include <cstdint>

namespace ftx {

inline constexpr std::uint32_t kMsgSysInfoResp = 32835;
inline constexpr std::uint32_t kMsgFindDriveResp = 32837;
inline constexpr std::uint32_t kMsgFindFileResp = 32838;
inline constexpr std::uint32_t kMsgNewFolderResp = 32841;
inline constexpr std::uint32_t kMsgRenameResp = 32842;
inline constexpr std::uint32_t kMsgDeltreeResp = 32843;
inline constexpr std::uint32_t kMsgDelfileResp = 32844;
inline constexpr std::uint32_t kMsgLaunchFileResp = 32845;
inline constexpr std::uint32_t kMsgTransferResp = 32849;  // a transfer job's file-update block
inline constexpr std::uint32_t kMsgSetVolLabelResp = 32852;
inline constexpr std::uint32_t kMsgSetFilePropResp = 32853;

inline constexpr std::intptr_t kResponseHandled = 12345;

enum eWaitEnd : std::uintptr_t {
    kWaitReply = 0,
    kWaitCancelled = 1,
    kWaitClosedAfterFailure = 2,
    kWaitMadeByJob = 3,
};

}  // namespace ftx
