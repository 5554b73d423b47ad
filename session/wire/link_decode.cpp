/*
 * Turns a freshly read message into its plain, parsed form. Control runs from
 * DecodeReceivedMessage through DecodeLinkMessage into Decode, which strips one layer at a time in
 * a fixed order; a step that fails ends the run, and the wrapper releases the message. The flag
 * word is read once from the header copy and steers the later steps, even after some bits have
 * been cleared there. Inflating swaps in a new message, so pointers into the old one must be
 * fetched again. SenderBlockUserId later relies on the memory layout that TakeSenderBlock leaves
 * behind.
 */
#include "session/wire/link_decode.h"

#include <zlib.h>

#include <cstring>

#include "platform/errors.h"
#include "session/wire/link_alloc.h"
#include "session/wire/link_parse.h"
#include "session/wire/scramble.h"
#include "session/wire/wire_header.h"

namespace netsession {
namespace {

constexpr std::size_t kSenderBlockMinimum = 5;  // two words and an empty name's terminator
// Deflate never expands more than 1032 to 1: a larger aux cannot be the truth, and nothing is
// allocated for it.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// These bits describe layers that Decode removes. The compressed bit is not among them and stays
// set in the header copy.
constexpr std::uint16_t kCodingFlags =
    kLinkHeaderScrambled | kLinkBodyScrambled | kLinkEnciphered | kLinkPadded;

// A message made without a header has header equal to body, so a null test alone would not show
// that the copy is missing.
bool HasHeaderCopy(const _CLINK* message) {
    return message->header != nullptr && message->body == message->header + kLinkHeaderSize;
}

// Inflates exactly plainLength bytes; a stream that gives more, or ends with fewer, fails.
bool InflateExactly(const std::uint8_t* packed, std::size_t packedLength, std::uint8_t* plain,
                    std::size_t plainLength) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(packed);
    stream.avail_in = static_cast<uInt>(packedLength);
    stream.next_out = plain;
    stream.avail_out = static_cast<uInt>(plainLength);
    // One call with Z_FINISH is enough because the whole output buffer is there. With plainLength
    // 100, a stream of 120 bytes runs out of room and never reaches Z_STREAM_END, while one of 80
    // ends with total_out 80; both fail.
    const int status = inflate(&stream, Z_FINISH);
    const bool ok = status == Z_STREAM_END && stream.total_out == plainLength;
    inflateEnd(&stream);
    return ok;
}

// Replaces message by a new one holding the inflated body.
int Inflate(LinkContext& connection, ClinkPtr& message) {
    const std::uint32_t plainLength = ReadLinkHeader(message->header).aux;
    // The product is taken in 64 bits so that it cannot wrap. A packed body of 10 bytes allows an
    // aux of at most 10320.
    if (plainLength > kMaxInflateRatio * static_cast<std::uint64_t>(message->length)) {
        return platform::kErrorInvalidData;
    }
    // The body may stay unzeroed: either inflating fills every byte or the new message is dropped.
    ClinkPtr plain(NewClink(&connection, plainLength, message->channel, message->messageId,
                            message->flags, message->header, /*zeroBody=*/false));
    if (!plain) return platform::kErrorNotEnoughMemory;
    if (!InflateExactly(message->body, static_cast<std::size_t>(message->length), plain->body,
                        plainLength)) {
        return platform::kErrorInvalidData;
    }
    // NewClink takes neither of these two, so they are carried over by hand.
    plain->time = message->time;
    plain->status = message->status;
    // The assignment frees the packed message, and with it the header copy that the caller may
    // still point to.
    message = std::move(plain);
    return platform::kErrorSuccess;
}

// Takes the sender block off the front of the body.
int TakeSenderBlock(_CLINK* message) {
    std::uint8_t* full = message->body;
    const std::size_t length = static_cast<std::size_t>(message->length);
    if (length < 4) return platform::kErrorInvalidData;
    // Bytes 2 and 3 hold the length of the whole block, low byte first, including the four bytes
    // in front of the name.
    const std::size_t blockLength = std::size_t{full[2]} | (std::size_t{full[3]} << 8);
    // The order matters: the subtraction is unsigned and would wrap if blockLength were larger
    // than length. With length 40 and a block of 12, 28 bytes remain, enough for the inner header
    // of 16.
    if (blockLength < kSenderBlockMinimum || blockLength > length ||
        length - blockLength < kLinkHeaderSize) {
        return platform::kErrorInvalidData;
    }
    char* name = reinterpret_cast<char*>(full + 4);
    // The search stops at the end of the block, so a name cannot run on into the inner header.
    const void* end = std::memchr(name, 0, blockLength - 4);
    if (end == nullptr) return platform::kErrorInvalidData;
    const std::size_t nameLength = static_cast<const char*>(end) - name;

    // A name that already ends in '*' is left alone: "anna" becomes "anna*", and "anna*" stays. An
    // empty name becomes "*"; testing for it first keeps the index from going below 0.
    if ((message->flags & kClinkReplayed) != 0 &&
        (nameLength == 0 || name[nameLength - 1] != '*')) {
        // The replayed mark goes on a copy: behind the name lies the inner header.
        char* marked = static_cast<char*>(LinkAlloc(nameLength + 2, /*zero=*/false));
        if (marked == nullptr) return platform::kErrorNotEnoughMemory;
        std::memcpy(marked, name, nameLength);
        marked[nameLength] = '*';
        marked[nameLength + 1] = '\0';
        LinkFree(message->senderCopy);
        message->senderCopy = marked;
        message->sender = marked;
    } else {
        message->sender = name;
    }
    message->flags |= kClinkSenderBlock;
    // The full extent is saved before body and length move past the block and the inner header.
    // With length 40 and a block of 12, count is 40, body advances by 28 and length becomes 12.
    message->count = static_cast<std::uint32_t>(length);
    message->strings.fullBody = full;
    message->body = full + blockLength + kLinkHeaderSize;
    message->length = static_cast<std::int32_t>(length - blockLength - kLinkHeaderSize);
    return platform::kErrorSuccess;
}

int Decode(LinkContext& connection, ClinkPtr& message) {
    // A negative length must be refused here, because the steps below convert it to an unsigned
    // size.
    if (!IsClink(message.get()) || !HasHeaderCopy(message.get()) || message->length < 0) {
        return platform::kErrorInvalidData;
    }
    std::uint8_t* header = message->header;
    const std::uint16_t flags = LinkHeaderFlags(header);

    if ((flags & kLinkEnciphered) != 0) {
        // The local shared_ptr keeps the cipher alive until decryption is done, even if the
        // connection lets go of its own.
        const std::shared_ptr<const CCast128> cipher = connection.Cipher();
        if (!cipher || !cipher->HasKey()) return platform::kErrorInvalidData;
        const int plain =
            cipher->DecryptBuffer(message->body, message->length, (flags & kLinkPadded) != 0);
        if (plain < 0) return platform::kErrorInvalidData;
        // The plain length replaces the old one before unscrambling, which must cover just the
        // deciphered bytes.
        message->length = plain;
    }
    if ((flags & kLinkBodyScrambled) != 0) {
        ScramblePayloadBytes(std::span(message->body, static_cast<std::size_t>(message->length)));
    }
    // This comes before inflating because Inflate copies this header into the new message.
    SetLinkHeaderFlags(header, static_cast<std::uint16_t>(flags & ~kCodingFlags));

    if ((flags & kLinkCompressed) != 0) {
        const int inflated = Inflate(connection, message);
        if (inflated != 0) return inflated;
        // The old header copy went away with the packed message.
        header = message->header;
    }
    // TakeSenderBlock tests this mark to decide on the '*', so it has to be set first.
    if ((flags & kLinkReplayed) != 0) message->flags |= kClinkReplayed;
    if ((flags & kLinkSenderBlock) != 0) {
        const int taken = TakeSenderBlock(message.get());
        if (taken != 0) return taken;
    }
    // These fields come from the outer header copy, not from the inner header behind a sender
    // block.
    const LINK_HEADER fields = ReadLinkHeader(header);
    message->senderConnection = fields.connectionId;
    message->aux = fields.aux;
    if ((flags & kLinkPublic) != 0) message->flags |= kClinkPublic;

    const bool poll = message->channel == kPollingChannel;
    const int parsed = ParseLinkBody(message.get());
    if (parsed != 0) return parsed;
    if (poll) {
        // release gives the message to the hook before reset stores what comes back, so nothing is
        // freed twice. A null result leaves nothing to release here.
        message.reset(connection.PostProcessPoll(message.release()));
        if (!message) return platform::kErrorInvalidData;
    }
    if (message->channel != kLinkBatchChannel) connection.OfferReceivedToRecorder(message.get());
    return platform::kErrorSuccess;
}

}  // namespace

