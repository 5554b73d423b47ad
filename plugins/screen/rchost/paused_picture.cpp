#include "plugins/screen/rchost/paused_picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace rchost {
namespace {

std::uint32_t ChannelInto(std::uint32_t v8, std::uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    int width = 0;
    while (shift + width < 32 && ((mask >> (shift + width)) & 1) != 0) ++width;
    const std::uint32_t v = width >= 8 ? v8 << (width - 8) : v8 >> (8 - width);
    return (v << shift) & mask;
}

// The pixel value of a colour: by the masks, or the nearest colormap entry.
std::uint32_t PixelOf(std::uint32_t rgb, const SourceFormat& f) {
    if (!f.indexed)
        return ChannelInto((rgb >> 16) & 0xFF, f.redMask) |
               ChannelInto((rgb >> 8) & 0xFF, f.greenMask) | ChannelInto(rgb & 0xFF, f.blueMask);
    std::uint32_t best = 0;
    int bestDistance = 1 << 30;
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t c = f.colormap[i];
        int d = 0;
        for (int shift : {16, 8, 0}) {
            const int delta = static_cast<int>((c >> shift) & 0xFF) -
                              static_cast<int>((rgb >> shift) & 0xFF);
            d += delta * delta;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void Put(std::uint8_t* p, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::uint32_t PatternRgb(int x, int y) {
    const int px = ((x % kPatternWidth) + kPatternWidth) % kPatternWidth;
    const int py = ((y % kPatternHeight) + kPatternHeight) % kPatternHeight;
    // Diagonal bands of two greys, with a darker border round each tile.
    if (px == 0 || py == 0) return 0x606060;
    return ((px + py) / 10) % 2 == 0 ? 0xC0C0C0 : 0x909090;
}

PatternTile::PatternTile(const SourceFormat& format)
    : pixelBytes_(static_cast<std::size_t>(format.pixelBytes)),
      pixels_(pixelBytes_ * 2 * kPatternWidth * kPatternHeight) {
    const std::uint32_t values[3] = {PixelOf(0x606060, format), PixelOf(0xC0C0C0, format),
                                     PixelOf(0x909090, format)};
    std::uint8_t* p = pixels_.data();
    for (int y = 0; y < kPatternHeight; ++y)
        for (int x = 0; x < 2 * kPatternWidth; ++x, p += pixelBytes_) {
            const std::uint32_t rgb = PatternRgb(x, y);
            Put(p, rgb == 0x606060 ? values[0] : rgb == 0xC0C0C0 ? values[1] : values[2],
                format.pixelBytes);
        }
}

void PatternTile::Paint(const PictureView& picture, const PixelRect& area, int originX,
                        int originY) const {
    if (area.width <= 0 || area.height <= 0) return;
    const int phase = (((originX + area.x) % kPatternWidth) + kPatternWidth) % kPatternWidth;
    const std::size_t rowBytes = pixelBytes_ * 2 * kPatternWidth;
    for (int y = area.y; y < area.y + area.height; ++y) {
        const int py = (((originY + y) % kPatternHeight) + kPatternHeight) % kPatternHeight;
        const std::uint8_t* from = pixels_.data() + static_cast<std::size_t>(py) * rowBytes +
                                   static_cast<std::size_t>(phase) * pixelBytes_;
        std::uint8_t* row = picture.bits + static_cast<std::size_t>(y) * picture.stride +
                            static_cast<std::size_t>(area.x) * pixelBytes_;
        for (int done = 0; done < area.width; done += kPatternWidth) {
            const int n = std::min(kPatternWidth, area.width - done);
            std::memcpy(row + static_cast<std::size_t>(done) * pixelBytes_, from,
                        static_cast<std::size_t>(n) * pixelBytes_);
        }
    }
}

void PaintPattern(const PictureView& picture, const SourceFormat& format, const PixelRect& area,
                  int originX, int originY) {
    PatternTile(format).Paint(picture, area, originX, originY);
}

void PaintSolid(const PictureView& picture, const SourceFormat& format, const PixelRect& area,
                std::uint32_t rgb) {
    if (area.width <= 0 || area.height <= 0) return;
    const std::uint32_t v = PixelOf(rgb, format);
    const std::size_t offset = static_cast<std::size_t>(area.x) * picture.pixelBytes;
    const std::size_t bytes = static_cast<std::size_t>(area.width) * picture.pixelBytes;
    // The first row pixel by pixel, the others copied from it.
    std::uint8_t* first = picture.bits + static_cast<std::size_t>(area.y) * picture.stride + offset;
    for (int x = 0; x < area.width; ++x)
        Put(first + static_cast<std::size_t>(x) * picture.pixelBytes, v, picture.pixelBytes);
    for (int y = area.y + 1; y < area.y + area.height; ++y)
        std::memcpy(picture.bits + static_cast<std::size_t>(y) * picture.stride + offset, first, bytes);
}

void PaintPausedPicture(const XDisplay& display, const PictureView& picture,
                        const SourceFormat& format) {
    PaintPattern(picture, format, PixelRect{0, 0, picture.width, picture.height}, 0, 0);
    xcb_connection_t* c = display.Connection();
    const xcb_font_t font = xcb_generate_id(c);
    if (xcb_generic_error_t* error =
            xcb_request_check(c, xcb_open_font_checked(c, font, 5, "fixed"))) {
        std::free(error);
        return;
    }
    xcb_char2b_t wide[kPausedText.size()];
    for (std::size_t i = 0; i < kPausedText.size(); ++i)
        wide[i] = xcb_char2b_t{0, static_cast<std::uint8_t>(kPausedText[i])};
    std::unique_ptr<xcb_query_text_extents_reply_t, decltype(&std::free)> extents(
        xcb_query_text_extents_reply(
            c, xcb_query_text_extents(c, font, kPausedText.size(), wide), nullptr),
        &std::free);
    if (!extents || extents->overall_width <= 0) {
        xcb_close_font(c, font);
        return;
    }
    const int width = std::min<int>(extents->overall_width, picture.width);
    const int height = std::min<int>(extents->font_ascent + extents->font_descent, picture.height);
    if (width <= 0 || height <= 0) {
        xcb_close_font(c, font);
        return;
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, display.Screen()->root_depth, pixmap, display.Root(),
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t values[] = {display.Screen()->black_pixel, PixelOf(0xC0C0C0, format),
                                    font};
    xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, values);
    xcb_image_text_8(c, static_cast<std::uint8_t>(kPausedText.size()), pixmap, gc, 0,
                     extents->font_ascent, kPausedText.data());
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0,
                                          static_cast<std::uint16_t>(width),
                                          static_cast<std::uint16_t>(height), ~0u),
                            nullptr),
        &std::free);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    xcb_close_font(c, font);
    xcb_flush(c);
    if (!image) return;
    const int length = xcb_get_image_data_length(image.get());
    const std::size_t srcStride = static_cast<std::size_t>(length) / static_cast<std::size_t>(height);
    const std::uint8_t* data = xcb_get_image_data(image.get());
    const int left = (picture.width - width) / 2;
    const int top = (picture.height - height) / 2;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * picture.pixelBytes;
    if (rowBytes > srcStride) return;
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.bits + static_cast<std::size_t>(top + y) * picture.stride +
                        static_cast<std::size_t>(left) * picture.pixelBytes,
                    data + srcStride * static_cast<std::size_t>(y), rowBytes);
}

}  // namespace rchost
