#include "plugins/screen/rchost/pixel_format.h"

#include <bit>
#include <cstring>

namespace rchost {
namespace {

std::uint32_t ReadPixel(const std::uint8_t* p, int bytes) {
    switch (bytes) {
        case 1:
            return p[0];
        case 2:
            return p[0] | (std::uint32_t{p[1]} << 8);
        default:
            return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                   (std::uint32_t{p[3]} << 24);
    }
}

// A channel under its mask as 8 bits.
std::uint32_t To8(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int width = std::popcount(mask);
    std::uint32_t v = (pixel & mask) >> shift;
    if (width >= 8) return v >> (width - 8);
    return v * 255 / ((1u << width) - 1);
}

// 8 bits into a channel of `mask`.
std::uint32_t FromByte(std::uint32_t v, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int width = std::popcount(mask);
    const std::uint32_t scaled = width >= 8 ? v << (width - 8) : v >> (8 - width);
    return (scaled << shift) & mask;
}

std::uint8_t FixedIndex(std::uint32_t rgb) {
    const std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return static_cast<std::uint8_t>(((r >> 5) << 5) | ((g >> 5) << 2) | (b >> 6));
}

}  // namespace

int WireBitsFor(int requestedBits, int screenDepth) {
    if (requestedBits == 8 || requestedBits == 16 || requestedBits == 24) return requestedBits;
    if (screenDepth <= 8) return 8;
    if (screenDepth < 24) return 16;
    return 24;
}

WireFormat MakeWireFormat(int bits, const SourceFormat& source) {
    WireFormat wire;
    wire.bitsPerPixel = bits;
    wire.pixelBytes = rc::BytesPerPixel(bits);
    if (bits == 16 && !source.indexed && source.pixelBytes == 2 &&
        (source.depth == 15 || source.depth == 16)) {
        wire.redMask = static_cast<std::int32_t>(source.redMask);
        wire.greenMask = static_cast<std::int32_t>(source.greenMask);
        wire.blueMask = static_cast<std::int32_t>(source.blueMask);
    }
    if (bits == 8) {
        if (source.indexed && source.pixelBytes == 1) {
            wire.sourceIndexesPalette = true;
            for (std::size_t i = 0; i < 256; ++i) {
                const std::uint32_t c = source.colormap[i];
                wire.palette[i] = rc::PaletteEntry{static_cast<std::uint8_t>(c & 0xFF),
                                                   static_cast<std::uint8_t>((c >> 8) & 0xFF),
                                                   static_cast<std::uint8_t>((c >> 16) & 0xFF)};
            }
        } else {
            for (std::uint32_t i = 0; i < 256; ++i) {
                wire.palette[i] = rc::PaletteEntry{static_cast<std::uint8_t>((i & 3) * 255 / 3),
                                                   static_cast<std::uint8_t>(((i >> 2) & 7) * 255 / 7),
                                                   static_cast<std::uint8_t>((i >> 5) * 255 / 7)};
            }
        }
    }
    return wire;
}

std::uint32_t SourceRgb(const std::uint8_t* pixel, const SourceFormat& source) {
    const std::uint32_t v = ReadPixel(pixel, source.pixelBytes);
    if (source.indexed) return source.colormap[v & 0xFF];
    return (To8(v, source.redMask) << 16) | (To8(v, source.greenMask) << 8) |
           To8(v, source.blueMask);
}

void ConvertRow(const std::uint8_t* src, std::uint8_t* dst, int count, const SourceFormat& source,
                const WireFormat& wire) {
    // The common cases without per-pixel decoding.
    if (wire.bitsPerPixel == 24 && !source.indexed && source.pixelBytes == 4 &&
        source.redMask == 0xFF0000 && source.greenMask == 0xFF00 && source.blueMask == 0xFF) {
        for (int i = 0; i < count; ++i, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
        return;
    }
    if ((wire.bitsPerPixel == 16 && source.pixelBytes == 2 && !source.indexed &&
         static_cast<std::uint32_t>(wire.redMask) == source.redMask &&
         static_cast<std::uint32_t>(wire.greenMask) == source.greenMask &&
         static_cast<std::uint32_t>(wire.blueMask) == source.blueMask) ||
        (wire.sourceIndexesPalette)) {
        std::memcpy(dst, src, static_cast<std::size_t>(count) * source.pixelBytes);
        return;
    }
    for (int i = 0; i < count; ++i, src += source.pixelBytes) {
        const std::uint32_t rgb = SourceRgb(src, source);
        const std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        switch (wire.bitsPerPixel) {
            case 8:
                *dst++ = FixedIndex(rgb);
                break;
            case 16: {
                const std::uint32_t v = FromByte(r, static_cast<std::uint32_t>(wire.redMask)) |
                                        FromByte(g, static_cast<std::uint32_t>(wire.greenMask)) |
                                        FromByte(b, static_cast<std::uint32_t>(wire.blueMask));
                *dst++ = static_cast<std::uint8_t>(v);
                *dst++ = static_cast<std::uint8_t>(v >> 8);
                break;
            }
            default:
                *dst++ = static_cast<std::uint8_t>(b);
                *dst++ = static_cast<std::uint8_t>(g);
                *dst++ = static_cast<std::uint8_t>(r);
        }
    }
}

}  // namespace rchost
