// The document store (4022) and server recordings (4017, 4018) over real sockets.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testserver/tests/server_fixture.h"

namespace testserver::test {
namespace {

namespace fs = std::filesystem;

// A 4022 reply split into its parts: a two-byte op, a four-byte status, both low byte first, then
// NUL-terminated strings from offset 6. For op 6 the strings stay empty, because binary records
// follow the status there.
struct DocReply {
    std::uint16_t op = 0;
    // Zero is success for the operations that change or read files, and other values are error
    // codes: 183 for a folder that already exists, 2 for a missing file, 5 for a refused path. In
    // a listing this is the number of records instead.
    std::uint32_t status = 0;
    std::vector<std::string> strings;
};

// The op goes low byte first, and four zero bytes fill the place where a reply has its status, so
// strings start at offset 6 in both directions. Op 5 gives 05 00 00 00 00 00 and then the path.
Bytes DocBody(std::uint16_t op, const std::vector<std::string>& strings) {
    return Strings(strings, Bytes{static_cast<std::uint8_t>(op), static_cast<std::uint8_t>(op >> 8),
                                  0, 0, 0, 0});
}

// Binary mode keeps every byte as it was stored. A file that cannot be opened yields an empty
// string, so a comparison with expected text fails instead of throwing.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts every test with a host and a user in session 800. The host sends all requests and reads
// the replies from its own stream, so replies must be taken in the order of the requests.
class StoreTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        host = Joined("800", "host", "Host");
        user = Joined("800", "user", "User");
    }
    // Only sends, without waiting, so that a test can put data chunks between a request and its
    // reply. A failed assertion here ends this helper, not the test that called it.
    void Request(std::uint16_t op, const std::vector<std::string>& strings) {
        ASSERT_TRUE(host->Send(ScrambledFrame(6, 4022, DocBody(op, strings), host->Id())));
    }
    // Gives nullopt when no 4022 frame comes on channel 16 or when the frame is too short for the
    // six-byte head. The raw payload is kept as well, for callers that read more than the strings.
    std::optional<DocReply> Reply() {
        const auto frame = host->ReadUntil(16, 4022);
        if (!frame || frame->payload.size() < 6) return std::nullopt;
        DocReply reply;
        reply.op = static_cast<std::uint16_t>(frame->payload[0] | (frame->payload[1] << 8));
        // Low byte first: the bytes B7 00 00 00 make 183.
        for (int i = 0; i < 4; ++i)
            reply.status |= static_cast<std::uint32_t>(frame->payload[2 + i]) << (8 * i);
        if (reply.op != 6) reply.strings = frame->StringList(6);
        lastPayload = frame->payload;
        return reply;
    }
    // One request and its reply. A missing reply is compared as op 99, which no caller asks for.
    // The value returned then is a default reply with status 0, so the expectations here are what
    // report the loss, not the caller's check of the status.
    DocReply Ask(std::uint16_t op, const std::vector<std::string>& strings) {
        Request(op, strings);
        const auto reply = Reply();
        EXPECT_TRUE(reply);
        EXPECT_EQ(reply ? reply->op : 99, op);
        return reply.value_or(DocReply{});
    }
    // The names of a listing: the folder's own record first.
    std::vector<std::string> List(const std::string& path) {
        Request(6, {path});
        const auto reply = Reply();
        std::vector<std::string> names;
        if (!reply) return names;
        std::size_t at = 6;
        // The status of a listing is its record count. Each record is four NUL-terminated strings
        // and a fixed block of 24 bytes, so a record's length is known only after walking its
        // strings.
        for (std::uint32_t record = 0; record < reply->status; ++record) {
            std::vector<std::string> strings;
            for (int i = 0; i < 4; ++i) {
                const auto nul = std::find(lastPayload.begin() + static_cast<std::ptrdiff_t>(at),
                                           lastPayload.end(), 0);
                // Only the first string, the name, is used later, but all four must be stepped
                // over, each with its NUL, to reach the fixed block.
                strings.emplace_back(lastPayload.begin() + static_cast<std::ptrdiff_t>(at), nul);
                at = static_cast<std::size_t>(nul - lastPayload.begin()) + 1;
            }
            // Flags 'D' (or a file), 'R', 'W', 'U'; then the size and the time in ms since 1970.
            const bool folder = lastPayload[at] == 'D';
            // Within the fixed block the size is at offset 8 and the time at 16, both eight bytes,
            // low byte first.
            std::uint64_t size = 0, modified = 0;
            for (int i = 0; i < 8; ++i) {
                size |= static_cast<std::uint64_t>(lastPayload[at + 8 + i]) << (8 * i);
                modified |= static_cast<std::uint64_t>(lastPayload[at + 16 + i]) << (8 * i);
            }
            // A folder ends in a slash and a file carries its size, so one string comparison
            // checks name, kind and length: "Public/" or "a.txt:306".
            names.push_back(strings[0] + (folder ? "/" : ":" + std::to_string(size)));
            EXPECT_EQ(std::string(lastPayload.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                  lastPayload.begin() + static_cast<std::ptrdiff_t>(at) + 4),
                      "RWU");
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            // One hour of tolerance in milliseconds: wide enough for slow runs, narrow enough to
            // catch a wrong epoch or unit.
            EXPECT_NEAR(static_cast<double>(modified), static_cast<double>(now), 3'600'000.0);
            at += 24;
        }
        // The walk must end exactly at the last byte; leftover bytes mean that the count or a
        // record's layout is off.
        EXPECT_EQ(at, lastPayload.size());
        return names;
    }
    // The folder on disk that "ConnectionPoint" stands for in requests:
    // ConnectionPoint\Public\keep.txt is Store() / "Public" / "keep.txt".
    fs::path Store() { return server->StoreFolder("800"); }

