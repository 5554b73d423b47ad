#include "console/shell/recorder_bar.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QTimer>

#include <cstdlib>

#include "console/shell/console_messages.h"
#include "console/shell/message_boxes.h"
#include "console/shell/qt_text.h"
#include "console/shell/recorder_pages.h"
#include "platform/qt/widget_window.h"
#include "platform/test_variables.h"
#include "session/wire/link_message.h"

namespace console {
namespace {

constexpr int kStepMs = 5;
constexpr int kPictureSize = 16;
constexpr int kProgressMaximum = 255;

enum class Picture { Play, Stop, Pause, Record, FastForward, Rewind };

// Our own transport pictograms, drawn once per button.
QPixmap DrawPicture(Picture picture, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double s = size;
    auto triangle = [&](double left, double width, bool pointRight) {
        QPainterPath path;
        const double tip = pointRight ? left + width : left;
        const double base = pointRight ? left : left + width;
        path.moveTo(base, s * 0.15);
        path.lineTo(tip, s * 0.5);
        path.lineTo(base, s * 0.85);
        path.closeSubpath();
        painter.drawPath(path);
    };
    switch (picture) {
        case Picture::Play:
            painter.setBrush(QColor(0, 150, 0));
            triangle(s * 0.2, s * 0.65, true);
            break;
        case Picture::Stop:
            painter.setBrush(QColor(40, 40, 40));
            painter.drawRect(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6));
            break;
        case Picture::Pause:
            painter.setBrush(QColor(40, 40, 40));
            painter.drawRect(QRectF(s * 0.2, s * 0.15, s * 0.22, s * 0.7));
            painter.drawRect(QRectF(s * 0.58, s * 0.15, s * 0.22, s * 0.7));
            break;
        case Picture::Record:
            painter.setBrush(QColor(210, 0, 0));
            painter.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7));
            break;
        case Picture::FastForward:
            painter.setBrush(QColor(0, 90, 170));
            triangle(s * 0.08, s * 0.42, true);
            triangle(s * 0.5, s * 0.42, true);
            break;
        case Picture::Rewind:
            painter.setBrush(QColor(0, 90, 170));
            painter.drawRect(QRectF(s * 0.1, s * 0.15, s * 0.12, s * 0.7));
            triangle(s * 0.22, s * 0.34, false);
            triangle(s * 0.56, s * 0.34, false);
            break;
    }
    return pixmap;
}

QIcon TransportIcon(Picture picture) { return QIcon(DrawPicture(picture, kPictureSize)); }

QLabel* NewLabel(const QString& text, QWidget* parent, const QString& name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setContentsMargins(4, 0, 4, 0);
    return label;
}

}  // namespace

// ---- CHoldButton ----

CHoldButton::CHoldButton(CRecorderBar& bar, QWidget* parent)
    : QToolButton(parent), bar_(bar), timer_(new QTimer(this)) {
    timer_->setInterval(StepMs());
    connect(timer_, &QTimer::timeout, this, [this] {
        // Only while the cursor stays over the button.
        if (underMouse() || rect().contains(mapFromGlobal(QCursor::pos())))
            platform::PostMessage(bar_.Window(), UM_RECORDER_NEXT, 0, 0);
    });
}

int CHoldButton::StepMs() const {
    if (const char* value = platform::TestVariable("TANDELO_RECORDER_STEP_MS")) {
        const int ms = std::atoi(value);
        if (ms > kStepMs) return ms;
    }
    return kStepMs;
}

bool CHoldButton::Held() const { return timer_->isActive(); }

void CHoldButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled() ||
        !bar_.Logic().Enabled(kRecorderFastForward)) {
        QToolButton::mousePressEvent(event);
        return;
    }
    setDown(true);
    bar_.Logic().OnHoldPressed();
    timer_->start();
}

void CHoldButton::mouseReleaseEvent(QMouseEvent* event) {
    if (timer_->isActive()) {
        Release();
        return;
    }
    QToolButton::mouseReleaseEvent(event);
}

void CHoldButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled() && timer_->isActive()) Release();
}

void CHoldButton::Release() {
    timer_->stop();
    setDown(false);
    bar_.Logic().OnHoldReleased();
}

// ---- CRecorderBar ----

