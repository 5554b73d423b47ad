// The messages of system recovery on channel slot 9: the console's requests and the agent's
// answers, each one slot-9 message body. Every record is packed little-endian and read and
// written field by field; texts are 8-bit, NUL-terminated inside fixed-size fields, and are
// read only within their fields. The 4-byte header is shared with the system-information
// plug-ins.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace recovery::protocol {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// Header tags: the agent, and the console's property sheet (where the busy answer goes).
inline constexpr std::uint8_t kAgentTag = 1;
inline constexpr std::uint8_t kSheetTag = 2;

// Requests and their answers.
inline constexpr std::uint8_t RC_BACKUP = 0x51;
inline constexpr std::uint8_t RC_BACKUP_REPLY = 0x61;
inline constexpr std::uint8_t RC_RENAME = 0x7B;
inline constexpr std::uint8_t RC_RENAME_REPLY = 0x7C;
inline constexpr std::uint8_t RC_RESTORE = 0x52;
inline constexpr std::uint8_t RC_RESTORE_REPLY = 0x62;
inline constexpr std::uint8_t RC_DELETE = 0x54;
inline constexpr std::uint8_t RC_DELETE_REPLY = 0x64;
inline constexpr std::uint8_t RC_UNDO = 0x75;
inline constexpr std::uint8_t RC_UNDO_REPLY = 0x76;
inline constexpr std::uint8_t RC_LIST = 0x55;
inline constexpr std::uint8_t RC_LIST_REPLY = 0x65;
inline constexpr std::uint8_t RC_GET_UNDO = 0x77;
inline constexpr std::uint8_t RC_GET_UNDO_REPLY = 0x78;
inline constexpr std::uint8_t RC_GET_AUTOSAVE = 0x56;
inline constexpr std::uint8_t RC_GET_AUTOSAVE_REPLY = 0x66;
inline constexpr std::uint8_t RC_SET_AUTOSAVE = 0x57;
inline constexpr std::uint8_t RC_SET_AUTOSAVE_REPLY = 0x67;
inline constexpr std::uint8_t RC_GET_FILES = 0x69;
inline constexpr std::uint8_t RC_GET_FILES_REPLY = 0x70;
inline constexpr std::uint8_t RC_VERIFY_FILE = 0x71;
inline constexpr std::uint8_t RC_VERIFY_FILE_REPLY = 0x72;
inline constexpr std::uint8_t RC_SET_FILES = 0x73;
inline constexpr std::uint8_t RC_SET_FILES_REPLY = 0x74;
inline constexpr std::uint8_t RC_HELLO = 0x79;
inline constexpr std::uint8_t RC_HELLO_REPLY = 0x7A;
inline constexpr std::uint8_t MSG_BUSY = 0x80;

// Sizes of the records and their fields.
inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::size_t kConfigRecordSize = 100;
inline constexpr std::size_t kRecordMessageSize = kHeaderSize + kConfigRecordSize;  // 104
inline constexpr std::size_t kListHeaderSize = 8;
inline constexpr std::size_t kAutoSaveMsgSize = 24;
inline constexpr std::size_t kFileListHeaderSize = 12;
inline constexpr std::size_t kFileEntrySize = 268;
inline constexpr std::size_t kFileQuerySize = 264;
inline constexpr std::size_t kHelloReplySize = 267;
inline constexpr std::size_t kDescriptionField = 31;
inline constexpr std::size_t kTextField = 61;
inline constexpr std::size_t kPathField = 260;

// Status codes the protocol gives of its own.
inline constexpr int kStatusBadLength = 1;
inline constexpr int kStatusBadText = 13;

struct SMsgHeader {
    std::uint8_t type = 0;
    std::uint8_t to = 0;
    std::uint8_t from = 0;
    std::uint8_t status = 0;
    bool operator==(const SMsgHeader&) const = default;
};

struct SConfigRecord {
    std::uint32_t id = 0;
    std::string description;  // at most 30 characters in a reply, 31 in a request
    std::string text;         // at most 60 characters
    std::uint32_t dateId = 0;
    bool operator==(const SConfigRecord&) const = default;
};

struct SAutoSaveMsg {
    SMsgHeader header;
    std::uint32_t autoSave = 0;
    std::uint32_t weekDay = 0;
    std::uint32_t monthDay = 0;
    std::uint32_t maxConfigs = 0;
    bool operator==(const SAutoSaveMsg&) const = default;
};

struct SFileEntry {
    std::uint32_t index = 0;
    std::uint32_t kind = 0;  // 1 system file, 2 custom file
    std::string path;        // at most 259 characters
    bool operator==(const SFileEntry&) const = default;
};

struct SFileListMsg {
    SMsgHeader header;
    std::uint32_t registryFlag = 0;
    std::vector<SFileEntry> entries;
    bool operator==(const SFileListMsg&) const = default;
};

struct SHelloReply {
    SMsgHeader header;
    std::uint8_t nt5OrLater = 0;
    std::uint8_t nt4OrLater = 0;
    std::uint8_t windows9x = 0;
    std::string recoveryFolder;  // at most 259 characters
    bool operator==(const SHelloReply&) const = default;
};

// Writers. A text longer than its field allows is cut to fit, with its NUL inside the field;
// the rest of every field is zero.
Bytes WriteHeader(const SMsgHeader& header);
Bytes WriteRecordMessage(const SMsgHeader& header, const SConfigRecord& record);
Bytes WriteListMessage(const SMsgHeader& header, const std::vector<SConfigRecord>& records);
Bytes WriteAutoSaveMsg(const SAutoSaveMsg& message);
Bytes WriteFileListMsg(const SFileListMsg& message);
Bytes WriteFileQuery(const SMsgHeader& header, std::string_view path);
Bytes WriteHelloReply(const SHelloReply& reply);
// The request's type, addressed back to its sender, with the low 8 bits of the result.
Bytes StatusReply(std::uint8_t requestType, std::uint8_t requestFrom, int result);
Bytes BusyMessage();

// Readers. The header needs four bytes.
bool ReadHeader(ByteSpan message, SMsgHeader& header);
// The length a request of this type must have (for RC_SET_FILES from its count, computed
// without overflow); nullopt for a type that is not a request.
std::optional<std::uint64_t> RequestLength(std::uint8_t type, ByteSpan message);
// Each gives 0, kStatusBadLength (1) when the message does not have the record's length, or
// kStatusBadText (13) when a text has no NUL inside its field (a description may end at the
// first byte of the text field) or a description holds a control character.
int ReadRecordMessage(ByteSpan message, SMsgHeader& header, SConfigRecord& record);
int ReadListMessage(ByteSpan message, SMsgHeader& header, std::vector<SConfigRecord>& records);
int ReadAutoSaveMsg(ByteSpan message, SAutoSaveMsg& out);
int ReadFileListMsg(ByteSpan message, SFileListMsg& out);
int ReadFileQuery(ByteSpan message, SMsgHeader& header, std::string& path);
int ReadHelloReply(ByteSpan message, SHelloReply& out);

}  // namespace recovery::protocol
