#include "console/shell/client_view.h"

#include <QPainter>

namespace console {

CClientView::CClientView(QWidget* parent)
    : QWidget(parent), logo_(":/console/logo.png"), tile_(":/console/pattern.png") {}

void CClientView::SetReady() {
    ready_ = true;
    update();
}

void CClientView::SetPattern(bool on) {
    pattern_ = on;
    update();
}

QRect CClientView::LogoRect() const {
    if (!ready_ || pattern_ || logo_.isNull()) return {};
    return QRect((width() - logo_.width()) / 2, (height() - logo_.height()) / 2, logo_.width(),
                 logo_.height());
}

void CClientView::paintEvent(QPaintEvent*) {
    if (!ready_) return;
    QPainter painter(this);
    if (pattern_) {
        painter.fillRect(rect(), QBrush(tile_));
        return;
    }
    painter.drawPixmap(LogoRect().topLeft(), logo_);
}

}  // namespace console