    std::unique_ptr<RawClient> host;
    std::unique_ptr<RawClient> user;
    // The payload of the last reply taken by Reply(), head included. List() reads its records from
    // here, and each new reply overwrites it.
    Bytes lastPayload;
};

TEST_F(StoreTest, FilesGoInAndOutAndTheTreeChanges) {
    // Nothing was created before this, so a session's first listing already shows both shared
    // folders.
    EXPECT_EQ(List("ConnectionPoint"),
              (std::vector<std::string>{"ConnectionPoint/", "Private/", "Public/"}));
    EXPECT_EQ(Ask(5, {"ConnectionPoint\\Public\\Docs"}).status, 0u);
    EXPECT_EQ(Ask(5, {"ConnectionPoint\\Public\\Docs"}).status, 183u);

    // Upload: "Write", data chunks (the second compressed), then "Abort" ends it.
    Request(1, {"ConnectionPoint\\Public\\Docs\\a.txt"});
    // Data chunks have id 0 and name no file; they belong to the upload that the connection has
    // open.
    ASSERT_TRUE(host->Send(Frame(6, 0, Bytes{'h', 'e', 'l', 'l', 'o', ' '}, host->Id())));
    const std::string rest(300, 'w');
    // compressBound gives the worst-case size for the buffer, and compress then stores the real
    // size in packedSize. Without the resize below, unused bytes would be sent as part of the
    // chunk.
    Bytes packed(compressBound(rest.size()));
    uLongf packedSize = packed.size();
    ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(rest.data()),
                       rest.size()),
              Z_OK);
    packed.resize(packedSize);
    ASSERT_TRUE(host->Send(
        Frame(6, 0, packed, host->Id(), static_cast<std::uint32_t>(rest.size()), 0x0002)));
    // The accepted write request was not answered by itself: had it been, Ask would read that
    // reply first and fail on op 1 instead of 2.
    EXPECT_EQ(Ask(2, {}).status, 0u);
    EXPECT_EQ(ReadText(Store() / "Public" / "Docs" / "a.txt"), "hello " + rest);
    // Forward slashes work as well as backslashes, and the folder's own record shows the path with
    // forward slashes. The size is 6 + 300 = 306.
    EXPECT_EQ(List("ConnectionPoint/Public/Docs"),
              (std::vector<std::string>{"ConnectionPoint/Public/Docs/", "a.txt:306"}));

    // Download: the data chunks on channel 16, then the "Read" reply.
    Request(0, {"ConnectionPoint\\Public\\Docs\\a.txt"});
    // The chunk has to be taken before Reply(), since waiting for the 4022 frame would drop it.
    const auto chunk = host->ReadUntil(16, 0);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(std::string(chunk->payload.begin(), chunk->payload.end()), "hello " + rest);
    const auto done = Reply();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->op, 0);
    EXPECT_EQ(done->status, 0u);
    EXPECT_TRUE(done->strings.empty());

    EXPECT_EQ(
        Ask(4, {"ConnectionPoint\\Public\\Docs\\a.txt", "ConnectionPoint\\Public\\Docs\\b.txt"})
            .status,
        0u);
    // Op 7 copies a whole folder and leaves the source, whose b.txt is deleted by a later step.
    EXPECT_EQ(Ask(7, {"ConnectionPoint\\Public\\Docs", "ConnectionPoint\\Private\\Copy"}).status,
              0u);
    EXPECT_EQ(ReadText(Store() / "Private" / "Copy" / "b.txt"), "hello " + rest);
    // One delete request takes several paths, and Copy goes although it still holds a file.
    EXPECT_EQ(
        Ask(3, {"ConnectionPoint\\Public\\Docs\\b.txt", "ConnectionPoint\\Private\\Copy"}).status,
        0u);
    EXPECT_EQ(List("ConnectionPoint\\Private"),
              (std::vector<std::string>{"ConnectionPoint/Private/"}));

    // Errors carry the path concerned.
    const auto missing = Ask(0, {"ConnectionPoint\\Public\\none.txt"});
    EXPECT_EQ(missing.status, 2u);
    EXPECT_EQ(missing.strings, std::vector<std::string>{"ConnectionPoint\\Public\\none.txt"});
    // The target exists already, so the reply names the target and not the source.
    EXPECT_EQ(Ask(4, {"ConnectionPoint\\Public\\Docs", "ConnectionPoint\\Private"}).strings,
              std::vector<std::string>{"ConnectionPoint\\Private"});
    Request(6, {"ConnectionPoint\\Nowhere"});
    const auto nowhere = Reply();
    ASSERT_TRUE(nowhere);
    EXPECT_EQ(nowhere->status, 0u);  // no records: the folder does not exist
    // Just the six-byte head. An existing but empty folder would still send one record, its own.
    EXPECT_EQ(lastPayload.size(), 6u);
}

