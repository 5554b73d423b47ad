#include "launch/remoteagent/agent_options_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "launch/remoteagent/tray_texts.h"

namespace remoteagent {

CAgentOptionsDlg::CAgentOptionsDlg(bool autoWait) {
    setWindowTitle(QString::fromLatin1(tray::kOptionsTitle));
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_QuitOnClose, false);

    autoWait_ = new QCheckBox(QString::fromLatin1(tray::kOptionsAutoWait), this);
    autoWait_->setObjectName(QString::fromLatin1(tray::kOptionsAutoWaitName));
    autoWait_->setChecked(autoWait);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("OK"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(autoWait_);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool CAgentOptionsDlg::AutoWait() const { return autoWait_->isChecked(); }

}  // namespace remoteagent
