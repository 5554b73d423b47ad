#include "plugins/filexfer/manager/wait_dlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/codepage.h"
#include "plugins/filexfer/engine/rfo_record.h"
#include "plugins/filexfer/manager/model/locale_format.h"
#include "plugins/filexfer/manager/response_messages.h"
#include "plugins/filexfer/manager/wait_texts.h"

namespace ftx {
namespace {
constexpr int kBarMin = 1, kBarMax = 20;
constexpr int kRemovalTickMs = 1000;

QString Wire(const std::string& text) { return QString::fromStdString(platform::Cp1252ToUtf8(text)); }

QLabel* Line(const QString& text) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setMinimumWidth(360);
    return l;
}
}  // namespace

CWaitDlg::CWaitDlg(bool isLocal, std::uint32_t message, std::function<void(int)> onClose)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint),
      onClose_(std::move(onClose)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(isLocal ? "Accessing This Computer" : "Accessing the Other Computer");
    group_ = new QGroupBox(QString::fromStdString(WaitCaption(message)));
    bar_ = new QProgressBar;
    bar_->setRange(kBarMin, kBarMax);
    bar_->setValue(kBarMin);
    bar_->setTextVisible(false);
    description_ = Line({});
    status_ = Line("Please wait...");
    detail_ = Line({});
    auto* inner = new QVBoxLayout(group_);
    inner->addWidget(bar_);
    inner->addWidget(description_);
    inner->addWidget(status_);
    inner->addWidget(detail_);
    cancel_ = new QPushButton("Cancel");
    connect(cancel_, &QPushButton::clicked, this, &CWaitDlg::Close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(group_);
    outer->addLayout(buttons);
    if (message == kMsgDeltreeResp) {
        removalTick_ = new QTimer(this);
        connect(removalTick_, &QTimer::timeout, this, &CWaitDlg::Step);
        removalTick_->start(kRemovalTickMs);
    }
    adjustSize();
}

CWaitDlg::~CWaitDlg() = default;

void CWaitDlg::PlaceAround(const QPoint& centre) {
    const QSize size = sizeHint().expandedTo(this->size());
    resize(size);
    move(std::max(0, centre.x() - size.width() / 2), std::max(0, centre.y() - size.height() / 2));
}

void CWaitDlg::Step() { bar_->setValue(bar_->value() >= kBarMax ? kBarMin : bar_->value() + 1); }

void CWaitDlg::ShowFilesListed(const CLocaleFormat& locale, double filesListed) {
    group_->setTitle("Retrieving Files:     " + locale.FormatNumber(filesListed, 0));
}

void CWaitDlg::ShowProgress(const RfoRecord& reply, bool error, const CLocaleFormat& locale,
                            double filesListed) {
    if (error) {
        bar_->setValue(kBarMin);
        cancel_->setText("Done");
        errorShown_ = true;
        const FailureTexts t = FailureTextsOf(reply);
        description_->setText(Wire(t.description));
        status_->setText(Wire(t.status));
        detail_->setText(Wire(t.detail));
        // The texts may take more lines than the waiting dialog had: grow to show them all.
        layout()->activate();
        resize(size().expandedTo(sizeHint()));
        return;
    }
    Step();
    if (reply.Type() == FIND_FILES_RESP) ShowFilesListed(locale, filesListed);
}

void CWaitDlg::reject() { Close(); }

void CWaitDlg::Close() {
    if (closed_) return;
    closed_ = true;
    if (removalTick_) removalTick_->stop();
    hide();
    if (onClose_) onClose_(errorShown_ ? int(kWaitClosedAfterFailure) : int(kWaitCancelled));
}

}  // namespace ftx
