// CDisplayWnd: the widget that shows the host's picture, 1:1 or scaled with smooth
// transformation, grey beyond it; and, while remote control is on, turns the local mouse and
// keys into the host's input records. Mouse records gather in the 512-byte batch, which the
// 180 ms timer flushes; key records go out at once. While control is on and the viewer is the
// active window, the widget holds the keyboard (an active X grab), so that the Windows keys
// and Ctrl+Esc reach the host instead of the local desktop.
//
// Lives on the GUI thread; reads the picture under the decoder's display lock; sends through
// the shared FIFO and never waits.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

#include <memory>

#include "plugins/screen/rcviewer/display_scale.h"
#include "plugins/screen/rcviewer/input_batch.h"
#include "plugins/screen/rcviewer/key_records.h"
#include "plugins/screen/rcviewer/viewer_shared.h"

namespace rcviewer {

class DisplayWidget final : public QWidget {
  public:
    DisplayWidget(std::shared_ptr<ViewerShared> shared, QWidget* parent);

    const DisplayScale& Scale() const { return scale_; }
    void SetScale(const DisplayScale& scale);
    // Called after every change of the scale (the annotation overlay follows the picture).
    void OnScaleChanged(std::function<void()> changed) { scaleChanged_ = std::move(changed); }

    // Remote control on or off: the batch timer, the keyboard hold.
    void SetRemoteControl(bool on);
    bool RemoteControl() const { return remoteControl_; }
    // A picture area changed: repaint its displayed part.
    void PictureChanged(const PictureArea& area);
    // Takes or gives back the keyboard as control and activation say.
    void UpdateKeyboardHold();
    bool HoldsKeyboard() const { return holdsKeyboard_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab goes to the host

  private:
    void AddMouse(QMouseEvent* event, std::int32_t eventCode, bool withButton);
    void SendKey(const rc::KeyRecord& record);
    void FlushBatch();

    std::shared_ptr<ViewerShared> shared_;
    DisplayScale scale_;
    bool remoteControl_ = false;
    bool holdsKeyboard_ = false;
    InputBatch batch_;
    QTimer batchTimer_;
    KeyForwarder keys_;
    std::function<void()> scaleChanged_;
};

// The record's modifier bits of Qt's keyboard modifiers.
std::int32_t ModifierBits(Qt::KeyboardModifiers modifiers);

}  // namespace rcviewer
