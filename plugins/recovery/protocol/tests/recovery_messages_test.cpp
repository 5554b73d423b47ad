// The recovery records against bytes written out by hand, and the reader's refusals.
#include "plugins/recovery/protocol/recovery_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace recovery::protocol {
namespace {

Bytes Hex(std::initializer_list<int> values) {
    Bytes bytes;
    for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

void PutText(Bytes& out, std::string_view text, std::size_t field) {
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), field - text.size(), 0);
}

TEST(RecoveryMessages, ShortAnswersByHand) {
    EXPECT_EQ(StatusReply(RC_LIST, 0x05, 1), Hex({0x55, 0x05, 0x01, 0x01}));
    // A Windows code above 255 travels as its low 8 bits.
    EXPECT_EQ(StatusReply(RC_RESTORE, 0x03, 1016), Hex({0x52, 0x03, 0x01, 0xF8}));
    EXPECT_EQ(BusyMessage(), Hex({0x80, 0x02, 0x01, 0x00}));
    // No undo set: 8 bytes, count 0.
    EXPECT_EQ(WriteListMessage({RC_GET_UNDO_REPLY, 0x04, 1, 0}, {}),
              Hex({0x78, 0x04, 0x01, 0x00, 0, 0, 0, 0}));
}

TEST(RecoveryMessages, RecordAndHelloByHand) {
    Bytes record = Hex({0x61, 0x03, 0x01, 0x00, 0x78, 0x56, 0x34, 0x12});
    PutText(record, "Weekly", kDescriptionField);          // offset 8
    PutText(record, "C:\\data\\RECOVERY\\x.asr", kTextField);  // offset 39
    record.insert(record.end(), {0x10, 0x32, 0x54, 0x76});  // offset 100
    ASSERT_EQ(record.size(), 104u);
    const SConfigRecord value{0x12345678, "Weekly", "C:\\data\\RECOVERY\\x.asr", 0x76543210};
    EXPECT_EQ(WriteRecordMessage({RC_BACKUP_REPLY, 3, 1, 0}, value), record);
    SMsgHeader header;
    SConfigRecord read;
    ASSERT_EQ(ReadRecordMessage(record, header, read), 0);
    EXPECT_EQ(read, value);
    EXPECT_EQ(header, (SMsgHeader{RC_BACKUP_REPLY, 3, 1, 0}));

    Bytes hello = Hex({0x7A, 0x02, 0x01, 0x00, 1, 1, 0});
    PutText(hello, "C:\\home\\ann\\.local\\share\\tandelo\\RECOVERY", kPathField);
    ASSERT_EQ(hello.size(), 267u);
    const SHelloReply reply{{RC_HELLO_REPLY, 2, 1, 0}, 1, 1, 0,
                            "C:\\home\\ann\\.local\\share\\tandelo\\RECOVERY"};
    EXPECT_EQ(WriteHelloReply(reply), hello);
    SHelloReply readHello;
    ASSERT_EQ(ReadHelloReply(hello, readHello), 0);
    EXPECT_EQ(readHello, reply);

    // A 31-character description with no text fills its field, as a request may carry it.
    const SConfigRecord full{1, std::string(31, 'f'), "", 2};
    ASSERT_EQ(ReadRecordMessage(WriteRecordMessage({RC_BACKUP, 1, 3, 0}, full), header, read), 0);
    EXPECT_EQ(read, full);

    // Texts too long for their fields are cut, with the NUL inside the field.
    const SConfigRecord longer{1, std::string(40, 'd'), std::string(80, 't'), 2};
    const Bytes cut = WriteRecordMessage({RC_BACKUP_REPLY, 3, 1, 0}, longer);
    ASSERT_EQ(cut.size(), 104u);
    ASSERT_EQ(ReadRecordMessage(cut, header, read), 0);
    EXPECT_EQ(read.description, std::string(30, 'd'));
    EXPECT_EQ(read.text, std::string(60, 't'));
}

TEST(RecoveryMessages, FileListAndAutoSaveByHand) {
    Bytes list = Hex({0x73, 0x01, 0x03, 0x00, 2, 0, 0, 0, 1, 0, 0, 0});
    list.insert(list.end(), {0, 0, 0, 0, 1, 0, 0, 0});
    PutText(list, "win.ini", kPathField);
    list.insert(list.end(), {1, 0, 0, 0, 2, 0, 0, 0});
    PutText(list, "C:\\data\\a.txt", kPathField);
    ASSERT_EQ(list.size(), 12u + 2 * 268);
    const SFileListMsg value{{RC_SET_FILES, 1, 3, 0}, 1, {{0, 1, "win.ini"}, {1, 2, "C:\\data\\a.txt"}}};
    EXPECT_EQ(WriteFileListMsg(value), list);
    SFileListMsg read;
    ASSERT_EQ(ReadFileListMsg(list, read), 0);
    EXPECT_EQ(read, value);
    EXPECT_EQ(RequestLength(RC_SET_FILES, list), list.size());

    const Bytes autoSave = Hex({0x67, 0x04, 0x01, 0x00, 2, 0, 0, 0, 3, 0, 0, 0, 30, 0, 0, 0,
                                0x0E, 0x27, 0, 0, 0, 0, 0, 0});
    const SAutoSaveMsg settings{{RC_SET_AUTOSAVE_REPLY, 4, 1, 0}, 2, 3, 30, 9998};
    EXPECT_EQ(WriteAutoSaveMsg(settings), autoSave);
    SAutoSaveMsg readSettings;
    ASSERT_EQ(ReadAutoSaveMsg(autoSave, readSettings), 0);
    EXPECT_EQ(readSettings, settings);
}

