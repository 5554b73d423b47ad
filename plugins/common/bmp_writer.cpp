#include "plugins/common/bmp_writer.h"

#include "platform/byte_io.h"

namespace plugin {
namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

}  // namespace

std::size_t BmpInfoSize(int bitsPerPixel) {
    switch (bitsPerPixel) {
        case 8:
            return kBmpInfoHeaderSize + 256 * 4;
        case 16:
            return kBmpInfoHeaderSize + 3 * 4;
        case 24:
            return kBmpInfoHeaderSize;
        default:
            return 0;
    }
}

std::vector<std::uint8_t> EncodeBmp(const BmpPicture& p) {
    const std::size_t infoSize = BmpInfoSize(p.bitsPerPixel);
    if (infoSize == 0 || p.width <= 0 || p.height <= 0) return {};
    const std::size_t rowBytes = static_cast<std::size_t>(p.width) * (p.bitsPerPixel / 8);
    if (p.stride < rowBytes ||
        p.rows.size() < p.stride * static_cast<std::size_t>(p.height - 1) + rowBytes)
        return {};
    const std::size_t padded = (rowBytes + 3) / 4 * 4;
    const std::size_t imageSize = padded * static_cast<std::size_t>(p.height);
    const std::size_t offset = kBmpFileHeaderSize + infoSize;
    const std::size_t total = offset + imageSize;
    if (total > 0xFFFFFFFFu) return {};

    platform::ByteWriter w;
    // BITMAPFILEHEADER
    w.PutU8('B');
    w.PutU8('M');
    w.PutU32(static_cast<std::uint32_t>(total));
    w.PutU16(0);
    w.PutU16(0);
    w.PutU32(static_cast<std::uint32_t>(offset));
    // BITMAPINFOHEADER; a positive height: the rows are stored bottom first.
    w.PutU32(kBmpInfoHeaderSize);
    w.PutU32(static_cast<std::uint32_t>(p.width));
    w.PutU32(static_cast<std::uint32_t>(p.height));
    w.PutU16(1);
    w.PutU16(static_cast<std::uint16_t>(p.bitsPerPixel));
    w.PutU32(p.bitsPerPixel == 16 ? kBiBitfields : kBiRgb);
    w.PutU32(static_cast<std::uint32_t>(imageSize));
    w.PutU32(0);  // pixels per metre, x and y
    w.PutU32(0);
    w.PutU32(p.bitsPerPixel == 8 ? 256 : 0);  // colours used
    w.PutU32(0);                              // colours important
    if (p.bitsPerPixel == 16) {
        w.PutU32(p.redMask);
        w.PutU32(p.greenMask);
        w.PutU32(p.blueMask);
    } else if (p.bitsPerPixel == 8) {
        for (const BmpColour& c : p.colours) {
            w.PutU8(c.blue);
            w.PutU8(c.green);
            w.PutU8(c.red);
            w.PutU8(0);
        }
    }
    std::vector<std::uint8_t> out = w.Take();
    out.reserve(total);
    for (int y = p.height - 1; y >= 0; --y) {
        const auto row = p.rows.subspan(static_cast<std::size_t>(y) * p.stride, rowBytes);
        out.insert(out.end(), row.begin(), row.end());
        out.insert(out.end(), padded - rowBytes, 0);
    }
    return out;
}

}  // namespace plugin
