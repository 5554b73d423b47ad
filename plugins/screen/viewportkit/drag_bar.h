// The drag bar: the frame's small topmost window at the viewport's lower right corner, with
// its buttons. It is shaped by the bar's bitmap and moved and sized by its own mouse tracking
// (which works without a window manager): it reports presses, drags and releases to its owner,
// which corrects and applies every position.
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <map>

namespace viewportkit {

// An owner-drawn button with an up and a down face.
class BitmapButton : public QAbstractButton {
  public:
    BitmapButton(QWidget* parent, int command, int up, int down);
    void SetFaces(int up, int down);
    int Command() const { return command_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int command_;
    QPixmap up_, down_;
};

class DragBar : public QWidget {
  public:
    struct Owner {
        virtual ~Owner() = default;
        virtual void BarPressed(QPoint global, QPoint local) = 0;
        virtual void BarDragged(QPoint global) = 0;
        virtual void BarReleased() = 0;
        virtual void BarRightUp(QPoint local) = 0;
        virtual void BarCommand(int command) = 0;
        virtual bool BarClose() = 0;  // false: the bar stays
    };
    explicit DragBar(Owner& owner);

    // The buttons by command id.
    BitmapButton* Button(int command) const;
    // Where a bar-relative point lies.
    enum class Zone { Move, Resize, Menu };
    static Zone ZoneAt(QPoint local);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void closeEvent(QCloseEvent*) override;

  private:
    Owner& owner_;
    QPixmap background_;
    std::map<int, BitmapButton*> buttons_;
    bool dragging_ = false;
};

}  // namespace viewportkit
