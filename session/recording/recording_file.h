// The local recording file (*.qrec): a head record followed by the recorded messages.
//
// Every record is an 8-byte little-endian time (ms since the recording began), a 16-byte link
// header and its payload (length field - 11 bytes). The head is the first record, exactly
// 1050 bytes at offset 0: time 0, the header of message 5000 on channel 8 with flag 0x0080
// and the length field 1037, then a string list padded with zeros to offset 1050:
//
//   0 records including the head   1 duration in ms   2 title   3, 4 empty
//   5 records of channel 3   6 of channel 2   7 of channel 1   8 of channel 10   9 "V1.0.1.0"
//
// A stored record carries flag 0x0080, no scrambling or cipher flags, and its payload in
// clear, except chat (channel 1), whose payload is stored scrambled with flag 0x0020.
//
// The writer puts the head down together with the first record and again when it closes, so
// a recorder that dies half-way leaves a readable file. The reader checks the head and the
// framing of every record before it hands out the first one; counts that fall short of the
// records in the file (a writer that never closed) are taken from the file itself. A file
// whose records end in a damaged one is read up to it, and the damage is reported there.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "session/wire/link_context.h"
#include "session/wire/link_message.h"
#include "session/wire/wire_header.h"

namespace netsession {

inline constexpr std::size_t kRecordingHeadSize = 1050;
inline constexpr std::size_t kRecordingTimeSize = 8;
inline constexpr std::size_t kRecordingRecordPrefix = kRecordingTimeSize + kLinkHeaderSize;
inline constexpr std::size_t kRecordingHeadPayload = kRecordingHeadSize - kRecordingRecordPrefix;
inline constexpr std::uint32_t kRecordingHeadLengthField = kRecordingHeadPayload + kLinkLengthBias;
inline constexpr std::uint16_t kRecordingHeadMessageId = 5000;
inline constexpr std::uint16_t kRecordingHeadChannel = 8;
inline constexpr const char* kRecordingVersion = "V1.0.1.0";
inline constexpr std::size_t kRecordingHeadStrings = 10;
inline constexpr std::size_t kRecordingHeadMinimumStrings = 8;

// ReadNext's answer after the last record (ERROR_HANDLE_EOF).
inline constexpr int kRecordingEnd = 38;
// The file is held by another recorder (ERROR_SHARING_VIOLATION).
inline constexpr int kRecordingInUse = 32;

// What the head says about the recording.
struct RecordingHead {
    std::uint64_t records = 0;  // records after the head
    std::uint64_t durationMs = 0;
    std::string title;
    std::uint64_t viewerRecords = 0;  // channel 3
    std::uint64_t voiceRecords = 0;   // channel 2
    std::uint64_t chatRecords = 0;    // channel 1
    std::uint64_t videoRecords = 0;   // channel 10

    // Counts one more record of the channel (total and the per-channel figure).
    void Count(std::uint16_t channel);
};

// The exact 1050 bytes of the head record. A title too long for the head is cut to fit; a
// title is also cut at an embedded NUL.
std::vector<std::uint8_t> BuildRecordingHead(const RecordingHead& head,
                                             std::uint16_t connectionId = 0);

// Reads a head record (at least 1050 bytes). Returns 0, or kErrorBadFormat (11) for a wrong
// magic, message id or length field, fewer than 8 strings, a wrong version in string 9 when
// there are more than 8, or a cipher flag. A count in string 0 below 2 names no records.
int ParseRecordingHead(std::span<const std::uint8_t> bytes, RecordingHead& head);

// One record: its time, its 16 header bytes as stored and its payload.
struct RecordingRecord {
    std::uint64_t timeMs = 0;
    std::array<std::uint8_t, kLinkHeaderSize> header{};
    std::vector<std::uint8_t> payload;

