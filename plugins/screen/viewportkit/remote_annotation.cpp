/*
 * Keeps one viewer's pen and font and turns each record into calls on the overlay. For the pen,
 * eraser and band tools a button-down only stores the start point in the pen; moves go to
 * DrawStroke, and a button-up finishes a rectangle or ellipse from pen.last. Text and notation are
 * drawn at the button-down.
 */
#include "plugins/screen/viewportkit/remote_annotation.h"

#include <algorithm>

#include "platform/codepage.h"

namespace viewportkit {
namespace {

constexpr std::uint32_t kMove = rc::kStrokeMove;
constexpr std::uint32_t kButtonDown = rc::kStrokeButtonDown;
constexpr std::uint32_t kButtonUp = rc::kStrokeButtonUp;

// A sender's font before its first text: 48 high, proof quality, "Arial".
rc::StrokeFont StartFont() {
    rc::StrokeFont f;
    f.height = 48;
    f.quality = 2;
    f.faceName = "Arial";
    return f;
}

QFont FontOf(const rc::StrokeFont& f) {
    return FontFromHeight(f.height, QString::fromStdString(platform::Cp1252ToUtf8(f.faceName)),
                          f.weight, f.italic != 0);
}

}  // namespace

// font_ is built from logFont_, which works because logFont_ is declared before it and so is
// initialised first.
CRemoteAnnotation::CRemoteAnnotation(std::string sender)
    : sender_(std::move(sender)), logFont_(StartFont()), font_(FontOf(logFont_)) {
    pen_.tool = kToolNone;
    pen_.colour = 0;
    pen_.thickness = 0;
    pen_.last = QPoint(0, 0);
}

void CRemoteAnnotation::SetFont(const rc::StrokeFont& font) {
    logFont_ = font;
    font_ = FontOf(font);
}

void ApplyRemoteRecord(CRemoteAnnotation& annotation, CViewport& overlay,
                       const RemoteRecord& record) {
    PenState& pen = annotation.Pen();
    pen.tool = record.tool;
    // A thickness of 0 or less becomes 1, and 100 becomes 64.
    pen.thickness = std::clamp(record.thickness, 1, kMaxRemoteThickness);
    // The colour table has eight entries: a record naming another draws nothing.
    if (record.colour < 0 || record.colour >= 8) return;
    // The early return above leaves the previous colour and pen.last untouched, so the sender's
    // next valid move goes on from the same point.
    pen.colour = record.colour;

    switch (record.message) {
        case kMove:
            overlay.DrawStroke(pen, record.at);
            return;
        case kButtonDown:
            switch (record.tool) {
                case kToolEraser:
                case kToolPen:
                case kToolRectangle:
                case kToolEllipse:
                    pen.last = record.at;
                    return;
                case kToolText:
                    // The font must be stored before the call below, which draws with
                    // annotation.Font().
                    annotation.SetFont(record.font);
                    overlay.DrawText(pen, annotation.Font(), record.at,
                                     QString::fromStdString(platform::Cp1252ToUtf8(record.text)));
                    return;
                case kToolNotation:
                    overlay.DrawNotation(pen, record.at);
                    return;
                default:
                    // None, and the cut: the local cut follows the local mouse; a viewer's
                    // corners alone carry no move.
                    return;
            }
        case kButtonUp:
            // A press at (10, 10) and a release at (60, 40) give a band of 50 x 30. A drag up or
            // to the left gives a negative width or height, which is passed on unchanged.
            if (record.tool == kToolRectangle || record.tool == kToolEllipse)
                overlay.FinishBand(pen, QRect(pen.last, QSize(record.at.x() - pen.last.x(),
                                                              record.at.y() - pen.last.y())));
            return;
        default:
            return;
    }
}

}  // namespace viewportkit
