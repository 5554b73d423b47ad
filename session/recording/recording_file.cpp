/*
 * Keeps local recordings on disk as a fixed-size head followed by records, each made of a 64-bit
 * time, a link header and a payload. The writer locks the file, puts messages into their stored
 * form and adds them at its own end offset; the head is written with the first record and again on
 * closing. Appending and reading both start with a scan of the framing, so a stale head is
 * corrected from the records, while damage refuses an append but lets the reader hand out the
 * records before it. Loaded records become messages again through RecordToLink.
 */
#include "session/recording/recording_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/errors.h"
#include "session/wire/link_decode.h"
#include "session/wire/scramble.h"
#include "session/wire/string_list.h"

namespace netsession {
namespace {

constexpr std::uint16_t kChatChannelNumber = 1;
constexpr std::uint16_t kVoiceChannel = 2;
constexpr std::uint16_t kViewerChannel = 3;
constexpr std::uint16_t kVideoChannel = 10;
// Either flag makes a head or a record refused, both when storing and when loading.
constexpr std::uint16_t kCipherFlags = kLinkEnciphered | kLinkPadded;
constexpr std::size_t kSenderBlockMinimum = 5;  // two words and an empty name's terminator

// Decimal value of the leading digits; 0 when there are none, the largest value on overflow.
std::uint64_t LeadingNumber(const char* text) {
    std::uint64_t value = 0;
    if (text == nullptr) return 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const std::uint64_t digit = static_cast<std::uint64_t>(*text - '0');
        // Tests before multiplying, so the product cannot wrap. With 1844674407370955161 so far, a
        // digit 5 still fits and gives exactly the largest value, while a digit 6 returns it
        // early.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::numeric_limits<std::uint64_t>::max();
        }
        value = value * 10 + digit;
    }
    return value;
}

// Low byte first: 34 12 reads as 0x1234. The caller makes sure that at + 1 lies inside the bytes.
std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Reads exactly n bytes at offset. Returns n, fewer at the end of the file, or -1 (errno set).
ssize_t ReadAt(int fd, std::uint8_t* buffer, std::size_t n, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < n) {
        // pread leaves the descriptor's own position alone, so each caller keeps its own offset. A
        // short read is continued where it stopped.
        const ssize_t got = ::pread(fd, buffer + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Writes all the bytes or returns a Win32 code. On an error some of them may already be in the
// file, which is why Append cuts the file back.
int WriteAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return platform::FromErrno(errno);
        }
        if (put == 0) return platform::kErrorDiskFull;
        done += static_cast<std::size_t>(put);
    }
    return platform::kErrorSuccess;
}

// Opens a regular file without blocking on a FIFO or device. Returns the descriptor or -1
// with the Win32 code in error.
int OpenRegular(const std::filesystem::path& path, int flags, int& error) {
    // A recording holds what was said and shown in the session: for its owner only.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        error = platform::FromErrno(errno);
        return -1;
    }
    struct stat info {};
    // The type is checked on the open descriptor rather than the path, so the file that was
    // checked is the one that gets used.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = platform::kErrorBadFormat;
        return -1;
    }
    error = platform::kErrorSuccess;
    return fd;
}

// Checks the head at offset 0 and the framing of every record behind it. On success head
// holds the head, with counts and duration from the records when the file holds more records
// than the head names (a writer that stopped before its last head rewrite).
// Checks the head and the framing of the records after it. The scan stops at the first
// record that is not whole; damage is then kBadFormat, as it is when the head names more
// records than the file holds, and intactEnd is where the whole records end. The head's
// counts are those of the records found when these are larger, or when the file is damaged.
struct RecordScan {
    std::uint64_t intactEnd = kRecordingHeadSize;
    int damage = 0;
};

