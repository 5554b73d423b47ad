#include "plugins/sysinfo/user/sysinfo_collector.h"

#include <algorithm>

#include "plugins/sysinfo/user/collector_text.h"

namespace sysinfo {
namespace {

constexpr std::uint64_t kSaturated = 0xFFFFFFFFu;

// What the 32-bit memory record can hold: larger values are sent as 0xFFFFFFFF.
std::uint32_t Saturate(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min(value, kSaturated));
}

}  // namespace

void CSysInfoCollector::OnRequest(ByteSpan message) {
    if (message.empty()) return;
    const std::uint8_t type = message[0];
    if (type == SI_HELLO) {
        OnHello();
        return;
    }
    if (type != SI_OVERVIEW && type != SI_APPS && type != SI_PROCS) return;
    const std::uint8_t from = message.size() > 2 ? message[2] : 0;
    if (message.size() != kHeaderSize) {
        sink_.Post(WriteStatusReply(type, from));
        return;
    }
    if (type == SI_OVERVIEW) OnOverview(from);
    else if (type == SI_APPS) OnApplications(from);
    else OnProcesses(from);
}

void CSysInfoCollector::OnHello() { sink_.Post(WriteHelloReply()); }

SSysOverview CSysInfoCollector::BuildOverview(std::uint8_t tag) {
    const OverviewFacts f = facts_.Overview();
    SSysOverview o;
    o.header = {SI_OVERVIEW_REPLY, tag, kCollectorTag, kStatusOk};
    o.version.majorVersion = f.majorVersion;
    o.version.minorVersion = f.minorVersion;
    o.version.buildNumber = f.buildNumber;
    o.version.platformId = f.platformId;
    o.version.servicePack = ShownText(f.servicePack, kServicePackField - 1);
    o.memory.memoryLoad = f.memoryLoad;
    o.memory.totalPhys = Saturate(f.totalPhys);
    o.memory.availPhys = Saturate(f.availPhys);
    o.memory.totalPageFile = Saturate(f.totalPageFile);
    o.memory.availPageFile = Saturate(f.availPageFile);
    o.memory.totalVirtual = Saturate(f.totalVirtual);
    o.memory.availVirtual = Saturate(f.availVirtual);
    o.processorArchitecture = f.processorArchitecture;
    o.processorLevel = f.processorLevel;
    o.processorRevision = f.processorRevision;
    o.computerName = ShownText(f.computerName, kComputerNameField - 1);
    o.userName = ShownText(f.userName, kUserNameField - 1);
    o.windowsFolder = ShownText(f.windowsFolder, kFolderField - 1);
    o.systemFolder = ShownText(f.systemFolder, kFolderField - 1);
    o.processorText = ShownText(f.processorText, kProcessorTextField - 1);
    return o;
}

void CSysInfoCollector::OnOverview(std::uint8_t tag) {
    sink_.Post(WriteOverviewReply(BuildOverview(tag)));
}

void CSysInfoCollector::OnApplications(std::uint8_t tag) {
    if (!sink_.Post(WriteListMarker(SI_LIST_BEGIN, tag))) return;
    for (const std::string& title : facts_.WindowTitles()) {
        if (!sink_.Post(WriteAppRecord(tag, ShownText(title, kAppTitleMax)))) return;
    }
    sink_.Post(WriteListMarker(SI_LIST_END, tag));
}

void CSysInfoCollector::OnProcesses(std::uint8_t tag) {
    if (!sink_.Post(WriteListMarker(SI_LIST_BEGIN, tag))) return;
    const auto processes = facts_.Processes();
    if (!processes) return;  // the list stays open: nothing could be read
    for (const ProcessFact& process : *processes) {
        if (!sink_.Post(WriteProcRecord(tag, process.processId,
                                        ShownText(process.name, kProcNameField - 1))))
            return;
    }
    sink_.Post(WriteListMarker(SI_LIST_END, tag));
}

}  // namespace sysinfo
