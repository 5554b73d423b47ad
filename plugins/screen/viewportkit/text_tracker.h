#pragma once
// The tracker on a text box's border: the box's 3-pixel edge moves it, and the small handles
// at its corners and in the middle of its sides resize it. Box coordinates throughout.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

namespace viewportkit {

enum class TrackerHit { None, Move, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

inline constexpr int kTrackerBorder = 3;  // the edge the tracker answers on
inline constexpr int kTrackerHandle = 6;  // a handle's length along its side

// What a press at `at` inside a box of `size` takes hold of (None: the text inside).
TrackerHit HitTracker(QSize size, QPoint at);
// The box's rectangle after dragging what `hit` holds by `by`, never smaller than `minimum`.
QRect DragTracker(const QRect& box, TrackerHit hit, QPoint by, QSize minimum);
Qt::CursorShape TrackerCursor(TrackerHit hit);
// The handles' rectangles (box coordinates) of a box of `size`, as they are painted.
void TrackerHandles(QSize size, QRect (&handles)[8]);

}  // namespace viewportkit