// Gives two kinds of result. The return value is non-zero when the head is unusable or a read
// fails; damaged framing still returns success and is told through scan.damage, so each caller
// decides whether it can live with it.
int CheckRecording(int fd, std::uint64_t size, RecordingHead& head, RecordScan& scan) {
    std::uint8_t headBytes[kRecordingHeadSize];
    const ssize_t got = ReadAt(fd, headBytes, sizeof headBytes, 0);
    if (got < 0) return platform::FromErrno(errno);
    if (static_cast<std::size_t>(got) < sizeof headBytes) return platform::kErrorBadFormat;
    const int parsed = ParseRecordingHead(headBytes, head);
    if (parsed != 0) return parsed;

    RecordingHead found;
    std::uint64_t lastTime = 0;
    std::uint64_t offset = kRecordingHeadSize;
    scan = RecordScan{};
    while (offset < size) {
        if (size - offset < kRecordingRecordPrefix) {
            scan.damage = platform::kErrorBadFormat;
            break;
        }
        std::uint8_t prefix[kRecordingRecordPrefix];
        const ssize_t n = ReadAt(fd, prefix, sizeof prefix, offset);
        if (n < 0) return platform::FromErrno(errno);
        if (static_cast<std::size_t>(n) < sizeof prefix) {
            scan.damage = platform::kErrorBadFormat;
            break;
        }
        platform::ByteReader reader(prefix);
        std::uint64_t time = 0;
        reader.ReadU64(time);
        const std::uint8_t* header = prefix + kRecordingTimeSize;
        const LINK_HEADER fields = ReadLinkHeader(header);
        // The length is tested against the bias before the payload length is taken from it. That
        // length is then compared with what is left of the file, not added to offset, so a huge
        // value cannot wrap, and offset stays at or below size.
        if (fields.magic != kLinkMagic || fields.length < kLinkLengthBias ||
            fields.PayloadLength() > size - offset - kRecordingRecordPrefix) {
            scan.damage = platform::kErrorBadFormat;
            break;
        }
        found.Count(fields.channel);
        // Takes the largest time seen, since the scan does not require the records to be in time
        // order.
        lastTime = std::max(lastTime, time);
        offset += kRecordingRecordPrefix + fields.PayloadLength();
    }
    scan.intactEnd = offset;
    if (head.records > found.records) scan.damage = platform::kErrorBadFormat;
    // A new file whose writer stopped after 500 records still has the head from its first one,
    // naming 1: the scan finds 500 and its counts win. A head naming 10 over 7 whole records is
    // damage, and the counts drop to 7. When the numbers agree, the head stays as read.
    if (found.records > head.records || scan.damage != 0) {
        found.title = std::move(head.title);
        found.durationMs = std::max(head.durationMs, lastTime);
        head = std::move(found);
    }
    return platform::kErrorSuccess;
}

}  // namespace

// Records of other channels count in the total alone, so the four channel counts may add up to
// less than records.
void RecordingHead::Count(std::uint16_t channel) {
    ++records;
    switch (channel) {
        case kViewerChannel:
            ++viewerRecords;
            break;
        case kVoiceChannel:
            ++voiceRecords;
            break;
        case kChatChannelNumber:
            ++chatRecords;
            break;
        case kVideoChannel:
            ++videoRecords;
            break;
        default:
            break;
    }
}

