#include "plugins/filexfer/engine/texts.h"

#include <array>

namespace ftx {
namespace {

constexpr std::array<std::string_view, 21> kRfoStatus = {
    "Find file failed.",          "Get volume label failed.",  "Get disk free space failed.",
    "Get current directory failed.", "Set current directory failed.", "Set volume label failed.",
    "Create directory failed.",   "Remove directory failed.",  "Search path failed.",
    "Copy file failed.",          "Move file failed.",         "Delete file failed.",
    "Set file time failed",       "Create file failed.",       "Close handle failed.",
    "Set file attributes failed.", "Get computer name failed.", "Get user name failed.",
    "Get version failed.",        "Shell execute failed.",     "Cancelled",
};

constexpr std::array<std::string_view, 29> kSftResult = {
    "Successfull.",
    "Finished.",
    "Changes not allowed.",
    "Bad parameter.",
    "Bad pointer.",
    "Null pointer.",
    "Pointer should be null.",
    "Parameter out of range.",
    "Memory allocation failure.",
    "Decompression failed.",
    "Unknown value.",
    "Wait failed.",
    "Create file failed.",
    "Can't open source file.",
    "Can't get source file attributes.",
    "Can't open destination file.",
    "Can't get destination file attributes.",
    "Can't create temporary file.",
    "Map view of file failed.",
    "Create file mapping failed.",
    "Access is denied.",
    "Can't rename temporary file.",
    "Can't delete temporary file.",
    "Bad sequence number.",
    "Bad length.",
    "Bad crc.",
    "File too large",
    "Disk full",
    "Cancelled",
};

}  // namespace

std::string_view RfoStatusText(std::uint32_t status) {
    if (status < 15 || status > 35) return {};
    return kRfoStatus[status - 15];
}

std::string_view SftResultText(std::uint32_t code) {
    if (code >= kSftResult.size()) return "Unknown error.";
    return kSftResult[code];
}

std::string_view CommErrorText(CommError error) {
    switch (error) {
        case CommError::BadSequence:
            return "Communications error encountered - bad sequence.";
        case CommError::BadLength:
            return "Communications error encountered - bad length.";
        case CommError::BadCrc:
            return "Communications error encountered - bad crc.";
        case CommError::General:
            break;
    }
    return "Communications error encountered - general failure.";
}

CommError CommErrorOf(int result, bool smartTransfer) {
    const int base = smartTransfer ? 23 : 12;
    if (result == base) return CommError::BadSequence;
    if (result == base + 1) return CommError::BadLength;
    if (result == base + 2) return CommError::BadCrc;
    return CommError::General;
}

}  // namespace ftx
