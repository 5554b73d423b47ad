/*
 * Draws the palette and finds the clicked colour from one and the same image, so drawing and hit
 * test cannot drift apart. A left click looks its pixel up in the colour table, moves the
 * indicator through SetIndex and then calls chosen_. A direct call to SetIndex only repaints.
 */
#include "plugins/screen/rcviewer/colour_palette.h"

#include <QMouseEvent>
#include <QPainter>

namespace rcviewer {
namespace {

// Eight cells of 14 and seven lines of 1 make 119.
constexpr int kStripWidth = 119;
constexpr int kStripHeight = 15;
constexpr int kCellWidth = 14;
constexpr QRgb kLineColour = 0x808080;  // in no cell: a click on it chooses nothing

QImage MakeStrip() {
    QImage strip(kStripWidth, kStripHeight, QImage::Format_RGB32);
    strip.fill(kLineColour);
    // Cell i starts at i x 15: cell 2 fills columns 30 to 43, and column 44 keeps the grey.
    for (int i = 0; i < 8; ++i)
        for (int y = 0; y < kStripHeight; ++y)
            for (int x = 0; x < kCellWidth; ++x)
                strip.setPixel(i * (kCellWidth + 1) + x, y, 0xFF000000u | kAnnotationColours[i]);
    return strip;
}

}  // namespace

CColourPalette::CColourPalette(std::function<void(int)> chosen, QWidget* parent)
    : QWidget(parent), chosen_(std::move(chosen)) {
    setObjectName("colourPalette");
    setFixedSize(IndicatorRect().right() + 1, IndicatorRect().height());
    setCursor(Qt::PointingHandCursor);
    setToolTip("Colour");
}

const QImage& CColourPalette::Strip() {
    static const QImage strip = MakeStrip();
    return strip;
}

void CColourPalette::SetIndex(int index) {
    // Keeps index_ valid for the table lookup in paintEvent.
    if (index < 0 || index >= 8) return;
    index_ = index;
    update();
}

void CColourPalette::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(StripOrigin(), Strip());
    const QRect indicator = IndicatorRect();
    p.fillRect(indicator, Qt::black);
    p.fillRect(indicator.adjusted(2, 2, -2, -2), QColor::fromRgb(kAnnotationColours[index_]));
}

void CColourPalette::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint() - StripOrigin();
    if (!Strip().rect().contains(at)) return;
    // Drops the alpha byte, which the table's entries do not have.
    const QRgb rgb = Strip().pixel(at) & 0xFFFFFF;
    for (int i = 0; i < 8; ++i)
        if (kAnnotationColours[i] == rgb) {
            SetIndex(i);
            if (chosen_) chosen_(i);
            return;
        }
}

}  // namespace rcviewer
