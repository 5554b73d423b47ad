#include "plugins/sysinfo/common/sysinfo_messages.h"

#include <algorithm>

#include "platform/byte_io.h"

namespace sysinfo {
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

bool GetHeader(ByteReader& in, SMsgHeader& header) {
    return in.ReadU8(header.type) && in.ReadU8(header.to) && in.ReadU8(header.from) &&
           in.ReadU8(header.status);
}

void GetText(ByteReader& in, std::size_t field, std::string& text) {
    ByteSpan bytes;
    if (in.ReadBytes(field, bytes)) text = FieldText(bytes);
}

}  // namespace

std::string FieldText(ByteSpan field) {
    const auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), nul);
}

Bytes WriteHeader(const SMsgHeader& header) { return recovery::protocol::WriteHeader(header); }

Bytes WriteRequest(std::uint8_t type, std::uint8_t tag) {
    return WriteHeader({type, kCollectorTag, tag, kStatusOk});
}

// The hello's answer always goes to the sheet.
Bytes WriteHelloReply() { return WriteHeader({SI_HELLO_REPLY, kSheetTag, kCollectorTag, kStatusOk}); }

Bytes WriteStatusReply(std::uint8_t requestType, std::uint8_t requestFrom) {
    return WriteHeader({requestType, requestFrom, kCollectorTag, kStatusBadLength});
}

Bytes WriteListMarker(std::uint8_t type, std::uint8_t tag) {
    return WriteHeader({type, tag, kCollectorTag, kStatusOk});
}

Bytes WriteOverviewReply(const SSysOverview& o) {
    ByteWriter out;
    PutHeader(out, o.header);
    out.PutU32(kOsVersionInfoSize);
    out.PutU32(o.version.majorVersion);
    out.PutU32(o.version.minorVersion);
    out.PutU32(o.version.buildNumber);
    out.PutU32(o.version.platformId);
    PutText(out, o.version.servicePack, kServicePackField);
    out.PutU32(kMemoryStatusSize);
    out.PutU32(o.memory.memoryLoad);
    out.PutU32(o.memory.totalPhys);
    out.PutU32(o.memory.availPhys);
    out.PutU32(o.memory.totalPageFile);
    out.PutU32(o.memory.availPageFile);
    out.PutU32(o.memory.totalVirtual);
    out.PutU32(o.memory.availVirtual);
    out.PutU16(o.processorArchitecture);
    out.PutU16(o.processorLevel);
    out.PutU16(o.processorRevision);
    PutText(out, o.computerName, kComputerNameField);
    PutText(out, o.userName, kUserNameField);
    PutText(out, o.windowsFolder, kFolderField);
    PutText(out, o.systemFolder, kFolderField);
    PutText(out, o.processorText, kProcessorTextField);
    return out.Take();
}

Bytes WriteAppRecord(std::uint8_t tag, std::string_view title) {
    ByteWriter out;
    PutHeader(out, {SI_APP, tag, kCollectorTag, kStatusOk});
    PutText(out, title.substr(0, std::min(title.size(), kAppTitleMax)), kAppTitleField);
    return out.Take();
}

Bytes WriteProcRecord(std::uint8_t tag, std::uint32_t processId, std::string_view name) {
    ByteWriter out;
    PutHeader(out, {SI_PROC, tag, kCollectorTag, kStatusOk});
    out.PutU32(processId);
    PutText(out, name, kProcNameField);
    return out.Take();
}

bool ReadHeader(ByteSpan message, SMsgHeader& header) {
    return recovery::protocol::ReadHeader(message, header);
}

bool ReadOverviewReply(ByteSpan message, SSysOverview& o) {
    if (message.size() != kOverviewReplySize) return false;
    ByteReader in(message);
    std::uint32_t size = 0;
    GetHeader(in, o.header);
    in.ReadU32(size);  // the record's own size field; the message's length is what counts
    in.ReadU32(o.version.majorVersion);
    in.ReadU32(o.version.minorVersion);
    in.ReadU32(o.version.buildNumber);
    in.ReadU32(o.version.platformId);
    GetText(in, kServicePackField, o.version.servicePack);
    in.ReadU32(size);
    in.ReadU32(o.memory.memoryLoad);
    in.ReadU32(o.memory.totalPhys);
    in.ReadU32(o.memory.availPhys);
    in.ReadU32(o.memory.totalPageFile);
    in.ReadU32(o.memory.availPageFile);
    in.ReadU32(o.memory.totalVirtual);
    in.ReadU32(o.memory.availVirtual);
    in.ReadU16(o.processorArchitecture);
    in.ReadU16(o.processorLevel);
    in.ReadU16(o.processorRevision);
    GetText(in, kComputerNameField, o.computerName);
    GetText(in, kUserNameField, o.userName);
    GetText(in, kFolderField, o.windowsFolder);
    GetText(in, kFolderField, o.systemFolder);
    GetText(in, kProcessorTextField, o.processorText);
    return in.AtEnd();
}

bool ReadAppRecord(ByteSpan message, SMsgHeader& header, std::string& title) {
    if (message.size() != kAppRecordSize) return false;
    ByteReader in(message);
    GetHeader(in, header);
    GetText(in, kAppTitleField, title);
    return in.AtEnd();
}

bool ReadProcRecord(ByteSpan message, SMsgHeader& header, std::uint32_t& processId,
                    std::string& name) {
    if (message.size() != kProcRecordSize) return false;
    ByteReader in(message);
    GetHeader(in, header);
    in.ReadU32(processId);
    GetText(in, kProcNameField, name);
    return in.AtEnd();
}

std::optional<std::size_t> ReplyLength(std::uint8_t type) {
    switch (type) {
        case SI_HELLO_REPLY:
        case SI_LIST_BEGIN:
        case SI_LIST_END:
        case SI_BUSY:
            return kHeaderSize;
        case SI_OVERVIEW_REPLY:
            return kOverviewReplySize;
        case SI_APP:
            return kAppRecordSize;
        case SI_PROC:
            return kProcRecordSize;
        default:
            return std::nullopt;
    }
}

}  // namespace sysinfo