TEST_F(StoreTest, PathsThatLeaveTheStoreAreRefused) {
    const fs::path outside = server->DataFolder();
    // Climbing out with either separator, absolute and drive paths, an empty or "." component, a
    // control character, and names that do not have ConnectionPoint as their exact first
    // component.
    const std::vector<std::string> paths = {"ConnectionPoint\\..\\..\\escape.txt",
                                            "ConnectionPoint/Public/../../escape.txt",
                                            "/escape.txt",
                                            "\\escape.txt",
                                            "C:\\escape.txt",
                                            "ConnectionPoint\\Public\\\\escape.txt",
                                            "ConnectionPoint\\Public\\.\\escape.txt",
                                            std::string("ConnectionPoint\\Public\\e\x01.txt"),
                                            "ConnectionPointX\\escape.txt",
                                            "..\\ConnectionPoint\\escape.txt"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // The path is tried as a new folder, an upload, the target of a rename and a download.
        // Every operation has to refuse it with 5 and not rely on another having done so.
        const auto folder = Ask(5, {path});
        EXPECT_EQ(folder.status, 5u);
        EXPECT_EQ(folder.strings, std::vector<std::string>{path});
        Request(1, {path});
        const auto write = Reply();
        ASSERT_TRUE(write);
        EXPECT_EQ(write->op, 1);
        EXPECT_EQ(write->status, 5u);
        // The source is a valid path, so the refusal can only come from the target.
        EXPECT_EQ(Ask(4, {"ConnectionPoint\\Public", path}).status, 5u);
        EXPECT_EQ(Ask(0, {path}).status, 5u);
    }
    // The shared folders themselves stay.
    EXPECT_EQ(Ask(3, {"ConnectionPoint\\Public"}).status, 5u);
    EXPECT_EQ(Ask(3, {"ConnectionPoint"}).status, 5u);
    for (const auto& entry : fs::recursive_directory_iterator(outside))
        EXPECT_EQ(entry.path().filename().string().find("escape"), std::string::npos)
            << entry.path();
}