CRecorderBar::CRecorderBar(QWidget* parent, platform::WindowHandle frame, RecorderHost& host,
                           RecorderPreferences preferences, int startMode, const QFont& boldFont)
    : QToolBar("Recorder", parent), frame_(frame) {
    setObjectName("Recorder");
    setMovable(true);
    setIconSize(QSize(kPictureSize, kPictureSize));

    // One panel on three rows, so that the bar fits the player's narrow frame: the transport
    // buttons with the Options popup and the close, the labels, the position bar.
    auto* panel = new QWidget(this);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(2, 0, 2, 2);
    rows->setSpacing(1);
    transport_ = new QHBoxLayout;
    transport_->setSpacing(0);
    rows->addLayout(transport_);
    AddTransport(kRecorderPlay, "Play Recording", TransportIcon(Picture::Play));
    AddTransport(kRecorderStop, "Stop", TransportIcon(Picture::Stop));
    AddTransport(kRecorderPause, "Pause", TransportIcon(Picture::Pause));
    AddTransport(kRecorderRecord, "Record", TransportIcon(Picture::Record));
    auto* hold = new CHoldButton(*this, panel);
    hold->setObjectName(QString::number(kRecorderFastForward));
    hold->setToolTip("Fast Forward");
    hold->setIcon(TransportIcon(Picture::FastForward));
    hold->setAutoRaise(true);
    transport_->addWidget(hold);
    buttons_[kRecorderFastForward] = hold;
    AddTransport(kRecorderRewind, "Rewind", TransportIcon(Picture::Rewind));
    transport_->addStretch(1);

    // The Options popup and the close.
    auto* optionsButton = new QToolButton(panel);
    optionsButton->setObjectName(QString::number(kRecorderOptions));
    optionsButton->setText("Options");
    optionsButton->setPopupMode(QToolButton::InstantPopup);
    options_ = new QMenu(optionsButton);
    auto post = [this](int command) {
        platform::PostMessage(frame_, WM_COMMAND, static_cast<platform::WPARAM>(command), 0);
    };
    if (startMode == 6) {
        options_->addAction("Preferences")->setEnabled(false);
    } else {
        connect(options_->addAction("Open..."), &QAction::triggered, this,
                [post] { post(kRecorderOpen); });
        connect(options_->addAction("Preferences"), &QAction::triggered, this,
                [post] { post(kRecorderPreferences); });
        connect(options_->addAction("Export..."), &QAction::triggered, this,
                [post] { post(kRecorderExport); });
    }
    optionsButton->setMenu(options_);
    transport_->addWidget(optionsButton);
    auto* close = new QToolButton(panel);
    close->setObjectName(QString::number(kRecorderCloseBar));
    close->setText("x");
    close->setToolTip("Hide the recorder");
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [post] { post(kRecorderCloseBar); });
    transport_->addWidget(close);

    auto* labels = new QHBoxLayout;
    labels->setSpacing(2);
    statusIcon_ = new QLabel(panel);
    statusIcon_->setObjectName("RecorderStatus");
    statusIcon_->setFixedSize(12, 12);
    statusIcon_->hide();
    fileLabel_ = NewLabel("", panel, "RecorderFile");
    // A long name is cut rather than widening the bar; the whole name is its tip.
    fileLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fileLabel_->setMinimumWidth(40);
    numberLabel_ = NewLabel("#0", panel, "RecorderNumber");
    numberLabel_->setFont(boldFont);
    timeLabel_ = NewLabel("00:00:00", panel, "RecorderTime");
    totalLabel_ = NewLabel("00:00:00", panel, "RecorderTotal");
    labels->addWidget(statusIcon_);
    labels->addWidget(fileLabel_, 1);
    labels->addWidget(numberLabel_);
    labels->addWidget(timeLabel_);
    labels->addWidget(new QLabel("/", panel));
    labels->addWidget(totalLabel_);
    rows->addLayout(labels);
    progress_ = new QSlider(Qt::Horizontal, panel);
    progress_->setObjectName(QString::number(kRecorderProgress));
    progress_->setRange(0, kProgressMaximum);
    progress_->setValue(0);
    progress_->setStyleSheet(
        "QSlider::groove:horizontal { height: 8px; background: white; border: 1px solid gray; }"
        "QSlider::sub-page:horizontal { background: rgb(0, 190, 0); }"
        "QSlider::handle:horizontal { width: 6px; margin: -2px 0; background: rgb(0, 120, 0); }");
    rows->addWidget(progress_);
    addWidget(panel);
    connect(progress_, &QSlider::sliderReleased, this,
            [this] { logic_->OnPosition(progress_->value()); });

    window_ = platform::qt::BindWidget(
        this, [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM w,
                     platform::LPARAM l) { return WindowProc(message, w, l); });
    logic_ = std::make_unique<RecorderLogic>(*this, host, std::move(preferences));
}

CRecorderBar::~CRecorderBar() = default;

