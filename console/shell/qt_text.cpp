#include "console/shell/qt_text.h"

#include "platform/codepage.h"

namespace console {

QString FromCp1252(std::string_view text) {
    return QString::fromStdString(platform::Cp1252ToUtf8(text));
}

std::string ToCp1252(const QString& text) {
    return platform::Utf8ToCp1252(text.toStdString()).value_or(std::string());
}

}  // namespace console
