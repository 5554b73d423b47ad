// CBalloonTip: a small topmost tip window shown at a screen point, with an optional time-out
// after which it hides itself. It remembers whether it is shown and its text.
#pragma once

#include <QLabel>
#include <QTimer>

namespace viewportkit {

class CBalloonTip {
  public:
    // origin: the screen's top-left corner in root coordinates (points are screen points).
    explicit CBalloonTip(QPoint origin);
    ~CBalloonTip();
    CBalloonTip(const CBalloonTip&) = delete;
    CBalloonTip& operator=(const CBalloonTip&) = delete;

    // An empty text keeps the current one; timeoutMs 0 keeps it shown.
    void Show(int x, int y, const QString& text, int timeoutMs = 0);
    void Hide();
    bool Shown() const { return shown_; }
    QString Text() const { return label_->text(); }
    QLabel* Window() const { return label_; }

  private:
    QPoint origin_;
    QLabel* label_;
    QTimer timer_;
    bool shown_ = false;
};

}  // namespace viewportkit
