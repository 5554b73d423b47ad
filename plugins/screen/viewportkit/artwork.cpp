#include "plugins/screen/viewportkit/artwork.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "plugins/screen/viewportkit/vk_ids.h"

namespace viewportkit {
namespace {

// The eight colours of the drawing, in the palette's order.
constexpr QRgb kPalette[8] = {0xFFFFFF, 0x000000, 0xFF0000, 0xFFFF00,
                              0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF};

struct Face {
    int id;
    QRgb colour;
    const char* glyph;
};

// Button faces: a coloured plate with a short glyph; "down" faces are darker.
constexpr Face kFaces[] = {
    {1127, 0x2E7D32, "\u25B6"}, {1128, 0x1B5E20, "\u25B6"},  // broadcast (paused)
    {1129, 0xC62828, "II"},     {1130, 0x8E0000, "II"},      // pause (broadcasting)
    {1003, 0x1565C0, "\u270E"}, {1116, 0x0D47A1, "\u270E"},  // pen
    {1004, 0x455A64, "\u2196"}, {1115, 0x263238, "\u2196"},  // cursor
    {1055, 0x6A1B9A, "T"},      {1056, 0xAB47BC, "T"},       {1058, 0x4A148C, "T"},
    {1084, 0x00838F, "\u2261"}, {1086, 0x4DD0E1, "\u2261"},  {1085, 0x006064, "\u2261"},
    {1120, 0x5D4037, "\u25A3"}, {1122, 0xA1887F, "\u25A3"},  {1121, 0x3E2723, "\u25A3"},
    {1132, 0x37474F, "\u25C9"}, {1131, 0x102027, "\u25C9"},  // snapshot
    {1054, 0xEF6C00, "\u2716"}, {1059, 0xB53D00, "\u2716"},  // erase all
    {1134, 0x546E7A, "\u2630"}, {1135, 0x29434E, "\u2630"},  // settings
    {1117, 0xB71C1C, "\u2715"}, {1118, 0x7F0000, "\u2715"},  // close
    {1119, 0x9E9E9E, "\u2715"},                              // close, not yet enabled
};

QPixmap Plate(int width, int height, QRgb colour, const char* glyph) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(colour));
    QPainter p(&image);
    p.setPen(QColor(0xD0, 0xD0, 0xD0));
    p.drawRect(0, 0, width - 1, height - 1);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(height - 6);
    p.setFont(font);
    p.drawText(QRect(0, 0, width, height), Qt::AlignCenter, QString::fromUtf8(glyph));
    return QPixmap::fromImage(image);
}

QPixmap Indicator(QRgb colour) {
    QImage image(19, 19, QImage::Format_RGB32);
    image.fill(QColor(0x80, 0x80, 0x80));
    QPainter p(&image);
    p.fillRect(2, 2, 15, 15, QColor::fromRgb(colour));
    return QPixmap::fromImage(image);
}

}  // namespace

QPixmap Bitmap(int id) {
    for (const Face& f : kFaces)
        if (f.id == id) return id == 1117 || id == 1118 || id == 1119 ? Plate(24, 18, f.colour, f.glyph)
                                                                      : Plate(20, 20, f.colour, f.glyph);
    switch (id) {
        case 1053: {  // the drag bar's background
            QImage image(kBarWidth, kBarHeight, QImage::Format_RGB32);
            image.fill(QColor(0x2B, 0x33, 0x3B));
            QPainter p(&image);
            p.fillRect(0, 0, kMoveStripWidth, kBarHeight, QColor(0x44, 0x50, 0x5C));
            for (int y = 8; y < kBarHeight - 6; y += 4) {
                p.fillRect(9, y, 2, 2, QColor(0xA0, 0xA8, 0xB0));
                p.fillRect(16, y, 2, 2, QColor(0xA0, 0xA8, 0xB0));
            }
            p.setPen(QColor(0xE0, 0xE4, 0xE8));
            QFont font = p.font();
            font.setPixelSize(13);
            font.setBold(true);
            p.setFont(font);
            p.drawText(QRect(34, 6, 230, 20), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromLatin1(Text(str::kScreenSharing)));
            // The resize corner's grip.
            for (int i = 0; i < 3; ++i)
                p.drawLine(kBarWidth - 4 - 5 * i, kBarHeight - 4, kBarWidth - 4, kBarHeight - 4 - 5 * i);
            return QPixmap::fromImage(image);
        }
        case 1070: {  // the palette: eight fields side by side, 119 x 15
            QImage image(119, 15, QImage::Format_RGB32);
            image.fill(QColor(0x80, 0x80, 0x80));
            QPainter p(&image);
            for (int i = 0; i < 8; ++i) p.fillRect(1 + i * 15, 1, 13, 13, QColor::fromRgb(kPalette[i]));
            return QPixmap::fromImage(image);
        }
        case 1091: return Indicator(kPalette[0]);
        case 1087: return Indicator(kPalette[1]);
        case 1075: return Indicator(kPalette[2]);
        case 1092: return Indicator(kPalette[3]);
        case 1090: return Indicator(kPalette[4]);
        case 1093: return Indicator(kPalette[5]);
        case 1088: return Indicator(kPalette[6]);
        case 1089: return Indicator(kPalette[7]);
        case 1103: case 1104: case 1105: case 1106: {  // thickness items
            const int widths[] = {3, 6, 12, 24};
            QImage image(60, 28, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            const int w = widths[id - 1103];
            p.fillRect(4, 14 - w / 2, 52, w, Qt::black);
            return QPixmap::fromImage(image);
        }
        default: {
            QPixmap pixmap(16, 16);
            pixmap.fill(QColor(0xC0, 0xC0, 0xC0));
            return pixmap;
        }
    }
}

QBitmap DragBarShape() {
    QImage image(kBarWidth, kBarHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, kBarWidth, kBarHeight), 8, 8);
    p.drawPath(path);
    p.end();
    return QBitmap::fromImage(image.createAlphaMask());
}

}  // namespace viewportkit
