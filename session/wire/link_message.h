// The link message (_CLINK): one heap block holding a fixed head, an optional copy of the
// 16-byte wire header, the body and one spare byte (so that a text body can be NUL-terminated
// in place). Every message that netsession receives, builds for a local notice, reads from a
// recording or hands to a hook is one of these; it is reference-counted and released with
// xFree. The readers below and CMessage are exports of libnetsession.so.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "session/util/export.h"

namespace netsession {
class LinkContext;
}  // namespace netsession

// "LiNk" as a little-endian word; every accessor refuses a record without it.
inline constexpr std::uint32_t kClinkTag = 0x6B4E694C;

struct _CLINK {
    std::uint32_t tag;
    // 1 at creation; every change is atomic (AddLinkReference, xFree).
    std::atomic<std::int32_t> references;
    std::int64_t time;  // ms: since the recording began, or a measured round trip
    std::uint32_t channel;
    std::uint32_t flags;  // netsession::kClink* bits
    std::uint32_t senderConnection;
    std::uint32_t messageId;
    std::uint32_t status;
    std::uint32_t aux;
    std::int32_t length;  // body length in bytes
    std::uint32_t kind;   // netsession::ClinkKind
    // Kind 1: number of strings; kind 3: number of values; raw with a sender block: the full
    // body length including the block.
    std::uint32_t count;
    union {
        char** list;             // kind 1: count text pointers
        char* text;              // kind 2: the NUL-terminated text
        std::uint8_t* fullBody;  // raw message with a sender block: the start of the block
    } strings;
    std::uint8_t* header;  // the 16-byte header copy, or the body when there is none
    std::uint8_t* body;
    char* sender;  // NUL-terminated sender user id, or null
    netsession::LinkContext* connection;
    std::uintptr_t user1;  // free for the receiver
    std::uintptr_t user2;  // free for the receiver
    // An owned copy of the sender's name when it had to be changed (a replayed sender gets a
    // '*'); freed with the message. sender points at it then.
    char* senderCopy;
};

namespace netsession {

// _CLINK flags.
inline constexpr std::uint32_t kClinkOwnsStrings = 0x01;  // strings.list is freed with the message
inline constexpr std::uint32_t kClinkPublic = 0x40;
inline constexpr std::uint32_t kClinkReplayed = 0x80;
inline constexpr std::uint32_t kClinkSenderBlock = 0x400;

enum ClinkKind : std::uint32_t {
    kClinkRaw = 0,
    kClinkStringList = 1,
    kClinkText = 2,
    kClinkInt64Array = 3,
};

// The largest body a link message may hold.
inline constexpr std::size_t kMaxClinkLength = 0x7FFFFFFF - 256;

// Allocates a zeroed message with one reference: tag, channel, message id, flags, length and
// connection set; with a header the 16 header bytes are copied behind the head and the body
// follows them. Returns null when the memory cannot be had or length is too large (callers
// answer kErrorNotEnoughMemory). A caller that overwrites the whole body at once may leave it
// unzeroed (zeroBody false); the head and the spare byte are zeroed always.
_CLINK* NewClink(LinkContext* connection, std::size_t length, std::uint32_t channel,
                 std::uint32_t messageId, std::uint32_t flags, const std::uint8_t* header,
                 bool zeroBody = true);

// Takes count more references on a message the caller already holds. Ignores null and records
// without the tag.
void AddLinkReference(_CLINK* message, std::int32_t count = 1);

// True for a non-null record that carries the tag.
bool IsClink(const _CLINK* message);

struct ClinkRelease {
    void operator()(_CLINK* message) const;
};
// Holds one reference and drops it with xFree.
using ClinkPtr = std::unique_ptr<_CLINK, ClinkRelease>;

}  // namespace netsession

// Exported readers. All answer null (or 0) for a null pointer, a record without the tag, a
// wrong kind or an index out of range.

// String index of a kind-1 message; null for an empty string.
NETSESSION_API const char* GetString(const _CLINK* message, int index);
// The text of a kind-2 message.
NETSESSION_API const char* GetString(const _CLINK* message);
// The 8-byte little-endian value at body + offset + 8 * index when the index is below the
// count and either the kind is 3 or the offset is not 0, and the value lies inside the body.
NETSESSION_API std::int64_t GetInt64(const _CLINK* message, int index, int offset);
// The unsigned little-endian value of count (1-4) bytes at bytes + offset.
NETSESSION_API int bytesToInt(const void* bytes, int offset, int count);
// The user id of the attendee whose sender connection is the message's; null when the flag
// is not 0, the message has no sender connection or no attendee matches.
NETSESSION_API const char* GetLink(const _CLINK* message, int flag);
// Drops one reference; at zero frees the owned string array, then the block.
NETSESSION_API void xFree(_CLINK* message);

// The owning wrapper that hooks asking for wrapped messages receive.
class NETSESSION_API CMessage {
  public:
    // "CMsg" as a little-endian word.
    static constexpr std::uint32_t kTag = 0x67734D43;

    // Takes over one reference.
    explicit CMessage(_CLINK* message);
    virtual ~CMessage();  // clears the tag and drops the reference
    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;

    virtual void dump();         // calls assertValid
    virtual void assertValid();  // does nothing

    std::uint32_t tag;
    _CLINK* link;
};
