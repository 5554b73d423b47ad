/*
 * Checks AdaptFrame and FrameBytes on frames small enough to write out byte by byte. Counting
 * gives source bytes rising values, so an expected result shows exactly which source byte must
 * land where, and Concat joins the planes of the planar formats. Further tests cover refused
 * buffers and the frame sizes of real camera formats.
 */
#include "plugins/media/video/frame_adapter.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace video {
namespace {

using Bytes = std::vector<std::uint8_t>;

// With the default start the byte at index i holds i + 1, so a value names its place in the source
// and differs from the zero of RGB black.
Bytes Counting(std::size_t n, std::uint8_t first = 1) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), first);
    return b;
}

// Joins rows or planes in the order given; the caller must list them in the format's own memory
// order, such as V before U for YVU9.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// One fitting job: source size and bytes, destination size, and the complete destination expected,
// black borders included.
struct AdaptCase {
    const char* name;
    PixelFormat format;
    int sw, sh;
    Bytes source;
    int dw, dh;
    Bytes expected;
};

// In the I420 case cut across from 6 x 2 to 2 x 2, the luma offset is (6 - 2) / 2 = 2, so rows 1
// to 6 and 7 to 12 yield 3, 4, 9, 10. The colour offset is 1: U holds 13 to 15 and yields 14, V
// holds 16 to 18 and yields 17.
TEST(FrameAdapter, PlacesOrCutsEachAxisSeparatelyInEveryFormat) {
    // Black in the YUV formats is luma 16 with both colours at the neutral 128, so borders cannot
    // be filled with zeros as in RGB.
    const std::uint8_t K = 16, C = 128;
    const std::vector<AdaptCase> cases{
        // Uncompressed RGB: black is all zero.
        {"RGB placed across", PixelFormat::kBgr24, 2, 2, Counting(12), 4, 2,
         {0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0, 0}},
        {"RGB cut across", PixelFormat::kBgr24, 4, 1, Counting(12), 2, 1, {4, 5, 6, 7, 8, 9}},
        {"RGB placed down", PixelFormat::kBgr24, 1, 1, {1, 2, 3}, 1, 3,
         {0, 0, 0, 1, 2, 3, 0, 0, 0}},
        {"RGB cut down", PixelFormat::kBgr24, 1, 3, Counting(9), 1, 1, {4, 5, 6}},
        // Wider but shorter: placed across, cut down, never a negative offset.
        {"RGB wider source, shorter", PixelFormat::kBgr24, 1, 3, Counting(9), 3, 1,
         {0, 0, 0, 4, 5, 6, 0, 0, 0}},
        // Packed formats keep whole pairs; black is 16,128 (YUY2) or 128,16 (UYVY).
        {"YUY2 placed across", PixelFormat::kYuy2, 2, 1, {10, 11, 12, 13}, 6, 1,
         {K, C, K, C, 10, 11, 12, 13, K, C, K, C}},
        {"YUY2 cut across", PixelFormat::kYuy2, 6, 1, Counting(12), 2, 1, {5, 6, 7, 8}},
        {"YUY2 placed down", PixelFormat::kYuy2, 2, 1, {10, 11, 12, 13}, 2, 3,
         {K, C, K, C, 10, 11, 12, 13, K, C, K, C}},
        {"YUY2 cut down", PixelFormat::kYuy2, 2, 3, Counting(12), 2, 1, {5, 6, 7, 8}},
        {"UYVY placed across", PixelFormat::kUyvy, 2, 1, {10, 11, 12, 13}, 6, 1,
         {C, K, C, K, 10, 11, 12, 13, C, K, C, K}},
        {"UYVY cut across", PixelFormat::kUyvy, 6, 1, Counting(12), 2, 1, {5, 6, 7, 8}},
        {"UYVY placed down", PixelFormat::kUyvy, 2, 1, {10, 11, 12, 13}, 2, 3,
         {C, K, C, K, 10, 11, 12, 13, C, K, C, K}},
        {"UYVY cut down", PixelFormat::kUyvy, 2, 3, Counting(12), 2, 1, {5, 6, 7, 8}},
        // I420: Y, then U and V at half the offsets.
        {"I420 placed across", PixelFormat::kI420, 2, 2, Counting(6), 6, 2,
         Concat({{K, K, 1, 2, K, K, K, K, 3, 4, K, K}, {C, 5, C}, {C, 6, C}})},
        {"I420 cut across", PixelFormat::kI420, 6, 2, Counting(18), 2, 2,
         Concat({{3, 4, 9, 10}, {14}, {17}})},
        {"I420 placed down", PixelFormat::kI420, 2, 2, Counting(6), 2, 6,
         Concat({{K, K, K, K, 1, 2, 3, 4, K, K, K, K}, {C, 5, C}, {C, 6, C}})},
        {"I420 cut down", PixelFormat::kI420, 2, 6, Counting(18), 2, 2,
         Concat({{5, 6, 7, 8}, {14}, {17}})},
        // YVU9: colour planes of width / 4 x height / 4 at the luma offsets / 4.
        {"YVU9 placed across", PixelFormat::kYvu9, 4, 4, Counting(18), 12, 4,
         Concat({{K, K, K, K, 1, 2, 3, 4, K, K, K, K},
                 {K, K, K, K, 5, 6, 7, 8, K, K, K, K},
                 {K, K, K, K, 9, 10, 11, 12, K, K, K, K},
                 {K, K, K, K, 13, 14, 15, 16, K, K, K, K},
                 {C, 17, C},
                 {C, 18, C}})},
        {"YVU9 cut across", PixelFormat::kYvu9, 12, 4, Counting(54), 4, 4,
         Concat({{5, 6, 7, 8}, {17, 18, 19, 20}, {29, 30, 31, 32}, {41, 42, 43, 44}, {50}, {53}})},
        {"YVU9 placed down", PixelFormat::kYvu9, 4, 4, Counting(18), 4, 12,
         Concat({Bytes(16, K), Counting(16), Bytes(16, K), {C, 17, C}, {C, 18, C}})},
        {"YVU9 cut down", PixelFormat::kYvu9, 4, 12, Counting(54), 4, 4,
         Concat({Counting(16, 17), {50}, {53}})},
    };
    for (const AdaptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // These two checks guard the table itself: a case with a miscounted byte list stops here
        // instead of showing up as a fitting error.
        ASSERT_EQ(c.source.size(), FrameBytes(c.format, c.sw, c.sh));
        ASSERT_EQ(c.expected.size(), FrameBytes(c.format, c.dw, c.dh));
        // No expected byte is 0xEE, so any destination byte that AdaptFrame fails to write shows
        // up in the comparison.
        Bytes destination(c.expected.size(), 0xEE);
        ASSERT_TRUE(AdaptFrame(c.format, c.source, c.sw, c.sh, destination, c.dw, c.dh));
        EXPECT_EQ(destination, c.expected);
    }
}

