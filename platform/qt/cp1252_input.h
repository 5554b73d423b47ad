// The input check of text fields whose text leaves the process in 8-bit form (the wire, the
// registry, a file): characters that Windows-1252 cannot represent are refused as they are
// typed or pasted, with a beep. The field's text is never changed silently.
#pragma once

#include <QString>
#include <QTextEdit>
#include <QValidator>

class QLineEdit;

namespace platform::qt {

// True when every character of `text` has a Windows-1252 byte.
bool FitsCp1252(const QString& text);

// Refuses any edit that would leave a character outside Windows-1252 in the field.
class Cp1252Validator final : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// Gives `edit` the check (the validator is owned by the edit).
void InstallCp1252Check(QLineEdit* edit);

// A plain-text editor with the check: a key, an input method's text or a paste that holds a
// character outside Windows-1252 is refused whole, with a beep. Rich text is never accepted.
class Cp1252TextEdit : public QTextEdit {
  public:
    explicit Cp1252TextEdit(QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace platform::qt
