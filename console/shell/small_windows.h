// Small windows of the console: the timed popup and bringing a window to the front.
#pragma once

#include <QDialog>
#include <QString>

class QWidget;

namespace console {

// A short text that closes itself after the given time (run modally).
class CFeedbackDlg final : public QDialog {
  public:
    CFeedbackDlg(QWidget* owner, int milliseconds, const QString& text);
};

// Raises and activates a visible window; a hidden one is left alone. A window manager's
// focus rules may still keep it behind.
void BringWindowToFront(QWidget* window);

}  // namespace console
