// The operating-system and processor names that the join request reports.
#pragma once

#include <string>
#include <string_view>

namespace netsession {

// The name for a Windows version: 3.x "Windows NT 3.51"; 4.0 "Windows 95" on the 9x
// platform, else "Windows NT 4.0"; 4.10 "Windows 98"; 4.90 "Windows Me"; 5.0 "Windows
// 2000"; 5.1 "Windows XP"; 5.2 "Windows Server 2003"; anything else "Windows Win32".
std::string OsNameFromVersion(unsigned major, unsigned minor, bool win9xPlatform);

// The name for this machine. No Windows version can be queried here, so this is the
// answer for a failed query: "Windows Win32".
std::string OperatingSystemName();

// "IA64" for the machine name "ia64" (as uname reports it), else "x86".
std::string ProcessorNameFromMachine(std::string_view machine);

// The processor name for this machine.
std::string ProcessorName();

}  // namespace netsession
