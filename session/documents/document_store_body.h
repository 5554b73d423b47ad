// The document store's records: the body of requests, replies and local notices, store paths
// and their folder parts, the names of local files made from store names, and the folder
// listing with the entries that GetChild cuts out of it.
//
// Document body (little-endian): operation (2 bytes), status (4 bytes), string count (2 bytes),
// NUL-terminated strings. A progress notice has 16 bytes: operation, 997, two zero bytes and
// the chunk's byte count (8 bytes). A "List" reply has the operation, the record count (in
// place of the status) and, from offset 6, the records: four NUL-terminated strings and 24
// bytes ('D', 'R', 'W', 'U' flags, 4 unused bytes, the size and the modification time in ms
// since 1970, both 8 bytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/wire/link_message.h"

namespace netsession {

enum DocumentOperation : std::uint16_t {
    kDocRead = 0,
    kDocWrite = 1,
    kDocAbort = 2,
    kDocDelete = 3,
    kDocRename = 4,
    kDocNewFolder = 5,
    kDocList = 6,
    kDocCopy = 7,
    kDocFolderChanged = 8,
};

inline constexpr std::uint32_t kDocumentChannel = 16;
inline constexpr std::uint32_t kDocumentRequestChannel = 6;
// The status that marks a progress notice (ERROR_IO_PENDING).
inline constexpr std::uint32_t kDocumentInProgress = 997;
// Bytes per uploaded data chunk.
inline constexpr std::size_t kDocumentChunkSize = 49'152;
// Operation and status; the string count of a request or reply follows.
inline constexpr std::size_t kDocumentHeadSize = 6;
inline constexpr std::size_t kDocumentProgressSize = 16;
// The fixed bytes behind the four strings of a listing record.
inline constexpr std::size_t kListingTailSize = 24;
inline constexpr std::size_t kListingStrings = 4;
// A listing's strings and the entries' strings: 0-3 from the record, 4 the time text.
inline constexpr std::size_t kListingTimeString = 4;
// ERROR_INVALID_NAME: a local name that a store name may not make.
inline constexpr int kErrorInvalidName = 123;
// ERROR_BUSY: a transfer runs already on this connection.
inline constexpr int kErrorBusy = 170;

inline constexpr std::string_view kStoreRoot = "ConnectionPoint";

// A store path begins with "ConnectionPoint"; any other path is a local file path.
bool IsStorePath(std::string_view path);

// Everything before the last backslash or, without one, before the last forward slash; none
// when the path has neither.
std::optional<std::string> FolderPart(std::string_view path);

// True for a name that may become a local file name: not empty, no '/', '\\', "..", or control
// character.
bool IsSafeStoreName(std::string_view name);

// A download's destination: 0, or kErrorInvalidName for an empty path, a control character, a
// ".." component, or a file name (the last component) holding a backslash.
int CheckDownloadDestination(std::string_view path);

// Operation, status, then the string list. None when more than 65535 strings are given.
std::optional<std::vector<std::uint8_t>> BuildDocumentBody(std::uint16_t operation,
                                                           std::uint32_t status,
                                                           std::span<const std::string> strings);

// The 16-byte progress body.
std::vector<std::uint8_t> BuildProgressBody(std::uint16_t operation, std::uint64_t bytes);

// One listing record, read in place.
struct ListingRecord {
    std::array<const char*, kListingStrings> strings{};
    const std::uint8_t* tail = nullptr;  // the 24 bytes
    std::uint64_t size = 0;
    std::uint64_t modifiedMs = 0;
    bool folder = false;
};

// Reads the record at `at` in bytes[0, length); the offset behind it, or none when a string or
// the 24 bytes run past the end.
std::optional<std::size_t> ReadListingRecord(const std::uint8_t* bytes, std::size_t length,
                                             std::size_t at, ListingRecord& record);

// The time text of a listing or an entry: the asctime form of the seconds, empty below one
// second.
std::string ListingTimeText(std::uint64_t modifiedMs);

// Shapes a "List" reply (a raw 4022 message on channel 16) for the hook, in place: message id
// 1206; with a record count of 0, status 3; otherwise status 0, the first record's strings and
// time text as the strings, its 24 bytes as the start of the body and the entry count in aux.
// Returns 0, kErrorInvalidData (13) when the records do not fit the body (the message is then
// left as it was), or kErrorNotEnoughMemory.
int ShapeListing(_CLINK* message);

// Entry n of a shaped listing as a new message (channel 16, id 4022, the entry's 24 bytes as the
// body, strings 0-3 pointing into the listing and the time text as string 4); null when the
// message is no successful listing or n is not below its entry count.
_CLINK* MakeListingEntry(const _CLINK* listing, int n);

}  // namespace netsession
