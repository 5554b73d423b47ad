// The headless picture: what it paints, and every message it must refuse without writing
// outside the picture.
#include "plugins/screen/common/picture_model.h"

#include <gtest/gtest.h>

namespace rc {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint8_t fill,
           int bpp = 3) {
    Bytes m;
    AppendRect(m, RectHeader{x, y, w, h, 0},
               Bytes(static_cast<std::size_t>(w > 0 && h > 0 ? w * h * bpp : 0), fill));
    return m;
}

Bytes Format(std::int32_t w, std::int32_t h, std::int32_t bits) {
    return WriteFormat(ScreenFormat{w, h, w, h, bits});
}

TEST(PictureModel, PaintsRectanglesIntoTheFormatsPicture) {
    PictureModel model;
    ASSERT_TRUE(model.Apply(Format(64, 32, 24)));
    Bytes joined = Rect(0, 0, 2, 2, 0x11);
    Bytes b = Rect(62, 30, 2, 2, 0x22);
    joined.insert(joined.end(), b.begin(), b.end());
    EXPECT_TRUE(model.Apply(joined));
    ASSERT_EQ(model.LastRects().size(), 2u);
    EXPECT_EQ(model.Rgb(1, 1), 0x111111u);
    EXPECT_EQ(model.Rgb(63, 31), 0x222222u);
    EXPECT_EQ(model.Rgb(2, 2), 0u);

    // 16 bits through the masks, 8 bits through the palette.
    ASSERT_TRUE(model.Apply(WriteFormat(ScreenFormat{4, 4, 4, 4, 16, 0xF800, 0x07E0, 0x001F})));
    Bytes px;
    AppendRect(px, RectHeader{1, 1, 1, 1, 0}, Bytes{0x1f, 0xf8});  // 0xF81F: red and blue full
    ASSERT_TRUE(model.Apply(px));
    EXPECT_EQ(model.Rgb(1, 1), 0xFF00FFu);
    Palette palette{};
    palette[9] = {0x30, 0x20, 0x10};
    ASSERT_TRUE(model.Apply(Format(4, 4, 8)));
    ASSERT_TRUE(model.Apply(WritePalette(palette)));
    ASSERT_TRUE(model.Apply(Rect(3, 3, 1, 1, 9, 1)));
    EXPECT_EQ(model.Rgb(3, 3), 0x102030u);
}

TEST(PictureModel, RefusesWhatIsNotWholeOrOutsideThePicture) {
    struct Case {
        const char* name;
        Bytes message;
        std::size_t painted;  // rectangles of the message that reach the picture
    };
    auto twoThen = [](Bytes second) {
        Bytes m = Rect(0, 0, 1, 1, 0x55);
        m.insert(m.end(), second.begin(), second.end());
        return m;
    };
    Bytes palette1024(1024, 0), palette1026(1026, 0);
    palette1024[0] = palette1026[0] = RC_PALETTE;
    for (const Case& c : {
             Case{"inside", twoThen(Rect(10, 10, 6, 6, 1)), 2},
             Case{"right edge overhang", twoThen(Rect(11, 0, 6, 1, 1)), 1},
             Case{"bottom overhang", twoThen(Rect(0, 14, 1, 3, 1)), 1},
             Case{"negative x", twoThen(Rect(-1, 0, 1, 1, 1)), 1},
             Case{"x + width wraps 32 bits", twoThen(Rect(0x7fffffff, 0, 1, 1, 1)), 1},
             Case{"negative height", twoThen(Rect(0, 0, 1, -1, 1)), 1},
             Case{"palette of 1024 bytes", palette1024, 0},
             Case{"palette of 1026 bytes", palette1026, 0},
         }) {
        PictureModel model;
        ASSERT_TRUE(model.Apply(Format(16, 16, 24)));
        const Bytes before(model.Pixels().begin(), model.Pixels().end());
        const auto paletteBefore = model.CurrentPalette();
        model.Apply(c.message);
        EXPECT_EQ(model.LastRects().size(), c.painted) << c.name;
        if (c.painted == 0) {
            EXPECT_EQ(Bytes(model.Pixels().begin(), model.Pixels().end()), before) << c.name;
            EXPECT_EQ(model.CurrentPalette(), paletteBefore) << c.name;
        }
    }
}

TEST(PictureModel, NoPictureWithoutAUsableFormat) {
    PictureModel model;
    EXPECT_FALSE(model.Apply(Rect(0, 0, 1, 1, 1)));  // before any format
    EXPECT_EQ(model.RectMessages(), 0u);
    for (const Bytes& f : {Format(0, 10, 24), Format(-5, 10, 24), Format(10, 10, 32),
                           Format(65536, 65536, 24), Bytes{RC_FORMAT, 1, 2}}) {
        EXPECT_FALSE(model.Apply(f));
        EXPECT_FALSE(model.HasPicture());
        EXPECT_FALSE(model.Apply(Rect(0, 0, 1, 1, 1)));
    }
}

// The bound is 256 MiB of pixels: 16384 x 8192 at 16 bits is the largest picture taken, one
// more row is refused, and a refused format leaves no picture behind.
TEST(PictureModel, TakesPicturesUpTo256MiB) {
    PictureModel model;
    ASSERT_TRUE(model.Apply(Format(16384, 8192, 16)));
    EXPECT_EQ(model.Pixels().size(), kMaxPictureBytes);
    EXPECT_TRUE(model.Apply(Rect(16383, 8191, 1, 1, 7, 2)));
    EXPECT_FALSE(model.Apply(Format(16384, 8193, 16)));
    EXPECT_FALSE(model.HasPicture());
    EXPECT_TRUE(model.Pixels().empty());
}

}  // namespace
}  // namespace rc
