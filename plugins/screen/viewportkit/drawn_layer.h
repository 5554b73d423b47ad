// The overlay's picture: the memory image (as large as the work area) and, apart from it, the
// drawn mask (one byte per pixel, 0 or 255) that says which of its pixels are visible. Shapes
// come in as paths or masks and are filled without antialiasing, so that what is drawn is
// exactly the colour chosen; the eraser takes from the mask only.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRegion>

namespace viewportkit {

// A shape as pixels: an 8-bit alpha image (0 or 255) over `area` (overlay coordinates).
struct ShapeMask {
    QRect area;
    QImage bits;  // Format_Alpha8, area's size

    static ShapeMask FromPath(const QPainterPath& path);
    static ShapeMask FromRect(const QRect& r);
    bool Empty() const;
    bool Contains(QPoint p) const;
    // Set operations; the result covers both areas (or this one for Subtract and Intersect).
    void Unite(const ShapeMask& other);
    void Subtract(const ShapeMask& other);
    void Intersect(const ShapeMask& other);
    ShapeMask Moved(QPoint by) const;
};

class DrawnLayer {
  public:
    explicit DrawnLayer(QSize size);

    const QImage& Memory() const { return memory_; }
    QImage& Memory() { return memory_; }
    const QImage& Drawn() const { return drawn_; }
    QSize Size() const { return memory_.size(); }

    // Fills the shape in the memory image with the colour (no antialiasing).
    void Fill(const ShapeMask& shape, QRgb colour);
    // Adds the shape to the drawn mask, or removes it.
    void Add(const ShapeMask& shape);
    void Remove(const ShapeMask& shape);
    void Clear();
    // The drawn mask within a rectangle.
    ShapeMask DrawnWithin(const QRect& r) const;
    // Whether a pixel is drawn.
    bool IsDrawn(QPoint p) const;
    // The drawn mask as a region (overlay coordinates), plus an optional extra rectangle.
    QRegion Region(const QRect& extra = QRect()) const;

  private:
    QImage memory_;  // RGB32
    QImage drawn_;   // Alpha8
};

}  // namespace viewportkit
