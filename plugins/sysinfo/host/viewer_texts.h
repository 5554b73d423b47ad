// The viewer's texts: the string table by id, and the texts it makes of an overview record
// (operating system, processor, memory). All texts are 8-bit (Windows-1252).
#pragma once

#include <cstdint>
#include <string>

#include "plugins/sysinfo/common/sysinfo_messages.h"

namespace sysinfo {

inline constexpr int IDS_BUSY = 131;
inline constexpr int IDS_SYSTEM_INFO = 132;
inline constexpr int IDS_NOT_RESPONDING = 134;
inline constexpr int IDS_TIP_OVERVIEW = 135;
inline constexpr int IDS_TIP_COPY_ALL = 136;
inline constexpr int IDS_TIP_APPLICATIONS = 137;
inline constexpr int IDS_TIP_PROCESSES = 138;
inline constexpr int IDS_TIP_REFRESH = 139;
inline constexpr int IDS_TIP_CLOSE = 140;
inline constexpr int IDS_REMOTE_COMPUTER = 141;
inline constexpr int IDS_REMOTE_COMPUTER_NAME = 142;
inline constexpr int IDS_OPERATING_SYSTEM = 143;
inline constexpr int IDS_WINDOWS_DIRECTORY = 144;
inline constexpr int IDS_SYSTEM_DIRECTORY = 145;
inline constexpr int IDS_PROCESSOR = 146;
inline constexpr int IDS_PHYSICAL_FREE = 147;
inline constexpr int IDS_PHYSICAL_TOTAL = 148;
inline constexpr int IDS_VIRTUAL_FREE = 149;
inline constexpr int IDS_VIRTUAL_TOTAL = 150;
inline constexpr int IDS_PROPERTY = 151;
inline constexpr int IDS_VALUE = 152;
inline constexpr int IDS_APPLICATION_NAME = 153;
inline constexpr int IDS_NAME = 154;

// The text of a string id; empty for an id the table does not have.
std::string StringText(int id);

// "System Info - Remote Computer".
std::string SheetTitle();

// "Microsoft Windows <version> (build <n>)[, <service pack>]" by platform id; for a Linux
// PC (platform 2 and a service-pack text that begins with "Linux") that text alone.
std::string OperatingSystemText(const SOsVersion& version);

// The processor's model name when the record carries one, else "(non-x86) " for another
// architecture, the name of the level and revision, and " or equivalent".
std::string ProcessorText(const SSysOverview& overview);

// bytes / 1024 as "<n> KB"; a value saturated at 0xFFFFFFFF as "4194303 KB or more".
std::string MemoryText(std::uint32_t bytes);

}  // namespace sysinfo
