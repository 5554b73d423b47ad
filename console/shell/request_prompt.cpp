#include "console/shell/request_prompt.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>

#include "console/shell/background_colour.h"
#include "platform/test_variables.h"

namespace console {
namespace {

constexpr int kTickMs = 1000;
constexpr int kGradientHeight = 23;

QColor FromColourRef(std::uint32_t colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

}  // namespace

const char* PromptBannerFile(int startMode) {
    if (startMode == 0 || startMode == 1) return "wcBanner.bmp";
    if (startMode >= 2 && startMode <= 4) return "rsBanner.bmp";
    return "banner.bmp";
}

int CRequestPromptDlg::TickMs() {
    if (const char* value = platform::TestVariable("TANDELO_PROMPT_TICK_MS")) {
        const int ms = std::atoi(value);
        if (ms > 0) return ms;
    }
    return kTickMs;
}

CRequestPromptDlg::CRequestPromptDlg(const QString& text, const QString& title, int seconds,
                                     int step, int startMode, QWidget* owner)
    : QDialog(owner),
      secondsLeft_(seconds),
      step_(step > 0 ? step : 1),
      stepCounter_(step > 0 ? step : 1) {
    setWindowTitle(title);
    setSizeGripEnabled(true);
    const QColor background = FromColourRef(BackgroundColour());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);

    auto* banner = new QLabel(this);
    const QPixmap picture(PromptBannerFile(startMode));  // a missing file leaves it empty
    if (!picture.isNull()) banner->setPixmap(picture);
    banner->setVisible(!picture.isNull());

    message_ = new QPlainTextEdit(this);
    message_->setReadOnly(true);
    QFont messageFont("Sans Serif");
    messageFont.setPixelSize(14);
    message_->setFont(messageFont);
    message_->setPlainText(text);
    message_->setMinimumSize(340, 130);

    auto* secondsText = new QLabel("Seconds left:", this);
    counter_ = new QLabel(QString::number(secondsLeft_), this);
    counter_->setMinimumWidth(30);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, seconds / step_);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setStyleSheet(
        "QProgressBar { background: white; border: 1px solid gray; }"
        "QProgressBar::chunk { background: #00FF00; }");

    ok_ = new QPushButton("OK", this);
    cancel_ = new QPushButton("Cancel", this);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* count = new QHBoxLayout;
    count->addWidget(secondsText);
    count->addWidget(counter_);
    count->addWidget(progress_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, kGradientHeight + 4, 10, 10);
    layout->addWidget(banner);
    layout->addWidget(message_, 1);
    layout->addLayout(count);
    layout->addLayout(buttons);

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
    timer_->start(TickMs());
}

void CRequestPromptDlg::Tick() {
    --secondsLeft_;
    --stepCounter_;
    if (secondsLeft_ <= 0) {
        timer_->stop();
        reject();  // nobody answered: a refusal
        return;
    }
    counter_->setText(QString::number(secondsLeft_));
    if (stepCounter_ <= 0) {
        progress_->setValue(progress_->value() + 1);
        stepCounter_ = step_;
    }
}

void CRequestPromptDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor background = FromColourRef(BackgroundColour());
    QLinearGradient gradient(0, 0, 0, kGradientHeight);
    gradient.setColorAt(0, QColor(0xE4, 0xE4, 0xE4));
    gradient.setColorAt(1, background);
    painter.fillRect(QRect(0, 0, width(), kGradientHeight), gradient);
    painter.fillRect(QRect(0, kGradientHeight, width(), height() - kGradientHeight), background);
}

}  // namespace console
