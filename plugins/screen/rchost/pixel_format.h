// The pixel formats of the scanner: what the display's images hold (its visual) and what the
// wire carries (8, 16 or 24 bits per pixel), and the conversion of captured rows to the wire.
#pragma once

#include <array>
#include <cstdint>

#include "plugins/screen/common/picture_model.h"
#include "plugins/screen/common/rc_messages.h"

namespace rchost {

// A captured image's pixels: 1, 2 or 4 bytes each, little-endian; either true colour by the
// three masks or indices into the colormap (0xRRGGBB per index).
struct SourceFormat {
    int depth = 24;
    int pixelBytes = 4;
    bool indexed = false;
    std::uint32_t redMask = 0xFF0000;
    std::uint32_t greenMask = 0x00FF00;
    std::uint32_t blueMask = 0x0000FF;
    std::array<std::uint32_t, 256> colormap{};
};

// The wire's depth for a requested one: 8, 16 and 24 stay; any other request takes the
// screen's depth, where 7 or less gives 8, 9 to 23 give 16 and above 24 gives 24 (a request
// that is neither 0 nor one of the three is read as 0).
int WireBitsFor(int requestedBits, int screenDepth);

struct WireFormat {
    int bitsPerPixel = 24;
    int pixelBytes = 3;
    std::int32_t redMask = rc::kMask555Red;
    std::int32_t greenMask = rc::kMask555Green;
    std::int32_t blueMask = rc::kMask555Blue;
    // At 8 bits: the table the indices refer to (the colormap of an indexed display, else
    // our fixed table of 3-3-2 colours).
    rc::Palette palette{};
    bool sourceIndexesPalette = false;  // 8 bits from an 8-bit indexed display: indices kept
};

// The wire format of `bits` for images of `source`: at 16 bits the display's own masks when
// it is a 15- or 16-bit true-colour display, else 5-5-5; at 8 bits the colormap of an 8-bit
// indexed display, else the fixed table.
WireFormat MakeWireFormat(int bits, const SourceFormat& source);

// Converts `count` pixels of a captured row to the wire format.
void ConvertRow(const std::uint8_t* src, std::uint8_t* dst, int count, const SourceFormat& source,
                const WireFormat& wire);

// The colour of one captured pixel as 0xRRGGBB.
std::uint32_t SourceRgb(const std::uint8_t* pixel, const SourceFormat& source);

}  // namespace rchost