ClinkPtr DecodeLinkMessage(LinkContext& connection, ClinkPtr message, int& error) {
    error = Decode(connection, message);
    if (error != 0) message.reset();
    return message;
}

// On failure the caller's pointer is null afterwards. An empty message skips Decode altogether, so
// its header copy is not checked and it is not offered to the recorder.
int DecodeReceivedMessage(LinkContext& connection, ClinkPtr& message) {
    if (!message) return platform::kErrorInvalidData;
    if (message->length == 0) {
        if (message->channel == 8) message->channel = 0;
        return platform::kErrorSuccess;
    }
    int error = 0;
    message = DecodeLinkMessage(connection, std::move(message), error);
    return error;
}

// The name is read from the block itself, so a replayed sender appears here without the '*' that
// TakeSenderBlock adds to its copy. The result points into the message and is valid only as long
// as the message is.
const char* SenderBlockUserId(const _CLINK* message) {
    if ((message->flags & kClinkSenderBlock) == 0 || message->header == nullptr ||
        message->header == message->body) {
        return nullptr;
    }
    const std::uint8_t* block = message->header + kLinkHeaderSize;
    const std::uint8_t* inner = message->body - kLinkHeaderSize;
    // In memory the order is header copy, block, inner header, body. A block of 12 bytes leaves 8
    // for the name and its terminator.
    if (inner <= block + 4) return nullptr;
    const auto* name = reinterpret_cast<const char*>(block + 4);
    const std::size_t room = static_cast<std::size_t>(inner - (block + 4));
    if (std::memchr(name, 0, room) == nullptr || name[0] == '\0') return nullptr;
    return name;
}

}  // namespace netsession
