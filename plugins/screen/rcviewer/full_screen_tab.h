// The sliding tab of full-screen mode: a frameless popup at the top of the screen, 480 x 52,
// with its two bottom corners cut off, that shows "Viewing: <caption>", the scale, and the
// restore, pin and (when the viewer may be closed) close buttons. With the pin off it hides
// itself, sliding up until 2 pixels stay visible, and slides down again under the mouse.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace rcviewer {

class ViewerFrame;

inline constexpr int kTabWidth = 480;
inline constexpr int kTabHeight = 52;
inline constexpr int kTabCorner = 15;
inline constexpr int kTabHiddenTop = -50;
inline constexpr int kTabTickMs = 10;
inline constexpr int kTabShownTicks = 30;

class FullScreenTab final : public QWidget {
  public:
    FullScreenTab(ViewerFrame* frame, const QString& caption, bool closeAllowed);

    void SetScaleText(const QString& text);
    bool AutoHide() const { return autoHide_; }
    void SetAutoHide(bool on);
    // The tab's top edge (0 shown, down to -50 hidden).
    int Top() const { return top_; }
    bool Sliding() const { return timer_.isActive(); }
    QToolButton* RestoreButton() const { return restore_; }
    QToolButton* CloseButton() const { return close_; }
    QToolButton* PinButton() const { return pin_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

  private:
    void Tick();
    void MoveTo(int top);

    QPointer<ViewerFrame> frame_;
    QString caption_;
    QLabel* scale_ = nullptr;
    QToolButton* restore_ = nullptr;
    QToolButton* close_ = nullptr;
    QToolButton* pin_ = nullptr;
    QTimer timer_;
    bool autoHide_ = false;
    bool showing_ = true;
    int shownTicks_ = 0;
    int top_ = 0;
};

}  // namespace rcviewer
