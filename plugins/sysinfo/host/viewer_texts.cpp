#include "plugins/sysinfo/host/viewer_texts.h"

#include <cstdio>
#include <map>

namespace sysinfo {
namespace {

const std::map<int, const char*>& Table() {
    static const std::map<int, const char*> table = {
        {IDS_BUSY, "User's machine is busy."},
        {IDS_SYSTEM_INFO, "System Info"},
        {IDS_NOT_RESPONDING, "User's machine is not responding."},
        {IDS_TIP_OVERVIEW, "Summary of this user's computer."},
        {IDS_TIP_COPY_ALL, "Copy all information from the list above onto the system Clipboard."},
        {IDS_TIP_APPLICATIONS, "User-level applications running on this user's computer."},
        {IDS_TIP_PROCESSES, "All processes currently running on this user's computer."},
        {IDS_TIP_REFRESH, "Refresh remote system information."},
        {IDS_TIP_CLOSE, "Close this window."},
        {IDS_REMOTE_COMPUTER, "Remote Computer"},
        {IDS_REMOTE_COMPUTER_NAME, "Remote Computer Name"},
        {IDS_OPERATING_SYSTEM, "Operating System"},
        {IDS_WINDOWS_DIRECTORY, "Windows Directory"},
        {IDS_SYSTEM_DIRECTORY, "System Directory"},
        {IDS_PROCESSOR, "Processor"},
        {IDS_PHYSICAL_FREE, "Physical Memory Free"},
        {IDS_PHYSICAL_TOTAL, "Physical Memory Total"},
        {IDS_VIRTUAL_FREE, "Virtual Memory Free"},
        {IDS_VIRTUAL_TOTAL, "Virtual Memory Total"},
        {IDS_PROPERTY, "Property"},
        {IDS_VALUE, "Value"},
        {IDS_APPLICATION_NAME, "Application Name"},
        {IDS_NAME, "Name"},
    };
    return table;
}

constexpr std::uint32_t kSaturated = 0xFFFFFFFFu;

}  // namespace

std::string StringText(int id) {
    const auto it = Table().find(id);
    return it == Table().end() ? std::string() : it->second;
}

std::string SheetTitle() {
    return StringText(IDS_SYSTEM_INFO) + " - " + StringText(IDS_REMOTE_COMPUTER);
}

std::string OperatingSystemText(const SOsVersion& v) {
    if (v.platformId == 2 && v.servicePack.rfind("Linux", 0) == 0) return v.servicePack;
    std::string text = "Microsoft Windows ";
    std::uint32_t build = 0;
    switch (v.platformId) {
        case 0:
            text += "3.1";
            break;
        case 1:
            text += v.minorVersion == 0    ? "95"
                    : v.minorVersion == 10 ? "98"
                    : v.minorVersion == 90 ? "ME"
                                           : "??";
            build = v.buildNumber & 0xFFFF;
            break;
        case 2:
            if (v.majorVersion == 3) text += "NT 3.x";
            else if (v.majorVersion == 5)
                text += v.minorVersion == 0   ? "2000"
                        : v.minorVersion == 1 ? "XP"
                        : v.minorVersion == 2 ? "2003"
                                              : "??";
            else if (v.majorVersion == 6) text += "Vista";
            else text += "NT";
            build = v.buildNumber;
            break;
        default:
            text += "[Other]";
            break;
    }
    char buildText[64];
    std::snprintf(buildText, sizeof buildText, " (build %u)", build);
    text += buildText;
    if (!v.servicePack.empty()) text += ", " + v.servicePack;
    return text;
}

std::string ProcessorText(const SSysOverview& o) {
    if (!o.processorText.empty()) return o.processorText;
    std::string text = o.processorArchitecture != 0 ? "(non-x86) " : "";
    switch (o.processorLevel) {
        case 3:
            text += " 386";
            break;
        case 4:
            text += " 486";
            break;
        case 5:
            text += " Pentium";
            break;
        case 15:
            text += " Pentium 4";
            break;
        case 6:
            if (o.processorRevision >= 0x0100 && o.processorRevision <= 0x0BFF) {
                switch (o.processorRevision >> 8) {
                    case 1: text += " Pentium Pro"; break;
                    case 2: case 9: text += " Pentium II/III"; break;
                    case 3: case 5: text += " Pentium II"; break;
                    case 4: break;
                    case 6: text += " Celeron"; break;
                    case 10: text += " Pentium III Xeon"; break;
                    default: text += " Pentium III"; break;  // 7, 8 and 11
                }
            } else {
                text += " Pentium II/III";
            }
            break;
        default:
            break;
    }
    return text + " or equivalent";
}

std::string MemoryText(std::uint32_t bytes) {
    if (bytes == kSaturated) return std::to_string(kSaturated / 1024) + " KB or more";
    return std::to_string(bytes / 1024) + " KB";
}

}  // namespace sysinfo
