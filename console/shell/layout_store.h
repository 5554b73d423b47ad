// What the frame keeps in the registry under the application profile
// HKCU "Software\Halvern\Tandelo32\confconsole": the command-bar layout per profile section.
#pragma once

#include <QByteArray>

#include <string>

namespace console {

inline constexpr const char* kApplicationProfileKey = "Software\\Halvern\\Tandelo32\\confconsole";
// The binary value that holds a section's layout.
inline constexpr const char* kLayoutValue = "Layout";

void SaveCommandBarLayout(const char* section, const QByteArray& state);
QByteArray LoadCommandBarLayout(const char* section);

// The client key's InitialServer (the offline player's web server for help); "" when none.
std::string InitialServerFromRegistry();

}  // namespace console
