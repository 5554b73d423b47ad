// The collector's facts from the Linux PC it runs on:
// - the version record from uname (platform id 2; major, minor and build from the kernel
//   release) with the service-pack text "Linux <release> (<PRETTY_NAME of os-release>)";
// - memory from /proc/meminfo and RLIMIT_AS;
// - the processor from uname's machine and /proc/cpuinfo;
// - the host name, the login name of the effective user, and the fixed folders;
// - the process table from /proc;
// - the window list from the X display named by DISPLAY (x_window_list.h).
// The readers of each file are free functions over its text, so that fixtures can check them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/sysinfo/user/system_facts.h"

namespace sysinfo {

// "6.1.0-18-amd64" gives 6, 1, 0: the leading numbers before the first other character;
// missing ones are 0.
struct KernelNumbers {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    bool operator==(const KernelNumbers&) const = default;
};
KernelNumbers ParseKernelRelease(std::string_view release);

// PRETTY_NAME's value from os-release text, unquoted; empty when there is none.
std::string ParsePrettyName(std::string_view osRelease);

// "Linux " + release + " (" + pretty name + ")", or without the part in brackets when the
// pretty name is empty.
std::string ServicePackText(std::string_view release, std::string_view prettyName);

struct MemoryFacts {
    std::uint32_t memoryLoad = 0;
    std::uint64_t totalPhys = 0;
    std::uint64_t availPhys = 0;
    std::uint64_t totalPageFile = 0;
    std::uint64_t availPageFile = 0;
    bool operator==(const MemoryFacts&) const = default;
};
// From /proc/meminfo text, in bytes: MemTotal, MemAvailable, and with the swap added the page
// file; the load is the percentage in use. nullopt without MemTotal.
std::optional<MemoryFacts> ParseMeminfo(std::string_view meminfo);

struct ProcessorFacts {
    std::uint16_t level = 0;     // "cpu family"
    std::uint16_t revision = 0;  // "model" << 8 | "stepping"
    std::string modelName;       // "model name"
    bool operator==(const ProcessorFacts&) const = default;
};
// From the first processor of /proc/cpuinfo text; fields it lacks are 0 or empty.
ProcessorFacts ParseCpuinfo(std::string_view cpuinfo);

// The architecture code of uname's machine: 9 x86-64, 12 aarch64, 0 ix86, else 0xFFFF.
std::uint16_t ArchitectureOf(std::string_view machine);

// The process name field of /proc/<pid>/stat text: between the first '(' and the last ')'.
std::optional<std::string> ParseStatName(std::string_view stat);

// The file-name part of a path.
std::string FileNamePart(std::string_view path);

class LinuxFacts final : public SystemFacts {
  public:
    // procRoot: where /proc is (a fixture tree in tests); osRelease: the os-release files,
    // the first that exists is read.
    LinuxFacts();
    LinuxFacts(std::filesystem::path procRoot, std::vector<std::filesystem::path> osRelease);

    OverviewFacts Overview() override;
    std::optional<std::vector<ProcessFact>> Processes() override;
    std::vector<std::string> WindowTitles() override;

  private:
    std::filesystem::path procRoot_;
    std::vector<std::filesystem::path> osRelease_;
};

}  // namespace sysinfo
