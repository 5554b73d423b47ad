/*
 * Builds the about dialog and watches its labels for a set order of clicks. The event filter
 * passes mouse releases to Click, which matches them against AboutSequence and records progress in
 * clicks_. One full round sets an effect and starts a timer, a second round sets another effect,
 * and both end in Finish, which accepts the dialog.
 */
#include "console/shell/about_dlg.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace console {
namespace {

// These ids link AboutSequence, Label and Click. The build label has one too, but gets no event
// filter, so clicks on it don't count.
constexpr int kName = 1140;
constexpr int kProduct = 1141;
constexpr int kNotice = 1142;
constexpr int kClient = 1143;
constexpr int kBuild = 1836;

}  // namespace

// Must not be empty: Click divides by its size and reads its first entry. The client label comes
// before the notice.
std::vector<int> AboutSequence() { return {kName, kProduct, kClient, kNotice}; }

CAboutDlg::CAboutDlg(const std::string& version, QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Halvern Roraruzodaduz Client");
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(":/console/program.png").pixmap(32, 32));
    name_ = new QLabel("Halvern Roraruzodaduz Client 2.0", this);
    // The first label is only as wide as its first word.
    name_->setFixedWidth(name_->fontMetrics().horizontalAdvance("Halvern"));
    product_ = new QLabel("Roraruzodaduz", this);
    client_ = new QLabel("Client 2.0", this);
    notice_ = new QLabel("Copyright (C) Halvern. All rights reserved.", this);
    build_ = new QLabel(version.empty() ? QString()
                                        : QString::fromStdString("(Build " + version + ")"),
                        this);
    // Keeps markup in the version string from being rendered.
    build_->setTextFormat(Qt::PlainText);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    auto* title = new QHBoxLayout;
    title->addWidget(name_);
    title->addWidget(product_);
    title->addWidget(client_);
    title->addStretch();
    layout->addLayout(title, 0, 1);
    layout->addWidget(build_, 1, 1);
    layout->addWidget(notice_, 2, 1);
    layout->addWidget(ok, 0, 2, Qt::AlignTop);
    for (QLabel* label : {name_, product_, client_, notice_}) label->installEventFilter(this);
}

QLabel* CAboutDlg::Label(int id) const {
    switch (id) {
        case kName:
            return name_;
        case kProduct:
            return product_;
        case kClient:
            return client_;
        case kNotice:
            return notice_;
        case kBuild:
            return build_;
        default:
            return nullptr;
    }
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* event) {
    // Any mouse button counts, and the event still goes on to the base class.
    if (event->type() == QEvent::MouseButtonRelease) {
        for (const int id : {kName, kProduct, kClient, kNotice}) {
            if (watched == Label(id)) Click(id);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CAboutDlg::Click(int id) {
    const std::vector<int> sequence = AboutSequence();
    // Wraps for the second round: with five clicks recorded, `at` is 1 and the product label is
    // expected again.
    const std::size_t at = clicks_.size() % sequence.size();
    if (id != sequence[at]) {
        // A wrong click starts over (it may begin a new sequence).
        clicks_.clear();
        // After name and product, another click on name clears both and is then recorded as the
        // first of a new round.
        if (id != sequence[0]) return;
    }
    clicks_.push_back(id);
    if (clicks_.size() == sequence.size()) {
        effect_ = Effect::kPattern;
        // The longer sequence may follow; the pattern waits a moment for it.
        QTimer::singleShot(1500, this, [this] {
            // Eight clicks within the 1.5 seconds have changed the effect and finished already, so
            // the timer then does nothing.
            if (effect_ == Effect::kPattern) Finish();
        });
    } else if (clicks_.size() == 2 * sequence.size()) {
        effect_ = Effect::kVideoLook;
        Finish();
    }
}

void CAboutDlg::Finish() {
    QApplication::beep();
    accept();
}

}  // namespace console
