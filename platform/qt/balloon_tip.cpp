#include "platform/qt/balloon_tip.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace platform::qt {
namespace {

constexpr int kMargin = 8;
constexpr int kStemLeft = 16;  // the stem's tip, from the tip's left edge
constexpr int kStemWidth = 14;

QPainterPath Outline(const QRect& area, bool balloon, int stemHeight) {
    QPainterPath path;
    if (!balloon) {
        path.addRect(area.adjusted(0, 0, -1, -1));
        return path;
    }
    const QRectF box(area.x(), area.y() + stemHeight, area.width() - 1,
                     area.height() - stemHeight - 1);
    path.addRoundedRect(box, 8, 8);
    QPainterPath stem;
    stem.moveTo(area.x() + kStemLeft, area.y());
    stem.lineTo(area.x() + kStemLeft, box.top() + 1);
    stem.lineTo(area.x() + kStemLeft + kStemWidth, box.top() + 1);
    stem.closeSubpath();
    return path.united(stem);
}

}  // namespace

CBalloonTip::CBalloonTip(QWidget* parent, const QString& text, bool balloon, bool closeButton)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      balloon_(balloon) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);  // a peer's text is never markup
    label_->setWordWrap(true);
    label_->setMaximumWidth(kMaxTextWidth);
    label_->setText(text);
    if (closeButton) {
        close_ = new QToolButton(this);
        close_->setText(QStringLiteral("\u00D7"));
        close_->setAutoRaise(true);
        close_->setFixedSize(20, 16);
        connect(close_, &QToolButton::clicked, this, [this] { Hide(); });
    }
    autoHide_ = new QTimer(this);
    autoHide_->setSingleShot(true);
    connect(autoHide_, &QTimer::timeout, this, [this] { Hide(); });
}

QString CBalloonTip::Text() const { return label_->text(); }

void CBalloonTip::Show(int x, int y, const QString& text, int autoHideMs,
                       bool showCloseButton) {
    if (!text.isNull()) label_->setText(text);
    if (close_) close_->setVisible(showCloseButton);
    const int top = balloon_ ? kStemHeight : 0;
    const int closeRoom = close_ && showCloseButton ? 24 : 0;
    label_->adjustSize();
    label_->move(kMargin, top + kMargin);
    resize(label_->width() + 2 * kMargin + closeRoom,
           std::max(label_->height(), close_ ? 20 : 0) + 2 * kMargin + top);
    Place(x, y);
    const QPainterPath outline = Outline(rect(), balloon_, kStemHeight);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
    show();
    raise();
    autoHide_->stop();
    if (autoHideMs > 0) autoHide_->start(autoHideMs);
    visible_ = true;
}

void CBalloonTip::Hide() {
    autoHide_->stop();
    hide();
    visible_ = false;
}

void CBalloonTip::Place(int x, int y) {
    if (balloon_) {
        // The stem's tip points at the position; a balloon is not moved.
        move(x - kStemLeft, y);
        return;
    }
    int left = x;
    int top = y;
    if (const QScreen* screen = QGuiApplication::screenAt(QPoint(x, y))
                                    ? QGuiApplication::screenAt(QPoint(x, y))
                                    : QGuiApplication::primaryScreen()) {
        const QRect all = screen->geometry();
        if (left + width() > all.right() + 1) left = all.right() + 1 - width();
        if (top + height() > all.bottom() + 1) top = all.bottom() + 1 - height();
    }
    move(left, top);
}

void CBalloonTip::resizeEvent(QResizeEvent*) {
    if (close_) close_->move(width() - 19 - 4, balloon_ ? 25 : 5);
}

void CBalloonTip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = Outline(rect(), balloon_, kStemHeight);
    painter.fillPath(outline, QColor(255, 255, 225));
    painter.setPen(QColor(80, 80, 80));
    painter.drawPath(outline);
}

}  // namespace platform::qt
