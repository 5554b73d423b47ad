#include "console/shell/feature_artwork.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace console {
namespace {

struct Colours {
    QColor face;
    QColor ink;
    QColor edge;
};

Colours ColoursOf(ButtonLook look, bool pressed) {
    Colours c;
    switch (look) {
        case ButtonLook::Available:
            c = {QColor(0x2f, 0x6f, 0xb8), Qt::white, QColor(0x1d, 0x47, 0x78)};
            break;
        case ButtonLook::Running:
            c = {QColor(0x2e, 0x9a, 0x44), Qt::white, QColor(0x1b, 0x60, 0x2a)};
            break;
        case ButtonLook::Unavailable:
            c = {QColor(0xc8, 0xc8, 0xc8), QColor(0x8c, 0x8c, 0x8c), QColor(0xa0, 0xa0, 0xa0)};
            break;
    }
    if (pressed) c.face = c.face.darker(125);
    return c;
}

// Every glyph is drawn in a 100 x 100 box.
void DrawGlyph(QPainter& p, Glyph glyph, const QColor& ink, const QColor& face) {
    QPen pen(ink, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto fill = [&](const QColor& colour) { p.setBrush(colour); };
    switch (glyph) {
        case Glyph::Desktop:
            p.drawRoundedRect(QRectF(18, 22, 64, 42), 4, 4);
            p.drawLine(QPointF(50, 64), QPointF(50, 76));
            p.drawLine(QPointF(34, 78), QPointF(66, 78));
            break;
        case Glyph::Voice:
        case Glyph::Microphone:
            fill(ink);
            p.drawRoundedRect(QRectF(40, 16, 20, 40), 10, 10);
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(30, 30, 40, 38), 200 * 16, 140 * 16);
            p.drawLine(QPointF(50, 68), QPointF(50, 82));
            p.drawLine(QPointF(38, 84), QPointF(62, 84));
            break;
        case Glyph::Video:
        case Glyph::Camera:
            fill(ink);
            p.drawRoundedRect(QRectF(16, 34, 46, 34), 5, 5);
            p.drawPolygon(QPolygonF({QPointF(64, 46), QPointF(84, 34), QPointF(84, 68),
                                     QPointF(64, 56)}));
            break;
        case Glyph::Polling:
            fill(ink);
            p.drawRect(QRectF(22, 52, 12, 28));
            p.drawRect(QRectF(44, 30, 12, 50));
            p.drawRect(QRectF(66, 42, 12, 38));
            break;
        case Glyph::Files:
            fill(ink);
            p.drawPolygon(QPolygonF({QPointF(16, 30), QPointF(40, 30), QPointF(46, 38),
                                     QPointF(84, 38), QPointF(84, 76), QPointF(16, 76)}));
            break;
        case Glyph::CoBrowse:
            p.drawEllipse(QRectF(20, 20, 60, 60));
            p.drawEllipse(QRectF(36, 20, 28, 60));
            p.drawLine(QPointF(22, 50), QPointF(78, 50));
            break;
        case Glyph::Chat: {
            fill(ink);
            p.drawRoundedRect(QRectF(16, 22, 68, 44), 10, 10);
            p.drawPolygon(QPolygonF({QPointF(30, 64), QPointF(28, 82), QPointF(46, 64)}));
            p.setPen(QPen(face, 6, Qt::SolidLine, Qt::RoundCap));
            for (const int x : {34, 50, 66}) p.drawPoint(QPointF(x, 44));
            break;
        }
        case Glyph::Recorder:
            fill(QColor(0xe0, 0x30, 0x30));
            p.drawEllipse(QRectF(24, 24, 52, 52));
            break;
        case Glyph::RemoteControl:
        case Glyph::Mouse:
            p.drawRoundedRect(QRectF(32, 20, 36, 60), 18, 18);
            p.drawLine(QPointF(50, 20), QPointF(50, 42));
            p.drawLine(QPointF(32, 42), QPointF(68, 42));
            break;
        case Glyph::FileTransfer:
            p.drawLine(QPointF(18, 38), QPointF(78, 38));
            p.drawLine(QPointF(64, 26), QPointF(78, 38));
            p.drawLine(QPointF(22, 64), QPointF(82, 64));
            p.drawLine(QPointF(22, 64), QPointF(36, 76));
            break;
        case Glyph::Recovery:
            p.drawEllipse(QRectF(20, 20, 60, 60));
            p.drawEllipse(QRectF(36, 36, 28, 28));
            p.drawLine(QPointF(29, 29), QPointF(40, 40));
            p.drawLine(QPointF(71, 71), QPointF(60, 60));
            break;
        case Glyph::SystemInfo:
            p.drawEllipse(QRectF(20, 20, 60, 60));
            p.drawLine(QPointF(50, 46), QPointF(50, 68));
            p.setPen(QPen(ink, 9, Qt::SolidLine, Qt::RoundCap));
            p.drawPoint(QPointF(50, 33));
            break;
        case Glyph::Reboot:
            p.drawArc(QRectF(22, 24, 56, 56), 120 * 16, 300 * 16);
            p.drawLine(QPointF(50, 16), QPointF(50, 48));
            break;
        case Glyph::Options:
            for (const int y : {30, 50, 70}) p.drawLine(QPointF(22, y), QPointF(60, y));
            fill(ink);
            p.drawPolygon(QPolygonF({QPointF(68, 44), QPointF(84, 44), QPointF(76, 56)}));
            break;
        case Glyph::Hand:
            fill(ink);
            p.drawRoundedRect(QRectF(30, 44, 40, 38), 10, 10);
            for (const int x : {32, 44, 56}) p.drawRoundedRect(QRectF(x, 20, 10, 30), 5, 5);
            p.drawRoundedRect(QRectF(66, 36, 10, 22), 5, 5);
            break;
        case Glyph::ThumbUp:
        case Glyph::ThumbDown: {
            p.save();
            if (glyph == Glyph::ThumbDown) {
                p.translate(100, 100);
                p.rotate(180);
            }
            fill(ink);
            p.drawRect(QRectF(20, 48, 14, 32));
            p.drawPolygon(QPolygonF({QPointF(40, 48), QPointF(54, 20), QPointF(62, 24),
                                     QPointF(58, 44), QPointF(80, 44), QPointF(80, 80),
                                     QPointF(40, 80)}));
            p.restore();
            break;
        }
        case Glyph::Marker:
            p.drawLine(QPointF(28, 72), QPointF(66, 34));
            p.setPen(QPen(ink, 14, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(58, 42), QPointF(72, 28));
            p.setPen(QPen(ink, 5));
            p.drawLine(QPointF(20, 84), QPointF(44, 84));
            break;
        case Glyph::DoorOpen:
        case Glyph::DoorClosed:
            p.drawRect(QRectF(28, 16, 44, 68));
            if (glyph == Glyph::DoorOpen) {
                fill(ink);
                p.drawPolygon(QPolygonF({QPointF(28, 16), QPointF(50, 26), QPointF(50, 92),
                                         QPointF(28, 84)}));
            } else {
                p.setPen(QPen(ink, 9, Qt::SolidLine, Qt::RoundCap));
                p.drawPoint(QPointF(62, 52));
            }
            break;
        case Glyph::PadlockOpen:
        case Glyph::PadlockClosed:
            fill(ink);
            p.drawRoundedRect(QRectF(26, 46, 48, 38), 5, 5);
            p.setBrush(Qt::NoBrush);
            if (glyph == Glyph::PadlockClosed) {
                p.drawArc(QRectF(34, 20, 32, 52), 0, 180 * 16);
            } else {
                p.drawArc(QRectF(46, 14, 32, 52), 0, 180 * 16);
            }
            break;
    }
}

}  // namespace

QPixmap FeaturePicture(Glyph glyph, ButtonLook look, bool pressed, QSize size) {
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const Colours colours = ColoursOf(look, pressed);
    const double side = std::min(size.width(), size.height());
    const QRectF box((size.width() - side) / 2.0 + 1, (size.height() - side) / 2.0 + 1, side - 2,
                     side - 2);
    p.setPen(QPen(colours.edge, 1));
    p.setBrush(colours.face);
    p.drawRoundedRect(box, side / 6, side / 6);
    p.translate(box.topLeft());
    p.scale(box.width() / 100.0, box.height() / 100.0);
    DrawGlyph(p, glyph, colours.ink, colours.face);
    if (look == ButtonLook::Running) {  // a light in the corner while the feature runs
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(QColor(0xff, 0xd7, 0x3a));
        p.drawEllipse(QRectF(76, 6, 18, 18));
    }
    return picture;
}

QIcon FeatureIcon(Glyph glyph, ButtonLook look, QSize size) {
    QIcon icon;
    icon.addPixmap(FeaturePicture(glyph, look, false, size), QIcon::Normal);
    icon.addPixmap(FeaturePicture(glyph, look, true, size), QIcon::Active);
    icon.addPixmap(FeaturePicture(glyph, look, true, size), QIcon::Selected);
    icon.addPixmap(FeaturePicture(glyph, ButtonLook::Unavailable, false, size), QIcon::Disabled);
    return icon;
}

}  // namespace console
