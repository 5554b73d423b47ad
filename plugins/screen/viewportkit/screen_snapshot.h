// Screen snapshots of the viewport: the root's pixels over an area, read with GetImage and
// written as a Windows bitmap at the frame's colour depth (8, 16 or 24 bits; any other depth
// as 24) through the one bitmap writer.
#pragma once

#include <QRect>
#include <cstdint>
#include <vector>

namespace viewportkit {

// The bitmap file's bytes of the root's area (root coordinates); empty when the area cannot
// be read.
std::vector<std::uint8_t> CaptureBmp(const QRect& rootArea, int bitsPerPixel);

}  // namespace viewportkit
