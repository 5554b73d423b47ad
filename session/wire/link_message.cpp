/*
 * Creates, reads and releases reference-counted link messages. NewClink lays out head, header copy
 * and body in one block with one reference; AddLinkReference raises the count, and xFree lowers it
 * and frees the block at the last one. ClinkRelease and CMessage both end in xFree, so each of
 * them stands for exactly one reference. The readers test the tag first and answer null or 0 for a
 * record that does not fit.
 */
#include "session/wire/link_message.h"

#include <algorithm>
#include <new>

#include "session/wire/link_alloc.h"
#include "session/wire/link_context.h"
#include "session/wire/wire_header.h"

namespace netsession {

_CLINK* NewClink(LinkContext* connection, std::size_t length, std::uint32_t channel,
                 std::uint32_t messageId, std::uint32_t flags, const std::uint8_t* header,
                 bool zeroBody) {
    // The limit also keeps the length positive when it is stored as a signed 32-bit value.
    if (length > kMaxClinkLength) return nullptr;
    const std::size_t headerBytes = header != nullptr ? kLinkHeaderSize : 0;
    // The head, the header copy, the body and the spare byte for an in-place terminator.
    void* block = LinkAlloc(sizeof(_CLINK) + headerBytes + length + 1, zeroBody);
    if (block == nullptr) return nullptr;

    // The braces zero the whole head even when the block was not zeroed, so kind starts as raw and
    // the string and sender pointers as null.
    _CLINK* message = new (block) _CLINK{};
    message->tag = kClinkTag;
    message->references.store(1, std::memory_order_relaxed);
    message->channel = channel;
    message->flags = flags;
    message->messageId = messageId;
    message->length = static_cast<std::int32_t>(length);
    message->connection = connection;
    std::uint8_t* after = static_cast<std::uint8_t*>(block) + sizeof(_CLINK);
    if (header != nullptr) {
        std::copy(header, header + kLinkHeaderSize, after);
        message->header = after;
        message->body = after + kLinkHeaderSize;
    } else {
        // Equal pointers are the sign of a missing header copy; the decoder tests for exactly
        // this.
        message->header = after;
        message->body = after;
    }
    // Written explicitly because the allocation may have been left unzeroed.
    message->body[length] = 0;
    return message;
}

void AddLinkReference(_CLINK* message, std::int32_t count) {
    if (!IsClink(message)) return;
    // Relaxed order is enough, as the caller's own reference keeps the message alive; the ordering
    // needed for freeing is in xFree.
    message->references.fetch_add(count, std::memory_order_relaxed);
}

bool IsClink(const _CLINK* message) {
    return message != nullptr && message->tag == kClinkTag;
}

void ClinkRelease::operator()(_CLINK* message) const {
    xFree(message);
}

}  // namespace netsession

using netsession::IsClink;

const char* GetString(const _CLINK* message, int index) {
    if (!IsClink(message) || message->kind != netsession::kClinkStringList) return nullptr;
    // The negative test must come before the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<std::uint32_t>(index) >= message->count) return nullptr;
    if (message->strings.list == nullptr) return nullptr;
    const char* text = message->strings.list[index];
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

const char* GetString(const _CLINK* message) {
    if (!IsClink(message) || message->kind != netsession::kClinkText) return nullptr;
    return message->strings.text;
}

std::int64_t GetInt64(const _CLINK* message, int index, int offset) {
    if (!IsClink(message) || message->body == nullptr) return 0;
    if (index < 0 || offset < 0 || static_cast<std::uint32_t>(index) >= message->count) return 0;
    if (message->kind != netsession::kClinkInt64Array && offset == 0) return 0;
    // The sum is formed in 64 bits and cannot overflow. Offset 4 and index 2 give position 20, so
    // the body must hold at least 28 bytes.
    const std::uint64_t at =
        static_cast<std::uint64_t>(offset) + 8ull * static_cast<unsigned>(index);
    if (message->length < 0 || at + 8 > static_cast<std::uint64_t>(message->length)) return 0;
    std::uint64_t value = 0;
    // Building the value byte by byte makes it independent of the host's byte order and of
    // alignment.
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{message->body[at + i]} << (8 * i);
    return static_cast<std::int64_t>(value);
}

// The size of the buffer is not known here, so the caller must make sure that offset + count bytes
// are readable. Bytes 34 12 (hex) give 0x1234; four bytes of FF give -1, as the result is signed.
int bytesToInt(const void* bytes, int offset, int count) {
    if (bytes == nullptr || offset < 0 || count < 1 || count > 4) return 0;
    const auto* p = static_cast<const std::uint8_t*>(bytes) + offset;
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value |= std::uint32_t{p[i]} << (8 * i);
    return static_cast<int>(value);
}

const char* GetLink(const _CLINK* message, int flag) {
    if (flag != 0 || !IsClink(message) || message->senderConnection == 0) return nullptr;
    if (message->connection == nullptr) return nullptr;
    return message->connection->AttendeeUserId(message->senderConnection);
}

void xFree(_CLINK* message) {
    if (!IsClink(message)) return;
    // fetch_sub returns the count before the change, so 1 means this was the last reference. The
    // acquire-release order makes the other holders' writes visible before the block is freed.
    if (message->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // strings is a union, so list may be freed only when the kind says that it is the active
    // member. The array is one allocation; its texts are not freed one by one.
    if ((message->flags & netsession::kClinkOwnsStrings) != 0 &&
        message->kind == netsession::kClinkStringList) {
        netsession::LinkFree(message->strings.list);
    }
    netsession::LinkFree(message->senderCopy);
    message->tag = 0;
    // The object was built by placement new, so its destructor is called by hand before the memory
    // goes back. Header copy and body lie in the same block and go with it.
    message->~_CLINK();
    netsession::LinkFree(message);
}

// No reference is added, so the caller must not release the one it hands over.
CMessage::CMessage(_CLINK* message) : tag(kTag), link(message) {}

// The tag is cleared through a volatile pointer because a plain store to an object about to end
// could be optimised away.
CMessage::~CMessage() {
    // A stale wrapper must not pass for a live one.
    *static_cast<volatile std::uint32_t*>(&tag) = 0;
    xFree(link);
    link = nullptr;
}

// The call is virtual, so a derived class's check runs here.
void CMessage::dump() {
    assertValid();
}

void CMessage::assertValid() {}
