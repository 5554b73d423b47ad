#include "console/shell/small_windows.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace console {

CFeedbackDlg::CFeedbackDlg(QWidget* owner, int milliseconds, const QString& text)
    : QDialog(owner) {
    setWindowTitle(text);
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    setMinimumSize(220, 60);
    QTimer::singleShot(milliseconds, this, &QDialog::reject);
}

void BringWindowToFront(QWidget* window) {
    if (!window || !window->isVisible()) return;
    window->raise();
    window->activateWindow();
}

}  // namespace console
