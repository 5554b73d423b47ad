/*
 * Builds a toolbar of speaker and microphone controls and links it to a voice window through
 * window messages. The constructor makes the controls and binds both volume sliders to window
 * handles; slider actions and mute clicks then pass through ForwardScroll and ForwardCommand,
 * which post to voiceWindow_ and drop the event while that handle is empty. In the other
 * direction, Record gives out the raw addresses of the controls and of two icons, so that whoever
 * holds it can work on them directly. Reset puts the microphone side back to its disabled look.
 */
#include "console/shell/voice_chat_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "console/shell/forward_button.h"
#include "console/shell/console_messages.h"
#include "platform/qt/widget_window.h"

namespace console {
namespace {

// This message number and the scroll codes below have their Win32 values, so a receiver that knows
// that numbering can read them.
constexpr std::uint32_t WM_VSCROLL = 0x0115;
// Scroll codes of WM_VSCROLL's low word.
constexpr int SB_LINEUP = 0;
constexpr int SB_LINEDOWN = 1;
constexpr int SB_PAGEUP = 2;
constexpr int SB_PAGEDOWN = 3;
// Win32's code 4, for a released thumb, has no constant here: a drag is reported as tracking only.
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_TOP = 6;
constexpr int SB_BOTTOM = 7;
// What the mute boxes post to the voice window.
constexpr int kSpeakerMuteCommand = 1041;
constexpr int kMicrophoneMuteCommand = 1037;

// Translates by the slider's value, not by direction on the screen: a step that adds is "line
// down" and the minimum is "top", as on a Win32 trackbar, although a vertical QSlider has its
// maximum at the top. Actions without a case of their own, dragging among them, become
// SB_THUMBTRACK.
int ScrollCode(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            return SB_LINEDOWN;
        case QAbstractSlider::SliderSingleStepSub:
            return SB_LINEUP;
        case QAbstractSlider::SliderPageStepAdd:
            return SB_PAGEDOWN;
        case QAbstractSlider::SliderPageStepSub:
            return SB_PAGEUP;
        case QAbstractSlider::SliderToMinimum:
            return SB_TOP;
        case QAbstractSlider::SliderToMaximum:
            return SB_BOTTOM;
        default:
            return SB_THUMBTRACK;
    }
}

// The bar's small pictures, drawn here: a speaker, and a microphone on or off.
QPixmap SpeakerPicture() {
    QPixmap picture(10, 10);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    QPainterPath cone;
    cone.moveTo(1, 3);
    cone.lineTo(4, 3);
    cone.lineTo(8, 0);
    cone.lineTo(8, 10);
    cone.lineTo(4, 7);
    cone.lineTo(1, 7);
    cone.closeSubpath();
    p.drawPath(cone);
    return picture;
}

QIcon MicrophonePicture(bool on) {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(on ? QColor(40, 160, 40) : QColor(150, 150, 150));
    p.drawRoundedRect(QRectF(5.5, 1.5, 5, 8), 2.5, 2.5);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so this starts at 9 o'clock and runs 180
    // degrees counterclockwise, drawing the lower half. Its lowest point is 4.5 + 8 = 12.5, where
    // the stem below begins.
    p.drawArc(QRectF(3.5, 4.5, 9, 8), 180 * 16, 180 * 16);
    p.drawLine(QPointF(8, 12.5), QPointF(8, 15));
    if (!on) {
        p.setPen(QPen(QColor(200, 30, 30), 1.5));
        p.drawLine(QPointF(2, 14), QPointF(14, 2));
    }
    return QIcon(picture);
}

// QProgressBar ignores a setValue outside its range, so a level above `maximum` leaves the old
// reading in place.
QProgressBar* Meter(QWidget* parent, int maximum, const QString& bar, const QString& back) {
    auto* meter = new QProgressBar(parent);
    meter->setOrientation(Qt::Vertical);
    meter->setRange(0, maximum);
    meter->setValue(0);
    meter->setTextVisible(false);
    meter->setFixedSize(7, 31);
    meter->setStyleSheet(QString("QProgressBar { background: %1; border: 1px solid gray; }"
                                 "QProgressBar::chunk { background: %2; }")
                             .arg(back, bar));
    return meter;
}

QSlider* Volume(QWidget* parent) {
    auto* slider = new QSlider(Qt::Vertical, parent);
    // The top value of 255 fits the 16 bits that ForwardScroll has for the position.
    slider->setRange(0, 255);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setFixedSize(20, 40);
    return slider;
}

}  // namespace

