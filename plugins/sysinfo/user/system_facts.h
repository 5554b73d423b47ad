// What the collector reads of the PC it runs on, behind one interface: the Linux back end
// (linux_facts.h) reads /proc, /sys, uname and the display; tests use a fake.
//
// Texts are UTF-8 as the system gives them; the collector turns them into Windows-1252 and
// cuts them to their fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sysinfo {

struct OverviewFacts {
    std::uint32_t majorVersion = 0;
    std::uint32_t minorVersion = 0;
    std::uint32_t buildNumber = 0;
    std::uint32_t platformId = 0;
    std::string servicePack;
    // Memory in bytes; saturated to 32 bits by the collector.
    std::uint32_t memoryLoad = 0;
    std::uint64_t totalPhys = 0;
    std::uint64_t availPhys = 0;
    std::uint64_t totalPageFile = 0;
    std::uint64_t availPageFile = 0;
    std::uint64_t totalVirtual = 0;
    std::uint64_t availVirtual = 0;
    std::uint16_t processorArchitecture = 0;
    std::uint16_t processorLevel = 0;
    std::uint16_t processorRevision = 0;
    std::string computerName;
    std::string userName;
    std::string windowsFolder;
    std::string systemFolder;
    std::string processorText;
};

struct ProcessFact {
    std::uint32_t processId = 0;
    std::string name;  // the executable's file name, no folder
};

class SystemFacts {
  public:
    virtual ~SystemFacts() = default;
    virtual OverviewFacts Overview() = 0;
    // Every process in ascending id order; nullopt when the process table cannot be read.
    virtual std::optional<std::vector<ProcessFact>> Processes() = 0;
    // The titles of the visible top-level windows in the window manager's order; empty
    // without a display.
    virtual std::vector<std::string> WindowTitles() = 0;
};

}  // namespace sysinfo
