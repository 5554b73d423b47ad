/*
 * Shows one video panel: a button bar with the picture below it. The base class owns the display
 * widget and the buttons common to both kinds, and the local and remote panels add their own
 * controls and place them in LayOutBar. Clicks leave through the PanelActions callbacks, and the
 * dialog's state arrives through Apply. Frames take another way: the display widget reads them
 * from the shared CVideoDisplay, whose hook queues a repaint.
 */
#include "plugins/media/videoconf/video_panel.h"

#include <QFontMetrics>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>

#include "platform/codepage.h"
#include "plugins/media/videoconf/video_conf_dlg.h"
#include "plugins/media/videoconf/video_ctrl.h"
#include "plugins/media/videoconf/video_messages_ui.h"

namespace videoconf {

namespace {

constexpr const char* kTipBroadcast = "Broadcast Video";       // 32834
constexpr const char* kTipPause = "Pause Video";               // 32835
constexpr const char* kTipStop = "Stop Broadcast";             // 32836
constexpr const char* kTipPreview = "Preview Local Video";     // 32837
constexpr const char* kTipOptions = "Video Capture Options";   // 57628
constexpr const char* kTipHide = "Hide This Viewer";           // 57629
constexpr const char* kTipSnapshot = "Snapshot";               // 57627

// The bar above the display, and the client edge's width.
constexpr int kBarHeight = 20;
constexpr int kClientEdge = 2;
// The AVI player's control bar: the trackbar and the time text, 62 or 92 pixels wide.
constexpr int kAviTrackbarId = 130;
constexpr int kAviTrackbarRange = 10000;
constexpr int kAviBarHeight = 15;
constexpr int kAviTimeWidth = 62;
constexpr int kAviTimeWideWidth = 92;

}  // namespace

QFont DialogFont() {
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setFamily(QStringLiteral("sans-serif"));
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    return font;
}

QFont TimeTextFont(bool wide) {
    // The dialog's font, made smaller until the longest text of its kind fits the bar: the
    // width was measured for a 14-pixel cell, not a 14-pixel em.
    const QString longest = wide ? QStringLiteral("00:00:00/ 00:00:00") : QStringLiteral("00:00/ 00:00");
    // Two pixels are kept spare, so the text must fit into 60 or 90.
    const int width = (wide ? kAviTimeWideWidth : kAviTimeWidth) - 2;
    QFont font = DialogFont();
    // Tries 14 down to 7 and takes the first size that fits in both width and height; if none
    // does, the font stays at 7.
    for (int size = 14; size > 6; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(longest) <= width && metrics.height() <= kAviBarHeight) break;
    }
    return font;
}

// With a colour, the surface and its texts share one palette with white text. A null colour sets
// an empty palette, which makes them inherit their look again.
void ApplyDialogColour(QWidget* surface, std::initializer_list<QWidget*> texts, const QColor* colour) {
    surface->setAutoFillBackground(colour != nullptr);
    QPalette look = surface->palette();
    if (colour) {
        look.setColor(QPalette::Window, *colour);
        look.setColor(QPalette::WindowText, Qt::white);
    }
    surface->setPalette(colour ? look : QPalette());
    for (QWidget* text : texts) text->setPalette(colour ? look : QPalette());
}

QPixmap VideoBitmap(int number) {
    return QPixmap(QStringLiteral(":/videoconf/%1.png").arg(number));
}

// ---- BitmapButton ----

BitmapButton::BitmapButton(int id, int upBitmap, int downBitmap, QWidget* parent)
    : QToolButton(parent), id_(id) {
    setObjectName(QStringLiteral("button%1").arg(id));
    setFocusPolicy(Qt::NoFocus);
    SetBitmaps(upBitmap, downBitmap);
}

void BitmapButton::SetBitmaps(int upBitmap, int downBitmap) {
    up_ = VideoBitmap(upBitmap);
    down_ = VideoBitmap(downBitmap);
    setProperty("upBitmap", upBitmap);
    // The up bitmap decides the button's size; the down bitmap is drawn from the same corner and
    // is cut off if it is larger.
    setFixedSize(up_.size());
    // A new bitmap of the same size causes no resize, so the repaint has to be asked for.
    update();
}

void BitmapButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, isDown() ? down_ : up_);
}

// ---- CVideoDisplayWidget ----

CVideoDisplayWidget::CVideoDisplayWidget(std::shared_ptr<CVideoDisplay> display, QWidget* parent)
    : QWidget(parent), display_(std::move(display)) {
    setObjectName(QStringLiteral("display"));
    // Qt does not erase the background of an opaque widget, so each path through paintEvent has to
    // cover the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The read threads and the capture draw under the display's lock; the repaint they ask for
    // is queued to this widget, which clears the hook under the same lock before it goes.
    display_->SetRepaint([this] {
        QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
    });
}

// Clearing the hook takes the display's lock, so it waits for a hook call in progress to end.
// After that no drawing thread can reach this widget through the display, which is shared and may
// live longer. Qt drops updates still queued for a destroyed object.
CVideoDisplayWidget::~CVideoDisplayWidget() { display_->SetRepaint({}); }

void CVideoDisplayWidget::SetPictureOff(bool off) {
    if (pictureOff_ == off) return;
    pictureOff_ = off;
    update();
}

void CVideoDisplayWidget::SetPictureMode(bool on) {
    if (pictureMode_ == on) return;
    pictureMode_ = on;
    update();
}

void CVideoDisplayWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!pictureOff_) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Only the kept picture, at its own size, under the display's lock.
        display_->WithPicture([&](int width, int height, std::span<const std::uint8_t> bits) {
            if (width < 1 || height < 1 ||
                bits.size() < static_cast<std::size_t>(width) * height * 3) {
                painter.fillRect(rect(), Qt::black);
                return;
            }
            // The image refers to the kept bytes without copying them, so it must be drawn before
            // the callback returns and the lock is released. The row length is passed because Qt
            // otherwise expects rows padded to four bytes: a width of 175 has 525 bytes a row
            // here, not 528.
            const QImage picture(bits.data(), width, height, width * 3, QImage::Format_BGR888);
            painter.drawImage(rect(), picture);
        });
        return;
    }
    if (!pictureMode_) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Reached only when the picture is off and picture mode is on; bitmap 201 is stretched over
    // the widget in place of black.
    painter.drawPixmap(rect(), VideoBitmap(201));
}

// ---- CVideoPanel ----

CVideoPanel::CVideoPanel(const PanelState& state, PanelActions actions, QWidget* parent)
    : QFrame(parent), actions_(std::move(actions)), id_(state.id), name_(state.name) {
    setObjectName(state.local ? QStringLiteral("localPanel") : QStringLiteral("remotePanel"));
    setProperty("panelId", QVariant::fromValue<qulonglong>(state.id));
    setProperty("userId", QString::fromLatin1(state.userId.c_str()));
    // contentsRect() leaves out this frame, so the layouts start 2 pixels inside the panel.
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(kClientEdge);
    display_ = new CVideoDisplayWidget(state.display, this);
    hide_ = AddButton(kCommandHide, 179, 180, kTipHide);
    snapshot_ = AddButton(kCommandSnapshot, 197, 198, kTipSnapshot);
    connect(hide_, &QToolButton::clicked, this, [this] {
        if (actions_.hide) actions_.hide(id_);
    });
    connect(snapshot_, &QToolButton::clicked, this, [this] {
        if (actions_.snapshot) actions_.snapshot(*this);
    });
}

BitmapButton* CVideoPanel::AddButton(int id, int up, int down, const char* tip) {
    // The panel is the button's parent and so destroys it; the returned pointer does not own it.
    auto* button = new BitmapButton(id, up, down, this);
    button->setToolTip(QString::fromLatin1(tip));
    return button;
}

void CVideoPanel::Apply(const PanelState& panel, const DialogState&) {
    display_->SetPictureOff(panel.pictureOff);
}

void CVideoPanel::SetBackground(const QColor* colour) {
    setAutoFillBackground(colour != nullptr);
    QPalette look = QWidget::palette();
    if (colour) look.setColor(QPalette::Window, *colour);
    setPalette(colour ? look : QPalette());
}