// Each refusal has a single cause: first a source one byte short, then a destination one byte
// short, then a width of zero with both buffers long enough.
TEST(FrameAdapter, ShortBuffersAreRefusedAndLeftAlone) {
    Bytes source(FrameBytes(PixelFormat::kBgr24, 352, 240) - 1, 7);
    Bytes destination(FrameBytes(PixelFormat::kBgr24, 352, 288), 0xEE);
    EXPECT_FALSE(AdaptFrame(PixelFormat::kBgr24, source, 352, 240, destination, 352, 288));
    // The fill must survive in full, which shows that the lengths are checked before the black
    // background is written.
    EXPECT_EQ(destination, Bytes(destination.size(), 0xEE));
    // The missing byte completes the source, so that the next refusal can only come from the
    // destination.
    source.push_back(7);
    Bytes small(destination.size() - 1);
    EXPECT_FALSE(AdaptFrame(PixelFormat::kBgr24, source, 352, 240, small, 352, 288));
    EXPECT_FALSE(AdaptFrame(PixelFormat::kBgr24, source, 0, 240, destination, 352, 288));
}

// The sizes follow from 24, 12, 16 and 9 bits per pixel: 176 x 144 x 3 = 76032, 160 x 120 x 3 / 2
// = 28800, 320 x 240 x 2 = 153600. For YVU9, 19200 bytes of luma and two planes of 1200 make
// 21600.
TEST(FrameAdapter, FrameSizesOfTheFormats) {
    EXPECT_EQ(FrameBytes(PixelFormat::kBgr24, 176, 144), 76032u);
    EXPECT_EQ(FrameBytes(PixelFormat::kI420, 160, 120), 28800u);
    EXPECT_EQ(FrameBytes(PixelFormat::kYuy2, 320, 240), 153600u);
    EXPECT_EQ(FrameBytes(PixelFormat::kYvu9, 160, 120), 160u * 120 + 2 * 40 * 30);
}

}  // namespace
}  // namespace video
