#include "session/util/system_names.h"

#include <sys/utsname.h>

namespace netsession {

namespace {

constexpr const char* kUnknownOs = "Windows Win32";

}  // namespace

std::string OsNameFromVersion(unsigned major, unsigned minor, bool win9xPlatform) {
    switch (major) {
        case 3:
            return "Windows NT 3.51";
        case 4:
            switch (minor) {
                case 0:
                    return win9xPlatform ? "Windows 95" : "Windows NT 4.0";
                case 10:
                    return "Windows 98";
                case 90:
                    return "Windows Me";
            }
            break;
        case 5:
            switch (minor) {
                case 0:
                    return "Windows 2000";
                case 1:
                    return "Windows XP";
                case 2:
                    return "Windows Server 2003";
            }
            break;
    }
    return kUnknownOs;
}

std::string OperatingSystemName() {
    return kUnknownOs;
}

std::string ProcessorNameFromMachine(std::string_view machine) {
    return machine == "ia64" ? "IA64" : "x86";
}

std::string ProcessorName() {
    utsname name{};
    if (uname(&name) != 0) return ProcessorNameFromMachine({});
    return ProcessorNameFromMachine(name.machine);
}

}  // namespace netsession