// Returns a block of fixed size, so the head can be rewritten in place without moving the records.
// The count it stores includes the head: an empty recording gives "1", which ParseRecordingHead
// takes off again.
std::vector<std::uint8_t> BuildRecordingHead(const RecordingHead& head,
                                             std::uint16_t connectionId) {
    const std::string count = std::to_string(head.records + 1);
    const std::string duration = std::to_string(head.durationMs);
    const std::string viewer = std::to_string(head.viewerRecords);
    const std::string voice = std::to_string(head.voiceRecords);
    const std::string chat = std::to_string(head.chatRecords);
    const std::string video = std::to_string(head.videoRecords);

    // The title takes what the other strings leave of the payload.
    std::size_t fixed = 2 + 1;  // the count word and the title's terminator
    // Each number needs its digits and a terminator. Six one-digit numbers take 12 bytes, so
    // together with the rest the fixed part is 18 bytes plus the length of the version text.
    for (const std::string* s : {&count, &duration, &viewer, &voice, &chat, &video}) {
        fixed += s->size() + 1;
    }
    fixed += 2 + std::strlen(kRecordingVersion) + 1;  // strings 3 and 4, and the version
    // The strings are packed as C strings, so the title ends at its first zero byte; without one
    // the whole title is kept.
    std::string title = head.title.substr(0, head.title.find('\0'));
    if (title.size() > kRecordingHeadPayload - fixed) title.resize(kRecordingHeadPayload - fixed);

    // ParseRecordingHead reads these by position, so the order is part of the file format.
    const char* strings[kRecordingHeadStrings] = {
        count.c_str(), duration.c_str(), title.c_str(),    "", "", viewer.c_str(), voice.c_str(),
        chat.c_str(),  video.c_str(),    kRecordingVersion};
    const std::optional<std::vector<std::uint8_t>> list =
        PackStringList(strings, 0, 0, /*countAtZero=*/false);

    // Starts out all zero, which leaves the time field 0 and fills the payload behind the strings.
    std::vector<std::uint8_t> out(kRecordingHeadSize, 0);
    LINK_HEADER fields;
    // A fixed value, however short the strings are; the parser refuses a head with another length.
    fields.length = kRecordingHeadLengthField;
    fields.channel = kRecordingHeadChannel;
    fields.flags = kLinkReplayed;
    fields.connectionId = connectionId;
    fields.messageId = kRecordingHeadMessageId;
    // The header goes behind a time field, which gives the head the same layout as a record.
    WriteLinkHeader(fields, out.data() + kRecordingTimeSize);
    if (list && list->size() <= kRecordingHeadPayload) {
        std::copy(list->begin(), list->end(), out.begin() + kRecordingRecordPrefix);
    }
    return out;
}

// Checks the head completely before assigning it, so on an error the caller's head is unchanged.
int ParseRecordingHead(std::span<const std::uint8_t> bytes, RecordingHead& head) {
    if (bytes.size() < kRecordingHeadSize) return platform::kErrorBadFormat;
    // Works on a copy, because the header is unscrambled in place and the input is read-only.
    std::uint8_t header[kLinkHeaderSize];
    std::copy_n(bytes.begin() + kRecordingTimeSize, kLinkHeaderSize, header);
    if (!HasLinkMagic(header)) return platform::kErrorBadFormat;
    ScrambleHeader(header, false);
    const LINK_HEADER fields = ReadLinkHeader(header);
    if (fields.length != kRecordingHeadLengthField || fields.messageId != kRecordingHeadMessageId ||
        (fields.flags & kCipherFlags) != 0) {
        return platform::kErrorBadFormat;
    }
    std::vector<std::uint8_t> payload(bytes.begin() + kRecordingRecordPrefix,
                                      bytes.begin() + kRecordingHeadSize);
    if ((fields.flags & kLinkBodyScrambled) != 0) ScramblePayloadBytes(payload);

    StringArray strings;
    std::uint32_t count = 0;
    if (UnpackStringList(payload.data(), payload.size(), 0, false, strings, count) != 0) {
        return platform::kErrorBadFormat;
    }
    if (count < kRecordingHeadMinimumStrings) return platform::kErrorBadFormat;
    // Two forms are accepted: exactly the minimum number of strings, or the full set with the
    // matching version at index 9. A count in between is refused, and the count is tested first so
    // that index 9 exists when it is compared.
    if (count > kRecordingHeadMinimumStrings &&
        (count < kRecordingHeadStrings || std::strcmp(strings[9], kRecordingVersion) != 0)) {
        return platform::kErrorBadFormat;
    }
    // The count includes the head itself; a head that names none is an empty recording.
    const std::uint64_t withHead = LeadingNumber(strings[0]);

    RecordingHead parsed;
    // "5" means four records. "0" or a text without digits gives 0 here instead of wrapping to the
    // largest value.
    parsed.records = withHead > 0 ? withHead - 1 : 0;
    parsed.durationMs = LeadingNumber(strings[1]);
    parsed.title = strings[2];
    parsed.viewerRecords = LeadingNumber(strings[5]);
    parsed.voiceRecords = LeadingNumber(strings[6]);
    parsed.chatRecords = LeadingNumber(strings[7]);
    // The short form may end before index 8, and then there is no video count to read.
    parsed.videoRecords = count > 8 ? LeadingNumber(strings[8]) : 0;
    head = std::move(parsed);
    return platform::kErrorSuccess;
}