    LINK_HEADER Fields() const { return ReadLinkHeader(header.data()); }
};

// Reads the next record from a buffer of records (a file's bytes, or the body of a 4018
// message). Returns 0, or kErrorBadFormat (11) for a truncated record, a wrong magic or a
// length field below 11; the reader's position is then undefined.
int ReadRecord(platform::ByteReader& reader, RecordingRecord& record);

// Appends the record's bytes as they stand (time, header, payload).
void WriteRecord(const RecordingRecord& record, platform::ByteWriter& writer);

// The stored form of a message given as its 16-byte header and clear payload: flag 0x0080
// set, the coding flags 0x0010, 0x1000 and 0x2000 cleared, the length field set from the
// payload, and a chat payload scrambled with 0x0020 (0x0020 cleared otherwise). Returns 0, or
// kErrorInvalidParameter (87) for a header without the magic or a payload too long for the
// length field.
int MakeStoredRecord(std::uint64_t timeMs, std::span<const std::uint8_t> header,
                     std::span<const std::uint8_t> payload, RecordingRecord& record);

// True when the payload begins with a well-formed sender block: the word 1, a block length of
// at least 5 that leaves room for the inner header, a NUL-terminated name inside the block
// and an inner header with the link magic.
bool HasSenderBlock(std::span<const std::uint8_t> payload);

// Voice and video records (channels 2 and 10) of older recordings lack flag 0x0400 although
// they carry a sender block: sets the flag when such a record carries a well-formed block.
void MarkSenderBlock(RecordingRecord& record);

// Makes a link message of the record: the header unscrambled, the time taken over, then the
// decode step (the replayed flag marks the sender with '*'). Returns the message, or null
// with error kErrorBadFormat (11) for a record that cannot be decoded (a cipher flag among
// them) or kErrorNotEnoughMemory (8).
ClinkPtr RecordToLink(LinkContext& connection, const RecordingRecord& record, int& error);

// Writes a recording. Not safe for concurrent use: the recorder serialises its calls.
class RecordingWriter {
  public:
    RecordingWriter() = default;
    // Closes an open file as Close does, with the latest record's time as the duration.
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // Creates the file, or empties an existing one, and keeps room for the head; nothing is
    // written before the first record. Returns 0, kRecordingInUse (32) when another writer
    // holds the file, or the Win32 code of the failure.
    int Create(const std::filesystem::path& path, std::string title);
    // Opens an existing recording to add records at its end; the counts continue from the
    // file. Returns 0, 2 when it does not exist, kErrorBadFormat (11) for a damaged one,
    // kRecordingInUse (32), or the Win32 code of the failure.
    int OpenForAppend(const std::filesystem::path& path, std::string title);

    // Writes one record (MakeStoredRecord) at the end of the file; the first record written
    // since opening also writes the head. A record that cannot be written whole is cut off
    // again. Returns 0, kErrorInvalidParameter (87) for a bad header or payload,
    // kErrorInvalidHandle (6) when no file is open, or the Win32 code of the write error
    // (the recorder reports it with status 1103).
    int Append(std::uint64_t timeMs, std::span<const std::uint8_t> header,
               std::span<const std::uint8_t> payload);
    // Appends a decoded message: its header copy and its payload with the sender block when
    // it had one. A decoded body is plain, so the compression flag is cleared.
    int AppendMessage(std::uint64_t timeMs, const _CLINK& message);

    // Rewrites the head with the duration when records were written since opening, then
    // closes the file. Returns 0 or the Win32 code of the write error; the file is closed
    // either way.
    int Close(std::uint64_t durationMs);

    bool IsOpen() const { return fd_ >= 0; }
    const RecordingHead& Head() const { return head_; }
    // Bytes in the file, the head's room included.
    std::uint64_t FileBytes() const { return end_; }
    std::uint64_t RecordsWritten() const { return written_; }

  private:
    int OpenLocked(const std::filesystem::path& path, int flags);
    int WriteHead();

    int fd_ = -1;
    RecordingHead head_;
    std::uint64_t end_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t lastTime_ = 0;
};

// Reads a recording from its start.
class RecordingReader {
  public:
    RecordingReader() = default;
    ~RecordingReader() { Close(); }
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;

    // Opens the file, checks the head and the framing of every record. Returns 0, 2 when it
    // does not exist, kErrorBadFormat (11) for a bad head, or the Win32 code of the failure.
    // Damaged records (a truncated record, a length field below 11, a wrong magic, fewer
    // records than the head names) do not fail the open: the records before the first of
    // them are read, and TailError tells of the damage.
    int Open(const std::filesystem::path& path);
    // The next record after the head, with MarkSenderBlock applied. Returns 0; after the last
    // whole record kRecordingEnd (38), or TailError when the file is damaged; or
    // kErrorBadFormat (11) when the file no longer holds a whole record.
    int ReadNext(RecordingRecord& record);
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    // The head, with its counts and duration taken from the records when they are larger,
    // and its counts those of the whole records when the file is damaged.
    const RecordingHead& Head() const { return head_; }
    // kErrorBadFormat (11) when the records end in a damaged one, or the head names more
    // than the file holds; else 0.
    int TailError() const { return tailError_; }

  private:
    int fd_ = -1;
    RecordingHead head_;
    std::uint64_t size_ = 0;  // where the whole records end
    std::uint64_t offset_ = 0;
    int tailError_ = 0;
};

}  // namespace netsession
