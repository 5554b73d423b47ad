// The one writer of Windows bitmap files (snapshots of the viewer, the viewport and the video
// panels): a 14-byte file header, a BITMAPINFO of 40 bytes (24 bits), 52 (16 bits, three
// BI_BITFIELDS masks) or 1064 (8 bits, 256 colours), then the rows, each padded to 4 bytes,
// bottom row first.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace plugin {

inline constexpr std::size_t kBmpFileHeaderSize = 14;
inline constexpr std::size_t kBmpInfoHeaderSize = 40;

struct BmpColour {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
};

// A picture to write: rows top first, `stride` bytes apart, each width x bitsPerPixel / 8
// bytes of pixels as a Windows DIB holds them (B, G, R at 24 bits; little-endian 16-bit
// values under the masks at 16; palette indices at 8).
struct BmpPicture {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 24;  // 8, 16 or 24
    std::size_t stride = 0;
    std::span<const std::uint8_t> rows;
    std::uint32_t redMask = 0x7C00, greenMask = 0x03E0, blueMask = 0x001F;  // 16 bits
    std::array<BmpColour, 256> colours{};                                   // 8 bits
};

// The size of the BITMAPINFO for a depth: 40, 52 or 1064; 0 for another depth.
std::size_t BmpInfoSize(int bitsPerPixel);

// The file's bytes; empty when the picture is not whole (a depth other than 8, 16 or 24, a
// size of 0, or rows shorter than width x height).
std::vector<std::uint8_t> EncodeBmp(const BmpPicture& picture);

}  // namespace plugin
