/*
 * Reads the area from the root window in one request, splits each pixel into 8-bit red, green and
 * blue with the root visual's masks, and packs them again at the wanted depth for EncodeBmp. At 8
 * bits CubeIndex picks the entry and Palette supplies the colours, so the two must keep the same
 * order. When the pixels cannot be read, the result is an empty vector.
 */
#include "plugins/screen/viewportkit/screen_snapshot.h"

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "plugins/common/bmp_writer.h"
#include "plugins/screen/viewportkit/x11_desktop.h"

namespace viewportkit {
namespace {

// These defaults, 8 bits per channel with red highest, apply when the root's visual is not found.
struct Masks {
    std::uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;
};

// Writes depth only if the root is among the connection's screens, so the caller must set a
// starting value.
Masks RootMasks(xcb_connection_t* c, xcb_window_t root, int* depth) {
    Masks m;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        if (it.data->root != root) continue;
        *depth = it.data->root_depth;
        // X lists the visuals grouped by depth, so each group is searched for the root's visual.
        for (auto d = xcb_screen_allowed_depths_iterator(it.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == it.data->root_visual)
                    m = Masks{v.data->red_mask, v.data->green_mask, v.data->blue_mask};
    }
    return m;
}

std::uint8_t Channel(std::uint32_t pixel, std::uint32_t mask) {
    // A zero mask has no set bit, and the search below would never end.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const std::uint32_t max = mask >> shift;
    // Scales the channel's own range to 0..255. With mask 0xF800 the shift is 11 and the maximum
    // 31, so a raw value of 16 becomes 16 * 255 / 31 = 131.
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

// The 8-bit palette: a 6 x 6 x 6 cube, then 40 greys.
std::array<plugin::BmpColour, 256> Palette() {
    std::array<plugin::BmpColour, 256> p{};
    int i = 0;
    // Red changes slowest and blue fastest, which puts a colour at r * 36 + g * 6 + b, as
    // CubeIndex computes it.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p[i++] = plugin::BmpColour{static_cast<std::uint8_t>(b * 51),
                                           static_cast<std::uint8_t>(g * 51),
                                           static_cast<std::uint8_t>(r * 51)};
    // The greys fill entries 216 to 255, from 8 up to 8 + 39 * 6 = 242.
    for (int k = 0; i < 256; ++i, ++k) {
        const auto v = static_cast<std::uint8_t>(8 + k * 6);
        p[i] = plugin::BmpColour{v, v, v};
    }
    return p;
}

std::uint8_t CubeIndex(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Rounds to the nearest of the six levels: 25 gives 0, 26 gives 1 and 255 gives 5. The colour
    // (255, 128, 0) becomes 5 * 36 + 3 * 6 + 0 = 198.
    auto q = [](std::uint8_t v) { return (v + 25) / 51; };
    return static_cast<std::uint8_t>(q(r) * 36 + q(g) * 6 + q(b));
}

}  // namespace

std::vector<std::uint8_t> CaptureBmp(const QRect& area, int bitsPerPixel) {
    xcb_connection_t* c = QtConnection();
    const xcb_window_t root = QtRoot();
    if (!c || root == 0 || area.isEmpty()) return {};
    int depth = 24;
    const Masks masks = RootMasks(c, root, &depth);
    // The caller owns an xcb reply and must release it with free, which the deleter does on each
    // return path.
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                                          static_cast<std::int16_t>(area.x()),
                                          static_cast<std::int16_t>(area.y()),
                                          static_cast<std::uint16_t>(area.width()),
                                          static_cast<std::uint16_t>(area.height()), ~0u),
                            nullptr),
        &std::free);
    // The X server refuses an area that reaches outside the root, which arrives here as a null
    // reply.
    if (!image) return {};
    const int w = area.width(), h = area.height();
    const std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(image.get()));
    const std::uint8_t* data = xcb_get_image_data(image.get());
    const int pixelBytes = depth > 16 ? 4 : depth > 8 ? 2 : 1;
    // The server may pad its rows, so the stride comes from the reply's length and not from the
    // width.
    const std::size_t stride = length / static_cast<std::size_t>(h);
    // Shorter rows than the width needs would make the loop below read beyond them.
    if (stride < static_cast<std::size_t>(w) * pixelBytes) return {};

    const int bits = bitsPerPixel == 8 || bitsPerPixel == 16 ? bitsPerPixel : 24;
    const std::size_t outStride = static_cast<std::size_t>(w) * (bits / 8);
    std::vector<std::uint8_t> rows(outStride * h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = data + stride * y;
        std::uint8_t* out = rows.data() + outStride * y;
        for (int x = 0; x < w; ++x) {
            std::uint32_t pixel = 0;
            // The first byte is taken as the lowest: 80 60 40 00 in hex gives 0x00406080.
            for (int k = 0; k < pixelBytes; ++k) pixel |= std::uint32_t{in[x * pixelBytes + k]} << (8 * k);
            const std::uint8_t r = Channel(pixel, masks.red), g = Channel(pixel, masks.green),
                               b = Channel(pixel, masks.blue);
            if (bits == 24) {
                out[3 * x] = b;
                out[3 * x + 1] = g;
                out[3 * x + 2] = r;
            } else if (bits == 16) {
                // Five bits per channel, top bit 0: (255, 128, 0) gives 31 << 10 | 16 << 5 | 0 =
                // 0x7E00, stored low byte first.
                const std::uint16_t v = static_cast<std::uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
                out[2 * x] = static_cast<std::uint8_t>(v);
                out[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            } else {
                out[x] = CubeIndex(r, g, b);
            }
        }
    }
    plugin::BmpPicture picture;
    picture.width = w;
    picture.height = h;
    picture.bitsPerPixel = bits;
    picture.stride = outStride;
    picture.rows = rows;
    // Only 8-bit pixels are indexes and need a colour table; the other depths carry the colour
    // itself.
    if (bits == 8) picture.colours = Palette();
    return plugin::EncodeBmp(picture);
}

}  // namespace viewportkit