// Takes one record from memory, with the same framing checks as the file reader. The record is
// filled in only after its payload has been read whole. Unlike ReadNext, this does not call
// MarkSenderBlock.
int ReadRecord(platform::ByteReader& reader, RecordingRecord& record) {
    std::uint64_t time = 0;
    std::span<const std::uint8_t> header;
    if (!reader.ReadU64(time) || !reader.ReadBytes(kLinkHeaderSize, header)) {
        return platform::kErrorBadFormat;
    }
    const LINK_HEADER fields = ReadLinkHeader(header.data());
    if (fields.magic != kLinkMagic || fields.length < kLinkLengthBias) {
        return platform::kErrorBadFormat;
    }
    std::span<const std::uint8_t> payload;
    if (!reader.ReadBytes(fields.PayloadLength(), payload)) return platform::kErrorBadFormat;
    record.timeMs = time;
    std::copy(header.begin(), header.end(), record.header.begin());
    record.payload.assign(payload.begin(), payload.end());
    return platform::kErrorSuccess;
}

// No separate size is written: the payload's length must already agree with the header's length
// field, or a reader would lose its place. MakeStoredRecord sets the field that way.
void WriteRecord(const RecordingRecord& record, platform::ByteWriter& writer) {
    writer.PutU64(record.timeMs);
    writer.PutBytes(record.header);
    writer.PutBytes(record.payload);
}

// Brings a message into the form kept on disk: clear header, replayed flag set, length matching
// the payload, and the payload in the clear except on the chat channel. Works on a local record,
// so the caller's is untouched on an error.
int MakeStoredRecord(std::uint64_t timeMs, std::span<const std::uint8_t> header,
                     std::span<const std::uint8_t> payload, RecordingRecord& record) {
    if (header.size() != kLinkHeaderSize || !HasLinkMagic(header.data()) ||
        payload.size() > kMaxLinkPayload) {
        return platform::kErrorInvalidParameter;
    }
    RecordingRecord stored;
    stored.timeMs = timeMs;
    std::copy(header.begin(), header.end(), stored.header.begin());
    std::uint8_t* h = stored.header.data();
    // An enciphered or padded payload is refused rather than stored.
    if ((LinkHeaderFlags(h) & kCipherFlags) != 0) return platform::kErrorInvalidParameter;
    ScrambleHeader(h, false);
    stored.payload.assign(payload.begin(), payload.end());
    // A payload whose flags say it is scrambled is brought into the clear first.
    ScrambleBody(h, stored.payload.data(), stored.payload.size(), false);
    SetLinkHeaderFlags(h, LinkHeaderFlags(h) | kLinkReplayed);
    // Set from the bytes really stored, whatever length the caller's header carried, because this
    // field is what leads a reader to the next record.
    SetLinkHeaderLength(h, static_cast<std::uint32_t>(stored.payload.size() + kLinkLengthBias));
    // Chat is scrambled again after the step above cleared it, so it is stored the same way
    // whether it arrived scrambled or not.
    if (LinkHeaderChannel(h) == kChatChannelNumber) {
        ScrambleBody(h, stored.payload.data(), stored.payload.size(), true);
    }
    record = std::move(stored);
    return platform::kErrorSuccess;
}

// Recognises the block by its shape: a word 1, a word with the block's whole length, a
// zero-terminated name, then another link header. The name "Ann" gives 4 + 3 + 1 = 8, so the inner
// header must start at byte 8. The length checks come first, which keeps the subtraction and the
// later reads inside the payload.
bool HasSenderBlock(std::span<const std::uint8_t> payload) {
    if (payload.size() < 4 || Word(payload, 0) != 1) return false;
    const std::size_t blockLength = Word(payload, 2);
    if (blockLength < kSenderBlockMinimum || blockLength > payload.size() ||
        payload.size() - blockLength < kLinkHeaderSize) {
        return false;
    }
    // The name's terminator must lie within the block; for "Ann" the four bytes from 4 to 7 are
    // searched.
    if (std::memchr(payload.data() + 4, 0, blockLength - 4) == nullptr) return false;
    return HasLinkMagic(payload.data() + blockLength);
}

