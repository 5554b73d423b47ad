#include "console/shell/settings_sheet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

#include "console/shell/preference_pages.h"
#include "console/shell/qt_text.h"
#include "platform/qt/cp1252_input.h"

namespace console {

CProxyPage::CProxyPage(ProxyValues& values, QWidget* parent) : QWidget(parent), values_(values) {
    use_ = new QCheckBox("Use proxy server", this);
    address_ = new QLineEdit(this);
    address_->setMaxLength(255);
    platform::qt::InstallCp1252Check(address_);
    port_ = new QLineEdit(this);
    port_->setMaxLength(5);
    port_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), port_));
    use_->setChecked(values.enabled);
    address_->setText(FromCp1252(values.host));
    port_->setText(FromCp1252(values.port));

    auto* form = new QFormLayout;
    form->addRow("Address:", address_);
    form->addRow("Port:", port_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(use_);
    layout->addLayout(form);
    layout->addStretch();

    connect(use_, &QCheckBox::toggled, this, [this] {
        changed_ = true;
        UpdateEnabled();
    });
    connect(address_, &QLineEdit::textEdited, this, [this] { changed_ = true; });
    connect(port_, &QLineEdit::textEdited, this, [this] { changed_ = true; });
    UpdateEnabled();
}

void CProxyPage::UpdateEnabled() {
    address_->setEnabled(use_->isChecked());
    port_->setEnabled(use_->isChecked());
}

bool CProxyPage::Store() {
    values_.enabled = use_->isChecked();
    values_.host = ToCp1252(address_->text());
    values_.port = ToCp1252(port_->text());
    const bool changed = changed_;
    changed_ = false;
    return changed;
}

CSettingsPropertySheet::CSettingsPropertySheet(ProxyValues& proxy, QWidget* owner)
    : QDialog(owner) {
    setWindowTitle("Settings");
    tabs_ = new QTabWidget(this);
    proxyPage_ = new CProxyPage(proxy, tabs_);
    tabs_->addTab(proxyPage_, "Proxy Settings");
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(box);
    setMinimumSize(360, 220);
}

void CSettingsPropertySheet::SetRolePages(
    std::vector<std::pair<QString, CPreferencePage*>> pages, bool withProxy) {
    for (auto& [title, page] : rolePages_) delete page;
    rolePages_ = std::move(pages);
    tabs_->clear();
    for (auto& [title, page] : rolePages_) tabs_->addTab(page, title);
    if (withProxy) {
        tabs_->addTab(proxyPage_, "Proxy Settings");
    } else {
        proxyPage_->hide();
    }
    tabs_->setCurrentIndex(0);
}

CPreferencePage* CSettingsPropertySheet::RolePage(const QString& title) const {
    for (const auto& [name, page] : rolePages_) {
        if (name == title) return page;
    }
    return nullptr;
}

void CSettingsPropertySheet::SelectPage(const QString& title) {
    for (int i = 0; i < tabs_->count(); ++i) {
        if (tabs_->tabText(i) == title) tabs_->setCurrentIndex(i);
    }
}

void CSettingsPropertySheet::accept() {
    for (auto& [title, page] : rolePages_) page->Store();
    const bool proxyChanged = proxyPage_->Store();
    if (onStored_) onStored_(proxyChanged);
    QDialog::accept();
}

}  // namespace console
