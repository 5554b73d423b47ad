// The screen-sharing messages against bytes written by hand, both directions, and the chain
// readers on the edges where a reader could leave its buffer.
#include "plugins/screen/common/rc_messages.h"

#include <gtest/gtest.h>

#include "plugins/screen/common/tests/hex.h"

namespace rc {
namespace {

using rctest::Hex;
using Bytes = std::vector<std::uint8_t>;

TEST(RcGolden, TwoJoinedRectangles) {
    const Bytes golden = Hex(
        "00 | 01000000 02000000 01000000 01000000 03000000 | aa bb cc"
        "00 | 03000000 04000000 02000000 01000000 06000000 | 01 02 03 04 05 06");
    Bytes written;
    const Bytes a{0xaa, 0xbb, 0xcc}, b{1, 2, 3, 4, 5, 6};
    AppendRect(written, RectHeader{1, 2, 1, 1, 0}, a);
    AppendRect(written, RectHeader{3, 4, 2, 1, 0}, b);
    EXPECT_EQ(written, golden);

    const auto rects = ReadRects(golden, 3);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].header.x, 1);
    EXPECT_EQ(rects[0].header.byteCount, 3);
    EXPECT_EQ(Bytes(rects[0].rows.begin(), rects[0].rows.end()), a);
    EXPECT_EQ(rects[1].header.y, 4);
    EXPECT_EQ(rects[1].header.width, 2);
    EXPECT_EQ(Bytes(rects[1].rows.begin(), rects[1].rows.end()), b);
}

TEST(RcGolden, PaletteFormatAndInit) {
    Palette palette{};
    palette[0] = {1, 2, 3};
    palette[255] = {0xfd, 0xfe, 0xff};
    const Bytes p = WritePalette(palette);
    ASSERT_EQ(p.size(), 1025u);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 9), Hex("02 01020300 00000000"));
    EXPECT_EQ(Bytes(p.end() - 4, p.end()), Hex("fdfeff00"));
    EXPECT_EQ(ReadPalette(p), palette);

    const Bytes format = Hex(
        "0b 00040000 00030000 00040000 00030000 10000000 00f80000 e0070000 1f000000");
    const ScreenFormat f{1024, 768, 1024, 768, 16, 0xF800, 0x07E0, 0x1F};
    EXPECT_EQ(WriteFormat(f), format);
    EXPECT_EQ(ReadFormat(format), f);

    const Bytes init = Hex("0d c8000000 0a000000 ffffffff 01000000 00000000");
    const HostInitData i{200, 10, -1, 1, 0};
    EXPECT_EQ(WriteInit(i), init);
    EXPECT_EQ(ReadInit(init), i);
}

TEST(RcGolden, SideCommandsAndStates) {
    EXPECT_EQ(WriteTakeBack(), Hex("0e 0c"));
    EXPECT_EQ(WriteControlSwitch(true), Hex("0e 0c 01"));
    EXPECT_EQ(WriteControlSwitch(false), Hex("0e 0c 00"));
    // Exactly the text and one NUL, nothing of a larger block behind it.
    EXPECT_EQ(WriteClipboard("hi"), Hex("0e 16 68 69 00"));
    EXPECT_EQ(WriteCtrlAltDel(), Hex("0e 1b"));
    EXPECT_EQ(WriteState(RC_CONTROL_STATE, 1), Hex("13 01000000"));
    EXPECT_EQ(WriteState(RC_WHITEBOARD_STATE, -1), Hex("14 ffffffff"));
    EXPECT_EQ(ReadState(Hex("14 ffffffff")), -1);
    EXPECT_EQ(ReadState(Hex("13 010000")), std::nullopt);

    // Readers take the text up to the first NUL, or all of it without one.
    const Bytes withTail = Hex("68 69 00 41 42");
    EXPECT_EQ(ClipboardText(withTail), "hi");
    EXPECT_EQ(ClipboardText(Hex("68 69")), "hi");
}

