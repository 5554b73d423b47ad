/*
 * Paints the host's picture and, while remote control is on, feeds local input to the shared FIFO.
 * Painting borrows the decoder's pixels under its display lock, then fills the rest with grey.
 * Mouse events are converted to picture pixels and gathered in batch_, which leaves when it is
 * full or when the timer ticks; keys go through keys_ or the Windows key check and skip the batch.
 * SetRemoteControl switches the timer and the keyboard hold together, and the input handlers test
 * the flag it sets.
 */
#include "plugins/screen/rcviewer/display_widget.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace rcviewer {
namespace {

const QColor kBackground(128, 128, 128);

// The picture as an image that shares the pixels where Qt has their format (24 bits, 16 bits
// as 5-5-5 or 5-6-5, 8 bits with the palette); other masks are converted.
QImage PictureImage(const rc::PictureModel& picture) {
    // Needs a picture and the display lock. The image may point straight into the model's pixels,
    // so it must not be used after the lock is released.
    const rc::ScreenFormat& f = *picture.Format();
    const int w = f.captureWidth, h = f.captureHeight;
    const auto* bits = picture.Pixels().data();
    // Rows are packed without padding: 101 pixels of 3 bytes take 303. Without an explicit stride
    // Qt would expect rows aligned to 4 bytes.
    const qsizetype stride = static_cast<qsizetype>(w) * picture.PixelBytes();
    switch (picture.PixelBytes()) {
        case 3:
            return QImage(bits, w, h, stride, QImage::Format_BGR888);
        case 2: {
            if (f.redMask == 0x7C00 && f.greenMask == 0x03E0 && f.blueMask == 0x001F)
                return QImage(bits, w, h, stride, QImage::Format_RGB555);
            if (f.redMask == 0xF800 && f.greenMask == 0x07E0 && f.blueMask == 0x001F)
                return QImage(bits, w, h, stride, QImage::Format_RGB16);
            // Other masks: each pixel through the picture's own reading of them.
            QImage out(w, h, QImage::Format_RGB32);
            for (int y = 0; y < h; ++y) {
                auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
                for (int x = 0; x < w; ++x) dst[x] = 0xFF000000u | picture.Rgb(x, y);
            }
            return out;
        }
        default: {
            QImage image(bits, w, h, stride, QImage::Format_Indexed8);
            // Built anew for each image, so a changed palette shows at the next repaint.
            QList<QRgb> colours;
            colours.reserve(256);
            for (const rc::PaletteEntry& e : picture.CurrentPalette())
                colours.push_back(qRgb(e.red, e.green, e.blue));
            image.setColorTable(colours);
            return image;
        }
    }
}

}  // namespace

std::int32_t ModifierBits(Qt::KeyboardModifiers modifiers) {
    std::int32_t bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= rc::kModShift;
    if (modifiers & Qt::ControlModifier) bits |= rc::kModCtrl;
    if (modifiers & Qt::AltModifier) bits |= rc::kModAlt;
    return bits;
}

DisplayWidget::DisplayWidget(std::shared_ptr<ViewerShared> shared, QWidget* parent)
    : QWidget(parent), shared_(std::move(shared)) {
    setObjectName("display");
    // Qt no longer clears the background, so paintEvent has to cover the whole exposed area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Delivers moves while no button is down as well, so the host can follow the bare pointer.
    setMouseTracking(true);
    batchTimer_.setInterval(kBatchTimerMs);
    connect(&batchTimer_, &QTimer::timeout, this, [this] { FlushBatch(); });
}

void DisplayWidget::SetScale(const DisplayScale& scale) {
    scale_ = scale;
    update();
    // Called after scale_ is stored, because a listener such as the overlay's Place reads it back
    // through Scale().
    if (scaleChanged_) scaleChanged_();
}

void DisplayWidget::SetRemoteControl(bool on) {
    remoteControl_ = on;
    if (on) {
        batchTimer_.start();
    } else {
        batchTimer_.stop();
        // Drops mouse records not yet sent, so they cannot go out when control is turned on again.
        batch_.Clear();
    }
    UpdateKeyboardHold();
}

void DisplayWidget::UpdateKeyboardHold() {
    // Evaluated only when called: a change of activation or visibility takes effect at the next
    // call.
    const bool want = remoteControl_ && window()->isActiveWindow() && isVisible();
    // Grabs and releases stay paired, one for each change of state.
    if (want == holdsKeyboard_) return;
    if (want)
        grabKeyboard();
    else
        releaseKeyboard();
    holdsKeyboard_ = want;
}

void DisplayWidget::PictureChanged(const PictureArea& area) {
    if (scale_.OneToOne()) {
        update(area.x, area.y, area.width, area.height);
        return;
    }
    // The area in displayed pixels, with a margin for the smoothing.
    const int x = static_cast<int>(area.x / scale_.factorX) - 2;
    // At a factor of 2, an area with y = 100 and height 50 maps to rows 50 to 74; the repaint
    // covers 48 to 78.
    const int y = static_cast<int>(area.y / scale_.factorY) - 2;
    const int w = static_cast<int>(area.width / scale_.factorX) + 6;
    const int h = static_cast<int>(area.height / scale_.factorY) + 6;
    update(x, y, w, h);
}

void DisplayWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    QRect picture;
    {
        // Held until drawing is done, since the image can share the decoder's pixels; the grey
        // fill below needs no lock.
        std::lock_guard lock(shared_->decoder.DisplayLock());
        const rc::PictureModel& model = shared_->decoder.PictureLocked();
        if (model.HasPicture()) {
            const QImage image = PictureImage(model);
            if (scale_.OneToOne()) {
                picture = QRect(0, 0, image.width(), image.height());
                // At 1:1 just the exposed part is copied. When scaled, the whole picture is drawn
                // and the painter clips it to the exposed region.
                const QRect area = event->rect() & picture;
                painter.drawImage(area.topLeft(), image, area);
            } else {
                picture = QRect(0, 0, scale_.displayW, scale_.displayH);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                painter.drawImage(picture, image);
            }
        }
    }
    // Grey beyond the picture.
    const QRegion rest = QRegion(event->rect()) - QRegion(picture);
    // Without a picture the rectangle is empty, so the whole exposed area turns grey.
    for (const QRect& r : rest) painter.fillRect(r, kBackground);
}

// Moves pass withButton as false and carry neither button nor modifier bits. Presses and releases
// of buttons other than left, middle and right are not sent.
void DisplayWidget::AddMouse(QMouseEvent* event, std::int32_t eventCode, bool withButton) {
    if (!remoteControl_) return;
    std::int32_t flags = 0;
    if (withButton) {
        flags = ModifierBits(event->modifiers());
        switch (event->button()) {
            case Qt::LeftButton:
                flags |= rc::kMouseLeft;
                break;
            case Qt::MiddleButton:
                flags |= rc::kMouseMiddle;
                break;
            case Qt::RightButton:
                flags |= rc::kMouseRight;
                break;
            default:
                return;
        }
    }
    const QPoint p = event->position().toPoint();
    // At a factor of 2.5, a displayed x of 101 gives 252.5, truncated to 252.
    const rc::MouseRecord record{scale_.PictureX(p.x()), scale_.PictureY(p.y()), eventCode, flags};
    // A full batch is posted at once instead of waiting for the tick.
    if (auto full = batch_.Add(record)) shared_->fifo.Post(std::move(*full));
}

void DisplayWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) setFocus(Qt::MouseFocusReason);
    AddMouse(event, rc::kMousePress, true);
}

void DisplayWidget::mouseReleaseEvent(QMouseEvent* event) { AddMouse(event, rc::kMouseRelease, true); }

void DisplayWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    AddMouse(event, rc::kMouseDoubleClick, true);
}

void DisplayWidget::mouseMoveEvent(QMouseEvent* event) { AddMouse(event, rc::kMouseMove, false); }

void DisplayWidget::SendKey(const rc::KeyRecord& record) {
    std::vector<std::uint8_t> message;
    rc::AppendKey(message, record);
    shared_->fifo.Post(std::move(message));
}

void DisplayWidget::keyPressEvent(QKeyEvent* event) {
    if (!remoteControl_) return;
    const std::uint32_t keysym = event->nativeVirtualKey();
    // Tested first, so these keys get their own record and never reach keys_. The Ctrl state is
    // passed because it is part of the test.
    if (IsWindowsKey(keysym, event->modifiers() & Qt::ControlModifier)) {
        SendKey(rc::WindowsKeyRecord(true));
        return;
    }
    if (auto record = keys_.Press(keysym, ModifierBits(event->modifiers()))) SendKey(*record);
}

void DisplayWidget::keyReleaseEvent(QKeyEvent* event) {
    // While a key is held, Qt can report releases marked as auto-repeat. They are skipped but
    // repeated presses go on, so the host sees one release at the end.
    if (!remoteControl_ || event->isAutoRepeat()) return;
    const std::uint32_t keysym = event->nativeVirtualKey();
    if (IsWindowsKey(keysym, event->modifiers() & Qt::ControlModifier)) {
        SendKey(rc::WindowsKeyRecord(false));
        return;
    }
    if (auto record = keys_.Release(keysym)) SendKey(*record);
}

void DisplayWidget::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (!remoteControl_) return;
    // A modifier let go after the focus has left does not reach keyReleaseEvent, so the records
    // are built from the modifiers keys_ last saw.
    for (const rc::KeyRecord& record : rc::FocusLossRecords(keys_.LastModifiers())) SendKey(record);
}

void DisplayWidget::FlushBatch() {
    if (auto batch = batch_.Flush()) shared_->fifo.Post(std::move(*batch));
}

}  // namespace rcviewer
