/*
 * Holds shapes as pixel masks, combines them with QPainter's composition modes, and applies them
 * to the layer's two images. Showing a shape takes two steps: Fill writes its colour into memory_
 * and Add marks its pixels in drawn_. Remove and Clear change drawn_ alone, so the old colours
 * stay in memory_, and marking such pixels again without a Fill would bring them back. Region
 * turns the mask into rectangles.
 */
#include "plugins/screen/viewportkit/drawn_layer.h"

#include <QPainter>
#include <algorithm>

namespace viewportkit {
namespace {

// QPainter cannot paint on a null image, so the result is at least 1 x 1. The bits of an empty
// area are therefore larger than the area.
QImage Blank(QSize size) {
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_Alpha8);
    image.fill(0);
    return image;
}

// Paints `src` (alpha 0/255) onto dst at its place with the composition mode.
void Compose(ShapeMask& dst, const ShapeMask& src, QPainter::CompositionMode mode) {
    QPainter p(&dst.bits);
    p.setCompositionMode(mode);
    // Both areas are in overlay coordinates, so the difference is src's place inside dst: src at
    // (120, 80) on dst at (100, 50) is drawn at (20, 30). What falls outside dst is clipped.
    p.drawImage(src.area.topLeft() - dst.area.topLeft(), src.bits);
}

}  // namespace

ShapeMask ShapeMask::FromPath(const QPainterPath& path) {
    ShapeMask m;
    // The control points enclose the whole curve, and the extra pixel on each side leaves room for
    // rounding at the edges.
    m.area = path.controlPointRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    m.bits = Blank(m.area.size());
    QPainter p(&m.bits);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.translate(-m.area.topLeft());
    p.drawPath(path);
    return m;
}

ShapeMask ShapeMask::FromRect(const QRect& r) {
    ShapeMask m;
    m.area = r;
    m.bits = Blank(r.size());
    // For an empty rectangle the image still has one pixel, which must stay 0 for Empty() to be
    // true.
    if (!r.isEmpty()) m.bits.fill(255);
    return m;
}

bool ShapeMask::Empty() const {
    for (int y = 0; y < bits.height(); ++y) {
        const uchar* row = bits.constScanLine(y);
        for (int x = 0; x < bits.width(); ++x)
            if (row[x] != 0) return false;
    }
    return true;
}

// The area test comes first because the lookup below has no bounds check.
bool ShapeMask::Contains(QPoint p) const {
    if (!area.contains(p)) return false;
    return bits.constScanLine(p.y() - area.y())[p.x() - area.x()] != 0;
}

void ShapeMask::Unite(const ShapeMask& other) {
    const QRect both = area.united(other.area);
    // The mask is copied into a larger one only when other reaches outside this area; otherwise
    // painting it in place is enough.
    if (both != area) {
        ShapeMask grown{both, Blank(both.size())};
        Compose(grown, *this, QPainter::CompositionMode_SourceOver);
        *this = std::move(grown);
    }
    Compose(*this, other, QPainter::CompositionMode_SourceOver);
}

void ShapeMask::Subtract(const ShapeMask& other) {
    Compose(*this, other, QPainter::CompositionMode_DestinationOut);
}

void ShapeMask::Intersect(const ShapeMask& other) {
    // DestinationIn changes only pixels under the painted image. Copying other into a blank mask
    // of this area first makes the pixels beyond other count as 0, so they are cleared too.
    ShapeMask within{area, Blank(area.size())};
    Compose(within, other, QPainter::CompositionMode_Source);
    Compose(*this, within, QPainter::CompositionMode_DestinationIn);
}

ShapeMask ShapeMask::Moved(QPoint by) const { return ShapeMask{area.translated(by), bits}; }

DrawnLayer::DrawnLayer(QSize size)
    : memory_(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32), drawn_(Blank(size)) {
    memory_.fill(Qt::black);
}

void DrawnLayer::Fill(const ShapeMask& shape, QRgb colour) {
    // Clipping to the image keeps both row pointers in range; with no overlap the rectangle is
    // empty and the loops do not run.
    const QRect r = shape.area.intersected(memory_.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* s = shape.bits.constScanLine(y - shape.area.y());
        auto* d = reinterpret_cast<QRgb*>(memory_.scanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if (s[x - shape.area.x()] != 0) d[x] = 0xFF000000u | colour;
    }
}

void DrawnLayer::Add(const ShapeMask& shape) {
    QPainter p(&drawn_);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(shape.area.topLeft(), shape.bits);
}

void DrawnLayer::Remove(const ShapeMask& shape) {
    QPainter p(&drawn_);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.drawImage(shape.area.topLeft(), shape.bits);
}

void DrawnLayer::Clear() { drawn_.fill(0); }

// The result keeps r as its area, so it can be combined with other masks in overlay coordinates
// without shifting.
ShapeMask DrawnLayer::DrawnWithin(const QRect& r) const {
    ShapeMask m{r, Blank(r.size())};
    QPainter p(&m.bits);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), drawn_, r);
    return m;
}

bool DrawnLayer::IsDrawn(QPoint p) const {
    return drawn_.rect().contains(p) && drawn_.constScanLine(p.y())[p.x()] != 0;
}

QRegion DrawnLayer::Region(const QRect& extra) const {
    // Runs of drawn pixels per row, merged by QRegion.
    QList<QRect> rects;
    for (int y = 0; y < drawn_.height(); ++y) {
        const uchar* row = drawn_.constScanLine(y);
        int x = 0;
        const int w = drawn_.width();
        while (x < w) {
            while (x < w && row[x] == 0) ++x;
            const int start = x;
            while (x < w && row[x] != 0) ++x;
            // Blank pixels at the end of a row leave start equal to w and add nothing. A row 0 0
            // 255 255 0 gives one run at x 2, 2 wide.
            if (x > start) rects.append(QRect(start, y, x - start, 1));
        }
    }
    QRegion region;
    // setRects needs rectangles that do not overlap, sorted by row and then from left to right,
    // which is the order of the scan above.
    region.setRects(rects.constData(), static_cast<int>(rects.size()));
    if (!extra.isEmpty()) region += extra;
    return region;
}

}  // namespace viewportkit
