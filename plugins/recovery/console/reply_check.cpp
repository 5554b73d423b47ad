#include "plugins/recovery/console/reply_check.h"

namespace recovery::console {
namespace {

using namespace protocol;

// The reply type that a request's status reply stands for; 0 for other types.
std::uint8_t ReplyTypeOfRequest(std::uint8_t type) {
    switch (type) {
        case RC_BACKUP: return RC_BACKUP_REPLY;
        case RC_RENAME: return RC_RENAME_REPLY;
        case RC_RESTORE: return RC_RESTORE_REPLY;
        case RC_DELETE: return RC_DELETE_REPLY;
        case RC_UNDO: return RC_UNDO_REPLY;
        case RC_GET_UNDO: return RC_GET_UNDO_REPLY;
        case RC_VERIFY_FILE: return RC_VERIFY_FILE_REPLY;
        case RC_SET_FILES: return RC_SET_FILES_REPLY;
        case RC_LIST: return RC_LIST_REPLY;
        case RC_GET_AUTOSAVE: return RC_GET_AUTOSAVE_REPLY;
        case RC_SET_AUTOSAVE: return RC_SET_AUTOSAVE_REPLY;
        case RC_GET_FILES: return RC_GET_FILES_REPLY;
        default: return 0;
    }
}

bool IsPageTag(std::uint8_t tag) {
    return tag == kRestoreTag || tag == kManageTag || tag == kConfig98Tag || tag == kConfigNtTag;
}

}  // namespace

std::optional<Reply> CheckReply(ByteSpan message) {
    Reply reply;
    if (!ReadHeader(message, reply.header)) return std::nullopt;
    SMsgHeader& h = reply.header;
    if (h.to == kSheetTag) {
        if (h.type == MSG_BUSY && message.size() == kHeaderSize) return reply;
        if (h.type == RC_HELLO_REPLY && ReadHelloReply(message, reply.hello) == 0) return reply;
        return std::nullopt;
    }
    if (!IsPageTag(h.to)) return std::nullopt;

    if (message.size() == kHeaderSize) {
        // The verify and save replies are status replies by their own layout.
        if (h.type == RC_VERIFY_FILE_REPLY || h.type == RC_SET_FILES_REPLY) {
            reply.statusOnly = true;
            return reply;
        }
        // A request's type: a failure of that request, without its record.
        const std::uint8_t replyType = ReplyTypeOfRequest(h.type);
        if (replyType == 0 || h.status == 0) return std::nullopt;
        h.type = replyType;
        reply.statusOnly = true;
        return reply;
    }
    switch (h.type) {
        case RC_BACKUP_REPLY:
        case RC_RENAME_REPLY:
        case RC_RESTORE_REPLY:
        case RC_DELETE_REPLY:
        case RC_UNDO_REPLY: {
            SConfigRecord record;
            if (ReadRecordMessage(message, h, record) != 0) return std::nullopt;
            reply.records.push_back(std::move(record));
            return reply;
        }
        case RC_LIST_REPLY:
        case RC_GET_UNDO_REPLY:
            if (ReadListMessage(message, h, reply.records) != 0) return std::nullopt;
            return reply;
        case RC_GET_AUTOSAVE_REPLY:
        case RC_SET_AUTOSAVE_REPLY:
            if (ReadAutoSaveMsg(message, reply.autoSave) != 0) return std::nullopt;
            return reply;
        case RC_GET_FILES_REPLY:
            if (ReadFileListMsg(message, reply.files) != 0) return std::nullopt;
            return reply;
        default:
            return std::nullopt;
    }
}

}  // namespace recovery::console
