#include "plugins/recovery/protocol/recovery_messages.h"

#include <algorithm>

#include "platform/byte_io.h"

namespace recovery::protocol {
namespace {

using platform::ByteReader;
using platform::ByteWriter;

void PutHeader(ByteWriter& out, const SMsgHeader& header) {
    out.PutU8(header.type);
    out.PutU8(header.to);
    out.PutU8(header.from);
    out.PutU8(header.status);
}

// The text cut to leave room for its NUL, then zeros to the field's end.
void PutText(ByteWriter& out, std::string_view text, std::size_t field) {
    text = text.substr(0, std::min(text.size(), field - 1));
    out.PutBytes(text);
    for (std::size_t i = text.size(); i < field; ++i) out.PutU8(0);
}

void PutRecord(ByteWriter& out, const SConfigRecord& record) {
    out.PutU32(record.id);
    if (record.description.size() >= kDescriptionField && record.text.empty()) {
        // A 31-character description fills its field; its NUL is the empty text's.
        out.PutBytes(std::string_view(record.description).substr(0, kDescriptionField));
        PutText(out, "", kTextField);
    } else {
        PutText(out, record.description, kDescriptionField);
        PutText(out, record.text, kTextField);
    }
    out.PutU32(record.dateId);
}

bool GetHeader(ByteReader& in, SMsgHeader& header) {
    return in.ReadU8(header.type) && in.ReadU8(header.to) && in.ReadU8(header.from) &&
           in.ReadU8(header.status);
}

// The text up to its NUL, which must lie inside the field.
bool GetText(ByteSpan field, std::string& text) {
    const auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
    if (nul == field.end()) return false;
    text.assign(field.begin(), nul);
    return true;
}

int GetRecord(ByteSpan bytes, SConfigRecord& record) {
    ByteReader in(bytes);
    ByteSpan description, text;
    in.ReadU32(record.id);
    in.ReadBytes(kDescriptionField, description);
    in.ReadBytes(kTextField, text);
    in.ReadU32(record.dateId);
    if (!in.Ok()) return kStatusBadLength;
    // A description of 31 characters has its NUL in the first byte of the text field, which
    // then holds no text.
    if (!GetText(description, record.description)) {
        if (text.front() != 0) return kStatusBadText;
        record.description.assign(description.begin(), description.end());
        record.text.clear();
    } else if (!GetText(text, record.text)) {
        return kStatusBadText;
    }
    // The settings and index files cannot hold line breaks; no description holds controls.
    if (std::any_of(record.description.begin(), record.description.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return kStatusBadText;
    return 0;
}

}  // namespace

Bytes WriteHeader(const SMsgHeader& header) {
    ByteWriter out;
    PutHeader(out, header);
    return out.Take();
}

Bytes WriteRecordMessage(const SMsgHeader& header, const SConfigRecord& record) {
    ByteWriter out;
    PutHeader(out, header);
    PutRecord(out, record);
    return out.Take();
}

Bytes WriteListMessage(const SMsgHeader& header, const std::vector<SConfigRecord>& records) {
    ByteWriter out;
    PutHeader(out, header);
    out.PutU32(static_cast<std::uint32_t>(records.size()));
    for (const auto& record : records) PutRecord(out, record);
    return out.Take();
}

Bytes WriteAutoSaveMsg(const SAutoSaveMsg& message) {
    ByteWriter out;
    PutHeader(out, message.header);
    out.PutU32(message.autoSave);
    out.PutU32(message.weekDay);
    out.PutU32(message.monthDay);
    out.PutU32(message.maxConfigs);
    out.PutU32(0);
    return out.Take();
}

Bytes WriteFileListMsg(const SFileListMsg& message) {
    ByteWriter out;
    PutHeader(out, message.header);
    out.PutU32(static_cast<std::uint32_t>(message.entries.size()));
    out.PutU32(message.registryFlag);
    for (const auto& entry : message.entries) {
        out.PutU32(entry.index);
        out.PutU32(entry.kind);
        PutText(out, entry.path, kPathField);
    }
    return out.Take();
}

Bytes WriteFileQuery(const SMsgHeader& header, std::string_view path) {
    ByteWriter out;
    PutHeader(out, header);
    PutText(out, path, kPathField);
    return out.Take();
}

Bytes WriteHelloReply(const SHelloReply& reply) {
    ByteWriter out;
    PutHeader(out, reply.header);
    out.PutU8(reply.nt5OrLater);
    out.PutU8(reply.nt4OrLater);
    out.PutU8(reply.windows9x);
    PutText(out, reply.recoveryFolder, kPathField);
    return out.Take();
}

Bytes StatusReply(std::uint8_t requestType, std::uint8_t requestFrom, int result) {
    return WriteHeader(SMsgHeader{requestType, requestFrom, kAgentTag,
                                  static_cast<std::uint8_t>(static_cast<unsigned>(result) & 0xFF)});
}

Bytes BusyMessage() {
    return WriteHeader(SMsgHeader{MSG_BUSY, kSheetTag, kAgentTag, 0});
}

bool ReadHeader(ByteSpan message, SMsgHeader& header) {
    ByteReader in(message);
    return GetHeader(in, header);
}

std::optional<std::uint64_t> RequestLength(std::uint8_t type, ByteSpan message) {
    switch (type) {
        case RC_BACKUP:
        case RC_RENAME:
        case RC_RESTORE:
        case RC_DELETE:
        case RC_UNDO:
            return kRecordMessageSize;
        case RC_LIST:
        case RC_GET_UNDO:
        case RC_GET_FILES:
        case RC_HELLO:
            return kHeaderSize;
        case RC_GET_AUTOSAVE:
        case RC_SET_AUTOSAVE:
            return kAutoSaveMsgSize;
        case RC_VERIFY_FILE:
            return kFileQuerySize;
        case RC_SET_FILES: {
            // 64-bit arithmetic: a count near 2^32 must not wrap to a small length.
            ByteReader in(message);
            SMsgHeader header;
            std::uint32_t count = 0;
            if (!GetHeader(in, header) || !in.ReadU32(count)) return kFileListHeaderSize;
            return kFileListHeaderSize + std::uint64_t{kFileEntrySize} * count;
        }
        default:
            return std::nullopt;
    }
}

int ReadRecordMessage(ByteSpan message, SMsgHeader& header, SConfigRecord& record) {
    if (message.size() != kRecordMessageSize) return kStatusBadLength;
    ReadHeader(message, header);
    return GetRecord(message.subspan(kHeaderSize), record);
}

int ReadListMessage(ByteSpan message, SMsgHeader& header, std::vector<SConfigRecord>& records) {
    records.clear();
    ByteReader in(message);
    std::uint32_t count = 0;
    if (!GetHeader(in, header) || !in.ReadU32(count) ||
        in.Remaining() != std::uint64_t{kConfigRecordSize} * count)
        return kStatusBadLength;
    for (std::uint32_t i = 0; i < count; ++i) {
        SConfigRecord record;
        const int rc = GetRecord(message.subspan(kListHeaderSize + i * kConfigRecordSize,
                                                 kConfigRecordSize),
                                 record);
        if (rc != 0) return rc;
        records.push_back(std::move(record));
    }
    return 0;
}

int ReadAutoSaveMsg(ByteSpan message, SAutoSaveMsg& out) {
    if (message.size() != kAutoSaveMsgSize) return kStatusBadLength;
    ByteReader in(message);
    GetHeader(in, out.header);
    in.ReadU32(out.autoSave);
    in.ReadU32(out.weekDay);
    in.ReadU32(out.monthDay);
    in.ReadU32(out.maxConfigs);
    return 0;
}

int ReadFileListMsg(ByteSpan message, SFileListMsg& out) {
    out.entries.clear();
    ByteReader in(message);
    std::uint32_t count = 0;
    if (!GetHeader(in, out.header) || !in.ReadU32(count) || !in.ReadU32(out.registryFlag) ||
        in.Remaining() != std::uint64_t{kFileEntrySize} * count)
        return kStatusBadLength;
    for (std::uint32_t i = 0; i < count; ++i) {
        SFileEntry entry;
        ByteSpan path;
        in.ReadU32(entry.index);
        in.ReadU32(entry.kind);
        in.ReadBytes(kPathField, path);
        if (!GetText(path, entry.path)) return kStatusBadText;
        out.entries.push_back(std::move(entry));
    }
    return 0;
}

int ReadFileQuery(ByteSpan message, SMsgHeader& header, std::string& path) {
    if (message.size() != kFileQuerySize) return kStatusBadLength;
    ReadHeader(message, header);
    return GetText(message.subspan(kHeaderSize), path) ? 0 : kStatusBadText;
}

int ReadHelloReply(ByteSpan message, SHelloReply& out) {
    if (message.size() != kHelloReplySize) return kStatusBadLength;
    ByteReader in(message);
    GetHeader(in, out.header);
    in.ReadU8(out.nt5OrLater);
    in.ReadU8(out.nt4OrLater);
    in.ReadU8(out.windows9x);
    return GetText(message.subspan(7), out.recoveryFolder) ? 0 : kStatusBadText;
}

}  // namespace recovery::protocol
