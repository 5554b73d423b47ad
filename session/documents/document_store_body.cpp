#include "session/documents/document_store_body.h"

#include <cstring>
#include <ctime>

#include "platform/byte_io.h"
#include "platform/errors.h"
#include "session/util/time_text.h"
#include "session/wire/link_alloc.h"
#include "session/wire/message_ids.h"
#include "session/wire/string_list.h"

namespace netsession {
namespace {

constexpr std::size_t kTailSizeOffset = 8;
constexpr std::size_t kTailTimeOffset = 16;
constexpr std::size_t kTimeTextRoom = 32;  // the 24 characters and their NUL, with room to spare
constexpr std::uint32_t kListingReplyId = kMsgDocumentFirst + kDocList;

std::uint64_t ReadU64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
    return value;
}

// A block holding the string pointers of a listing or an entry followed by its time text; the
// message frees it (kClinkOwnsStrings). Returns the number of strings.
std::uint32_t AdoptListingStrings(_CLINK* message, const ListingRecord& record, char** block) {
    char* text = reinterpret_cast<char*>(block + kListingStrings + 1);
    for (std::size_t i = 0; i < kListingStrings; ++i)
        block[i] = const_cast<char*>(record.strings[i]);
    std::uint32_t count = kListingStrings;
    const std::string time = ListingTimeText(record.modifiedMs);
    if (!time.empty() && time.size() < kTimeTextRoom) {
        std::memcpy(text, time.c_str(), time.size() + 1);
        block[kListingTimeString] = text;
        count = kListingStrings + 1;
    }
    message->kind = kClinkStringList;
    message->strings.list = block;
    message->count = count;
    message->flags |= kClinkOwnsStrings;
    return count;
}

char** NewStringsBlock() {
    return static_cast<char**>(
        LinkAlloc(sizeof(char*) * (kListingStrings + 1) + kTimeTextRoom, /*zero=*/true));
}

}  // namespace

bool IsStorePath(std::string_view path) {
    return path.substr(0, kStoreRoot.size()) == kStoreRoot;
}

std::optional<std::string> FolderPart(std::string_view path) {
    std::size_t at = path.rfind('\\');
    if (at == std::string_view::npos) at = path.rfind('/');
    if (at == std::string_view::npos) return std::nullopt;
    return std::string(path.substr(0, at));
}

bool IsSafeStoreName(std::string_view name) {
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

int CheckDownloadDestination(std::string_view path) {
    if (path.empty()) return kErrorInvalidName;
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return kErrorInvalidName;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (component == "..") return kErrorInvalidName;
        if (end == path.size()) {
            // The file name itself: the part that a store name makes.
            if (!IsSafeStoreName(component)) return kErrorInvalidName;
            break;
        }
        start = end + 1;
    }
    return 0;
}

std::optional<std::vector<std::uint8_t>> BuildDocumentBody(std::uint16_t operation,
                                                           std::uint32_t status,
                                                           std::span<const std::string> strings) {
    std::vector<const char*> pointers;
    pointers.reserve(strings.size());
    for (const std::string& s : strings) pointers.push_back(s.c_str());
    auto body = PackStringList(pointers, kDocumentHeadSize, 0, /*countAtZero=*/false);
    if (!body) return std::nullopt;
    platform::ByteWriter head;
    head.PutU16(operation);
    head.PutU32(status);
    std::copy(head.Bytes().begin(), head.Bytes().end(), body->begin());
    return body;
}

std::vector<std::uint8_t> BuildProgressBody(std::uint16_t operation, std::uint64_t bytes) {
    platform::ByteWriter w;
    w.PutU16(operation);
    w.PutU32(kDocumentInProgress);
    w.PutU16(0);
    w.PutU64(bytes);
    return w.Take();
}

std::optional<std::size_t> ReadListingRecord(const std::uint8_t* bytes, std::size_t length,
                                             std::size_t at, ListingRecord& record) {
    if (bytes == nullptr || at > length) return std::nullopt;
    for (std::size_t i = 0; i < kListingStrings; ++i) {
        const void* end = std::memchr(bytes + at, 0, length - at);
        if (end == nullptr) return std::nullopt;
        record.strings[i] = reinterpret_cast<const char*>(bytes + at);
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - bytes) + 1;
    }
    if (length - at < kListingTailSize) return std::nullopt;
    record.tail = bytes + at;
    record.folder = record.tail[0] == 'D';
    record.size = ReadU64(record.tail + kTailSizeOffset);
    record.modifiedMs = ReadU64(record.tail + kTailTimeOffset);
    return at + kListingTailSize;
}

std::string ListingTimeText(std::uint64_t modifiedMs) {
    const std::uint64_t seconds = modifiedMs / 1000;
    if (seconds == 0) return {};
    if (seconds > static_cast<std::uint64_t>(INT64_MAX)) return {};
    return AscTimeText(static_cast<std::time_t>(seconds));
}

int ShapeListing(_CLINK* message) {
    if (!IsClink(message) || message->length < 0) return platform::kErrorInvalidData;
    const std::size_t length = static_cast<std::size_t>(message->length);
    std::uint8_t* body = message->body;
    if (length < kDocumentHeadSize) return platform::kErrorInvalidData;
    const std::uint32_t records = static_cast<std::uint32_t>(bytesToInt(body, 2, 4));
    if (records == 0) {
        message->messageId = kListingReplyId;
        message->status = platform::kErrorPathNotFound;
        return 0;
    }
    // Every record must lie inside the body before any of it is handed out.
    ListingRecord first;
    std::size_t at = kDocumentHeadSize;
    for (std::uint32_t i = 0; i < records; ++i) {
        ListingRecord record;
        const auto next = ReadListingRecord(body, length, at, record);
        if (!next) return platform::kErrorInvalidData;
        if (i == 0) first = record;
        at = *next;
    }
    char** block = NewStringsBlock();
    if (block == nullptr) return platform::kErrorNotEnoughMemory;
    AdoptListingStrings(message, first, block);
    const std::size_t tailOffset = static_cast<std::size_t>(first.tail - body);
    message->body = body + tailOffset;
    message->length = static_cast<std::int32_t>(length - tailOffset);
    message->aux = records - 1;
    message->status = 0;
    message->messageId = kListingReplyId;
    return 0;
}

_CLINK* MakeListingEntry(const _CLINK* listing, int n) {
    if (!IsClink(listing) || listing->messageId != kListingReplyId || listing->status != 0 ||
        listing->kind != kClinkStringList || listing->count < kListingStrings || n < 0 ||
        static_cast<std::uint32_t>(n) >= listing->aux || listing->length < 0 ||
        static_cast<std::size_t>(listing->length) < kListingTailSize) {
        return nullptr;
    }
    const std::uint8_t* bytes = listing->body;
    const std::size_t length = static_cast<std::size_t>(listing->length);
    std::size_t at = kListingTailSize;  // the first entry follows the folder's own 24 bytes
    ListingRecord record;
    for (int i = 0; i <= n; ++i) {
        const auto next = ReadListingRecord(bytes, length, at, record);
        if (!next) return nullptr;
        at = *next;
    }
    _CLINK* child = NewClink(listing->connection, kListingTailSize, kDocumentChannel,
                             kMsgDocumentStore, 0, nullptr);
    if (child == nullptr) return nullptr;
    std::memcpy(child->body, record.tail, kListingTailSize);
    char** block = NewStringsBlock();
    if (block == nullptr) {
        xFree(child);
        return nullptr;
    }
    AdoptListingStrings(child, record, block);
    return child;
}

}  // namespace netsession