TEST(RcGolden, StrokeChain) {
    const Bytes pen = Hex("0e 01020000 01000000 0a000000 14000000 02000000 03000000 06000000");
    const Bytes text = Hex(
        "0e 01020000 00000000 05000000 07000000 05000000 02000000 03000000"
        "f4ffffff 00000000 00000000 00000000 90010000 01 00 00 00 03 02 01 22"
        "417269616c000000000000000000000000000000000000000000000000000000"
        "04000000 61 62 0a 00 00000000");
    ASSERT_EQ(pen.size(), 29u);
    ASSERT_EQ(text.size(), 97u + 4u);

    StrokeRecord penStroke{513, 1, 10, 20, 2, 3, 6, {}, {}};
    StrokeRecord textStroke{513, 0, 5, 7, 5, 2, 3, {}, "ab\n"};
    textStroke.font = StrokeFont{-12, 0, 0, 0, 400, 1, 0, 0, 0, 3, 2, 1, 0x22, "Arial"};
    Bytes written;
    AppendStroke(written, penStroke);
    AppendStroke(written, textStroke);
    Bytes golden = pen;
    golden.insert(golden.end(), text.begin(), text.end());
    EXPECT_EQ(written, golden);

    const auto strokes = ReadStrokes(golden);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0], penStroke);
    EXPECT_EQ(strokes[1], textStroke);
}

TEST(RcGolden, InputChainsAndFixedKeys) {
    const Bytes mouse = Hex("04 05000000 06000000 f5010000 10000000 00000000");
    const Bytes key = Hex("05 41 01 41000000 01000000");
    Bytes written;
    AppendMouse(written, MouseRecord{5, 6, kMousePress, kMouseLeft});
    AppendKey(written, KeyRecord{RC_KEY, 0x41, 1, 0x41, kModShift});
    Bytes golden = mouse;
    golden.insert(golden.end(), key.begin(), key.end());
    EXPECT_EQ(written, golden);

    const auto records = ReadInput(golden);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::get<MouseRecord>(records[0]), (MouseRecord{5, 6, kMousePress, kMouseLeft}));
    EXPECT_EQ(std::get<KeyRecord>(records[1]), (KeyRecord{RC_KEY, 0x41, 1, 0x41, kModShift}));

    auto bytesOf = [](const KeyRecord& k) {
        Bytes b;
        AppendKey(b, k);
        return b;
    };
    EXPECT_EQ(bytesOf(CtrlAltDelRecord()), Hex("05 2e 01 7f000000 0a000000"));
    EXPECT_EQ(bytesOf(WindowsKeyRecord(true)), Hex("05 00 01 5b000000 00000000"));
    EXPECT_EQ(bytesOf(WindowsKeyRecord(false)), Hex("05 00 00 5b000000 00000000"));
    const auto focus = FocusLossRecords(kModShift);
    EXPECT_EQ(bytesOf(focus[0]), Hex("05 11 00 11000000 01000000"));
    EXPECT_EQ(bytesOf(focus[1]), Hex("05 11 00 10000000 01000000"));
    EXPECT_EQ(bytesOf(focus[2]), Hex("05 11 00 12000000 01000000"));
}

Bytes Pen(std::int32_t x) {
    Bytes b;
    AppendStroke(b, StrokeRecord{512, 0, x, 0, 2, 1, 3, {}, {}});
    return b;
}

Bytes TextStroke(std::string_view text) {
    Bytes b;
    AppendStroke(b, StrokeRecord{513, 0, 0, 0, kToolText, 1, 3, {}, std::string(text)});
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(RcChains, StrokeChainsStepByEachRecordsLength) {
    // pen + text (n = 4) + pen: the third starts 29 + 97 + 4 bytes in.
    const Bytes chain = Join({Pen(1), TextStroke("ab\n"), Pen(3)});
    ASSERT_EQ(chain.size(), 29u + 97u + 4u + 29u);
    auto strokes = ReadStrokes(chain);
    ASSERT_EQ(strokes.size(), 3u);
    EXPECT_EQ(strokes[1].text, "ab\n");
    EXPECT_EQ(strokes[2].x, 3);

    // Erase all under the text tool is a 29-byte record.
    Bytes erase;
    AppendStroke(erase, StrokeRecord{kStrokeEraseAll, 0, 0, 0, kToolText, 0, 3, {}, {}});
    EXPECT_EQ(erase.size(), 29u);
    strokes = ReadStrokes(Join({erase, Pen(9)}));
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].message, kStrokeEraseAll);
    EXPECT_EQ(strokes[1].x, 9);
}

