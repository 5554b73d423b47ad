#include "plugins/filexfer/manager/manager_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/codepage.h"
#include "platform/qt/cp1252_input.h"
#include "plugins/filexfer/manager/model/pmx_doc.h"

namespace ftx {
namespace {

constexpr int kMaxPath = 255;

QString Qt8(const std::string& t) { return QString::fromStdString(platform::Cp1252ToUtf8(t)); }

QLineEdit* Field(QWidget* parent, int maxLength) {
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(maxLength);
    platform::qt::InstallCp1252Check(edit);
    return edit;
}

QDialogButtonBox* OkCancel(QDialog* dlg) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return buttons;
}

}  // namespace

std::string TrimmedFieldText(const QLineEdit& edit) {
    const QString text = edit.text().trimmed();
    return platform::Utf8ToCp1252(text.toStdString()).value_or(std::string());
}

// ---------------------------------------------------------------- Go To

CGoToDlg::CGoToDlg(QWidget* parent, int isLocal, const std::string startFolders[2]) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Go Directly To Drive and Directory"));
    start_[0] = startFolders[0];
    start_[1] = startFolders[1];
    isLocal_ = isLocal == 0 ? 0 : 1;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Drive and directory:"), this));
    edit_ = Field(this, kMaxPath);
    edit_->setMinimumWidth(340);
    layout->addWidget(edit_);
    auto* group = new QGroupBox(QStringLiteral("Computer"), this);
    auto* radios = new QHBoxLayout(group);
    thisPc_ = new QRadioButton(QStringLiteral("&This Computer"), group);
    otherPc_ = new QRadioButton(QStringLiteral("&Other Computer"), group);
    radios->addWidget(thisPc_);
    radios->addWidget(otherPc_);
    layout->addWidget(group);
    layout->addWidget(OkCancel(this));
    (isLocal_ == 1 ? thisPc_ : otherPc_)->setChecked(true);
    edit_->setText(Qt8(start_[isLocal_]));
    connect(edit_, &QLineEdit::textEdited, this, [this] { edited_ = true; });
    connect(thisPc_, &QRadioButton::clicked, this, [this] { Choose(1); });
    connect(otherPc_, &QRadioButton::clicked, this, [this] { Choose(0); });
}

void CGoToDlg::Choose(int isLocal) {
    isLocal_ = isLocal;
    if (!edited_) edit_->setText(Qt8(start_[isLocal]));
}

void CGoToDlg::accept() {
    path_ = TrimmedFieldText(*edit_);
    isLocal_ = thisPc_->isChecked() ? 1 : 0;
    if (path_.empty())
        reject();
    else
        QDialog::accept();
}

// ---------------------------------------------------------------- Label Drive

CLabelDriveDlg::CLabelDriveDlg(QWidget* parent, const CPmxDoc& doc, const std::string& title) : QDialog(parent) {
    setWindowTitle(Qt8(title));
    auto* layout = new QVBoxLayout(this);
    prompt_ = new QLabel(QStringLiteral("Enter the new label for drive %1:").arg(QChar(doc.Drive().Letter())), this);
    layout->addWidget(prompt_);
    edit_ = Field(this, kMaxLabel);
    edit_->setText(Qt8(doc.Drive().label).left(kMaxLabel));
    layout->addWidget(edit_);
    layout->addWidget(OkCancel(this));
    setMinimumWidth(300);
}

void CLabelDriveDlg::accept() {
    label_ = TrimmedFieldText(*edit_);  // an empty label clears it
    QDialog::accept();
}

// ---------------------------------------------------------------- Tag Files

CTagFilesDlg::CTagFilesDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Tag Files"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Files matching:"), this));
    edit_ = Field(this, kMaxPath);
    edit_->setText(QStringLiteral("*"));
    layout->addWidget(edit_);
    auto* group = new QGroupBox(QStringLiteral("Action"), this);
    auto* radios = new QHBoxLayout(group);
    select_button_ = new QRadioButton(QStringLiteral("&Select"), group);
    unselect_ = new QRadioButton(QStringLiteral("&Unselect"), group);
    select_button_->setChecked(true);
    radios->addWidget(select_button_);
    radios->addWidget(unselect_);
    layout->addWidget(group);
    case_ = new QCheckBox(QStringLiteral("&Case sensitive"), this);
    layout->addWidget(case_);
    layout->addWidget(OkCancel(this));
    setMinimumWidth(300);
}

void CTagFilesDlg::accept() {
    pattern_ = TrimmedFieldText(*edit_);
    select_ = select_button_->isChecked();
    caseSensitive_ = case_->isChecked();
    if (pattern_.empty())
        reject();
    else
        QDialog::accept();
}

}  // namespace ftx
