/*
 * Builds, paints and slides the tab, a tool window whose parent is the viewer frame. One timer
 * drives the sliding: SetAutoHide and enterEvent set showing_ and start it, and Tick moves the tab
 * one pixel at a time through MoveTo until it can rest. While showing_ is set the tab comes down
 * or is held open; after that autoHide_ decides where it ends up.
 */
#include "plugins/screen/rcviewer/full_screen_tab.h"

#include <QCursor>
#include <QLabel>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <QStyle>
#include <QToolButton>

#include "plugins/screen/rcviewer/viewer_frame.h"

namespace rcviewer {
namespace {

QToolButton* Button(QWidget* parent, const char* name, const QString& tip, QStyle::StandardPixmap icon,
                    int x) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setAutoRaise(true);
    b->setGeometry(x, 7, 18, 18);
    return b;
}

}  // namespace

FullScreenTab::FullScreenTab(ViewerFrame* frame, const QString& caption, bool closeAllowed)
    : QWidget(frame, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      frame_(frame),
      caption_(caption) {
    setObjectName("fullScreenTab");
    setWindowTitle("Full Screen Tab");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kTabWidth, kTabHeight);
    // The rectangle with its two bottom corners cut off.
    QPolygon shape;
    shape << QPoint(0, 0) << QPoint(kTabWidth, 0) << QPoint(kTabWidth, kTabHeight - kTabCorner)
          << QPoint(kTabWidth - kTabCorner, kTabHeight) << QPoint(kTabCorner, kTabHeight)
          << QPoint(0, kTabHeight - kTabCorner);
    setMask(QRegion(shape));

    // The buttons sit 20 pixels apart from the right: close 455, restore 435 and pin 415, or
    // restore 455 and pin 435 when there is no close button.
    const int right = closeAllowed ? 455 : 475;
    if (closeAllowed) {
        close_ = Button(this, "tabClose", "Close", QStyle::SP_TitleBarCloseButton, 455);
        connect(close_, &QToolButton::clicked, this, [this] {
            if (frame_) frame_->close();
        });
    }
    restore_ = Button(this, "tabRestore", "Restore", QStyle::SP_TitleBarNormalButton, right - 20);
    connect(restore_, &QToolButton::clicked, this, [this] {
        if (frame_) platform::PostMessage(frame_->Handle(), kMsgLeaveFullScreen, 0, 0);
    });
    pin_ = Button(this, "tabPin", "Pin", QStyle::SP_DialogApplyButton, right - 40);
    pin_->setCheckable(true);
    pin_->setChecked(true);
    // setChecked does not emit clicked, so the call in SetAutoHide does not lead back here.
    connect(pin_, &QToolButton::clicked, this, [this](bool pinned) { SetAutoHide(!pinned); });

    scale_ = new QLabel(this);
    scale_->setObjectName("tabScale");
    scale_->setTextFormat(Qt::PlainText);
    scale_->setGeometry(300, 8, 100, 16);

    timer_.setInterval(kTabTickMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    MoveTo(0);
}

void FullScreenTab::SetScaleText(const QString& text) { scale_->setText(text); }

// Switching it on clears showing_, so the tab leaves at the next tick even with the mouse over it;
// going from 0 to -50 takes 50 ticks, about half a second. Switching it off brings the tab down
// from wherever it is.
void FullScreenTab::SetAutoHide(bool on) {
    autoHide_ = on;
    pin_->setChecked(!on);
    showing_ = !on;
    shownTicks_ = 0;
    timer_.start();
}

// Centres the tab on the frame and counts top from the frame's upper edge: over a frame 1280 wide
// at x 0 it lands at 640 - 240 = 400.
void FullScreenTab::MoveTo(int top) {
    top_ = top;
    QWidget* anchor = parentWidget();
    const int centre = anchor ? anchor->width() / 2 : kTabWidth / 2;
    const QPoint origin = anchor ? anchor->mapToGlobal(QPoint(0, 0)) : QPoint();
    move(origin.x() + centre - kTabWidth / 2, origin.y() + top);
}

// Also turns round a tab that is still sliding up.
void FullScreenTab::enterEvent(QEnterEvent*) {
    showing_ = true;
    shownTicks_ = 0;
    timer_.start();
}

void FullScreenTab::Tick() {
    if (showing_) {
        // The count starts only at 0 and must reach 30 ticks, about 300 ms; after that the tab
        // stays until a tick finds the pointer outside it.
        if (top_ < 0) {
            MoveTo(top_ + 1);
        } else if (++shownTicks_ >= kTabShownTicks && !geometry().contains(QCursor::pos())) {
            showing_ = false;
            shownTicks_ = 0;
        }
        return;
    }
    if (autoHide_) {
        if (top_ > kTabHiddenTop)
            MoveTo(top_ - 1);
        else
            timer_.stop();
    } else if (top_ < 0) {
        MoveTo(top_ + 1);
    } else {
        // A pinned tab ends here too, once its showing time is over.
        timer_.stop();
    }
}

void FullScreenTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    // The bevel.
    p.setPen(Qt::white);
    p.drawLine(0, 0, kTabWidth - 1, 0);
    p.drawLine(0, 0, 0, kTabHeight - kTabCorner);
    p.setPen(QColor(132, 132, 132));
    p.drawLine(kTabWidth - 2, 1, kTabWidth - 2, kTabHeight - kTabCorner);
    p.drawLine(kTabCorner, kTabHeight - 2, kTabWidth - kTabCorner, kTabHeight - 2);
    p.setPen(Qt::black);
    p.drawLine(kTabWidth - 1, 0, kTabWidth - 1, kTabHeight - kTabCorner);
    p.drawLine(kTabWidth - 1, kTabHeight - kTabCorner, kTabWidth - kTabCorner, kTabHeight - 1);
    p.drawLine(kTabCorner, kTabHeight - 1, kTabWidth - kTabCorner, kTabHeight - 1);
    p.drawLine(0, kTabHeight - kTabCorner, kTabCorner, kTabHeight - 1);
    QFont font("Arial");
    font.setPointSize(10);
    p.setFont(font);
    p.drawText(QRect(15, 3, 280, 19), Qt::AlignCenter | Qt::TextSingleLine,
               QStringLiteral("Viewing: ") + caption_);
}

}  // namespace rcviewer