TEST(RecoveryMessages, RequestLengths) {
    struct Case {
        std::uint8_t type;
        std::optional<std::uint64_t> length;
    };
    const Bytes header = Hex({0, 1, 3, 0});
    for (const Case& c : {Case{RC_BACKUP, 104}, Case{RC_RENAME, 104}, Case{RC_RESTORE, 104},
                          Case{RC_DELETE, 104}, Case{RC_UNDO, 104}, Case{RC_LIST, 4},
                          Case{RC_GET_UNDO, 4}, Case{RC_GET_AUTOSAVE, 24}, Case{RC_SET_AUTOSAVE, 24},
                          Case{RC_GET_FILES, 4}, Case{RC_VERIFY_FILE, 264}, Case{RC_HELLO, 4},
                          Case{0x68, std::nullopt}, Case{RC_LIST_REPLY, std::nullopt}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(RequestLength(c.type, header), c.length);
    }
    // A count of 0 is 12 bytes; a count whose 12 + 268 n wraps in 32 bits to the message's
    // length is not taken for it.
    EXPECT_EQ(RequestLength(RC_SET_FILES, Hex({0x73, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0})), 12u);
    const std::uint32_t wrapping = 16025851;  // 12 + 268 n = 2^32 + 784
    Bytes wrapped = Hex({0x73, 1, 3, 0});
    for (int i = 0; i < 4; ++i) wrapped.push_back(static_cast<std::uint8_t>(wrapping >> (8 * i)));
    wrapped.resize(784);
    EXPECT_NE(RequestLength(RC_SET_FILES, wrapped), wrapped.size());
    SFileListMsg list;
    EXPECT_EQ(ReadFileListMsg(wrapped, list), kStatusBadLength);
    EXPECT_EQ(RequestLength(RC_SET_FILES, Hex({0x73, 1})), 12u);
}

TEST(RecoveryMessages, TextsAreReadOnlyWithinTheirFields) {
    const auto request = [](std::string description, std::string text) {
        Bytes bytes = Hex({RC_BACKUP, 1, 3, 0, 0, 0, 0, 0});
        bytes.insert(bytes.end(), description.begin(), description.end());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.resize(104, 0);
        return bytes;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        int status;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"31 characters end at the text field", request(std::string(31, 'a'), ""), 0, std::string(31, 'a')},
        {"no NUL in either field", request(std::string(31, 'a'), std::string(61, 'b')), 13, ""},
        {"text field runs into the DateID", request("ok", std::string(2, '\0') + std::string(59, 'b')), 0, "ok"},
        {"a control character", request("two\nlines", ""), 13, ""},
        {"a tab", request("a\tb", ""), 13, ""},
        {"Windows-1252 accents", request("caf\xe9", ""), 0, "caf\xe9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SMsgHeader header;
        SConfigRecord record;
        EXPECT_EQ(ReadRecordMessage(c.bytes, header, record), c.status);
        if (c.status == 0) {
            EXPECT_EQ(record.description, c.description);
        }
    }
    Bytes text = request("x", "");
    std::fill(text.begin() + 39, text.begin() + 100, 'b');  // the text field without its NUL
    SMsgHeader header;
    SConfigRecord record;
    EXPECT_EQ(ReadRecordMessage(text, header, record), 13);

    Bytes query = Hex({RC_VERIFY_FILE, 1, 3, 0});
    query.resize(264, 'p');
    std::string path;
    EXPECT_EQ(ReadFileQuery(query, header, path), 13);
    query.back() = 0;
    EXPECT_EQ(ReadFileQuery(query, header, path), 0);
    EXPECT_EQ(path, std::string(259, 'p'));
    EXPECT_EQ(ReadFileQuery(Bytes(query.begin(), query.end() - 1), header, path), 1);

    Bytes list = WriteFileListMsg({{RC_SET_FILES, 1, 3, 0}, 0, {{0, 2, "C:\\a"}}});
    std::fill(list.begin() + 20, list.end(), 'p');
    SFileListMsg files;
    EXPECT_EQ(ReadFileListMsg(list, files), 13);
}

TEST(RecoveryMessages, ListsOfManyRecordsRoundTrip) {
    std::vector<SConfigRecord> records;
    for (std::uint32_t i = 0; i < 41; ++i)
        records.push_back({i, "backup " + std::to_string(i), "C:\\x\\" + std::to_string(i), 1000 + i});
    const Bytes bytes = WriteListMessage({RC_LIST_REPLY, 5, 1, 0}, records);
    EXPECT_EQ(bytes.size(), 4108u);
    SMsgHeader header;
    std::vector<SConfigRecord> read;
    ASSERT_EQ(ReadListMessage(bytes, header, read), 0);
    EXPECT_EQ(read, records);
    EXPECT_EQ(ReadListMessage(Bytes(bytes.begin(), bytes.end() - 1), header, read), 1);
}

}  // namespace
}  // namespace recovery::protocol
