#include "plugins/screen/common/picture_model.h"

#include <bit>
#include <cstring>

namespace rc {
namespace {

// A channel of a 16-bit pixel under its mask, scaled to 0..255.
std::uint32_t Channel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t max = mask >> shift;
    return ((pixel & mask) >> shift) * 255 / max;
}

}  // namespace

int BytesPerPixel(std::int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 8:
            return 1;
        case 16:
            return 2;
        case 24:
            return 3;
        default:
            return 0;
    }
}

bool PictureModel::Apply(std::span<const std::uint8_t> message) {
    if (message.empty()) return false;
    switch (message[0]) {
        case RC_FORMAT:
            return ApplyFormat(message);
        case RC_PALETTE: {
            auto palette = ReadPalette(message);
            if (!palette) return false;
            palette_ = *palette;
            ++palettes_;
            return true;
        }
        case RC_RECTS:
            return ApplyRects(message);
        default:
            return false;
    }
}

bool PictureModel::ApplyFormat(std::span<const std::uint8_t> message) {
    auto format = ReadFormat(message);
    if (!format) return false;
    const int bpp = BytesPerPixel(format->bitsPerPixel);
    const std::uint64_t size = static_cast<std::uint64_t>(format->captureWidth < 0 ? 0 : format->captureWidth) *
                               static_cast<std::uint64_t>(format->captureHeight < 0 ? 0 : format->captureHeight) *
                               static_cast<std::uint64_t>(bpp);
    format_.reset();
    bytesPerPixel_ = 0;
    pixels_.clear();
    lastRects_.clear();
    if (bpp == 0 || format->captureWidth <= 0 || format->captureHeight <= 0 ||
        size > kMaxPictureBytes)
        return false;
    format_ = *format;
    bytesPerPixel_ = bpp;
    pixels_.assign(static_cast<std::size_t>(size), 0);
    ++formats_;
    return true;
}

bool PictureModel::ApplyRects(std::span<const std::uint8_t> message) {
    if (!format_) return false;  // no picture to paint into yet
    lastRects_.clear();
    const std::int64_t width = format_->captureWidth;
    const std::int64_t height = format_->captureHeight;
    const std::size_t stride = static_cast<std::size_t>(width) * bytesPerPixel_;
    for (const RectView& rect : ReadRects(message, bytesPerPixel_)) {
        const RectHeader& h = rect.header;
        // 64-bit sums: a rectangle must lie within the picture, else the message ends here.
        if (static_cast<std::int64_t>(h.x) + h.width > width ||
            static_cast<std::int64_t>(h.y) + h.height > height)
            break;
        const std::size_t rowBytes = static_cast<std::size_t>(h.width) * bytesPerPixel_;
        for (std::int32_t r = 0; r < h.height; ++r) {
            std::memcpy(pixels_.data() + static_cast<std::size_t>(h.y + r) * stride +
                            static_cast<std::size_t>(h.x) * bytesPerPixel_,
                        rect.rows.data() + static_cast<std::size_t>(r) * rowBytes, rowBytes);
        }
        lastRects_.push_back(h);
    }
    ++rectMessages_;
    return !lastRects_.empty();
}

std::span<const std::uint8_t> PictureModel::Row(int y) const {
    if (!format_ || y < 0 || y >= format_->captureHeight) return {};
    const std::size_t stride = static_cast<std::size_t>(format_->captureWidth) * bytesPerPixel_;
    return std::span<const std::uint8_t>(pixels_).subspan(static_cast<std::size_t>(y) * stride,
                                                          stride);
}

std::uint32_t PictureModel::Rgb(int x, int y) const {
    if (!format_ || x < 0 || x >= format_->captureWidth) return 0;
    const auto row = Row(y);
    if (row.empty()) return 0;
    const std::uint8_t* p = row.data() + static_cast<std::size_t>(x) * bytesPerPixel_;
    switch (bytesPerPixel_) {
        case 1: {
            const PaletteEntry& e = palette_[p[0]];
            return (std::uint32_t{e.red} << 16) | (std::uint32_t{e.green} << 8) | e.blue;
        }
        case 2: {
            const std::uint32_t v = p[0] | (std::uint32_t{p[1]} << 8);
            return (Channel(v, static_cast<std::uint32_t>(format_->redMask)) << 16) |
                   (Channel(v, static_cast<std::uint32_t>(format_->greenMask)) << 8) |
                   Channel(v, static_cast<std::uint32_t>(format_->blueMask));
        }
        default:
            return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    }
}

}  // namespace rc
