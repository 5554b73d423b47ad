// Poll files against a file written by hand, saved and opened again, and damaged ones.
#include "session/polls/poll_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "session/documents/tests/document_test_support.h"
#include "session/polls/polls.h"
#include "session/wire/wire_constants.h"

namespace {

using doctest::Body;
using doctest::Bytes;
namespace fs = std::filesystem;

// The body of the question "Which\r\n\r\nday?" (Single Select, code 1, choices Mon and Tue).
Bytes QuestionBody() {
    return Body()
        .Raw({0x90, 0x01, 2, 0, 1, 0, 6, 0})
        .Text("Which")
        .Text(" ")
        .Text("day?")
        .Text("")
        .Text("Mon")
        .Text("Tue")
        .bytes;
}

// The whole file, byte by byte.
Bytes HandWrittenPollFile(std::uint16_t connection) {
    const auto lo = static_cast<std::uint8_t>(connection),
               hi = static_cast<std::uint8_t>(connection >> 8);
    Body file;
    file.Raw({0, 0, 0, 0, 0, 0, 0, 0});
    // 0x0410, length 1037, channel 8, no flags, the connection, message 5000, aux 0
    file.Raw({0x10, 0x04, 0x0D, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00, lo, hi, 0x88, 0x13, 0, 0, 0});
    file.U16(10)
        .Text("2")
        .Text("0")
        .Text("Quorvix")
        .Text("")
        .Text("")
        .Text("0")
        .Text("0")
        .Text("0")
        .Text("0")
        .Text("V1.0.1.0");
    file.bytes.resize(1058, 0);
    Bytes body = QuestionBody();
    const auto length = static_cast<std::uint8_t>(body.size() + 11);
    // channel 14, flag 0x0020, message 3
    file.Raw({0x10, 0x04, length, 0x00, 0x00, 0x0E, 0x00, 0x20, 0x00, lo, hi, 0x03, 0x00, 0, 0, 0});
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] ^= netsession::kScrambleTable[(i + 5) % 26];
    file.bytes.insert(file.bytes.end(), body.begin(), body.end());
    return file.bytes;
}

class PollFileTest : public conntest::ConnectedFixture {
  public:
    void SetUp() override {
        ConnectedFixture::SetUp();
        folder = fs::temp_directory_path() / ("tandelo-poll-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        ConnectedFixture::TearDown();
        fs::remove_all(folder);
    }
    static Bytes ReadFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteFile(const fs::path& p, const Bytes& data) {
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
    }
    fs::path folder;
};

TEST_F(PollFileTest, SavedByteForByteAndOpenedAgain) {
    char question[] = "Which\r\n\r\nday?";
    char mon[] = "Mon", tue[] = "Tue";
    char* choices[] = {mon, tue};
    const std::string path = (folder / "day.poll").string();
    _POLLING poll{};
    poll.type = 2;
    poll.path = const_cast<char*>(path.c_str());
    poll.question = question;
    poll.answer = 1;
    poll.choiceCount = 2;
    poll.choices = choices;
    ASSERT_EQ(::Polling(handle, &poll, 1), 0);
    EXPECT_EQ(ReadFile(path), HandWrittenPollFile(kOwnId));
    // The attendees' answers are for the owner only.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    _POLLING loaded{};
    loaded.path = poll.path;
    ASSERT_EQ(::Polling(handle, &loaded, 2), 0);
    ASSERT_NE(loaded.loaded, nullptr);
    EXPECT_EQ(loaded.type, 2);
    EXPECT_EQ(loaded.answer, 1);
    EXPECT_STREQ(loaded.question, "Which\n \nday?");
    ASSERT_EQ(loaded.choiceCount, 2);
    EXPECT_STREQ(loaded.choices[0], "Mon");
    EXPECT_STREQ(loaded.choices[1], "Tue");
    EXPECT_EQ(::Polling(handle, &loaded, 3), 0);
    EXPECT_EQ(loaded.loaded, nullptr);

    // Saved again from what was loaded, the file says the same.
    const std::string again = (folder / "again.poll").string();
    _POLLING copy{};
    copy.type = 1;
    copy.path = const_cast<char*>(again.c_str());
    char yesNo[] = "Ready?";
    copy.question = yesNo;
    copy.answer = 2;
    ASSERT_EQ(::Polling(handle, &copy, 1), 0);
    _POLLING back{};
    back.path = copy.path;
    ASSERT_EQ(::Polling(handle, &back, 2), 0);
    EXPECT_EQ(back.type, 1);
    EXPECT_EQ(back.answer, 2);
    EXPECT_STREQ(back.question, "Ready?");
    EXPECT_EQ(back.choiceCount, 0);
    EXPECT_EQ(back.choices, nullptr);
    ::Polling(handle, &back, 3);
}

TEST_F(PollFileTest, DamagedFilesAreRefused) {
    const Bytes good = HandWrittenPollFile(1);
    struct Case {
        const char* name;
        Bytes bytes;
        int expected;
    };
    std::vector<Case> cases = {
        {"empty: nothing loaded", {}, 0},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 20), 11},
        {"no poll record", Bytes(good.begin(), good.begin() + 1058), 11},
        {"record cut short", Bytes(good.begin(), good.end() - 1), 11},
    };
    Bytes badMagic = good;
    badMagic[8] = 0x11;
    cases.push_back({"head without magic", badMagic, 11});
    Bytes longHead = good;
    longHead[11] = 0x0E;  // the head claims to run past the file
    cases.push_back({"head past the end", longHead, 11});
    Bytes otherChannel = good;
    otherChannel[1058 + 5] = 1;
    cases.push_back({"record on another channel", otherChannel, 11});
    Bytes ciphered = good;
    ciphered[1058 + 8] = 0x10;
    cases.push_back({"enciphered record", ciphered, 11});
    Bytes badType = good;
    badType[1074 + 2] ^= 7;  // scrambled type 2 becomes 5
    cases.push_back({"unknown question type", badType, 11});
    Bytes bigCount = good;
    bigCount[1074 + 6] ^= 0x40;  // the string count, as stored scrambled
    cases.push_back({"string count past the body", bigCount, 11});

    const std::string path = (folder / "damaged.poll").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.bytes);
        _POLLING poll{};
        poll.path = const_cast<char*>(path.c_str());
        poll.type = 9;
        EXPECT_EQ(::Polling(handle, &poll, 2), c.expected);
        EXPECT_EQ(poll.loaded, nullptr);
        EXPECT_EQ(poll.type, 9);  // the record is untouched
    }
    _POLLING missing{};
    const std::string none = (folder / "none.poll").string();
    missing.path = const_cast<char*>(none.c_str());
    EXPECT_EQ(::Polling(handle, &missing, 2), 2);
    const std::string nowhere = (folder / "no" / "such" / "x.poll").string();
    _POLLING save{};
    save.path = const_cast<char*>(nowhere.c_str());
    EXPECT_EQ(::Polling(handle, &save, 1), 2);
}

}  // namespace
