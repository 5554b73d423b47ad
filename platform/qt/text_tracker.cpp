#include "platform/qt/text_tracker.h"

#include <QFontMetrics>
#include <QRegion>
#include <QWidget>
#include <algorithm>

namespace platform::qt {

TrackerHit HitTracker(QSize size, QPoint at) {
    const int w = size.width(), h = size.height();
    if (at.x() < 0 || at.y() < 0 || at.x() >= w || at.y() >= h) return TrackerHit::None;
    const bool left = at.x() < kTrackerBorder, right = at.x() >= w - kTrackerBorder;
    const bool top = at.y() < kTrackerBorder, bottom = at.y() >= h - kTrackerBorder;
    if (!left && !right && !top && !bottom) return TrackerHit::None;
    if (top && left) return TrackerHit::TopLeft;
    if (top && right) return TrackerHit::TopRight;
    if (bottom && left) return TrackerHit::BottomLeft;
    if (bottom && right) return TrackerHit::BottomRight;
    // The handles in the middle of the sides, as TrackerHandles paints them.
    const auto onHandle = [](int along, int length) {
        const int from = length / 2 - kTrackerHandle / 2;
        return along >= from && along < from + kTrackerHandle;
    };
    if ((top || bottom) && onHandle(at.x(), w)) return top ? TrackerHit::Top : TrackerHit::Bottom;
    if ((left || right) && onHandle(at.y(), h)) return left ? TrackerHit::Left : TrackerHit::Right;
    return TrackerHit::Move;
}

QRect DragTracker(const QRect& box, TrackerHit hit, QPoint by, QSize minimum) {
    int l = box.left(), t = box.top(), r = box.right(), b = box.bottom();
    switch (hit) {
        case TrackerHit::None:
            return box;
        case TrackerHit::Move:
            return box.translated(by);
        default:
            break;
    }
    const bool movesLeft = hit == TrackerHit::Left || hit == TrackerHit::TopLeft || hit == TrackerHit::BottomLeft;
    const bool movesRight = hit == TrackerHit::Right || hit == TrackerHit::TopRight || hit == TrackerHit::BottomRight;
    const bool movesTop = hit == TrackerHit::Top || hit == TrackerHit::TopLeft || hit == TrackerHit::TopRight;
    const bool movesBottom = hit == TrackerHit::Bottom || hit == TrackerHit::BottomLeft || hit == TrackerHit::BottomRight;
    // A side dragged past its opposite stops at the smallest box.
    if (movesLeft) l = std::min(l + by.x(), r - minimum.width() + 1);
    if (movesRight) r = std::max(r + by.x(), l + minimum.width() - 1);
    if (movesTop) t = std::min(t + by.y(), b - minimum.height() + 1);
    if (movesBottom) b = std::max(b + by.y(), t + minimum.height() - 1);
    return QRect(QPoint(l, t), QPoint(r, b));
}

Qt::CursorShape TrackerCursor(TrackerHit hit) {
    switch (hit) {
        case TrackerHit::None:
            return Qt::IBeamCursor;
        case TrackerHit::Move:
            return Qt::SizeAllCursor;
        case TrackerHit::Left:
        case TrackerHit::Right:
            return Qt::SizeHorCursor;
        case TrackerHit::Top:
        case TrackerHit::Bottom:
            return Qt::SizeVerCursor;
        case TrackerHit::TopLeft:
        case TrackerHit::BottomRight:
            return Qt::SizeFDiagCursor;
        case TrackerHit::TopRight:
        case TrackerHit::BottomLeft:
            return Qt::SizeBDiagCursor;
    }
    return Qt::ArrowCursor;
}

void TrackerHandles(QSize size, QRect (&handles)[8]) {
    const int w = size.width(), h = size.height(), e = kTrackerBorder, n = kTrackerHandle;
    handles[0] = QRect(0, 0, e, e);
    handles[1] = QRect(w - e, 0, e, e);
    handles[2] = QRect(0, h - e, e, e);
    handles[3] = QRect(w - e, h - e, e, e);
    handles[4] = QRect(w / 2 - n / 2, 0, n, e);
    handles[5] = QRect(w / 2 - n / 2, h - e, n, e);
    handles[6] = QRect(0, h / 2 - n / 2, e, n);
    handles[7] = QRect(w - e, h / 2 - n / 2, e, n);
}

void PaintTracker(QPainter& painter, QSize size, QPoint origin) {
    const QRect box(origin, size);
    const QRect inside = box.adjusted(kTrackerBorder, kTrackerBorder, -kTrackerBorder, -kTrackerBorder);
    QRegion border(box);
    border -= QRegion(inside);
    painter.save();
    painter.setClipRegion(border);
    painter.fillRect(box, Qt::white);
    painter.fillRect(box, QBrush(Qt::black, Qt::BDiagPattern));
    QRect handles[8];
    TrackerHandles(size, handles);
    for (const QRect& handle : handles) painter.fillRect(handle.translated(origin), Qt::black);
    painter.restore();
}

bool TextTracker::Track(QWidget& box, QWidget& text, QEvent* event, QPoint at) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    QWidget* under = text.geometry().contains(at) ? &text : &box;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const TrackerHit hit = HitTracker(box.size(), at);
            if (hit == TrackerHit::None || mouse->button() != Qt::LeftButton) return false;
            held_ = hit;
            placed_ = false;
            pressGlobal_ = mouse->globalPosition().toPoint();
            pressGeometry_ = box.geometry();
            return true;
        }
        case QEvent::MouseMove: {
            if (held_ == TrackerHit::None) {
                under->setCursor(TrackerCursor(HitTracker(box.size(), at)));
                return false;
            }
            const QFontMetrics fm(box.font());
            const QSize minimum(2 * kTrackerBorder + fm.averageCharWidth(), fm.height());
            box.setGeometry(DragTracker(pressGeometry_, held_, mouse->globalPosition().toPoint() - pressGlobal_, minimum));
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (held_ == TrackerHit::None || mouse->button() != Qt::LeftButton) return false;
            held_ = TrackerHit::None;
            placed_ = box.geometry() != pressGeometry_;
            box.setFocus();
            return true;
        }
        default:
            return false;
    }
}

}  // namespace platform::qt
