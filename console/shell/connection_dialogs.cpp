#include "console/shell/connection_dialogs.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "console/shell/qt_text.h"
#include "platform/qt/cp1252_input.h"
#include "session/proxy/proxy_prompt.h"

namespace console {
namespace {

constexpr int kMarkWidth = 10;
constexpr int kMarkHeight = 10;
constexpr int kGap = 3;

void MakeWhite(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QLineEdit* CheckedEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(static_cast<int>(netsession::kProxyDialogFieldLength));
    platform::qt::InstallCp1252Check(edit);
    return edit;
}

}  // namespace

CBusyIndicator::CBusyIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
}

QSize CBusyIndicator::sizeHint() const { return {120, kMarkHeight + 2 * kGap}; }

void CBusyIndicator::Step() { update(); }

void CBusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // The group starts two marks and 4 pixels left of the edge and re-enters from the left
    // once it has fully left on the right.
    const int restart = -(2 * kMarkWidth + 4);
    if (!firstX_) firstX_ = restart;
    int x = *firstX_;
    painter.setBrush(QColor(0, 90, 170));
    for (int i = 0; i < 3; ++i, x += kMarkWidth + kGap) {
        if (x >= 0 && x + kMarkWidth <= width()) painter.drawRect(x, kGap, kMarkWidth - 1, kMarkHeight - 1);
    }
    *firstX_ += kMarkWidth + kGap;
    ++steps_;
    if (x > width() + 2 * kMarkWidth + 6) {
        firstX_ = restart;
        steps_ = 0;
    }
}

CConnectingDlg::CConnectingDlg(QWidget* owner, std::function<void()> onCancel)
    : QDialog(owner), onCancel_(std::move(onCancel)) {
    setWindowTitle("Connecting...");
    setModal(false);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setFixedSize(320, 170);
    MakeWhite(this);
    indicator_ = new CBusyIndicator(this);
    text_ = new QLabel("Connecting, please wait...", this);
    QFont bold = font();
    bold.setPixelSize(18);
    bold.setBold(true);
    text_->setFont(bold);
    text_->adjustSize();
    cancel_ = new QPushButton("Cancel", this);
    cancel_->adjustSize();
    connect(cancel_, &QPushButton::clicked, this, [this] {
        timer_->stop();
        if (onCancel_) onCancel_();
        close();
    });
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, indicator_, &CBusyIndicator::Step);
    timer_->start(200);
    LayOut();
}

void CConnectingDlg::LayOut() {
    const int w = width();
    const int h = height();
    cancel_->move((w - cancel_->width()) / 2, 2 * h / 3 + 21 - cancel_->height());
    indicator_->move((w - indicator_->width()) / 2 - 1, h / 2 + 10 - indicator_->height());
    text_->move((w - text_->width()) / 2, h / 2 - 24 - text_->height() / 2);
}

void CConnectingDlg::resizeEvent(QResizeEvent*) { LayOut(); }

void CConnectingDlg::showEvent(QShowEvent*) { LayOut(); }

CConnectionInfoDlg::CConnectionInfoDlg(const QString& kind, const QString& speed, QWidget* owner)
    : QDialog(owner) {
    setWindowTitle("Roraruzodaduz Client");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    MakeWhite(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Connection to Server:    Established"), 0, 0, 1, 2);
    grid->addWidget(new QLabel("Connection Mode:"), 1, 0);
    auto* kindLabel = new QLabel(kind);
    kindLabel->setTextFormat(Qt::PlainText);
    kindLabel->setObjectName("kind");
    grid->addWidget(kindLabel, 1, 1);
    grid->addWidget(new QLabel("Connection Speed:"), 2, 0);
    auto* speedLabel = new QLabel(speed + " ms");
    speedLabel->setTextFormat(Qt::PlainText);
    speedLabel->setObjectName("speed");
    grid->addWidget(speedLabel, 2, 1);
    auto* ok = new QPushButton("OK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

CProxyAuthDlg::CProxyAuthDlg(ProxyValues& values, QWidget* owner) : QDialog(owner), values_(values) {
    setWindowTitle("Proxy Authentication");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    user_ = CheckedEdit(this);
    password_ = CheckedEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    domain_ = CheckedEdit(this);
    user_->setText(FromCp1252(values.user.value_or("")));
    password_->setText(FromCp1252(values.password.value_or("")));
    domain_->setText(FromCp1252(values.domain.value_or("")));

    auto* form = new QFormLayout;
    form->addRow("User-Id:", user_);
    form->addRow("Password:", password_);
    form->addRow("Domain:", domain_);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = box->button(QDialogButtonBox::Ok);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Please enter Proxy User-Id and Password:"));
    layout->addLayout(form);
    layout->addWidget(box);
    setMinimumWidth(340);
    connect(user_, &QLineEdit::textChanged, this, &CProxyAuthDlg::UpdateOk);
    connect(password_, &QLineEdit::textChanged, this, &CProxyAuthDlg::UpdateOk);
    UpdateOk();
}

void CProxyAuthDlg::UpdateOk() {
    ok_->setEnabled(!user_->text().isEmpty() && !password_->text().isEmpty());
}

void CProxyAuthDlg::accept() {
    if (user_->text().isEmpty() || password_->text().isEmpty()) return;
    values_.user = ToCp1252(user_->text());
    values_.password = ToCp1252(password_->text());
    const QString domain = domain_->text().trimmed();
    values_.domain = domain.isEmpty() ? std::nullopt : std::optional(ToCp1252(domain));
    QDialog::accept();
}

CProxyServerDlg::CProxyServerDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle("Proxy Server");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    server_ = CheckedEdit(this);
    port_ = CheckedEdit(this);
    auto* form = new QFormLayout;
    form->addRow("Server:", server_);
    form->addRow("Port:", port_);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = box->button(QDialogButtonBox::Ok);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Please enter Proxy Server and Port:"));
    layout->addLayout(form);
    layout->addWidget(box);
    setMinimumWidth(340);
}

std::string CProxyServerDlg::Server() const { return ToCp1252(server_->text()); }

std::string CProxyServerDlg::Port() const { return ToCp1252(port_->text()); }

}  // namespace console
