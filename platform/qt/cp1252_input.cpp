#include "platform/qt/cp1252_input.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>

#include "platform/codepage.h"

namespace platform::qt {

bool FitsCp1252(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return Utf8ToCp1252(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))
        .has_value();
}

QValidator::State Cp1252Validator::validate(QString& input, int&) const {
    if (FitsCp1252(input)) return Acceptable;
    QApplication::beep();
    return Invalid;  // the edit keeps its text as it was before the keystroke or paste
}

void InstallCp1252Check(QLineEdit* edit) {
    if (edit) edit->setValidator(new Cp1252Validator(edit));
}

Cp1252TextEdit::Cp1252TextEdit(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
}

void Cp1252TextEdit::keyPressEvent(QKeyEvent* event) {
    if (!event->text().isEmpty() && !FitsCp1252(event->text())) {
        QApplication::beep();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void Cp1252TextEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!FitsCp1252(event->commitString())) {
        QApplication::beep();
        QInputMethodEvent cleared(event->preeditString(), event->attributes());
        QTextEdit::inputMethodEvent(&cleared);
        return;
    }
    QTextEdit::inputMethodEvent(event);
}

bool Cp1252TextEdit::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasText();
}

void Cp1252TextEdit::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    const QString text = source->text();
    if (!FitsCp1252(text)) {
        QApplication::beep();
        return;
    }
    textCursor().insertText(text);
    ensureCursorVisible();
}

}  // namespace platform::qt
