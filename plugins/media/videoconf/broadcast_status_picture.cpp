#include "plugins/media/videoconf/broadcast_status_picture.h"

#include <QLabel>
#include <QPainter>

#include "plugins/media/videoconf/video_panel.h"

namespace videoconf {

namespace {

constexpr int kTestCard = 201;
constexpr int kColourBars = 202;
constexpr int kClientEdge = 2;
constexpr int kCreatedWidth = 320;
constexpr int kCreatedHeight = 240;

}  // namespace

CBroadcastStatusPicture::CBroadcastStatusPicture(QWidget* dialog, const QString& text,
                                                 bool pictureMode)
    : QFrame(dialog), bitmap_(pictureMode ? kTestCard : kColourBars), picture_(VideoBitmap(bitmap_)) {
    setObjectName(QStringLiteral("broadcastStatus"));
    setProperty("bitmap", bitmap_);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(kClientEdge);
    setGeometry(0, 0, kCreatedWidth, kCreatedHeight);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("broadcastStatusText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(DialogFont());
    text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text_->setText(text);
    const QPoint origin = contentsRect().topLeft();
    text_->setGeometry(origin.x() + kTextLeft, origin.y() + kTextTop, kTextRight - kTextLeft,
                       kTextBottom - kTextTop);
}

QString CBroadcastStatusPicture::Text() const { return text_->text(); }

void CBroadcastStatusPicture::SetBackground(const QColor* colour) {
    ApplyDialogColour(this, {text_}, colour);
}

void CBroadcastStatusPicture::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QRect below = contentsRect();
    below.setTop(below.top() + kPictureTop);
    if (below.isEmpty() || picture_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(below, picture_);
}

}  // namespace videoconf