CVoiceChatBar::CVoiceChatBar(QWidget* parent, platform::WindowHandle frame, const QFont& font)
    : QToolBar("Voice Chat", parent),
      microphoneOther_(MicrophonePicture(true)),
      microphoneStart_(MicrophonePicture(false)) {
    setObjectName("Voice Chat");

    speakerIcon_ = new QLabel(this);
    speakerIcon_->setObjectName("32792");
    speakerIcon_->setPixmap(SpeakerPicture());
    speakerIcon_->setFixedSize(10, 10);
    speakerIcon_->setEnabled(false);
    addWidget(speakerIcon_);

    speakerMeter_ = Meter(this, 30, "rgb(0, 200, 0)", "black");
    speakerMeter_->setObjectName("32793");
    addWidget(speakerMeter_);

    speakerVolume_ = Volume(this);
    speakerVolume_->setObjectName("32794");
    addWidget(speakerVolume_);

    speakerMute_ = new QCheckBox("mute", this);
    speakerMute_->setObjectName("32795");
    speakerMute_->setFont(font);
    addWidget(speakerMute_);
    addSeparator();

    microphoneIcon_ = new QLabel(this);
    microphoneIcon_->setObjectName("32796");
    microphoneIcon_->setPixmap(microphoneStart_.pixmap(16, 16));
    addWidget(microphoneIcon_);

    // Bar and background share one grey, so a level stays invisible until the style sheet is
    // replaced.
    microphoneMeter_ = Meter(this, 30000, "rgb(192, 192, 192)", "rgb(192, 192, 192)");
    microphoneMeter_->setObjectName("32797");
    addWidget(microphoneMeter_);

    microphoneVolume_ = Volume(this);
    microphoneVolume_->setObjectName("32798");
    microphoneVolume_->setValue(255);
    microphoneVolume_->setEnabled(false);
    addWidget(microphoneVolume_);

    microphoneMute_ = new QCheckBox("mute", this);
    microphoneMute_->setObjectName("32799");
    microphoneMute_->setFont(font);
    microphoneMute_->setEnabled(false);
    addWidget(microphoneMute_);

    // "Audio Source": a popup of three radio-like forwarding buttons.
    source_ = new QToolButton(this);
    source_->setObjectName("32800");
    // A small arrow keeps the bar within the frame's default width.
    source_->setText("Audio Source");
    source_->setToolTip("Audio Source");
    source_->setArrowType(Qt::DownArrow);
    source_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    source_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(source_);
    sourcePanel_ = new QWidget(menu);
    auto* panelLayout = new QVBoxLayout(sourcePanel_);
    panelLayout->setContentsMargins(4, 4, 4, 4);
    auto radio = [&](int id, const char* text) {
        auto* button = new CForwardButton(id, text, frame, sourcePanel_);
        button->setObjectName(QString::number(id));
        button->setCheckable(true);
        // Auto-exclusive buttons exclude one another among children of the same parent, so all
        // three must stay in sourcePanel_.
        button->setAutoExclusive(true);
        button->setFlat(true);
        panelLayout->addWidget(button);
        return button;
    };
    mic_ = radio(1039, "Mic");
    wave_ = radio(1040, "Wave");
    // 1041 is also the speaker mute's command number. That one is posted to voiceWindow_, whereas
    // this button is given `frame`.
    lineIn_ = radio(1041, "Line-in");
    mic_->setChecked(true);
    for (CForwardButton* button : {mic_, wave_, lineIn_}) button->setEnabled(false);
    auto* action = new QWidgetAction(menu);
    // The action takes ownership of the panel, and is itself owned by the menu, which belongs to
    // source_.
    action->setDefaultWidget(sourcePanel_);
    menu->addAction(action);
    source_->setMenu(menu);
    addWidget(source_);

    // Slider moves and mute clicks go on to the voice window, when there is one.
    speakerSlider_ = platform::qt::BindWidget(
        speakerVolume_, [](platform::WindowHandle, std::uint32_t, platform::WPARAM,
                           platform::LPARAM) -> platform::LRESULT { return 0; });
    microphoneSlider_ = platform::qt::BindWidget(
        microphoneVolume_, [](platform::WindowHandle, std::uint32_t, platform::WPARAM,
                              platform::LPARAM) -> platform::LRESULT { return 0; });
    // actionTriggered comes from user actions and not from setValue, so a volume set by the
    // program is not echoed to the voice window.
    connect(speakerVolume_, &QSlider::actionTriggered, this,
            [this](int action) { ForwardScroll(speakerVolume_, action); });
    connect(microphoneVolume_, &QSlider::actionTriggered, this,
            [this](int action) { ForwardScroll(microphoneVolume_, action); });
    connect(speakerMute_, &QCheckBox::clicked, this,
            [this] { ForwardCommand(speakerMute_, kSpeakerMuteCommand); });
    connect(microphoneMute_, &QCheckBox::clicked, this,
            [this] { ForwardCommand(microphoneMute_, kMicrophoneMuteCommand); });
}

