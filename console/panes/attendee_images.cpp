/*
 * Draws the attendee list's small pictures in code, so no image files are loaded. Badge paints one
 * 16 x 16 icon from a fill colour, a short glyph and two shape switches. The two public functions
 * call it with fixed arguments and return the icons in vectors whose positions carry the meaning.
 */
#include "console/panes/attendee_images.h"

#include <QPainter>
#include <QPixmap>

namespace console {

namespace {

// A 16 x 16 badge: a filled shape with a short glyph, and an optional prohibition sign.
QIcon Badge(QColor fill, const QString& glyph, bool prohibited = false, bool round = false) {
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents, so the corners outside the shape would show garbage
    // without this.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(fill);
    if (round) {
        p.drawEllipse(1, 1, 14, 14);
    } else {
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 3, 3);
    }
    QFont f = p.font();
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    // Picks a glyph colour that stands out from the fill. Lightness is the mean of the largest and
    // smallest channel: (255, 210, 150) gives 202 and a black glyph, pure yellow gives 127 and a
    // white one.
    p.setPen(fill.lightness() > 140 ? Qt::black : Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, glyph);
    if (prohibited) {
        p.setPen(QPen(QColor(220, 0, 0), 2));
        // Without an empty brush the ring would be filled and cover the glyph drawn before it.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(1, 1, 14, 14);
        p.drawLine(4, 4, 12, 12);
    }
    return QIcon(pixmap);
}

}  // namespace

std::vector<QIcon> AttendeeRowImages() {
    // Positions 0, 13, 15, 24 and 27 are not assigned below and stay null icons.
    std::vector<QIcon> images(28);
    images[1] = Badge(Qt::white, "...");
    images[2] = Badge(QColor(0, 220, 255), "...");
    images[3] = Badge(QColor(70, 110, 200), "PC");
    images[4] = Badge(QColor(240, 240, 240), "M");
    const QColor markers[8] = {Qt::white,  Qt::black, Qt::red,  Qt::yellow,
                               Qt::green,  Qt::cyan,  Qt::blue, Qt::magenta};
    for (int i = 0; i < 8; ++i) images[static_cast<std::size_t>(5 + i)] = Badge(markers[i], "/", false, true);
    images[14] = Badge(QColor(90, 90, 90), "m", false, true);
    images[16] = Badge(QColor(50, 50, 50), "C");
    images[17] = Badge(QColor(255, 210, 150), "H", false, true);
    images[18] = Badge(QColor(0, 170, 0), "Y", false, true);
    images[19] = Badge(QColor(200, 0, 0), "N", false, true);
    images[20] = Badge(QColor(70, 110, 200), "PC", true);
    images[21] = Badge(QColor(200, 200, 200), "S", true);
    images[22] = Badge(QColor(50, 50, 50), "C", true);
    images[23] = Badge(QColor(90, 90, 90), "m", true);
    images[25] = Badge(QColor(200, 200, 200), "S", true);
    images[26] = Badge(Qt::white, "...", true);
    return images;
}

std::vector<QIcon> AttendeeHeaderImages() {
    return {Badge(Qt::white, "..."), Badge(QColor(240, 240, 240), "M"),
            Badge(Qt::yellow, "/", false, true), Badge(QColor(90, 90, 90), "m", false, true),
            Badge(QColor(50, 50, 50), "C")};
}

}  // namespace console