void CVideoPanel::resizeEvent(QResizeEvent* event) {
    // ApplyAviBar passes null to lay the panel out again without a real resize, so the base
    // handler is skipped then.
    if (event) QFrame::resizeEvent(event);
    const QRect client = contentsRect();
    // The display first gets everything under the bar. LayOutBar must run afterwards, because the
    // local panel replaces this geometry while the AVI player is the source.
    display_->setGeometry(client.left(), client.top() + kBarHeight, client.width(),
                          std::max(0, client.height() - kBarHeight));
    LayOutBar();
}

// ---- CLocalVideoPanel ----

CLocalVideoPanel::CLocalVideoPanel(const PanelState& state, PanelActions actions, QWidget* parent)
    : CVideoPanel(state, std::move(actions), parent) {
    broadcast_ = AddButton(kCommandBroadcast, 185, 186, kTipBroadcast);
    stop_ = AddButton(kCommandStop, 193, 194, kTipStop);
    preview_ = AddButton(kCommandPreview, 170, 171, kTipPreview);
    options_ = AddButton(kCommandOptions, 195, 196, kTipOptions);
    // These three send their own id as a command; the options button has a callback of its own.
    for (BitmapButton* button : {broadcast_, stop_, preview_}) {
        connect(button, &QToolButton::clicked, this, [this, button] {
            if (actions_.command) actions_.command(button->Id());
        });
    }
    connect(options_, &QToolButton::clicked, this, [this] {
        if (actions_.options) actions_.options();
    });

    trackbar_ = new QSlider(Qt::Horizontal, this);
    trackbar_->setObjectName(QStringLiteral("aviTrackbar"));
    trackbar_->setProperty("controlId", kAviTrackbarId);
    trackbar_->setRange(0, kAviTrackbarRange);
    trackbar_->setTickInterval(1000);
    trackbar_->setTickPosition(QSlider::NoTicks);
    trackbar_->setSingleStep(250);
    trackbar_->setPageStep(2000);
    trackbar_->hide();
    timeText_ = new QLabel(this);
    timeText_->setObjectName(QStringLiteral("aviTimeText"));
    timeText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    timeText_->hide();
    // Dragging reports each position; releasing, a click on the groove or a key ends the seek.
    connect(trackbar_, &QSlider::sliderMoved, this, [this](int value) {
        if (actions_.scroll) actions_.scroll(value, false);
    });
    connect(trackbar_, &QSlider::sliderReleased, this, [this] {
        if (actions_.scroll) actions_.scroll(trackbar_->value(), true);
    });
    connect(trackbar_, &QSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderMove || !actions_.scroll) return;
        // actionTriggered is emitted when the slider position has changed but value() has not, so
        // the position is what must be read. It is reported twice, as a move and then as the end
        // of the seek, the same order a drag gives. SliderMove is left out above because
        // sliderMoved reports drags.
        actions_.scroll(trackbar_->sliderPosition(), false);
        actions_.scroll(trackbar_->sliderPosition(), true);
    });
    // The base constructor cannot reach this class's LayOutBar, so the first layout is done here,
    // once all the controls exist.
    LayOutBar();
}

void CLocalVideoPanel::Apply(const PanelState& panel, const DialogState& dialog) {
    CVideoPanel::Apply(panel, dialog);
    const bool broadcasting = dialog.localState == static_cast<int>(LocalState::kBroadcasting);
    // Only the bitmaps and the tip change; the button keeps its id, so the same command starts and
    // pauses the broadcast.
    broadcast_->SetBitmaps(broadcasting ? 187 : 185, broadcasting ? 188 : 186);
    broadcast_->setToolTip(QString::fromLatin1(broadcasting ? kTipPause : kTipBroadcast));
    ApplyAviBar(dialog);
}

