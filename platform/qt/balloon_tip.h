// The balloon tip shown at a point of the screen, shared by the console's panes and bars and
// by the plug-ins' windows.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QTimer;
class QToolButton;

namespace platform::qt {

// A frameless tool window drawn as a tip: with the balloon style a rounded box whose stem
// points up at the shown position, else a plain box whose top-left corner is the position,
// kept on the screen. Optional close button; optional auto-hide time. The text is shown as
// plain text (it may come from a peer). Owned by its parent (or by whoever made it).
class CBalloonTip final : public QWidget {
  public:
    CBalloonTip(QWidget* parent, const QString& text, bool balloon, bool closeButton);

    // Shows the tip at (x, y) in screen coordinates; a null text keeps the current one; an
    // auto-hide time of 0 keeps it until Hide.
    void Show(int x, int y, const QString& text = QString(), int autoHideMs = 0,
              bool showCloseButton = false);
    void Hide();
    bool Visible() const { return visible_; }
    QString Text() const;
    QToolButton* CloseButton() const { return close_; }

    static constexpr int kStemHeight = 20;
    static constexpr int kMaxTextWidth = 500;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    void Place(int x, int y);

    bool balloon_;
    QLabel* label_;
    QToolButton* close_ = nullptr;
    QTimer* autoHide_;
    bool visible_ = false;
};

}  // namespace platform::qt
