/*
 * Pins checksums, begin blocks, receiver checks and path helpers to fixed values. The block tests
 * take a format function's output, compare it with literal bytes, or damage one field and hand it
 * to the matching checker, which answers 0 or an error number. RFO refusals here give 12, 13 or
 * 14, and SFT refusals 23, 24 or 25. Crc32Update supplies the CRC in the hand-made and the altered
 * blocks alike, so a fault in it shows in those tests as well as in its own.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plugins/filexfer/engine/checksum.h"
#include "plugins/filexfer/engine/frame_codec.h"
#include "plugins/filexfer/engine/path_text.h"
#include "plugins/filexfer/engine/record_bytes.h"

namespace ftx {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Empty input is a case of its own. The common CRC-32 of nothing is 0, so its complement would be
// 0xFFFFFFFF, yet the expected value is 0. For other input the result is the common CRC without
// the final inversion.
TEST(Checksum, CrcAndByteSum) {
    EXPECT_EQ(Crc32Update({}), 0u);
    EXPECT_EQ(Crc32Update(Bytes("abc")), 0xCADBBE3Du);
    // The complement of the common CRC-32 of "123456789" (0xCBF43926).
    EXPECT_EQ(Crc32Update(Bytes("123456789")), ~0xCBF43926u);
    EXPECT_EQ(ByteSum(Bytes("abc")), 97u + 98u + 99u);
    // Bytes must be added as unsigned values in more than 16 bits: 1000 * 255 = 255000, where
    // signed bytes would give -1000.
    std::vector<std::uint8_t> high(1000, 0xFF);
    EXPECT_EQ(ByteSum(high), 255000u);
}

// Compares the incremental CRC with one computed afresh at each of the 4096 - 512 + 1 = 3585
// window positions. The fixed seed makes a failure repeatable.
TEST(Checksum, RollingCrcEqualsCrcOfEveryWindow) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> data(4096);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    RollingCrc32 rolling(512);
    // Start takes in the first 512 bytes, so Value already stands for the window at position 0
    // before any Roll.
    rolling.Start(data.data());
    for (std::size_t p = 0; p + 512 <= data.size(); ++p) {
        ASSERT_EQ(rolling.Value(), Crc32Update({data.data() + p, 512})) << "at " << p;
        // Roll drops the byte leaving on the left and adds the one entering on the right. The last
        // window, at 3584, has no byte after it, and data[4096] would lie past the end.
        if (p + 512 < data.size()) rolling.Roll(data[p], data[p + 512]);
    }
}

// ftxhost's defaults: maximum frame 16380 - 12, RFO window 8, SFT window 2, compression mode 2
// (first and third values 0), parameters 4, level 7, window bits 15, memory level 9.
EngineLinkValues HostDefaults(std::uint32_t window) {
    EngineLinkValues v;
    v.headerRoom = 12;
    v.maxFrame = 16368;
    v.tailRoom = 0;
    v.window = window;
    v.compressionMode = 2;
    v.compression[0] = 4;
    v.compression[1] = 7;
    v.compression[2] = 15;
    v.compression[3] = 9;
    return v;
}

// Holds both begin blocks to their exact bytes, so a moved field or a changed byte order fails
// here. Numbers are little-endian: the frame maximum 16368 is 0x3FF0 and appears as F0 3F 00 00.
TEST(BeginBlocks, MatchByteFixtures) {
    // SRfoBegin, session 3: header, length 24, CRC of 25..48, sequence 0, version 2, values.
    std::vector<std::uint8_t> rfo = {
        0, 0, 0, 0, 61, 0, 0, 0, 3, 0, 0, 0,   // module header
        24, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,  // length, CRC (below), sequence, version
        12, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 4, 7, 15, 9};
    const std::uint32_t rfoCrc = Crc32Update({rfo.data() + 25, 24});
    // The CRC field at 16 lies outside the 24 bytes it covers, so it can be filled in last without
    // changing its own value.
    PutU32(rfo, 16, rfoCrc);
    EXPECT_EQ(FormatRfoBegin(HostDefaults(8), 3), rfo);

    // SSftBegin, session 5, host sends: code 4, length 30, CRC of 38..67, 17 zero bytes,
    // 2 padding bytes, values and the peer-sends word.
    std::vector<std::uint8_t> sft(68, 0);
    const std::uint8_t head[] = {4, 0, 0, 0, 64, 0, 0, 0, 5, 0, 0, 0, 30, 0, 0, 0};
    std::copy(std::begin(head), std::end(head), sft.begin());
    const std::uint8_t values[] = {12, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
                                   2,  0, 0, 0, 4,    7,    15, 9, 0, 0, 0, 0};
    std::copy(std::begin(values), std::end(values), sft.begin() + 40);
    // The CRC starts at the two padding bytes, 38 and 39, and not at the values, which begin at
    // 40. It has to follow the copy above, as it covers those values.
    PutU32(sft, 16, Crc32Update({sft.data() + 38, 30}));
    EXPECT_EQ(FormatSftBegin(HostDefaults(2), 5), sft);
}

// Builds a frame whose stated length can differ from the payload it really carries: the frame is
// made for `actual` bytes, then the length word at offset 12 is overwritten.
std::vector<std::uint8_t> RfoMessage(std::uint32_t length, std::size_t actual) {
    std::vector<std::uint8_t> payload(actual, 0x41);
    auto m = BuildRfoFrame(payload, 0);
    PutU32(m, 12, length);
    return m;
}

// Builds a packet with a valid CRC and, on request, flips one bit in the CRC field itself, so that
// the payload and the other header fields stay correct.
std::vector<std::uint8_t> SftMessageBytes(std::uint32_t type, std::uint8_t seq, bool badCrc,
                                     std::size_t size = 16) {
    std::vector<std::uint8_t> payload(size, 0x5A);
    auto m = BuildSftPacket({0, 0, type, 0}, payload, seq);
    if (badCrc) m[16] ^= 1;
    return m;
}

// Covers the length limits on both sides of the boundary. The limits allow 16368 + 12 = 16380
// bytes, so 16380 passes and 16381 is refused even though all its bytes are present.
TEST(ReceiverChecks, Table) {
    const FrameLimits limits{12, 16368, 0};
    struct RfoCase {
        const char* name;
        std::uint32_t length;
        std::size_t actual;
        int expected;
    };
    const RfoCase rfoCases[] = {
        {"length 0", 0, 0, 13},
        {"maximum + 12, present", 16380, 16380, 0},
        {"maximum + 13", 16381, 16381, 13},
        {"longer than the message", 2000, 100, 13},
        {"exact", 100, 100, 0},
    };
    for (const auto& c : rfoCases) {
        auto m = RfoMessage(c.length, c.actual);
        // A copy exactly as long as the message, so ASan sees any read past it.
        std::vector<std::uint8_t> exact(m.begin(), m.end());
        std::span<const std::uint8_t> payload;
        EXPECT_EQ(CheckRfoFrame(exact, limits, payload), c.expected) << c.name;
        if (c.expected == 0) EXPECT_EQ(payload.size(), c.length) << c.name;
    }
    std::span<const std::uint8_t> payload;
    EXPECT_EQ(CheckRfoFrame(std::vector<std::uint8_t>(20), limits, payload), 13) << "no header";

    SftPacketView view;
    // The CRC is not enforced for type 0, while the same damage in a type 5 packet gives 25.
    EXPECT_EQ(CheckSftPacket(SftMessageBytes(0, 9, true), limits, view), 0) << "type 0, bad CRC";
    EXPECT_EQ(CheckSftPacket(SftMessageBytes(5, 0, true), limits, view), 25) << "type 5, bad CRC";
    auto longer = SftMessageBytes(7, 0, false);
    PutU32(longer, 12, 500);
    EXPECT_EQ(CheckSftPacket(longer, limits, view), 24) << "length beyond the message";
    auto huge = SftMessageBytes(7, 0, false);
    // A length near the 32-bit maximum catches a bounds check that overflows: 0xFFFFFFF0 + 38
    // header bytes wraps to 22, which would seem to fit in the 54-byte message.
    PutU32(huge, 12, 0xFFFFFFF0u);
    EXPECT_EQ(CheckSftPacket(huge, limits, view), 24) << "length beyond the maximum";
    EXPECT_EQ(CheckSftPacket(std::vector<std::uint8_t>(30), limits, view), 24) << "no header";
}

// Follows one counter through a file; each call depends on the state the earlier ones left, so the
// order of these lines matters.
TEST(ReceiverChecks, SequenceRule) {
    SftSequence seq;
    // The first checked packet of a file sets the count, whatever its number.
    EXPECT_EQ(seq.Accept(kSftSignatures, 40), 0);
    EXPECT_EQ(seq.Accept(kSftSignatures, 41), 0);
    EXPECT_EQ(seq.Accept(kSftSignatures, 43), 23) << "a type-6 or 5 packet out of order";
    // Results and progress with any number are accepted and carry the count with them.
    EXPECT_EQ(seq.Accept(kSftResult, 200), 0);
    EXPECT_EQ(seq.Accept(kSftProgress, 77), 0);
    EXPECT_EQ(seq.Accept(kSftBitmap, 78), 0) << "a bitmap piece after progress";
    // After 78 the next number due is 79, so a repeated 78 is refused just as a jump to 255 is.
    EXPECT_EQ(seq.Accept(kSftBitmap, 78), 23);
    EXPECT_EQ(seq.Accept(kSftData, 255), 23);
    // Forgets the count, so the next file may begin at any number, here 3, and must then go on
    // with 4.
    seq.FileStarted();
    EXPECT_EQ(seq.Accept(kSftData, 3), 0);
    EXPECT_EQ(seq.Accept(kSftData, 4), 0);
}

// Changes one field of a good block at a time and checks both the error number and that a refused
// block leaves the receiver's values alone.
TEST(BeginBlocks, ReceiverChecks) {
    EngineLinkValues defaults;  // the receiver's: 1405, window 2 ...
    {
        EngineLinkValues v = defaults;
        EXPECT_EQ(CheckRfoBegin(FormatRfoBegin(HostDefaults(8), 1), v), 0);
        EXPECT_EQ(v.maxFrame, 16368u);
        EXPECT_EQ(v.window, 8u);
    }
    {
        auto m = FormatRfoBegin(HostDefaults(8), 1);
        // The version word at 21 to 24 lies before the CRC range, which starts at 25, so the CRC
        // needs no update here.
        PutU32(m, 21, 1);  // version 1: accepted, defaults kept
        EngineLinkValues v = defaults;
        EXPECT_EQ(CheckRfoBegin(m, v), 0);
        EXPECT_EQ(v.maxFrame, defaults.maxFrame);
        EXPECT_EQ(v.window, defaults.window);
    }
    struct Case {
        const char* name;
        bool smart;
        std::size_t offset;  // field to change (relative to the message), or none
        std::uint32_t value;
        // Writes one byte instead of four. The sequence number is a single byte at offset 20, and
        // a 32-bit write would also overwrite the three bytes after it.
        bool byte;
        int expected;
    };
    // Value fields start at offset 25 in the RFO block and 40 in the SFT block, in the same order:
    // header room, frame maximum, tail room, window. The frame maximum is therefore at 29 or 44
    // and the RFO window at 37.
    const Case cases[] = {
        {"RFO sequence", false, 20, 1, true, 12},
        {"SFT sequence", true, 20, 1, true, 23},
        {"RFO length 25", false, 12, 25, false, 13},
        {"SFT length 31", true, 12, 31, false, 24},
        {"RFO window 65", false, 37, 65, false, 13},
        {"RFO window 0", false, 37, 0, false, 13},
        {"RFO frame 1404", false, 29, 1404, false, 13},
        {"SFT frame 537", true, 44, 537, false, 24},
        {"SFT frame 65537", true, 44, 65537, false, 24},
        {"SFT header room 16", true, 40, 16, false, 24},
        {"SFT tail room 4", true, 48, 4, false, 24},
    };
    for (const auto& c : cases) {
        auto m = c.smart ? FormatSftBegin(HostDefaults(2), 1) : FormatRfoBegin(HostDefaults(8), 1);
        if (c.byte)
            m[c.offset] = static_cast<std::uint8_t>(c.value);
        else
            PutU32(m, c.offset, c.value);
        // Keep the CRC right, so that the value itself is what is refused.
        if (!c.byte && c.offset >= 25) {
            if (c.smart)
                PutU32(m, 16, Crc32Update({m.data() + 38, 30}));
            else
                PutU32(m, 16, Crc32Update({m.data() + 25, 24}));
        }
        EngineLinkValues v = defaults;
        const int rc = c.smart ? CheckSftBegin(m, v) : CheckRfoBegin(m, v);
        EXPECT_EQ(rc, c.expected) << c.name;
        EXPECT_EQ(v.maxFrame, defaults.maxFrame) << c.name << ": values taken from a refused block";
    }
    auto badCrc = FormatRfoBegin(HostDefaults(8), 1);
    // Byte 30 belongs to the frame maximum, inside the CRC range. With the CRC left as it was, the
    // mismatch is reported as 14, not as a bad value.
    badCrc[30] ^= 1;
    EngineLinkValues v;
    EXPECT_EQ(CheckRfoBegin(badCrc, v), 14);
    auto shortBlock = FormatSftBegin(HostDefaults(2), 1);
    // The full block has 68 bytes; a cut one must be refused by its size before its fields are
    // read.
    shortBlock.resize(60);
    EXPECT_EQ(CheckSftBegin(shortBlock, v), 24);
}

TEST(Helpers, Table) {
    struct Wild {
        const char* pattern;
        const char* name;
        bool caseSensitive;
        int expected;
    };
    // The expected value is 0 for a match and 1 for none. The rows fix some unusual rules: a
    // trailing `*` needs at least one character, `*` does not cross a backslash, and a pattern
    // that matches a leading folder also covers what lies below it.
    const Wild wild[] = {
        {"*.txt", "Notes.TXT", false, 0}, {"*.txt", "Notes.TXT", true, 1},
        {"a?", "a", false, 1},           {"a*", "ab", false, 0},
        {"a*", "a", false, 1},           {"file[0-9].{doc,txt}", "file7.txt", false, 0},
        {"file[0-9].{doc,txt}", "fileX.txt", false, 1},
        {"file[0-9].{doc,txt}", "file7.doc", false, 0},
        {"*.txt", "dir\\x.txt", false, 1},  {"a", "a\\b", false, 0},
    };
    for (const auto& w : wild)
        EXPECT_EQ(MatchWildcard(w.pattern, w.name, w.caseSensitive), w.expected)
            << w.pattern << " / " << w.name << " / " << w.caseSensitive;

    EXPECT_EQ(LastBlockIndex(1024, 512), 1u);
    EXPECT_EQ(LastBlockIndex(1025, 512), 2u);
    EXPECT_EQ(LastBlockIndex(1, 512), 0u);
    // An empty file gives index 0, the same as a one-byte file; plain (size - 1) / 512 would wrap
    // around.
    EXPECT_EQ(LastBlockIndex(0, 512), 0u);
    // Needs 64-bit arithmetic: 2^32 bytes make 2^23 blocks, while a size cut to 32 bits would be
    // 0.
    EXPECT_EQ(LastBlockIndex(std::uint64_t(1) << 32, 512), (std::uint64_t(1) << 23) - 1);

    // A capital follows the start, a backslash or a space, but not a hyphen.
    EXPECT_EQ(ProperCaseName("OFFICE-PC\\JOHN SMITH"), "Office-pc\\John Smith");

    std::string path = "C:\\dir\\file";
    // Takes the first component off the front, with its backslash, and shortens the argument in
    // place, so these calls build on each other.
    EXPECT_EQ(PopPathComponent(path), "C:\\");
    EXPECT_EQ(path, "dir\\file");
    EXPECT_EQ(PopPathComponent(path), "dir\\");
    EXPECT_EQ(PopPathComponent(path), "file");
    EXPECT_EQ(path, "");

    EXPECT_EQ(GetDriveDir("C:\\dir\\f.txt"), "C:\\dir\\");
    EXPECT_EQ(GetFileNameExt("C:\\dir\\f.txt"), "f.txt");
    EXPECT_EQ(StripBackslash("C:\\dir\\"), "C:\\dir");
    EXPECT_EQ(AddBackslash("C:\\dir"), "C:\\dir\\");
    // The first argument is the prefix and the second the text searched; swapping them gives
    // false.
    EXPECT_TRUE(StartsWithNoCase("c:\\DATA", "C:\\data\\x"));
    EXPECT_FALSE(StartsWithNoCase("C:\\data\\x", "C:\\data"));
}

}  // namespace
}  // namespace ftx
