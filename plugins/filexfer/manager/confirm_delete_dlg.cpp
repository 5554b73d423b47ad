/*
 * Builds a modal question with three buttons, each closing the dialog with its own answer code
 * through done(); Ask() runs it and hands that code to the caller.
 */
#include "plugins/filexfer/manager/confirm_delete_dlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "plugins/filexfer/manager/beeper.h"

namespace ftx {

void Beeper::Beep() { QApplication::beep(); }

CConfirmDeleteDlg::CConfirmDeleteDlg(QWidget* parent, const QString& name, bool folder, bool isLocal,
                                     bool single)
    : QDialog(parent) {
    setWindowTitle(isLocal ? "Accessing This Computer" : "Accessing the Other Computer");
    auto* question = new QLabel(folder ? "Are you sure you want to delete this folder?"
                                       : "Are you sure you want to delete this file?");
    auto* item = new QLabel(name);
    item->setTextFormat(Qt::PlainText);
    question->setTextFormat(Qt::PlainText);
    yes_ = new QPushButton("&Yes");
    no_ = new QPushButton("&No");
    all_ = new QPushButton("Yes To &All");
    yes_->setObjectName("yes");
    no_->setObjectName("no");
    all_->setObjectName("yesToAll");
    // Enter pressed straight away answers No, so a stray key deletes nothing.
    no_->setDefault(true);
    all_->setEnabled(!single);
    connect(yes_, &QPushButton::clicked, this, [this] { done(kYes); });
    connect(no_, &QPushButton::clicked, this, [this] { done(kNo); });
    connect(all_, &QPushButton::clicked, this, [this] { done(kYesToAll); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(yes_);
    buttons->addWidget(no_);
    buttons->addWidget(all_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(question);
    layout->addWidget(item);
    layout->addLayout(buttons);
}

int CConfirmDeleteDlg::Ask() {
    const int r = exec();
    // Escape and the close box make exec() return QDialog::Rejected, which is 0 and so equals kNo.
    // A code other than the two yes answers becomes No as well, so a nonzero result means that the
    // user agreed.
    return r == kYes || r == kYesToAll ? r : int(kNo);
}

}  // namespace ftx
