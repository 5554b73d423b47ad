// The preferences sheet: a dialog with one tab per page. The frame creates it at start with
// the Proxy Settings page only, titled "Settings"; it becomes "Preferences" once connected.
// Confirming lets every page store its values; Cancel changes nothing.
#pragma once

#include <QDialog>

#include <functional>
#include <utility>
#include <vector>

#include "console/shell/proxy_values.h"

class QCheckBox;
class QLineEdit;
class QTabWidget;

namespace console {

class CPreferencePage;

// "Proxy Settings": "Use proxy server", "Address:" and "Port:" (digits only). The edits are
// enabled only while the box is ticked. Storing replaces the frame's proxy flag, address and
// port, in memory only.
class CProxyPage final : public QWidget {
  public:
    explicit CProxyPage(ProxyValues& values, QWidget* parent = nullptr);
    // Stores the page into the frame's values; true when the user changed anything.
    bool Store();

    QCheckBox* UseProxyBox() const { return use_; }
    QLineEdit* AddressEdit() const { return address_; }
    QLineEdit* PortEdit() const { return port_; }

  private:
    void UpdateEnabled();

    ProxyValues& values_;
    QCheckBox* use_;
    QLineEdit* address_;
    QLineEdit* port_;
    bool changed_ = false;
};

class CSettingsPropertySheet final : public QDialog {
  public:
    CSettingsPropertySheet(ProxyValues& proxy, QWidget* owner);

    // Confirming: every page stores its values, then `onStored` runs (the frame saves the
    // role's preferences).
    void accept() override;
    void SetOnStored(std::function<void(bool proxyChanged)> onStored) {
        onStored_ = std::move(onStored);
    }

    QTabWidget* Pages() const { return tabs_; }
    CProxyPage* ProxyPage() const { return proxyPage_; }

    // The role's pages, in order, replace the earlier ones (which are deleted); the Proxy
    // Settings page follows them when `withProxy` is set.
    void SetRolePages(std::vector<std::pair<QString, CPreferencePage*>> pages, bool withProxy);
    // A role page by its title; null when the sheet has none.
    CPreferencePage* RolePage(const QString& title) const;
    // Makes the titled page the one the sheet opens on.
    void SelectPage(const QString& title);

  private:
    QTabWidget* tabs_;
    CProxyPage* proxyPage_;
    std::vector<std::pair<QString, CPreferencePage*>> rolePages_;
    std::function<void(bool)> onStored_;
};

}  // namespace console