// Sets the flag from the payload's shape when a voice or video record lacks it. This changes the
// record in memory, not the file.
void MarkSenderBlock(RecordingRecord& record) {
    std::uint8_t* h = record.header.data();
    const std::uint16_t channel = LinkHeaderChannel(h);
    if (channel != kVoiceChannel && channel != kVideoChannel) return;
    const std::uint16_t flags = LinkHeaderFlags(h);
    if ((flags & kLinkSenderBlock) != 0 || !HasSenderBlock(record.payload)) return;
    SetLinkHeaderFlags(h, flags | kLinkSenderBlock);
}

// Returns the decoded message, or null with the reason in error. The error is preset to a bad
// format, which covers the early returns.
ClinkPtr RecordToLink(LinkContext& connection, const RecordingRecord& record, int& error) {
    std::array<std::uint8_t, kLinkHeaderSize> header = record.header;
    error = platform::kErrorBadFormat;
    if (!HasLinkMagic(header.data())) return nullptr;
    ScrambleHeader(header.data(), false);
    const LINK_HEADER fields = ReadLinkHeader(header.data());
    // The payload must have exactly the length its header names, since the message is sized from
    // the one and described by the other.
    if ((fields.flags & kCipherFlags) != 0 || fields.length < kLinkLengthBias ||
        fields.PayloadLength() != record.payload.size()) {
        return nullptr;
    }
    ClinkPtr message(NewClink(&connection, record.payload.size(), fields.channel, fields.messageId,
                              0, header.data()));
    if (!message) {
        error = platform::kErrorNotEnoughMemory;
        return nullptr;
    }
    std::copy(record.payload.begin(), record.payload.end(), message->body);
    message->time = static_cast<std::int64_t>(record.timeMs);
    if ((fields.flags & kLinkReplayed) != 0) message->flags |= kClinkReplayed;
    // With no payload, the sender's connection and the aux value are taken straight from the
    // header.
    if (record.payload.empty()) {
        message->senderConnection = fields.connectionId;
        message->aux = fields.aux;
    }
    // Decoding gets the pointer itself and may leave it null, so a success without a message is
    // treated as a bad format too. Lack of memory is passed on as it is; other decoding errors
    // become a bad format.
    const int decoded = DecodeReceivedMessage(connection, message);
    if (decoded != 0 || !message) {
        error = decoded == platform::kErrorNotEnoughMemory ? decoded : platform::kErrorBadFormat;
        return nullptr;
    }
    error = platform::kErrorSuccess;
    return message;
}

// ---- RecordingWriter ----

RecordingWriter::~RecordingWriter() {
    // A writer dropped while open still gets its final head, with the duration known so far.
    if (IsOpen()) Close(head_.durationMs);
}

// Common start of Create and OpenForAppend. A file still open is finished first. On success the
// descriptor holds an exclusive lock until it is closed; the head and the end offset are left for
// the caller to set.
int RecordingWriter::OpenLocked(const std::filesystem::path& path, int flags) {
    if (IsOpen()) Close(head_.durationMs);
    int error = 0;
    const int fd = OpenRegular(path, flags, error);
    if (fd < 0) return error;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? kRecordingInUse : platform::FromErrno(err);
    }
    fd_ = fd;
    written_ = 0;
    lastTime_ = 0;
    return platform::kErrorSuccess;
}

int RecordingWriter::Create(const std::filesystem::path& path, std::string title) {
    const int opened = OpenLocked(path, O_RDWR | O_CREAT);
    if (opened != 0) return opened;
    // Emptied only once the lock is ours, so another recorder's file is never cut short.
    if (::ftruncate(fd_, 0) != 0) {
        const int error = platform::FromErrno(errno);
        ::close(fd_);
        fd_ = -1;
        return error;
    }
    head_ = RecordingHead{};
    head_.title = std::move(title);
    // Records start behind the space kept for the head. The head itself comes with the first
    // record, so a recording closed without one stays an empty file.
    end_ = kRecordingHeadSize;
    return platform::kErrorSuccess;
}

