#include "plugins/webshare/add_favorite_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/cp1252_input.h"

namespace webshare {

CAddFavoriteDlg::CAddFavoriteDlg(const FavoriteFields& initial, QWidget* parent)
    : QDialog(parent),
      folder_(new QLineEdit(QString::fromStdString(initial.folder), this)),
      title_(new QLineEdit(QString::fromStdString(initial.title), this)),
      address_(new QLineEdit(QString::fromStdString(initial.address), this)) {
    setWindowTitle("Add New Favorite");
    auto* form = new QFormLayout;
    const auto row = [&](const char* text, QLineEdit* edit) {
        platform::qt::InstallCp1252Check(edit);
        edit->setMinimumWidth(320);
        auto* label = new QLabel(text, this);
        label->setBuddy(edit);
        form->addRow(label, edit);
    };
    row("&Folder:", folder_);
    row("&Title:", title_);
    row("&URL:", address_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("OK");
    buttons->button(QDialogButtonBox::Cancel)->setText("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

FavoriteFields CAddFavoriteDlg::Fields() const {
    return {folder_->text().toStdString(), title_->text().toStdString(),
            address_->text().toStdString()};
}

}  // namespace webshare
