// The forwarding button that hands its clicks to the main frame, shared by the console's bars.
#pragma once

#include <QPushButton>
#include <QString>

#include "platform/window_messages.h"

namespace console {

// A button whose click reaches the target window (the main frame) as WM_COMMAND with the
// button's control id and 0.
class CForwardButton final : public QPushButton {
  public:
    CForwardButton(int controlId, const QString& text, platform::WindowHandle target,
                   QWidget* parent = nullptr);
    int ControlId() const { return controlId_; }

  private:
    int controlId_;
    platform::WindowHandle target_;
};

}  // namespace console