TEST_F(StoreTest, AnUploadCutShortLeavesTheOldFile) {
    Request(1, {"ConnectionPoint\\Public\\keep.txt"});
    ASSERT_TRUE(host->Send(Frame(6, 0, Bytes{'o', 'l', 'd'}, host->Id())));
    EXPECT_EQ(Ask(2, {}).status, 0u);

    Request(1, {"ConnectionPoint\\Public\\keep.txt"});
    ASSERT_TRUE(host->Send(Frame(6, 0, Bytes{'n', 'e', 'w'}, host->Id())));
    // Closing at once could cut the connection before the chunk arrives. The body is compared
    // because the "old" chunk has the same channel and id.
    ASSERT_TRUE(server->WaitForMessage(MessageFilter()
                                           .From(host->Id())
                                           .OnChannel(6)
                                           .Id(0)
                                           .After(0)
                                           .Where([](const ReceivedMessage& m) {
                                               return m.body == Bytes{'n', 'e', 'w'};
                                           }),
                                       2s));
    host->Close();
    // The departure notice reaches the user once the server has dealt with the lost host, so the
    // folder is looked at only after it.
    ASSERT_TRUE(user->ReadUntil(0, 3004));
    EXPECT_EQ(ReadText(Store() / "Public" / "keep.txt"), "old");
    // A default-made iterator marks the end, so this counts entries: keep.txt alone, with no
    // partial upload beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(Store() / "Public"), fs::directory_iterator()),
              1);
}

TEST_F(StoreTest, FolderChangesGoToTheOtherAttendees) {
    const Bytes notice = DocBody(8, {"ConnectionPoint\\Public"});
    ASSERT_TRUE(host->Send(ScrambledFrame(16, 4022, notice, host->Id())));
    ASSERT_TRUE(host->Send(ScrambledFrame(6, 4022, notice, host->Id())));
    // The notice was sent once on channel 16 and once on channel 6, and both arrive on channel 16
    // with the payload unchanged.
    for (int i = 0; i < 2; ++i) {
        const auto got = user->ReadUntil(16, 4022);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->payload, notice);
        EXPECT_EQ(got->connection, host->Id());
    }
    EXPECT_FALSE(host->ReadUntil(16, 4022, 300ms));
}

TEST_F(StoreTest, ALargeFileIsReadInChunksOfTheUploadSize) {
    std::string big(100'000, 'x');
    // The 26-letter pattern does not divide the chunk size: 49152 % 26 is 12, so the second chunk
    // starts with 'm'. Chunks swapped or repeated would show in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(Ask(6, {"ConnectionPoint"}).op, 6);  // the store exists once used
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the download is asked for. It does not create folders, hence the listing above.
    std::ofstream(Store() / "Public" / "big.bin", std::ios::binary) << big;
    Request(0, {"ConnectionPoint\\Public\\big.bin"});
    std::string back;
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 3; ++i) {
        const auto chunk = host->ReadUntil(16, 0);
        ASSERT_TRUE(chunk);
        sizes.push_back(chunk->payload.size());
        back.append(chunk->payload.begin(), chunk->payload.end());
    }
    // 2 * 49152 + 1696 = 100000, so only the last chunk is short.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{49152, 49152, 1696}));
    EXPECT_EQ(back, big);
    EXPECT_EQ(Reply()->status, 0u);
}

