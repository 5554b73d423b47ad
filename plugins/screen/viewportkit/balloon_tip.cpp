/*
 * Shows one frameless tip label at a screen point and hides it on request or when its timer runs
 * out. Show may be called again while the tip is up, to move it or change its text.
 */
#include "plugins/screen/viewportkit/balloon_tip.h"

namespace viewportkit {

CBalloonTip::CBalloonTip(QPoint origin) : origin_(origin), label_(new QLabel) {
    label_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
    label_->setAttribute(Qt::WA_ShowWithoutActivating);
    label_->setTextFormat(Qt::PlainText);
    label_->setStyleSheet(
        "QLabel { background: #FFFFE1; color: black; border: 1px solid #767676; padding: 3px; }");
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Hide(); });
}

CBalloonTip::~CBalloonTip() { delete label_; }

void CBalloonTip::Show(int x, int y, const QString& text, int timeoutMs) {
    if (!text.isEmpty()) label_->setText(text);
    label_->adjustSize();
    label_->move(origin_ + QPoint(x, y));
    label_->show();
    label_->raise();
    shown_ = true;
    // start() restarts a running countdown; without a time-out, stop() cancels an earlier one so
    // the tip stays up.
    if (timeoutMs > 0)
        timer_.start(timeoutMs);
    else
        timer_.stop();
}

void CBalloonTip::Hide() {
    timer_.stop();
    label_->hide();
    shown_ = false;
}

}  // namespace viewportkit
