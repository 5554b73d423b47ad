// The dialogs that accompany the connection: "Connecting..." while the connect thread works,
// the connection-test result, the proxy credentials ("Proxy Authentication") and the proxy
// server ("Proxy Server"). All run on the GUI thread; the connect thread only posts to it.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "console/shell/proxy_values.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace console {

// Three copies of a small mark walking from left to right, one step per repaint, on white
// with a black frame.
class CBusyIndicator final : public QWidget {
  public:
    explicit CBusyIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void Step();  // one animation step and a repaint

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::optional<int> firstX_;
    int steps_ = 0;
};

// "Connecting...": modeless, owned by the frame. Cancel calls `onCancel` (the frame sets its
// cancelled flag and cancels the connection) and closes the dialog.
class CConnectingDlg final : public QDialog {
  public:
    CConnectingDlg(QWidget* owner, std::function<void()> onCancel);
    QPushButton* CancelButton() const { return cancel_; }

  protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

  private:
    void LayOut();

    std::function<void()> onCancel_;
    CBusyIndicator* indicator_;
    QLabel* text_;
    QPushButton* cancel_;
    QTimer* timer_;
};

// The connection test's result: the transport kind and the speed in ms.
class CConnectionInfoDlg final : public QDialog {
  public:
    CConnectionInfoDlg(const QString& kind, const QString& speed, QWidget* owner = nullptr);
};

// "Proxy Authentication": the user id, the password (never shown) and the domain. OK is
// enabled only while the user id and the password both hold text. Accepting stores them into
// `values`; a domain of blanks is stored as none. Cancel stores nothing.
class CProxyAuthDlg final : public QDialog {
  public:
    CProxyAuthDlg(ProxyValues& values, QWidget* owner = nullptr);
    void accept() override;

    QLineEdit* UserEdit() const { return user_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QLineEdit* DomainEdit() const { return domain_; }
    QPushButton* OkButton() const { return ok_; }

  private:
    void UpdateOk();

    ProxyValues& values_;
    QLineEdit* user_;
    QLineEdit* password_;
    QLineEdit* domain_;
    QPushButton* ok_;
};

// "Proxy Server": "Server:" and "Port:", at most 63 characters each.
class CProxyServerDlg final : public QDialog {
  public:
    explicit CProxyServerDlg(QWidget* owner = nullptr);
    std::string Server() const;  // Windows-1252
    std::string Port() const;

    QLineEdit* ServerEdit() const { return server_; }
    QLineEdit* PortEdit() const { return port_; }
    QPushButton* OkButton() const { return ok_; }

  private:
    QLineEdit* server_;
    QLineEdit* port_;
    QPushButton* ok_;
};

}  // namespace console
