#pragma once
// The tracker on a text box's border: the box's 3-pixel edge moves it, and the small handles
// at its corners and in the middle of its sides resize it; elsewhere the text takes the mouse.
// The border is painted hatched, with black handles. Box coordinates throughout.
#include <QEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

class QWidget;

namespace platform::qt {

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
// Paints the hatched border and its handles of a box of `size` whose origin is at `origin` in
// the painter.
void PaintTracker(QPainter& painter, QSize size, QPoint origin);

// The tracker's hold on a box while its border is dragged.
class TextTracker {
  public:
    // Handles a mouse event at `at` (box coordinates) on `box`, whose text lies in `text`
    // (the box's viewport); false leaves the event to the text. The box is never made
    // smaller than the border and one character of its font.
    bool Track(QWidget& box, QWidget& text, QEvent* event, QPoint at);
    // True when the press that ended last moved or resized the box.
    bool Placed() const { return placed_; }

  private:
    TrackerHit held_ = TrackerHit::None;
    QPoint pressGlobal_;
    QRect pressGeometry_;
    bool placed_ = false;
};

// A text editor (`Edit`: a QPlainTextEdit or a QTextEdit) with the tracker on its border: the
// left and right bands lie outside the text's viewport (its margins), the top and bottom bands
// inside it, so the text needs a box at least the font's height + 6 high to show whole.
template <class Edit>
class TrackedTextBox : public Edit {
  public:
    explicit TrackedTextBox(QWidget* parent = nullptr) : Edit(parent) {
        this->setFrameShape(QFrame::NoFrame);
        this->setViewportMargins(kTrackerBorder, 0, kTrackerBorder, 0);
        this->setMouseTracking(true);
        this->viewport()->setMouseTracking(true);
    }

  protected:
    // After the border moved or resized the box.
    virtual void Placed(const QRect& geometry) { (void)geometry; }

    bool event(QEvent* event) override {
        if (IsMouse(event) && Track(event, QPoint(0, 0))) return true;
        const bool done = Edit::event(event);
        if (event->type() == QEvent::Paint) {
            QPainter painter(this);
            PaintTracker(painter, this->size(), QPoint(0, 0));
        }
        return done;
    }
    bool viewportEvent(QEvent* event) override {
        if (IsMouse(event) && Track(event, this->viewport()->pos())) return true;
        return Edit::viewportEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        Edit::paintEvent(event);
        QPainter painter(this->viewport());
        PaintTracker(painter, this->size(), -this->viewport()->pos());
    }

  private:
    static bool IsMouse(const QEvent* event) {
        const auto t = event->type();
        return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick ||
               t == QEvent::MouseMove || t == QEvent::MouseButtonRelease;
    }
    // `offset`: where the receiving widget lies in the box.
    bool Track(QEvent* event, QPoint offset);

    TextTracker tracker_;
};

template <class Edit>
bool TrackedTextBox<Edit>::Track(QEvent* event, QPoint offset) {
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint() + offset;
    if (!tracker_.Track(*this, *this->viewport(), event, at)) return false;
    if (event->type() == QEvent::MouseButtonRelease && tracker_.Placed()) Placed(this->geometry());
    return true;
}

}  // namespace platform::qt
