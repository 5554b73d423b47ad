/*
 * Builds the bar from one table of buttons and turns its mouse and close events into calls on the
 * Owner. The constructor creates each button, ties its click to BarCommand and files it in
 * buttons_ under its command. A left press sets dragging_, and until the left release clears it,
 * moves go to the owner as drags; at other times they only choose the cursor and tool tip for the
 * zone under the mouse.
 */
#include "plugins/screen/viewportkit/drag_bar.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

#include "plugins/screen/viewportkit/artwork.h"
#include "plugins/screen/viewportkit/vk_ids.h"

namespace viewportkit {
namespace {

// x and y are relative to the bar, up and down are picture ids for Bitmap(), and tip may carry an
// & that is removed before display.
struct ButtonPlace {
    int command, x, y, up, down;
    const char* tip;
};

constexpr ButtonPlace kButtons[] = {
    {cmd::kBroadcast, 29, 33, 1127, 1128, "Broadcast"},
    {cmd::kPen, 59, 33, 1003, 1116, "Pen"},
    {cmd::kDisplayTransparency, 80, 33, 1055, 1058, "&Display Transparency"},
    {cmd::kTransparencyTools, 101, 33, 1084, 1085, "Show Transparency Tools"},
    {cmd::kDesktopIcons, 122, 33, 1120, 1121, "Hide Des&ktop Icons"},
    {cmd::kSnapshot, 143, 33, 1132, 1131, "Snapshot"},
    {cmd::kEraseAll, 172, 33, 1054, 1059, "Erase All"},
    {cmd::kSettings, 200, 33, 1134, 1135, "Settings"},
    {cmd::kClose, 260, 36, 1119, 1119, "&Close"},
};

}  // namespace

BitmapButton::BitmapButton(QWidget* parent, int command, int up, int down)
    : QAbstractButton(parent), command_(command) {
    SetFaces(up, down);
    setFocusPolicy(Qt::NoFocus);
    // A child without a cursor of its own shows its parent's, so without this a button could show
    // the bar's move or resize cursor.
    setCursor(Qt::ArrowCursor);
}

// The button takes the size of the up face alone, so a larger down face would be cut off when
// pressed.
void BitmapButton::SetFaces(int up, int down) {
    up_ = Bitmap(up);
    down_ = Bitmap(down);
    resize(up_.size());
    update();
}

QSize BitmapButton::sizeHint() const { return up_.size(); }

void BitmapButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, isDown() ? down_ : up_);
}

// The bar keeps a reference to the owner and its button handlers call through it, so the owner
// must outlive the bar.
DragBar::DragBar(Owner& owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      owner_(owner),
      background_(Bitmap(1053)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kBarWidth, kBarHeight);
    // Without tracking, Qt sends moves only while a button is held, and the cursor and tool tip
    // could not follow the zones.
    setMouseTracking(true);
    setWindowTitle(QString::fromLatin1(Text(str::kScreenSharing)));
    setToolTip(QString::fromLatin1(Text(str::kRightClickForMenu)));
    setMask(DragBarShape());
    for (const ButtonPlace& b : kButtons) {
        // Qt deletes the buttons with the bar, their parent; buttons_ only points at them.
        auto* button = new BitmapButton(this, b.command, b.up, b.down);
        button->move(b.x, b.y);
        button->setToolTip(QString::fromLatin1(b.tip).remove('&'));
        QObject::connect(button, &QAbstractButton::clicked,
                         [this, command = b.command] { owner_.BarCommand(command); });
        buttons_[b.command] = button;
    }
}

BitmapButton* DragBar::Button(int command) const {
    const auto at = buttons_.find(command);
    return at == buttons_.end() ? nullptr : at->second;
}

// The corner is tested first and so wins over the move strip. The comparisons are strict: a point
// exactly at kResizeCornerX is not in the corner.
DragBar::Zone DragBar::ZoneAt(QPoint local) {
    if (local.x() > kResizeCornerX && local.y() > kResizeCornerY) return Zone::Resize;
    if (local.x() < kMoveStripWidth) return Zone::Move;
    return Zone::Menu;
}

void DragBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, background_);
}

void DragBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    owner_.BarPressed(event->globalPosition().toPoint(), event->position().toPoint());
}

void DragBar::mouseMoveEvent(QMouseEvent* event) {
    // The button state is checked as well as dragging_, so if a release never arrives, later moves
    // with no button held do not go on dragging.
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        owner_.BarDragged(event->globalPosition().toPoint());
        return;
    }
    switch (ZoneAt(event->position().toPoint())) {
        case Zone::Resize:
            setCursor(Qt::SizeFDiagCursor);
            setToolTip(QString::fromLatin1(Text(str::kClickToResize)));
            break;
        case Zone::Move:
            setCursor(Qt::SizeAllCursor);
            setToolTip(QString::fromLatin1(Text(str::kClickToMove)));
            break;
        case Zone::Menu:
            setCursor(Qt::ArrowCursor);
            setToolTip(QString::fromLatin1(Text(str::kRightClickForMenu)));
            break;
    }
}

void DragBar::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release that ends a press seen here is reported, so BarReleased follows a BarPressed.
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        owner_.BarReleased();
    } else if (event->button() == Qt::RightButton) {
        owner_.BarRightUp(event->position().toPoint());
    }
}

void DragBar::closeEvent(QCloseEvent* event) {
    if (owner_.BarClose())
        event->accept();
    else
        event->ignore();
}

}  // namespace viewportkit
