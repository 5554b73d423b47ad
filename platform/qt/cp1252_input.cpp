#include "platform/qt/cp1252_input.h"

#include <QApplication>
#include <QLineEdit>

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

}  // namespace platform::qt
