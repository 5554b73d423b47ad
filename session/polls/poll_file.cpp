/*
 * Turns a poll record into the bytes of a one-question file and back, with wrappers that write and
 * read those bytes at the record's path. Saving builds the question body, puts a recording head in
 * front of it, scrambles the body and appends its header and bytes. Loading walks the same layout
 * by the lengths in the headers, unscrambles a copy of the body, unpacks its strings and gathers
 * them in one allocation. The record holds that allocation in poll.loaded until FreeLoadedPoll
 * releases it.
 */
#include "session/polls/poll_file.h"

#include <cstring>
#include <string>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/read_file.h"
#include "session/recording/recording_file.h"
#include "session/wire/link_alloc.h"
#include "session/wire/scramble.h"
#include "session/wire/string_list.h"
#include "session/wire/wire_header.h"

namespace netsession {
namespace {

constexpr std::uint16_t kPollChannel = 14;
// Flags a poll record may carry: the two scramble flags. A cipher, compression or sender block
// has no place in a file.
constexpr std::uint16_t kPollFileFlags = kLinkHeaderScrambled | kLinkBodyScrambled;

// The 16-byte header at offset, unscrambled; false when it is not there or has no magic.
bool ReadHeaderAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::uint8_t* header) {
    // Comparing offset with the size first keeps the unsigned subtraction from wrapping round to a
    // huge value.
    if (offset > bytes.size() || bytes.size() - offset < kLinkHeaderSize) return false;
    std::memcpy(header, bytes.data() + offset, kLinkHeaderSize);
    if (!HasLinkMagic(header)) return false;
    // The flags are read before unscrambling because they tell whether there is anything to
    // unscramble. Only the caller's copy changes, never the file bytes.
    if ((LinkHeaderFlags(header) & kLinkHeaderScrambled) != 0) ScrambleHeaderBytes(header);
    return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> BuildPollFile(const _POLLING& poll,
                                                       std::uint16_t connectionId) {
    auto body = BuildQuestionBody(poll);
    // A poll type that is not known, bad choices or a body too large for one link message all end
    // here, before any file bytes exist.
    if (!body || body->size() > kMaxLinkPayload) return std::nullopt;

    RecordingHead head;
    head.records = 1;
    head.title = kPollFileMaker;
    std::vector<std::uint8_t> file = BuildRecordingHead(head, connectionId);
    // A poll file's head carries no flags (a recording's has the replay flag).
    SetLinkHeaderFlags(file.data() + kRecordingTimeSize, 0);
    file.resize(kPollFileQuestionOffset, 0);  // and the record's time, never written

    LINK_HEADER fields;
    // The length field counts the body plus a fixed bias, which ParsePollFile takes off again.
    fields.length = static_cast<std::uint32_t>(body->size() + kLinkLengthBias);
    fields.channel = kPollChannel;
    fields.connectionId = connectionId;
    fields.messageId = kPollMessageId;
    std::uint8_t header[kLinkHeaderSize];
    WriteLinkHeader(fields, header);
    // The body is scrambled in place, so this has to come before header and body are copied into
    // the file.
    ScrambleBody(header, body->data(), body->size(), /*wanted=*/true);
    file.insert(file.end(), header, header + kLinkHeaderSize);
    file.insert(file.end(), body->begin(), body->end());
    return file;
}

// Checks every length against the bytes at hand before using it, and writes to the record only
// after the last step that can fail. An empty input succeeds and leaves the record as it was, so
// poll.loaded does not show a fresh load in that case.
int ParsePollFile(std::span<const std::uint8_t> bytes, _POLLING& poll) {
    if (bytes.empty()) return platform::kErrorSuccess;
    if (bytes.size() > kMaxPollFileSize) return platform::kErrorBadFormat;

    std::uint8_t header[kLinkHeaderSize];
    if (!ReadHeaderAt(bytes, kRecordingTimeSize, header)) return platform::kErrorBadFormat;
    const std::uint32_t headLength = LinkHeaderLength(header);
    // A length below the bias would wrap in the subtraction that follows.
    if (headLength < kLinkLengthBias) return platform::kErrorBadFormat;
    // The question's place is worked out from the head's own length, not taken from
    // kPollFileQuestionOffset. With the usual head length of 1037 the record starts at 1050, its
    // header at 1058 and its body at 1074.
    const std::size_t recordAt = kRecordingRecordPrefix + (headLength - kLinkLengthBias);

    if (recordAt > bytes.size() || !ReadHeaderAt(bytes, recordAt + kRecordingTimeSize, header)) {
        return platform::kErrorBadFormat;
    }
    const LINK_HEADER fields = ReadLinkHeader(header);
    // A replay flag is let through besides the two scramble flags, though BuildPollFile never asks
    // for one. The minimum length guarantees that the type and code fields read below lie inside
    // the body.
    if (fields.channel != kPollChannel || fields.messageId != kPollMessageId ||
        (fields.flags & ~kPollFileFlags & ~kLinkReplayed) != 0 ||
        fields.length < kLinkLengthBias + kPollPrefixSize + 2) {
        return platform::kErrorBadFormat;
    }
    const std::size_t bodyAt = recordAt + kRecordingRecordPrefix;
    const std::size_t length = fields.length - kLinkLengthBias;
    if (bodyAt > bytes.size() || bytes.size() - bodyAt < length) return platform::kErrorBadFormat;

    // The body is unscrambled before anything in it, its string count too, is read.
    std::vector<std::uint8_t> body(bytes.begin() + static_cast<std::ptrdiff_t>(bodyAt),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(bodyAt + length));
    body.push_back(0);  // room for the unpacker's view; not part of the body
    if ((fields.flags & kLinkBodyScrambled) != 0) {
        ScramblePayloadBytes(std::span(body.data(), length));
    }
    const int type = bytesToInt(body.data(), 2, 2);
    const int code = bytesToInt(body.data(), 4, 2);
    if (!IsPollType(type)) return platform::kErrorBadFormat;
    StringArray strings;
    std::uint32_t count = 0;
    const int unpacked =
        UnpackStringList(body.data(), length, kPollPrefixSize, false, strings, count);
    // Running out of memory is told apart from a bad file, since the same bytes may load later.
    if (unpacked == platform::kErrorNotEnoughMemory) return unpacked;
    if (unpacked != 0) return platform::kErrorBadFormat;

    std::size_t choicesAt = 0;
    const std::size_t lines = QuestionLineCount(type, strings.get(), count, choicesAt);
    const std::string question = JoinQuestionLines(strings.get(), lines);
    // This cannot go below zero: choicesAt is at most count, and equals it when no empty string
    // ends the question.
    const std::size_t choices = IsSelectType(type) ? count - choicesAt : 0;

    // One block: the choice pointers, the question, the choices.
    std::size_t size = sizeof(char*) * choices + question.size() + 1;
    for (std::size_t i = 0; i < choices; ++i) size += std::strlen(strings[choicesAt + i]) + 1;
    auto* block = static_cast<std::uint8_t*>(LinkAlloc(size, /*zero=*/true));
    if (block == nullptr) return platform::kErrorNotEnoughMemory;
    char** pointers = reinterpret_cast<char**>(block);
    char* text = reinterpret_cast<char*>(block + sizeof(char*) * choices);
    std::memcpy(text, question.c_str(), question.size() + 1);
    char* const questionText = text;
    text += question.size() + 1;
    for (std::size_t i = 0; i < choices; ++i) {
        const char* choice = strings[choicesAt + i];
        const std::size_t n = std::strlen(choice);
        std::memcpy(text, choice, n + 1);
        pointers[i] = text;
        text += n + 1;
    }

    // Nothing can fail from here on. The old value of poll.loaded is overwritten, so a record that
    // is used again goes through FreeLoadedPoll first.
    poll.type = type;
    poll.answer = code;
    poll.question = questionText;
    poll.choiceCount = static_cast<int>(choices);
    poll.choices = choices > 0 ? pointers : nullptr;
    poll.loaded = block;
    return platform::kErrorSuccess;
}

int SavePollFile(const _POLLING& poll, std::uint16_t connectionId) {
    // Without a path there is nowhere to write, so no bytes are built.
    if (poll.path == nullptr || poll.path[0] == '\0') return platform::kErrorInvalidParameter;
    const auto file = BuildPollFile(poll, connectionId);
    if (!file) return platform::kErrorInvalidParameter;
    // The answers of the session's attendees: for the owner only.
    return platform::WriteFileAtomic(poll.path, *file, 0600);
}

// Reads the whole file into a local buffer and parses that. The record may keep nothing that
// points into the buffer, which is why ParsePollFile copies all text into its own block.
int LoadPollFile(_POLLING& poll) {
    if (poll.path == nullptr || poll.path[0] == '\0') return platform::kErrorInvalidParameter;
    std::string bytes;
    const int read = platform::ReadWholeFile(poll.path, kMaxPollFileSize, bytes);
    if (read != 0) return read;
    return ParsePollFile(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), poll);
}

// After a load, poll.question and poll.choices point into this block and are not reset here, so
// they must not be read again until they are set anew.
void FreeLoadedPoll(_POLLING& poll) {
    LinkFree(poll.loaded);
    poll.loaded = nullptr;
}

}  // namespace netsession