// Needs an existing file, as nothing here creates one. The old counts and duration carry on, while
// the title is replaced by the new one; the file sees both with the next head write.
int RecordingWriter::OpenForAppend(const std::filesystem::path& path, std::string title) {
    const int opened = OpenLocked(path, O_RDWR);
    if (opened != 0) return opened;
    struct stat info {};
    int error = ::fstat(fd_, &info) == 0 ? 0 : platform::FromErrno(errno);
    RecordingHead head;
    RecordScan scan;
    if (error == 0) {
        error = CheckRecording(fd_, static_cast<std::uint64_t>(info.st_size), head, scan);
    }
    // Records added behind a damaged one could never be read.
    if (error == 0) error = scan.damage;
    if (error != 0) {
        ::close(fd_);
        fd_ = -1;
        return error;
    }
    head_ = std::move(head);
    head_.title = std::move(title);
    // With no damage the scan ended exactly at the file's size, so this is also the end of the
    // last whole record.
    end_ = static_cast<std::uint64_t>(info.st_size);
    return platform::kErrorSuccess;
}

// Adds one record at end_, which marks the end of the last whole record. The offset, counts and
// times move on only after the write has succeeded, so a failed write leaves them describing the
// file as it was.
int RecordingWriter::Append(std::uint64_t timeMs, std::span<const std::uint8_t> header,
                            std::span<const std::uint8_t> payload) {
    if (!IsOpen()) return platform::kErrorInvalidHandle;
    RecordingRecord record;
    const int made = MakeStoredRecord(timeMs, header, payload, record);
    if (made != 0) return made;
    platform::ByteWriter bytes;
    WriteRecord(record, bytes);
    const int written = WriteAt(fd_, bytes.Bytes(), end_);
    if (written != 0) {
        // Leave no partial record behind: it would hide every record appended after it.
        (void)::ftruncate(fd_, static_cast<off_t>(end_));
        return written;
    }
    end_ += bytes.Size();
    head_.Count(record.Fields().channel);
    head_.durationMs = std::max(head_.durationMs, timeMs);
    lastTime_ = std::max(lastTime_, timeMs);
    ++written_;
    // The head goes down with the first record, so that the file is readable from then on.
    return written_ == 1 ? WriteHead() : platform::kErrorSuccess;
}

// Stores a message from its wire header and the bytes behind it. A negative length is refused
// here, before it is converted to an unsigned size and becomes huge.
int RecordingWriter::AppendMessage(std::uint64_t timeMs, const _CLINK& message) {
    if (!IsClink(&message) || message.header == nullptr || message.length < 0) {
        return platform::kErrorInvalidParameter;
    }
    // With a sender block the stored payload is the full body including the block; otherwise it is
    // the plain body.
    const bool block = (message.flags & kClinkSenderBlock) != 0;
    const std::span<const std::uint8_t> payload =
        block
            ? std::span<const std::uint8_t>(message.strings.fullBody, message.count)
            : std::span<const std::uint8_t>(message.body, static_cast<std::size_t>(message.length));
    // Only a message that kept its wire header has one to store.
    if (payload.data() != message.header + kLinkHeaderSize) return platform::kErrorInvalidParameter;
    std::array<std::uint8_t, kLinkHeaderSize> header;
    std::copy_n(message.header, kLinkHeaderSize, header.begin());
    // The body is stored as it lies in memory, so the copy of the header must not call it
    // compressed.
    SetLinkHeaderFlags(header.data(), LinkHeaderFlags(header.data()) & ~kLinkCompressed);
    return Append(timeMs, header, payload);
}

// Overwrites the first bytes in place; the records behind them are not touched.
int RecordingWriter::WriteHead() {
    const std::vector<std::uint8_t> head = BuildRecordingHead(head_);
    return WriteAt(fd_, head, 0);
}