// ---------------------------------------------------------------------------------------------

// The records of a recording file, read by hand: an 8-byte time, then one frame.
struct StoredRecord {
    std::uint64_t time = 0;
    HandFrame frame;
};
// Collects records until the data ends or one does not hold together. An early stop leaves bytes
// over, which the check at the end reports, so a damaged file cannot pass as a shorter one.
std::vector<StoredRecord> RecordsOf(const Bytes& data) {
    std::vector<StoredRecord> records;
    std::size_t at = 0;
    // 24 bytes are the time and a frame header of 16. The subtraction cannot wrap, because at
    // never moves beyond the end.
    while (data.size() - at >= 24) {
        StoredRecord record;
        for (int i = 0; i < 8; ++i)
            record.time |= static_cast<std::uint64_t>(data[at + i]) << (8 * i);
        // The three-byte length sits at offset 2 of the frame and counts the bytes after the first
        // five. For a payload of three bytes it is 14, the frame is 16 + 14 - 11 = 19 bytes and
        // the record 27.
        const std::size_t length = data[at + 10] | (data[at + 11] << 8) | (data[at + 12] << 16);
        // A length below 11 would make the unsigned payload size wrap around, so it is tested
        // first.
        if (length < 11 || data.size() - at - 8 < 16 + length - 11) break;
        Bytes frame(data.begin() + static_cast<std::ptrdiff_t>(at + 8),
                    data.begin() + static_cast<std::ptrdiff_t>(at + 8 + 16 + length - 11));
        auto frames = SplitFrames(frame);
        if (frames.size() != 1) break;
        record.frame = std::move(frames[0]);
        records.push_back(std::move(record));
        at += 8 + 16 + length - 11;
    }
    EXPECT_EQ(at, data.size());
    return records;
}

// Slot n is selected by "Active" in string 7 + n, so {1, 2} sets strings 8 and 9. With 24 strings
// a slot may be at most 16.
Bytes RecordingRequest(const std::string& title, std::initializer_list<int> slots) {
    std::vector<std::string> strings(24);
    strings[1] = "Active";
    strings[4] = "owner";
    strings[5] = title;
    for (int slot : slots) strings[7 + slot] = "Active";
    return Strings(strings, Bytes{0, 0, 1, 0, 0, 0});
}

// A two-byte command padded with zeros to eight bytes. The test both sends these bodies and
// compares logged messages with them.
Bytes RecorderCommand(std::uint16_t command) {
    Bytes body = U16s({command});
    body.resize(8, 0);
    return body;
}

