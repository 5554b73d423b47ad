// Windows-1252 text (the wire's, the registry's) at the Qt boundary.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace console {

QString FromCp1252(std::string_view text);
// The text in Windows-1252; fields that carry it have the input check, so nothing is lost.
// A character outside the code page (not possible through a checked field) gives "".
std::string ToCp1252(const QString& text);

}  // namespace console
