#include "console/shell/message_boxes.h"

#include <QMessageBox>

#include "console/shell/console_messages.h"

namespace console {
namespace {

QMessageBox* NewBox(QWidget* owner, const QString& caption, const QString& text,
                    std::uint32_t style) {
    auto* box = new QMessageBox(owner);
    box->setWindowTitle(caption);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowModality(Qt::ApplicationModal);
    switch (style & 0xF0) {
        case MB_ICONERROR:
            box->setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box->setIcon(QMessageBox::Question);
            break;
        case MB_ICONEXCLAMATION:
            box->setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box->setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    if (style & MB_TOPMOST) box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

}  // namespace

void ShowMessageBox(QWidget* owner, const QString& caption, const QString& text,
                    std::uint32_t style) {
    QMessageBox* box = NewBox(owner, caption, text, style);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void RunMessageBox(QWidget* owner, const QString& caption, const QString& text,
                   std::uint32_t style) {
    QMessageBox* box = NewBox(owner, caption, text, style);
    box->exec();
    delete box;
}

}  // namespace console