void CLocalVideoPanel::ApplyAviBar(const DialogState& dialog) {
    // Compared before the fields are overwritten: the font search and the new layout are needed
    // only when the source or the time format changes.
    const bool changed = aviSource_ != dialog.aviSource || wideTime_ != dialog.aviWideTime;
    aviSource_ = dialog.aviSource;
    wideTime_ = dialog.aviWideTime;
    if (changed) timeText_->setFont(TimeTextFont(wideTime_));
    // With the AVI player the preview has no meaning: the button goes.
    preview_->setVisible(!aviSource_);
    trackbar_->setVisible(aviSource_);
    timeText_->setVisible(aviSource_);
    timeText_->setText(QString::fromStdString(dialog.aviTimeText));
    // A thumb the user is holding is left alone, or each state update would pull it away from the
    // drag.
    if (!trackbar_->isSliderDown()) {
        const QSignalBlocker quiet(trackbar_);
        trackbar_->setValue(dialog.aviTrackbar);
    }
    // Going through resizeEvent also gives the display its full area back when the camera becomes
    // the source again.
    if (changed) resizeEvent(nullptr);
}

void CLocalVideoPanel::LayOutBar() {
    const QRect client = contentsRect();
    if (aviSource_) {
        // The control bar under the buttons, and the picture below it in the 1.22 shape.
        const int timeWidth = wideTime_ ? kAviTimeWideWidth : kAviTimeWidth;
        const int barTop = client.top() + kBarHeight;
        trackbar_->setGeometry(client.left(), barTop, std::max(0, client.width() - timeWidth - 3),
                               kAviBarHeight);
        // QRect::right() is the last pixel inside, hence the + 1. With left 2 and width 176, the
        // 62-pixel text starts at 113, just where the trackbar ends.
        timeText_->setGeometry(client.right() + 1 - 3 - timeWidth, barTop, timeWidth, kAviBarHeight);
        // The height left under both bars sets the width, and the picture is centred: a client of
        // 200 x 179 leaves 144, which gives a width of 175 and an offset of 12.
        const int height = std::max(0, client.height() - kBarHeight - kAviBarHeight);
        const int width = static_cast<int>(height * 1.22);
        Display()->setGeometry(client.left() + (client.width() - width) / 2,
                               barTop + kAviBarHeight, width, height);
    }
    const int top = client.top() + 1;
    // The offsets are fixed, so the other buttons stay where they are when the preview button is
    // hidden.
    broadcast_->move(client.left() + 2, top);
    stop_->move(client.left() + 23, top);
    preview_->move(client.left() + 44, top);
    options_->move(client.left() + 65, top);
    hide_->move(client.left() + 101, top);
    snapshot_->move(client.left() + 131, top);
}

// ---- CRemoteVideoPanel ----

CRemoteVideoPanel::CRemoteVideoPanel(const PanelState& state, PanelActions actions,
                                     QWidget* parent)
    : CVideoPanel(state, std::move(actions), parent) {
    nameLabel_ = new QLabel(this);
    nameLabel_->setObjectName(QStringLiteral("nameLabel"));
    // A name from the wire is text, never markup.
    nameLabel_->setTextFormat(Qt::PlainText);
    nameLabel_->setFont(DialogFont());
    // The name's bytes are in code page 1252 and fromStdString expects UTF-8, so without the
    // conversion accented letters would be garbled.
    nameLabel_->setText(QString::fromStdString(platform::Cp1252ToUtf8(state.name)));
    LayOutBar();
}

void CRemoteVideoPanel::Apply(const PanelState& panel, const DialogState& dialog) {
    CVideoPanel::Apply(panel, dialog);
}

void CRemoteVideoPanel::SetBackground(const QColor* colour) {
    CVideoPanel::SetBackground(colour);
    // Done after the base call, so that a label inheriting the panel's palette starts from the new
    // colour.
    QPalette look = nameLabel_->palette();
    if (colour) look.setColor(QPalette::WindowText, Qt::white);
    nameLabel_->setPalette(colour ? look : QPalette());
}

void CRemoteVideoPanel::LayOutBar() {
    const QRect client = contentsRect();
    // 55 is the left margin of 5 plus the 50 pixels kept for the two buttons, so the label ends
    // just where the hide button starts; a client 176 wide gives a label of 121.
    nameLabel_->setGeometry(client.left() + 5, client.top() + 2,
                            std::max(0, client.width() - 55), 16);
    hide_->move(client.right() + 1 - 50, client.top() + 1);
    snapshot_->move(client.right() + 1 - 20, client.top() + 1);
}

}  // namespace videoconf
