// The frame's pictures, drawn in code by their resource ids: the drag bar's background (1053)
// and shape (1052: black is outside the bar), the buttons' up and down faces, the palette
// (1070), the colour indicators and the thickness items.
#pragma once

#include <QBitmap>
#include <QPixmap>

namespace viewportkit {

// The picture of a bitmap id; a plain grey square for an id without a picture of its own.
QPixmap Bitmap(int id);
// The drag bar's shape: set bits are inside the bar (bitmap 1052's non-black pixels).
QBitmap DragBarShape();

}  // namespace viewportkit
