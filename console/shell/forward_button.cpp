#include "console/shell/forward_button.h"

#include "console/shell/console_messages.h"

namespace console {

CForwardButton::CForwardButton(int controlId, const QString& text,
                               platform::WindowHandle target, QWidget* parent)
    : QPushButton(text, parent), controlId_(controlId), target_(target) {
    connect(this, &QPushButton::clicked, this, [this] {
        platform::PostMessage(target_, WM_COMMAND,
                              static_cast<platform::WPARAM>(controlId_), 0);
    });
}

}  // namespace console
