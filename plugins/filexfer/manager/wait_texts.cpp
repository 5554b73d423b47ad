#include "plugins/filexfer/manager/wait_texts.h"

#include "plugins/filexfer/engine/path_text.h"
#include "plugins/filexfer/engine/texts.h"
#include "plugins/filexfer/manager/model/pmx_doc.h"
#include "plugins/filexfer/manager/response_messages.h"

namespace ftx {
namespace {

struct MessageRow {
    std::uint32_t message;
    std::uint32_t replyType;
    const char* caption;
};
constexpr MessageRow kMessages[] = {
    {kMsgSysInfoResp, GET_SYS_INFO_RESP, "Retrieving System Information:"},
    {kMsgFindDriveResp, GET_DRIVES_RESP, "Retrieving Drives:"},
    {kMsgFindFileResp, FIND_FILES_RESP, "Retrieving Files:"},
    {kMsgNewFolderResp, CREATE_DIR_RESP, "Creating Directory:"},
    {kMsgRenameResp, MOVE_FILEEX_RESP, "Moving File:"},
    {kMsgDeltreeResp, REMOVE_DIR_RESP, "Removing Directory:"},
    {kMsgDelfileResp, DEL_FILE_RESP, "Deleting File:"},
    {kMsgLaunchFileResp, LAUNCH_FILE_RESP, "Launching File:"},
    {kMsgSetVolLabelResp, SET_VOL_LABEL_RESP, "Setting Volume Label:"},
    {kMsgSetFilePropResp, SET_FILE_INFO_RESP, "Setting File Properties:"},
};

constexpr const char* kDescriptions[] = {
    "Retrieving System Information.",
    "Unable to get system information.",
    "Retrieving Drives.",
    "Unable to find drives.",
    "Retrieving Files from %1.",
    "Unable to find files.",
    "Setting Volume Label of %1 to %2.",
    "Unable to set the volume label of %1 to %2.",
    "Setting Current Directory to %1.",
    "Unable to set the current directory to %1.",
    "Creating Directory %1.",
    "Unable to create folder %1.",
    "Removing Directory %1.",
    "Unable to remove folder %1.",
    "Searching Path for %2.",
    "Unable to search the path for %2.",
    "Copying File %1 to %2..",
    "Unable to copy %1 to %2.",
    "Moving File %1 to %2.",
    "Unable to move %1 to %2.",
    "Deleting %1.",
    "Unable to delete %1.",
    "Setting File Properties for %1.",
    "Unable to set the file properties for %1.",
    "Launching File %1.",
    "Unable to launch %1.",
};

struct LaunchRow {
    std::uint32_t code;
    const char* text;
};
constexpr LaunchRow kLaunchErrors[] = {
    {0, "The operating system is out of memory or resources."},
    {2, "The specified file was not found."},
    {3, "The specified path was not found."},
    {5, "The operating system denied access to the specified file. "},
    {8, "There was not enough memory to complete the operation."},
    {11, "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)."},
    {26, "A sharing violation occurred."},
    {27, "The filename association is incomplete or invalid."},
    {28, "The DDE transaction could not be completed because the request timed out."},
    {29, "The DDE transaction failed."},
    {30, "The DDE transaction could not be completed because other DDE transactions were being processed."},
    {31, "There is no application associated with the given filename extension."},
    {32, "The specified dynamic-link library was not found. "},
};

constexpr std::size_t kAllDriveLetters = 26;

}  // namespace

std::string WaitCaption(std::uint32_t message) {
    for (const auto& row : kMessages)
        if (row.message == message) return row.caption;
    return {};
}

std::optional<std::uint32_t> ReplyTypeOf(std::uint32_t message) {
    for (const auto& row : kMessages)
        if (row.message == message) return row.replyType;
    return std::nullopt;
}

std::string WaitDescription(std::uint32_t type, const std::string& first, const std::string& second) {
    if (type >= std::size(kDescriptions)) return {};
    std::string out;
    for (const char* p = kDescriptions[type]; *p; ++p) {
        if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
            out += p[1] == '1' ? first : second;
            ++p;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

std::string LaunchErrorText(std::uint32_t code) {
    for (const auto& row : kLaunchErrors)
        if (row.code == code) return row.text;
    return "Unable to launch file.";
}

ReplyVerdict JudgeReply(const RfoRecord& reply) {
    const std::uint32_t status = reply.Status();
    ReplyVerdict v;
    if (reply.Type() == GET_SYS_INFO_RESP) {
        v.final = true;
    } else if (status == kRfoComplete) {
        v.final = reply.Type() != FIND_FILES_RESP || FindReplyIsFinal(reply);
    }
    if (v.final) return v;
    v.error = status != kRfoMore && status != kRfoComplete;
    if (v.error && reply.Type() == GET_DRIVES_RESP) {
        // A failed drive is an error only when the query was for one drive.
        std::string skip;
        v.error = reply.Text(rfo::kDrvRespSkip, 27, skip) && skip.size() == kAllDriveLetters;
    }
    return v;
}

FailureTexts FailureTextsOf(const RfoRecord& reply) {
    std::string first, second;
    reply.Text(28, kPathField, first);
    reply.Text(548, kPathField, second);
    FailureTexts t;
    t.description = WaitDescription(reply.Type(), first, second);
    t.status = std::string(RfoStatusText(reply.Status()));
    const std::uint32_t error = reply.U32(kRfoErrorOffset);
    t.detail = reply.Type() == LAUNCH_FILE_RESP ? LaunchErrorText(error) : GetErrorText(error);
    return t;
}

}  // namespace ftx
