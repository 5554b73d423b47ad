// CLocatingDlg: the content of the "Locating a Representative" pane that a waiting support
// user sees: the busy indicator, the two titles, the e-mail line with its "click here" link,
// and Cancel. Enter and Escape do nothing here. Cancel posts WM_CLOSE to the frame (the user
// gives up and the console closes); the link posts UM_SUPPORT_EMAIL to the frame.
#pragma once

#include <QWidget>

#include "platform/window_messages.h"

class QLabel;
class QPushButton;
class QTimer;

namespace console {

class CBusyIndicator;

class CLocatingDlg final : public QWidget {
  public:
    CLocatingDlg(platform::WindowHandle frame, QWidget* parent = nullptr);

    QPushButton* CancelButton() const { return cancel_; }
    QLabel* Link() const { return link_; }
    CBusyIndicator* Indicator() const { return indicator_; }
    bool Animating() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void LayOut();

    platform::WindowHandle frame_;
    CBusyIndicator* indicator_;
    QLabel* title_;
    QLabel* moment_;
    QLabel* wait_;
    QLabel* please_;
    QLabel* link_;
    QLabel* email_;
    QPushButton* cancel_;
    QTimer* timer_;
};

}  // namespace console