// Writes the final head, then closes the file, which also releases the lock. Without new records
// the head is left alone, so a file opened for appending stays unchanged. Asked for 4000 ms with a
// last record at 4500, it stores 4500. The file is closed even when the head write fails.
int RecordingWriter::Close(std::uint64_t durationMs) {
    if (!IsOpen()) return platform::kErrorSuccess;
    int error = platform::kErrorSuccess;
    if (written_ > 0) {
        // A duration shorter than the last record's time would cut the playback short.
        head_.durationMs = std::max(durationMs, lastTime_);
        error = WriteHead();
    }
    ::close(fd_);
    fd_ = -1;
    return error;
}

// ---- RecordingReader ----

int RecordingReader::Open(const std::filesystem::path& path) {
    // Drops the previous file first, so a failed open leaves the reader closed.
    Close();
    int error = 0;
    const int fd = OpenRegular(path, O_RDONLY, error);
    if (fd < 0) return error;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = platform::FromErrno(errno);
        ::close(fd);
        return error;
    }
    RecordingHead head;
    RecordScan scan;
    error = CheckRecording(fd, static_cast<std::uint64_t>(info.st_size), head, scan);
    if (error != 0) {
        ::close(fd);
        return error;
    }
    fd_ = fd;
    head_ = std::move(head);
    // Reading stops where the whole records end, and the damage is kept for ReadNext to report
    // there. Damaged framing therefore does not fail the open.
    size_ = scan.intactEnd;
    tailError_ = scan.damage;
    offset_ = kRecordingHeadSize;
    return platform::kErrorSuccess;
}

// Hands out records in file order. The offset moves only on success, so after an error the next
// call tries the same record again.
int RecordingReader::ReadNext(RecordingRecord& record) {
    if (!IsOpen()) return platform::kErrorInvalidHandle;
    // After the last whole record, each further call gives the same answer: the damage found by
    // the scan, or the normal end.
    if (offset_ >= size_) return tailError_ != 0 ? tailError_ : kRecordingEnd;
    // The framing is checked again although Open scanned it, because the file can change between
    // the scan and this read.
    if (size_ - offset_ < kRecordingRecordPrefix) return platform::kErrorBadFormat;
    std::uint8_t prefix[kRecordingRecordPrefix];
    const ssize_t got = ReadAt(fd_, prefix, sizeof prefix, offset_);
    if (got < 0) return platform::FromErrno(errno);
    if (static_cast<std::size_t>(got) < sizeof prefix) return platform::kErrorBadFormat;

    const LINK_HEADER fields = ReadLinkHeader(prefix + kRecordingTimeSize);
    if (fields.magic != kLinkMagic || fields.length < kLinkLengthBias) {
        return platform::kErrorBadFormat;
    }
    const std::uint64_t payload = fields.PayloadLength();
    if (payload > size_ - offset_ - kRecordingRecordPrefix) return platform::kErrorBadFormat;

    RecordingRecord next;
    platform::ByteReader reader(prefix);
    reader.ReadU64(next.timeMs);
    std::copy_n(prefix + kRecordingTimeSize, kLinkHeaderSize, next.header.begin());
    next.payload.resize(static_cast<std::size_t>(payload));
    const ssize_t body =
        ReadAt(fd_, next.payload.data(), next.payload.size(), offset_ + kRecordingRecordPrefix);
    if (body < 0) return platform::FromErrno(errno);
    // The file has become shorter than it was when it was opened.
    if (static_cast<std::uint64_t>(body) < payload) return platform::kErrorBadFormat;

    // Done before the record is handed over, so the caller sees the flag in the header.
    MarkSenderBlock(next);
    offset_ += kRecordingRecordPrefix + payload;
    record = std::move(next);
    return platform::kErrorSuccess;
}

// Also resets the end and the kept damage, so nothing of one file shows in the next. Calling it on
// a closed reader is harmless.
void RecordingReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    head_ = RecordingHead{};
    size_ = 0;
    offset_ = 0;
    tailError_ = 0;
}

}  // namespace netsession
