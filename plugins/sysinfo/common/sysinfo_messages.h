// The messages of system information on channel slot 12: the viewer's requests, the
// collector's answers and their records. Every message begins with the 4-byte header of the
// recovery protocol; the records are packed little-endian and are read and written field by
// field. Fixed text fields are read only within their field: a field without a NUL ends at
// the field's end. Each reply has one exact length, and a reader takes it at that length only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/recovery/protocol/recovery_messages.h"

namespace sysinfo {

using recovery::protocol::SMsgHeader;
using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// Message types.
inline constexpr std::uint8_t SI_HELLO = 0x61;
inline constexpr std::uint8_t SI_HELLO_REPLY = 0x51;
inline constexpr std::uint8_t SI_OVERVIEW = 0x79;
inline constexpr std::uint8_t SI_OVERVIEW_REPLY = 0x7A;
inline constexpr std::uint8_t SI_APPS = 0x90;
inline constexpr std::uint8_t SI_APP = 0x91;
inline constexpr std::uint8_t SI_PROCS = 0xA0;
inline constexpr std::uint8_t SI_PROC = 0xA1;
inline constexpr std::uint8_t SI_LIST_BEGIN = 0xA2;
inline constexpr std::uint8_t SI_LIST_END = 0xA3;
// The recovery protocol's busy reply, which the viewer also understands.
inline constexpr std::uint8_t SI_BUSY = recovery::protocol::MSG_BUSY;

// Tags: the collector, and the parts of the viewer a reply is for.
inline constexpr std::uint8_t kCollectorTag = 1;
inline constexpr std::uint8_t kSheetTag = 2;
inline constexpr std::uint8_t kOverviewTag = 4;
inline constexpr std::uint8_t kProcessesTag = 5;
inline constexpr std::uint8_t kApplicationsTag = 6;

inline constexpr std::uint8_t kStatusOk = 0;
inline constexpr std::uint8_t kStatusBadLength = 1;

// Lengths of the messages and of their fields.
inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::size_t kOverviewReplySize = 1248;
inline constexpr std::size_t kAppRecordSize = 265;
inline constexpr std::size_t kProcRecordSize = 272;
inline constexpr std::size_t kServicePackField = 128;
inline constexpr std::size_t kComputerNameField = 16;
inline constexpr std::size_t kUserNameField = 257;
inline constexpr std::size_t kFolderField = 261;
inline constexpr std::size_t kProcessorTextField = 263;
inline constexpr std::size_t kAppTitleField = 261;
inline constexpr std::size_t kProcNameField = 264;
// The most title characters a collector sends.
inline constexpr std::size_t kAppTitleMax = 63;
// The sizes the two system records carry in their first field.
inline constexpr std::uint32_t kOsVersionInfoSize = 148;
inline constexpr std::uint32_t kMemoryStatusSize = 32;

// The version record of the user's PC.
struct SOsVersion {
    std::uint32_t majorVersion = 0;
    std::uint32_t minorVersion = 0;
    std::uint32_t buildNumber = 0;
    std::uint32_t platformId = 0;
    std::string servicePack;  // at most 127 characters
    bool operator==(const SOsVersion&) const = default;
};

// The memory record, in bytes; each value saturates at 0xFFFFFFFF.
struct SMemoryStatus {
    std::uint32_t memoryLoad = 0;
    std::uint32_t totalPhys = 0;
    std::uint32_t availPhys = 0;
    std::uint32_t totalPageFile = 0;
    std::uint32_t availPageFile = 0;
    std::uint32_t totalVirtual = 0;
    std::uint32_t availVirtual = 0;
    bool operator==(const SMemoryStatus&) const = default;
};

// SI_OVERVIEW_REPLY's record. Texts are 8-bit (Windows-1252).
struct SSysOverview {
    SMsgHeader header;
    SOsVersion version;
    SMemoryStatus memory;
    std::uint16_t processorArchitecture = 0;
    std::uint16_t processorLevel = 0;
    std::uint16_t processorRevision = 0;
    std::string computerName;   // at most 15 characters
    std::string userName;       // at most 256
    std::string windowsFolder;  // at most 260
    std::string systemFolder;   // at most 260
    std::string processorText;  // at most 262; empty from a Windows collector
    bool operator==(const SSysOverview&) const = default;
};

// Writers. A text longer than its field allows is cut to leave room for its NUL; every byte
// no field fills is 0.
Bytes WriteHeader(const SMsgHeader& header);
// A request of the viewer: type, to 1, from the page's tag, status 0.
Bytes WriteRequest(std::uint8_t type, std::uint8_t tag);
Bytes WriteHelloReply();
// The reply to a request of a known type and the wrong length: its type, to its from (0 when
// it has none), from 1, status 1.
Bytes WriteStatusReply(std::uint8_t requestType, std::uint8_t requestFrom);
Bytes WriteListMarker(std::uint8_t type, std::uint8_t tag);  // SI_LIST_BEGIN or SI_LIST_END
Bytes WriteOverviewReply(const SSysOverview& overview);
Bytes WriteAppRecord(std::uint8_t tag, std::string_view title);
Bytes WriteProcRecord(std::uint8_t tag, std::uint32_t processId, std::string_view name);

// Readers. Each needs the message's exact length; the header's type is not checked (the
// caller routes by it).
bool ReadHeader(ByteSpan message, SMsgHeader& header);
bool ReadOverviewReply(ByteSpan message, SSysOverview& out);
bool ReadAppRecord(ByteSpan message, SMsgHeader& header, std::string& title);
bool ReadProcRecord(ByteSpan message, SMsgHeader& header, std::uint32_t& processId,
                    std::string& name);
// The exact length a reply of this type has; nullopt for a type that is no reply.
std::optional<std::size_t> ReplyLength(std::uint8_t type);

// Text of a fixed field: up to its first NUL, or the whole field when it has none.
std::string FieldText(ByteSpan field);

}  // namespace sysinfo
