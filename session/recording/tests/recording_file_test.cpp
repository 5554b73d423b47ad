#include "session/recording/recording_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/tests/temp_dir.h"
#include "session/wire/link_decode.h"
#include "session/wire/tests/link_test_support.h"

namespace netsession {
namespace {

using linktest::Bytes;
using linktest::Frame;
using linktest::Header;
using linktest::Join;
using linktest::List;
using linktest::SenderBlock;
using linktest::Text;

Bytes ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes Le64(std::uint64_t v) {
    Bytes b(8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}

// A head record laid out by hand: time 0, the header of 5000 on channel 8 with flag 0x0080
// and the length field 1037, the strings, zeros up to 1050 bytes.
Bytes HandHead(std::initializer_list<std::string> strings) {
    Bytes head = Join({Le64(0),
                       {0x10, 0x04, 0x0D, 0x04, 0x00, 0x08, 0x00, 0x80, 0x00, 0x00, 0x00, 0x88,
                        0x13, 0x00, 0x00, 0x00},
                       List(strings)});
    head.resize(1050, 0);
    return head;
}

// A record as it stands in the file.
Bytes StoredRecord(std::uint64_t time, std::uint16_t channel, std::uint16_t id,
                   const Bytes& payload, std::uint16_t flags = 0x0080) {
    return Join({Le64(time), Frame(channel, id, payload, flags)});
}

class RecordingFile : public ::testing::Test {
  protected:
    std::filesystem::path Path(const std::string& name = "session.qrec") const {
        return dir_ / name;
    }
    platform::testing::TempDir dir_;
    linktest::RecordingContext connection_;
};

TEST_F(RecordingFile, HeadMatchesTheFormatByteForByte) {
    RecordingHead head;
    head.records = 3;
    head.durationMs = 4567;
    head.title = "Demo";
    head.viewerRecords = 1;
    head.voiceRecords = 1;
    head.chatRecords = 1;
    const Bytes expected = HandHead({"4", "4567", "Demo", "", "", "1", "1", "1", "0", "V1.0.1.0"});
    EXPECT_EQ(BuildRecordingHead(head), expected);

    RecordingHead parsed;
    ASSERT_EQ(ParseRecordingHead(expected, parsed), 0);
    EXPECT_EQ(parsed.records, 3u);
    EXPECT_EQ(parsed.durationMs, 4567u);
    EXPECT_EQ(parsed.title, "Demo");
    EXPECT_EQ(parsed.viewerRecords + parsed.voiceRecords + parsed.chatRecords, 3u);
    EXPECT_EQ(parsed.videoRecords, 0u);
}

TEST_F(RecordingFile, TitleTooLongForTheHeadIsCutToFit) {
    RecordingHead head;
    head.records = 1;
    head.title = std::string(2000, 'T');
    const Bytes bytes = BuildRecordingHead(head);
    ASSERT_EQ(bytes.size(), 1050u);
    RecordingHead parsed;
    ASSERT_EQ(ParseRecordingHead(bytes, parsed), 0);
    // 1026 payload bytes less the count word, "2", "0", four "0"s, two empty strings, the
    // version and ten terminators leave exactly 1000 bytes for the title.
    EXPECT_EQ(parsed.title, std::string(1000, 'T'));
    EXPECT_EQ(bytes.back(), 0);  // the version's terminator is the last byte
    EXPECT_EQ(std::string(bytes.end() - 9, bytes.end() - 1), "V1.0.1.0");
}

TEST_F(RecordingFile, RecordsComeBackAsWrittenAndDecode) {
    const Bytes screen = {11, 1, 2, 3, 4, 5};
    const Bytes chat = List({"10:00", "Alice", "alice", "hello"});
    const Bytes voiceBody = {9, 8, 7};
    const Bytes voice = Join({SenderBlock("alice", Header(2, 0, voiceBody.size())), voiceBody});
    const Bytes video = {6, 0, 0, 1};
    {
        RecordingWriter writer;
        ASSERT_EQ(writer.Create(Path(), "Weekly"), 0);
        ASSERT_EQ(writer.Append(0, Header(3, 0, screen.size()), screen), 0);
        ASSERT_EQ(writer.Append(100, Header(1, 0, chat.size()), chat), 0);
        ASSERT_EQ(writer.Append(200, Header(2, 0, voice.size(), 0x0400), voice), 0);
        ASSERT_EQ(writer.Append(300, Header(10, 0, video.size()), video), 0);
        EXPECT_EQ(writer.FileBytes(),
                  1050u + 4 * 24 + screen.size() + chat.size() + voice.size() + video.size());
        ASSERT_EQ(writer.Close(1000), 0);
    }

    // The file's bytes: the head, then each record; chat alone is stored scrambled.
    const Bytes file = ReadFileBytes(Path());
    const Bytes expected =
        Join({HandHead({"5", "1000", "Weekly", "", "", "1", "1", "1", "1", "V1.0.1.0"}),
              StoredRecord(0, 3, 0, screen),
              StoredRecord(100, 1, 0, linktest::ScrambledPayload(chat), 0x00A0),
              StoredRecord(200, 2, 0, voice, 0x0480), StoredRecord(300, 10, 0, video)});
    EXPECT_EQ(file, expected);

    RecordingReader reader;
    ASSERT_EQ(reader.Open(Path()), 0);
    EXPECT_EQ(reader.Head().records, 4u);
    EXPECT_EQ(reader.Head().title, "Weekly");
    EXPECT_EQ(reader.Head().durationMs, 1000u);

    std::vector<ClinkPtr> messages;
    RecordingRecord record;
    int result = 0;
    while ((result = reader.ReadNext(record)) == 0) {
        int error = -1;
        messages.push_back(RecordToLink(connection_, record, error));
        ASSERT_EQ(error, 0);
    }
    EXPECT_EQ(result, kRecordingEnd);
    ASSERT_EQ(messages.size(), 4u);

    EXPECT_EQ(messages[0]->channel, 3u);
    EXPECT_EQ(messages[0]->time, 0);
    EXPECT_EQ(Bytes(messages[0]->body, messages[0]->body + messages[0]->length), screen);
    EXPECT_NE(messages[0]->flags & kClinkReplayed, 0u);

    // Chat comes back in clear and parsed as a chat line.
    EXPECT_EQ(messages[1]->channel, 1u);
    EXPECT_EQ(messages[1]->messageId, 3u);
    EXPECT_EQ(messages[1]->time, 100);
    EXPECT_STREQ(GetString(messages[1].get(), 3), "hello");

    // The voice record keeps its sender block; the replayed sender is marked with '*'.
    EXPECT_EQ(messages[2]->channel, 2u);
    EXPECT_STREQ(messages[2]->sender, "alice*");
    EXPECT_EQ(Bytes(messages[2]->body, messages[2]->body + messages[2]->length), voiceBody);

    EXPECT_EQ(messages[3]->channel, 10u);
    EXPECT_EQ(messages[3]->time, 300);
}

TEST_F(RecordingFile, DecodedMessageIsStoredWithItsSenderBlock) {
    // A received message, decoded as the receive path does, goes into the file whole.
    const Bytes body = {1, 2, 3, 4};
    const Bytes payload = Join({SenderBlock("bob", Header(10, 0, body.size())), body});
    const Bytes frame = Frame(10, 0, payload, 0x0400);
    ClinkPtr received(NewClink(&connection_, payload.size(), 10, 0, 0, frame.data()));
    std::copy(payload.begin(), payload.end(), received->body);
    int error = 0;
    received = DecodeLinkMessage(connection_, std::move(received), error);
    ASSERT_TRUE(received) << error;
    {
        RecordingWriter writer;
        ASSERT_EQ(writer.Create(Path(), ""), 0);
        ASSERT_EQ(writer.AppendMessage(42, *received), 0);
    }  // the destructor closes and writes the head
    RecordingReader reader;
    ASSERT_EQ(reader.Open(Path()), 0);
    RecordingRecord record;
    ASSERT_EQ(reader.ReadNext(record), 0);
    EXPECT_EQ(record.payload, payload);
    ClinkPtr replayed = RecordToLink(connection_, record, error);
    ASSERT_TRUE(replayed);
    EXPECT_STREQ(replayed->sender, "bob*");
    EXPECT_EQ(Bytes(replayed->body, replayed->body + replayed->length), body);
}

TEST_F(RecordingFile, RecordingStoppedBeforeAnyRecordLeavesAnEmptyFile) {
    WriteFileBytes(Path(), Text("old contents"));
    RecordingWriter writer;
    ASSERT_EQ(writer.Create(Path(), "nothing"), 0);
    ASSERT_EQ(writer.Close(5000), 0);
    EXPECT_EQ(std::filesystem::file_size(Path()), 0u);
}

TEST_F(RecordingFile, ANewRecordingIsForItsOwnerOnly) {
    RecordingWriter writer;
    ASSERT_EQ(writer.Create(Path(), "private"), 0);
    ASSERT_EQ(writer.Close(0), 0);
    struct stat info {};
    ASSERT_EQ(::stat(Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RecordingFile, FileIsReadableFromTheFirstRecordOnWithoutAClose) {
    // A recorder that dies without closing still leaves a playable file: the head is on disk
    // from the first record, and records written after it are found by the reader.
    RecordingWriter writer;
    ASSERT_EQ(writer.Create(Path(), "crash"), 0);
    const Bytes data = {11, 0, 0};
    ASSERT_EQ(writer.Append(10, Header(3, 0, data.size()), data), 0);
    {
        RecordingReader reader;
        ASSERT_EQ(reader.Open(Path()), 0);
        EXPECT_EQ(reader.Head().records, 1u);
        EXPECT_EQ(reader.Head().title, "crash");
    }
    ASSERT_EQ(writer.Append(20, Header(3, 0, data.size()), data), 0);
    ASSERT_EQ(writer.Append(30, Header(2, 0, data.size()), data), 0);
    RecordingReader reader;
    ASSERT_EQ(reader.Open(Path()), 0);
    EXPECT_EQ(reader.Head().records, 3u);
    EXPECT_EQ(reader.Head().viewerRecords, 2u);
    EXPECT_EQ(reader.Head().voiceRecords, 1u);
    EXPECT_EQ(reader.Head().durationMs, 30u);
    RecordingRecord record;
    int count = 0;
    while (reader.ReadNext(record) == 0) ++count;
    EXPECT_EQ(count, 3);
}

TEST_F(RecordingFile, AppendingContinuesTheCounts) {
    const Bytes data = {2, 9, 9};
    {
        RecordingWriter writer;
        ASSERT_EQ(writer.Create(Path(), "first"), 0);
        ASSERT_EQ(writer.Append(0, Header(3, 0, data.size()), data), 0);
        ASSERT_EQ(writer.Append(50, Header(10, 0, data.size()), data), 0);
        ASSERT_EQ(writer.Close(2000), 0);
    }
    {
        RecordingWriter writer;
        ASSERT_EQ(writer.OpenForAppend(Path(), "second"), 0);
        EXPECT_EQ(writer.Head().records, 2u);
        EXPECT_EQ(writer.Head().durationMs, 2000u);
        ASSERT_EQ(writer.Append(2100, Header(3, 0, data.size()), data), 0);
        ASSERT_EQ(writer.Close(2500), 0);
    }
    RecordingReader reader;
    ASSERT_EQ(reader.Open(Path()), 0);
    EXPECT_EQ(reader.Head().records, 3u);
    EXPECT_EQ(reader.Head().viewerRecords, 2u);
    EXPECT_EQ(reader.Head().videoRecords, 1u);
    EXPECT_EQ(reader.Head().durationMs, 2500u);
    EXPECT_EQ(reader.Head().title, "second");
}

TEST_F(RecordingFile, SecondWriterOnTheSameFileIsRefused) {
    RecordingWriter first;
    ASSERT_EQ(first.Create(Path(), ""), 0);
    const Bytes data = {1};
    ASSERT_EQ(first.Append(0, Header(3, 0, 1), data), 0);
    RecordingWriter second;
    EXPECT_EQ(second.Create(Path(), ""), kRecordingInUse);
    EXPECT_EQ(second.OpenForAppend(Path(), ""), kRecordingInUse);
    // The refused writer did not empty the first one's file.
    EXPECT_GT(std::filesystem::file_size(Path()), 1050u);
}

TEST_F(RecordingFile, MissingFileIsNotFound) {
    RecordingReader reader;
    EXPECT_EQ(reader.Open(Path("none.qrec")), platform::kErrorFileNotFound);
    RecordingWriter writer;
    EXPECT_EQ(writer.OpenForAppend(Path("none.qrec"), ""), platform::kErrorFileNotFound);
}

// The damaged recordings: each is refused with 11 by the reader and by the appending writer.
TEST_F(RecordingFile, DamageRefusesAnAppendAndEndsAReadAfterTheWholeRecords) {
    const Bytes good =
        Join({HandHead({"3", "500", "t", "", "", "1", "0", "0", "1", "V1.0.1.0"}),
              StoredRecord(0, 3, 0, {11, 1, 2, 3}), StoredRecord(400, 10, 0, {6, 1})});
    const std::size_t secondRecord = 1050 + 24 + 4;
    constexpr int kBadHead = -1;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        int whole;  // records read before the damage; kBadHead: the open fails
    };
    auto replaceHead = [](Bytes& b, Bytes head) { std::copy(head.begin(), head.end(), b.begin()); };
    const std::vector<Case> cases = {
        {"shorter than the head", [](Bytes& b) { b.resize(1000); }, kBadHead},
        {"empty file", [](Bytes& b) { b.clear(); }, kBadHead},
        {"last record cut short", [](Bytes& b) { b.pop_back(); }, 1},
        {"a partial record prefix at the end", [](Bytes& b) { b.resize(b.size() + 10, 0); }, 2},
        {"length field below 11", [&](Bytes& b) { b[secondRecord + 8 + 2] = 5; }, 1},
        {"length field past the end", [&](Bytes& b) { b[secondRecord + 8 + 3] = 0x40; }, 1},
        {"wrong magic in a record", [&](Bytes& b) { b[secondRecord + 8] = 0x11; }, 1},
        {"wrong magic at offset 8", [](Bytes& b) { b[8] = 0; }, kBadHead},
        {"head length field not 1037", [](Bytes& b) { b[10] = 0x0C; }, kBadHead},
        {"head of another message", [](Bytes& b) { b[8 + 11] = 0x89; }, kBadHead},
        {"head with seven strings",
         [&](Bytes& b) {
             replaceHead(b, HandHead({"3", "500", "t", "", "", "1", "0"}));
         },
         kBadHead},
        {"head with nine strings",
         [&](Bytes& b) {
             replaceHead(b, HandHead({"3", "500", "t", "", "", "1", "0", "0", "1"}));
         },
         kBadHead},
        {"head with another version",
         [&](Bytes& b) {
             replaceHead(b, HandHead({"3", "500", "t", "", "", "1", "0", "0", "1", "V2.0.0.0"}));
         },
         kBadHead},
        {"head naming more records than the file holds",
         [&](Bytes& b) {
             replaceHead(b, HandHead({"4", "500", "t", "", "", "1", "0", "0", "1", "V1.0.1.0"}));
         },
         2},
        {"string count running past the head",
         [](Bytes& b) {
             b[24] = 0xFF;
             std::fill(b.begin() + 26, b.begin() + 1050, 'x');
         },
         kBadHead},
    };

    WriteFileBytes(Path(), good);
    {
        RecordingReader reader;
        ASSERT_EQ(reader.Open(Path()), 0) << "the undamaged file";
        EXPECT_EQ(reader.TailError(), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = good;
        c.damage(bytes);
        WriteFileBytes(Path(), bytes);
        RecordingWriter writer;
        EXPECT_EQ(writer.OpenForAppend(Path(), ""), platform::kErrorBadFormat);
        writer.Close(0);
        EXPECT_EQ(ReadFileBytes(Path()), bytes) << "the refused file was changed";

        RecordingReader reader;
        if (c.whole == kBadHead) {
            EXPECT_EQ(reader.Open(Path()), platform::kErrorBadFormat);
            continue;
        }
        ASSERT_EQ(reader.Open(Path()), 0);
        EXPECT_EQ(reader.TailError(), platform::kErrorBadFormat);
        EXPECT_EQ(reader.Head().records, static_cast<std::uint64_t>(c.whole));
        RecordingRecord record;
        for (int i = 0; i < c.whole; ++i) EXPECT_EQ(reader.ReadNext(record), 0) << i;
        EXPECT_EQ(reader.ReadNext(record), platform::kErrorBadFormat);
    }
}

TEST_F(RecordingFile, AHeadNamingNoRecordsIsAnEmptyRecording) {
    for (const char* count : {"0", "1"}) {
        SCOPED_TRACE(count);
        const Bytes head = HandHead({count, "0", "t", "", "", "0", "0", "0", "0", "V1.0.1.0"});
        WriteFileBytes(Path(), head);
        RecordingReader reader;
        ASSERT_EQ(reader.Open(Path()), 0);
        EXPECT_EQ(reader.Head().records, 0u);
        EXPECT_EQ(reader.TailError(), 0);
        RecordingRecord record;
        EXPECT_EQ(reader.ReadNext(record), netsession::kRecordingEnd);
        reader.Close();

        // Records behind it count as a writer that never closed left them.
        WriteFileBytes(Path(), Join({head, StoredRecord(0, 3, 0, {11, 1})}));
        ASSERT_EQ(reader.Open(Path()), 0);
        EXPECT_EQ(reader.Head().records, 1u);
        EXPECT_EQ(reader.ReadNext(record), 0);
    }
}

TEST_F(RecordingFile, EightStringHeadOfAnOlderWriterIsAccepted) {
    WriteFileBytes(Path(), Join({HandHead({"2", "70", "old", "", "", "1", "0", "0"}),
                                 StoredRecord(0, 3, 0, {11})}));
    RecordingReader reader;
    ASSERT_EQ(reader.Open(Path()), 0);
    EXPECT_EQ(reader.Head().records, 1u);
    EXPECT_EQ(reader.Head().title, "old");
}

TEST_F(RecordingFile, SenderBlockFlagIsSetOnlyForAWellFormedBlock) {
    const Bytes body = {5, 5};
    const Bytes block = Join({SenderBlock("carol", Header(2, 0, body.size())), body});
    Bytes noNul = block;
    std::fill(noNul.begin() + 4, noNul.begin() + 10, 'z');  // the name's NUL is gone
    Bytes shortBlock = block;
    shortBlock[2] = 3;  // a block length below the minimum
    Bytes badInner = block;
    badInner[10] = 0;  // the inner header's magic
    struct Case {
        const char* name;
        std::uint16_t channel;
        Bytes payload;
        bool flagged;
    };
    const std::vector<Case> cases = {
        {"voice with a block", 2, block, true},
        {"video with a block", 10, block, true},
        {"voice without a block", 2, {1, 0, 0xFF, 0xFF, 1, 2, 3}, false},
        {"block whose name has no end", 2, noNul, false},
        {"block length below five", 2, shortBlock, false},
        {"inner header without magic", 10, badInner, false},
        {"viewer channel is left alone", 3, block, false},
        {"empty payload", 2, {}, false},
    };
    Bytes file = HandHead(
        {std::to_string(cases.size() + 1), "0", "", "", "", "0", "0", "0", "0", "V1.0.1.0"});
    for (const Case& c : cases) file = Join({file, StoredRecord(0, c.channel, 0, c.payload)});
    WriteFileBytes(Path(), file);

    RecordingReader reader;
    ASSERT_EQ(reader.Open(Path()), 0);
    for (const Case& c : cases) {
        RecordingRecord record;
        ASSERT_EQ(reader.ReadNext(record), 0) << c.name;
        EXPECT_EQ((record.Fields().flags & kLinkSenderBlock) != 0, c.flagged) << c.name;
        int error = -1;
        ClinkPtr message = RecordToLink(connection_, record, error);
        ASSERT_TRUE(message) << c.name << " " << error;
        if (c.flagged) {
            EXPECT_STREQ(message->sender, "carol*") << c.name;
        } else {
            EXPECT_EQ(message->sender, nullptr) << c.name;
            EXPECT_EQ(message->length, static_cast<std::int32_t>(c.payload.size())) << c.name;
        }
    }
}

TEST_F(RecordingFile, RecordBufferIsReadWithinItsBounds) {
    // The body of a playback batch: records back to back.
    const Bytes buffer = Join({StoredRecord(5, 3, 0, {11, 2}), StoredRecord(6, 1, 3, {})});
    platform::ByteReader reader(buffer);
    RecordingRecord first;
    RecordingRecord second;
    ASSERT_EQ(ReadRecord(reader, first), 0);
    ASSERT_EQ(ReadRecord(reader, second), 0);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(first.timeMs, 5u);
    EXPECT_EQ(first.payload, (Bytes{11, 2}));
    EXPECT_TRUE(second.payload.empty());

    for (std::size_t cut = 1; cut < buffer.size(); ++cut) {
        if (cut == 26) continue;  // the first record whole
        const Bytes part(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(cut));
        platform::ByteReader partial(part);
        RecordingRecord record;
        int result = ReadRecord(partial, record);
        if (result == 0) result = ReadRecord(partial, record);
        EXPECT_EQ(result, platform::kErrorBadFormat) << "cut at " << cut;
    }
}

TEST_F(RecordingFile, RecordsThatCannotBeDecodedAreRefused) {
    struct Case {
        const char* name;
        Bytes record;
    };
    const std::vector<Case> cases = {
        {"enciphered", StoredRecord(0, 3, 0, {1, 2, 3, 4, 5, 6, 7, 8}, 0x1080)},
        {"compressed body that does not inflate", StoredRecord(0, 3, 0, {1, 2, 3}, 0x0082)},
        {"string list running past the body", StoredRecord(0, 8, 3015, {9, 0, 'a'})},
    };
    for (const Case& c : cases) {
        platform::ByteReader reader(c.record);
        RecordingRecord record;
        ASSERT_EQ(ReadRecord(reader, record), 0) << c.name;
        int error = 0;
        EXPECT_FALSE(RecordToLink(connection_, record, error)) << c.name;
        EXPECT_EQ(error, platform::kErrorBadFormat) << c.name;
    }
}

TEST_F(RecordingFile, HeadersNamingACipherOrMissingTheMagicAreNotWritten) {
    RecordingWriter writer;
    ASSERT_EQ(writer.Create(Path(), ""), 0);
    const Bytes data = {1, 2};
    EXPECT_EQ(writer.Append(0, Header(3, 0, 2, 0x1000), data), platform::kErrorInvalidParameter);
    Bytes noMagic = Header(3, 0, 2);
    noMagic[0] = 0;
    EXPECT_EQ(writer.Append(0, noMagic, data), platform::kErrorInvalidParameter);
    EXPECT_EQ(writer.Append(0, Bytes(15, 0), data), platform::kErrorInvalidParameter);
    EXPECT_EQ(writer.RecordsWritten(), 0u);
    RecordingWriter closed;
    EXPECT_EQ(closed.Append(0, Header(3, 0, 2), data), platform::kErrorInvalidHandle);
}

// Runs in a child process: a file-size limit makes the third record's write fail.
int WriteUntilTheLimit(const std::filesystem::path& path) {
    ::signal(SIGXFSZ, SIG_IGN);
    const Bytes payload(100, 0x33);
    const rlimit limit{1050 + 2 * 124 + 50, 1050 + 2 * 124 + 50};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    RecordingWriter writer;
    if (writer.Create(path, "full") != 0) return 11;
    if (writer.Append(0, Header(3, 0, payload.size()), payload) != 0) return 12;
    if (writer.Append(1, Header(3, 0, payload.size()), payload) != 0) return 13;
    if (writer.Append(2, Header(3, 0, payload.size()), payload) == 0) return 14;  // must fail
    if (std::filesystem::file_size(path) != 1050 + 2 * 124) return 15;  // no partial record
    if (writer.Close(10) != 0) return 16;
    RecordingReader reader;
    if (reader.Open(path) != 0 || reader.Head().records != 2) return 17;
    return 0;
}

TEST_F(RecordingFile, WriteErrorIsReportedAndLeavesNoPartialRecord) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path path = Path();
    EXPECT_EXIT(::_exit(WriteUntilTheLimit(path)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace netsession