// Of the messages sent after the start, only the chat, {7, 7, 7} and {9, 9} should be kept, which
// makes four records with the head.
TEST_F(StoreTest, TheServerRecordsTheSelectedSlotsAndPlaysTheRecordingBack) {
    ASSERT_TRUE(
        host->Send(ScrambledFrame(6, 4017, RecordingRequest("Weekly Call", {1, 2}), host->Id())));
    const auto named = host->ReadUntil(0, 4017);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->payload[0], 4);
    const auto name = named->StringList(6);
    ASSERT_EQ(name, std::vector<std::string>{"Weekly Call.qrec"});

    const Bytes chat = Strings({"Mon Jan  1 00:00:00 2024\n", "user", "u", "hi"});
    ASSERT_TRUE(user->Send(ScrambledFrame(1, 3, chat, user->Id())));
    // Chat comes over another connection than the host's data. Waiting here fixes the order, so
    // the chat is the first record after the head.
    ASSERT_TRUE(server->WaitForMessage(MessageFilter().From(user->Id()).OnChannel(1), 2s));
    ASSERT_TRUE(host->Send(Frame(2, 0, Bytes{7, 7, 7}, host->Id())));
    ASSERT_TRUE(host->Send(Frame(2, 0, Bytes{1}, host->Id())));               // one byte: not kept
    ASSERT_TRUE(host->Send(Frame(5, 0, Bytes{5, 5, 5}, host->Id())));         // slot not selected
    ASSERT_TRUE(host->Send(Frame(6, 4017, RecorderCommand(2), host->Id())));  // pause
    ASSERT_TRUE(host->Send(Frame(2, 0, Bytes{8, 8}, host->Id())));            // while paused
    ASSERT_TRUE(host->Send(Frame(6, 4017, RecorderCommand(3), host->Id())));  // go on
    ASSERT_TRUE(host->Send(Frame(2, 0, Bytes{9, 9}, host->Id())));
    ASSERT_TRUE(host->Send(Frame(6, 4017, RecorderCommand(1), host->Id())));  // stop
    const fs::path file = server->RecordingsFolder() / "Weekly Call.qrec";
    // A message is handled by the time it can be waited for: the recording is closed.
    ASSERT_TRUE(server->WaitForMessage(
        MessageFilter().From(host->Id()).Id(4017).Where([](const ReceivedMessage& m) {
            // The start, pause and go-on messages also have id 4017, so only the body tells the
            // stop command apart.
            return m.body == RecorderCommand(1);
        }),
        3s));

    std::ifstream in(file, std::ios::binary);
    // The parentheses around the first iterator keep this from being read as a function
    // declaration.
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto records = RecordsOf(bytes);
    ASSERT_EQ(records.size(), 4u);
    // The head: 1050 bytes, message 5000 on channel 8, ten strings.
    EXPECT_EQ(records[0].frame.raw.size(), 1050u - 8);
    EXPECT_EQ(records[0].frame.id, 5000);
    EXPECT_EQ(records[0].frame.channel, 8);
    const auto headStrings = records[0].frame.StringList();
    ASSERT_EQ(headStrings.size(), 10u);
    EXPECT_EQ(headStrings[0], "4");
    EXPECT_EQ(headStrings[2], "Weekly Call");
    EXPECT_EQ(headStrings[6], "2");  // channel 2
    EXPECT_EQ(headStrings[7], "1");  // channel 1
    EXPECT_EQ(headStrings[9], "V1.0.1.0");
    // Chat is kept scrambled, everything else in clear; every record is marked replayed.
    EXPECT_EQ(records[1].frame.channel, 1);
    // 0x00A0 is the replayed mark 0x0080 with the scrambled mark 0x0020; the mask shows that
    // 0x0010 is clear. The payload compared next has already been unscrambled by the frame reader.
    EXPECT_EQ(records[1].frame.flags & 0x00B0, 0x00A0);
    EXPECT_EQ(records[1].frame.payload, chat);
    EXPECT_EQ(records[2].frame.flags & 0x00B0, 0x0080);
    EXPECT_EQ(records[2].frame.payload, (Bytes{7, 7, 7}));
    EXPECT_EQ(records[3].frame.payload, (Bytes{9, 9}));
    EXPECT_LE(records[1].time, records[2].time);
    EXPECT_LE(records[2].time, records[3].time);

    // Playback: the recording comes back as 4018 on channel 13, record by record.
    ASSERT_TRUE(
        user->Send(ScrambledFrame(6, 4018, Strings({name[0], ""}, Bytes(6, 0)), user->Id())));
    const auto played = user->ReadUntil(13, 4018);
    ASSERT_TRUE(played);
    // The payload equals the file byte for byte, with the head and the times in it.
    EXPECT_EQ(played->payload, bytes);

    // A name with no file, and two with a folder part. The second ends in the name of a recording
    // that exists, so it would play if the server merely dropped the folder part. The answer's
    // first byte is 1, where a started recording gave 4.
    for (const char* missing : {"None.qrec", "../Weekly Call.qrec", "a/b"}) {
        ASSERT_TRUE(user->Send(Frame(6, 4018, Strings({missing, ""}, Bytes(6, 0)), user->Id())));
        const auto stop = user->ReadUntil(0, 4017);
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->payload[0], 1);
    }
}

}  // namespace
}  // namespace testserver::test