CVoiceChatBar::~CVoiceChatBar() = default;

// Posts what a click on the box would post, but leaves its check mark as it is.
void CVoiceChatBar::SpeakerMuteCommand() { ForwardCommand(speakerMute_, kSpeakerMuteCommand); }

void CVoiceChatBar::ForwardScroll(QSlider* slider, int action) {
    if (voiceWindow_ == platform::WindowHandle{}) return;
    // While actionTriggered runs, sliderPosition() already holds the new place but value() still
    // the old one. A single step up from 100 gives 101 here, and w becomes 0x00650001: position
    // 0x65 in the high word, SB_LINEDOWN in the low one.
    const auto position = static_cast<std::uint32_t>(slider->sliderPosition()) & 0xFFFF;
    const platform::WPARAM w = static_cast<platform::WPARAM>(ScrollCode(action)) |
                               (static_cast<platform::WPARAM>(position) << 16);
    const platform::WindowHandle handle =
        slider == speakerVolume_ ? speakerSlider_ : microphoneSlider_;
    platform::PostMessage(voiceWindow_, WM_VSCROLL, w,
                          reinterpret_cast<platform::LPARAM>(platform::WindowHandleToPointer(handle)));
}

void CVoiceChatBar::ForwardCommand(QCheckBox* box, int command) {
    if (!box->isEnabled() || voiceWindow_ == platform::WindowHandle{}) return;
    // The message carries only the command number, not whether the box is checked.
    platform::PostMessage(voiceWindow_, WM_COMMAND, static_cast<platform::WPARAM>(command), 0);
}

// The order is a contract with readers that go by index: the probe plug-in takes entries 1 to 10
// as widgets and tests 11 and 12 as the icons. Entries are addresses, not copies, so they are
// valid only while the bar lives.
VoiceControlRecord CVoiceChatBar::Record() {
    // The parameter type converts each pointer to QWidget* before it becomes an integer, matching
    // readers that cast it back to QWidget*.
    auto widget = [](QWidget* w) { return reinterpret_cast<std::intptr_t>(w); };
    return {0,
            widget(microphoneIcon_),
            widget(speakerMeter_),
            widget(microphoneMeter_),
            widget(speakerVolume_),
            widget(microphoneVolume_),
            widget(speakerMute_),
            widget(microphoneMute_),
            widget(mic_),
            widget(wave_),
            widget(lineIn_),
            reinterpret_cast<std::intptr_t>(&microphoneOther_),
            reinterpret_cast<std::intptr_t>(&microphoneStart_)};
}

void CVoiceChatBar::Reset() {
    // setChecked does not emit clicked, so clearing the mark posts no mute command.
    speakerMute_->setChecked(false);
    microphoneMute_->setEnabled(false);
    microphoneVolume_->setEnabled(false);
    microphoneMeter_->setEnabled(false);
    microphoneMeter_->setValue(0);
    // Restores the constructor's grey on grey, since a holder of the record can have restyled the
    // meter.
    microphoneMeter_->setStyleSheet(
        "QProgressBar { background: rgb(192, 192, 192); border: 1px solid gray; }"
        "QProgressBar::chunk { background: rgb(192, 192, 192); }");
    microphoneIcon_->setPixmap(microphoneStart_.pixmap(16, 16));
    mic_->setEnabled(false);
    wave_->setEnabled(false);
    lineIn_->setEnabled(false);
}

}  // namespace console