TEST(RcChains, BadTextRecordsEndTheChain) {
    const Bytes good = TextStroke("ab\n");
    const std::size_t lengthAt = 89;
    struct Case {
        const char* name;
        std::int32_t n;
        bool dropNul;
    };
    for (const Case& c : {Case{"length 1", 1, false}, Case{"length 1025", 1025, false},
                          Case{"negative length", -97, false},
                          Case{"length beyond the message", 400, false},
                          Case{"no NUL within n bytes", 4, true}}) {
        Bytes bad = good;
        for (int i = 0; i < 4; ++i)
            bad[lengthAt + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(c.n) >> (8 * i));
        if (c.dropNul) bad[93 + 3] = 'x';
        const auto strokes = ReadStrokes(Join({Pen(1), bad, Pen(2)}));
        ASSERT_EQ(strokes.size(), 1u) << c.name;
        EXPECT_EQ(strokes[0].x, 1) << c.name;
    }
    // A face name that fills its 32 bytes without a NUL is read up to 31 characters.
    Bytes face = good;
    for (std::size_t i = 57; i < 57 + 32; ++i) face[i] = 'F';
    const auto strokes = ReadStrokes(face);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].font.faceName, std::string(31, 'F'));
}

TEST(RcChains, InputChainsInOrderWithTrailingBytesIgnored) {
    Bytes chain;
    AppendMouse(chain, MouseRecord{1, 2, kMouseMove, 0});
    AppendKey(chain, KeyRecord{RC_KEY, 'a', 1, 'A', 0});
    AppendMouse(chain, MouseRecord{3, 4, kMouseMove, 0});
    ASSERT_EQ(chain.size(), 21u + 11u + 21u);
    Bytes withTail = chain;
    withTail.insert(withTail.end(), {4, 1, 2, 3, 4, 5});
    bool wrongType = true;
    auto records = ReadInput(withTail, &wrongType);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(wrongType);
    EXPECT_EQ(std::get<MouseRecord>(records[2]).x, 3);

    // Another type byte ends the chain and says so.
    Bytes wrong = chain;
    wrong.insert(wrong.begin() + 21, 9);
    records = ReadInput(wrong, &wrongType);
    EXPECT_EQ(records.size(), 1u);
    EXPECT_TRUE(wrongType);
}

TEST(RcChains, RectangleReaderStopsAtWhatIsNotWhole) {
    const Bytes px(2 * 2 * 3, 7);
    Bytes one;
    AppendRect(one, RectHeader{0, 0, 2, 2, 0}, px);
    struct Case {
        const char* name;
        Bytes message;
        std::size_t rects;
    };
    Bytes stray = one;
    stray.insert(stray.end(), {0, 1, 2, 3, 4});
    Bytes joined = one;
    AppendRect(joined, RectHeader{2, 2, 2, 2, 0}, px);
    Bytes truncated = joined;
    truncated.pop_back();
    Bytes negativeHeight;
    AppendRect(negativeHeight, RectHeader{0, 0, 2, -2, 0}, {});
    negativeHeight.resize(100, 0);
    Bytes hugeWidth;
    AppendRect(hugeWidth, RectHeader{0, 0, 0x7fffffff, 0x7fffffff, 0}, px);
    for (const Case& c : {Case{"one and 5 stray bytes", stray, 1}, Case{"joined", joined, 2},
                          Case{"second not whole", truncated, 1},
                          Case{"negative height", negativeHeight, 0},
                          Case{"rows beyond the message", hugeWidth, 0},
                          Case{"header only", Bytes(21, 0), 1}, Case{"short", Bytes(20, 0), 0}}) {
        EXPECT_EQ(ReadRects(c.message, 3).size(), c.rects) << c.name;
    }
}

}  // namespace
}  // namespace rc