QToolButton* CRecorderBar::AddTransport(int command, const QString& tip, const QIcon& icon) {
    auto* button = new QToolButton(transport_->parentWidget());
    button->setObjectName(QString::number(command));
    button->setToolTip(tip);
    button->setIcon(icon);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, [this, command] { Command(command); });
    transport_->addWidget(button);
    buttons_[command] = button;
    return button;
}

QToolButton* CRecorderBar::Button(int command) const {
    const auto found = buttons_.find(command);
    return found == buttons_.end() ? nullptr : found->second;
}

platform::LRESULT CRecorderBar::WindowProc(std::uint32_t message, platform::WPARAM w,
                                           platform::LPARAM) {
    switch (message) {
        case UM_CHANNEL_MESSAGE: {
            std::unique_ptr<CMessage> status(reinterpret_cast<CMessage*>(w));
            if (status) logic_->OnStatus(*status);
            return 0;
        }
        case WM_COMMAND:
            Command(static_cast<int>(w & 0xFFFF));
            return 0;
        case UM_RECORDER_NEXT:
            logic_->OnStepForward();
            return 0;
        default:
            return 0;
    }
}

void CRecorderBar::Command(int command) {
    switch (command) {
        case kRecorderPlay:
            logic_->OnPlay();
            return;
        case kRecorderStop:
            logic_->OnStop();
            return;
        case kRecorderPause:
            logic_->OnPause();
            return;
        case kRecorderRecord:
            logic_->OnRecord();
            return;
        case kRecorderRewind:
            logic_->OnRewind();
            return;
        case kRecorderOpen:
            logic_->OnOpen();
            return;
        case kRecorderExport:
            logic_->OnExport();
            return;
        default:
            return;
    }
}

// ---- RecorderView ----

void CRecorderBar::EnableButton(int command, bool enabled) {
    if (QToolButton* button = Button(command)) button->setEnabled(enabled);
}

void CRecorderBar::ShowStatusIcon(RecorderIcon icon) {
    icon_ = icon;
    Picture picture = Picture::Play;
    switch (icon) {
        case RecorderIcon::None:
            statusIcon_->hide();
            return;
        case RecorderIcon::Record:
            picture = Picture::Record;
            break;
        case RecorderIcon::Play:
            picture = Picture::Play;
            break;
        case RecorderIcon::Pause:
            picture = Picture::Pause;
            break;
        case RecorderIcon::FastForward:
            picture = Picture::FastForward;
            break;
    }
    statusIcon_->setPixmap(DrawPicture(picture, 12));
    statusIcon_->show();
}

void CRecorderBar::SetFileLabel(const std::string& text) {
    fileLabel_->setText(QString::fromStdString(text).toUpper());
    fileLabel_->setToolTip(fileLabel_->text());
}

void CRecorderBar::SetRecordNumber(const std::string& text) {
    numberLabel_->setText(QString::fromStdString(text));
}

void CRecorderBar::SetCurrentTime(const std::string& text) {
    timeLabel_->setText(QString::fromStdString(text));
}

void CRecorderBar::SetTotal(const std::string& text) {
    totalLabel_->setText(QString::fromStdString(text));
}

void CRecorderBar::SetProgressRange(int maximum) { progress_->setRange(0, maximum); }

int CRecorderBar::SetProgressPosition(int position) {
    progress_->setValue(position);
    return progress_->value();
}

void CRecorderBar::ShowMessage(const std::string& caption, const std::string& text,
                               std::uint32_t style) {
    ShowMessageBox(parentWidget(), QString::fromStdString(caption), QString::fromStdString(text),
                   style);
}

ReplaceAnswer CRecorderBar::AskReplace(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, "Recording File", QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parentWidget());
    box.setObjectName("RecordingFileQuestion");
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return ReplaceAnswer::Yes;
        case QMessageBox::No:
            return ReplaceAnswer::No;
        default:
            return ReplaceAnswer::Cancel;
    }
}

std::optional<std::string> CRecorderBar::ChooseFile(bool save) {
    QFileDialog dialog(parentWidget(), save ? "Save Recording" : "Open Recording");
    dialog.setObjectName("RecordingFileDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter("Roraruzodaduz Recording Files (*.qrec)");
    dialog.setDefaultSuffix("qrec");
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}

std::optional<std::string> CRecorderBar::AskDescription(const std::string& initial) {
    CRecordingDescriptionDlg dialog(FromCp1252(initial), parentWidget());
    if (dialog.exec() != QDialog::Accepted) return {};
    return ToCp1252(dialog.Description());
}

void CRecorderBar::SetBarVisible(bool visible) { setVisible(visible); }

void CRecorderBar::PostPlay() {
    platform::PostMessage(window_, WM_COMMAND, static_cast<platform::WPARAM>(kRecorderPlay), 0);
}

}  // namespace console
