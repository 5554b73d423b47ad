#include "plugins/sysinfo/user/linux_facts.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>

#include "platform/read_file.h"
#include "plugins/sysinfo/user/x_window_list.h"

namespace sysinfo {
namespace {

constexpr std::size_t kMaxProcFile = 1 << 20;
constexpr std::uint64_t kNoLimit = 0xFFFFFFFFu;
// The Windows and system folders, in the Windows form of /usr and /usr/lib.
constexpr const char* kWindowsFolder = "C:\\usr";
constexpr const char* kSystemFolder = "C:\\usr\\lib";

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Calls visit(key, value) for each "key : value" line.
template <typename Visit>
void ForEachField(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            if (!visit(Trim(line), std::string_view{})) return;
            continue;
        }
        if (!visit(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)))) return;
    }
}

std::optional<std::uint64_t> LeadingNumber(std::string_view s) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end == s.data()) return std::nullopt;
    return value;
}

std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

std::string ReadText(const std::filesystem::path& file) {
    std::string text;
    platform::ReadWholeFile(file, kMaxProcFile, text);
    return text;
}

// The process's own address-space use, for the free part of a set RLIMIT_AS.
std::uint64_t OwnVmSize(const std::filesystem::path& procRoot) {
    std::uint64_t bytes = 0;
    ForEachField(ReadText(procRoot / "self" / "status"), [&](std::string_view key, auto value) {
        if (key != "VmSize") return true;
        bytes = SaturatingMul(LeadingNumber(value).value_or(0), 1024);
        return false;
    });
    return bytes;
}

}  // namespace

KernelNumbers ParseKernelRelease(std::string_view release) {
    std::array<std::uint32_t, 3> numbers{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const char* first = release.data() + pos;
        const char* last = release.data() + release.size();
        std::uint32_t value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        if (ec != std::errc() || end == first) break;
        numbers[i] = value;
        pos = static_cast<std::size_t>(end - release.data());
        if (pos >= release.size() || release[pos] != '.') break;
        ++pos;
    }
    return {numbers[0], numbers[1], numbers[2]};
}

std::string ParsePrettyName(std::string_view osRelease) {
    std::string result;
    while (!osRelease.empty()) {
        const auto end = osRelease.find('\n');
        std::string_view line = Trim(osRelease.substr(0, end));
        osRelease = end == std::string_view::npos ? std::string_view{} : osRelease.substr(end + 1);
        if (line.substr(0, 12) != "PRETTY_NAME=") continue;
        std::string_view value = line.substr(12);
        result.clear();
        if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
            const char quote = value.front();
            for (std::size_t i = 1; i < value.size() && value[i] != quote; ++i) {
                if (value[i] == '\\' && quote == '"' && i + 1 < value.size()) ++i;
                result += value[i];
            }
        } else {
            result.assign(value);
        }
    }
    return result;
}

std::string ServicePackText(std::string_view release, std::string_view prettyName) {
    std::string text = "Linux ";
    text += release;
    if (!prettyName.empty()) {
        text += " (";
        text += prettyName;
        text += ")";
    }
    return text;
}

std::optional<MemoryFacts> ParseMeminfo(std::string_view meminfo) {
    std::optional<std::uint64_t> total, available, swapTotal, swapFree;
    ForEachField(meminfo, [&](std::string_view key, std::string_view value) {
        const auto kb = LeadingNumber(value);
        if (!kb) return true;
        const std::uint64_t bytes = SaturatingMul(*kb, 1024);
        if (key == "MemTotal") total = bytes;
        else if (key == "MemAvailable") available = bytes;
        else if (key == "SwapTotal") swapTotal = bytes;
        else if (key == "SwapFree") swapFree = bytes;
        return true;
    });
    if (!total) return std::nullopt;
    MemoryFacts facts;
    facts.totalPhys = *total;
    facts.availPhys = std::min(available.value_or(0), *total);
    facts.totalPageFile = facts.totalPhys + swapTotal.value_or(0);
    facts.availPageFile = facts.availPhys + std::min(swapFree.value_or(0), swapTotal.value_or(0));
    if (facts.totalPhys != 0) {
        const std::uint64_t used = facts.totalPhys - facts.availPhys;
        // In hundredths without overflow: used <= total.
        facts.memoryLoad = static_cast<std::uint32_t>(
            used >= std::numeric_limits<std::uint64_t>::max() / 100
                ? used / (facts.totalPhys / 100)
                : used * 100 / facts.totalPhys);
    }
    return facts;
}

ProcessorFacts ParseCpuinfo(std::string_view cpuinfo) {
    ProcessorFacts facts;
    std::uint64_t family = 0, model = 0, stepping = 0;
    bool seenProcessor = false;
    ForEachField(cpuinfo, [&](std::string_view key, std::string_view value) {
        if (key.empty()) return !seenProcessor;  // a blank line ends the first processor
        seenProcessor = true;
        if (key == "cpu family") family = LeadingNumber(value).value_or(0);
        else if (key == "model") model = LeadingNumber(value).value_or(0);
        else if (key == "stepping") stepping = LeadingNumber(value).value_or(0);
        else if (key == "model name") facts.modelName.assign(value);
        return true;
    });
    facts.level = static_cast<std::uint16_t>(std::min<std::uint64_t>(family, 0xFFFF));
    facts.revision = static_cast<std::uint16_t>(((model & 0xFF) << 8) | (stepping & 0xFF));
    return facts;
}

std::uint16_t ArchitectureOf(std::string_view machine) {
    if (machine == "x86_64") return 9;
    if (machine == "aarch64") return 12;
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86" &&
        machine[1] >= '3' && machine[1] <= '6')
        return 0;
    return 0xFFFF;
}

std::optional<std::string> ParseStatName(std::string_view stat) {
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    return std::string(stat.substr(open + 1, close - open - 1));
}

std::string FileNamePart(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

LinuxFacts::LinuxFacts() : LinuxFacts("/proc", {"/etc/os-release", "/usr/lib/os-release"}) {}

LinuxFacts::LinuxFacts(std::filesystem::path procRoot, std::vector<std::filesystem::path> osRelease)
    : procRoot_(std::move(procRoot)), osRelease_(std::move(osRelease)) {}

OverviewFacts LinuxFacts::Overview() {
    OverviewFacts o;
    struct utsname names {};
    std::string machine;
    if (::uname(&names) == 0) {
        const KernelNumbers numbers = ParseKernelRelease(names.release);
        o.majorVersion = numbers.major;
        o.minorVersion = numbers.minor;
        o.buildNumber = numbers.build;
        o.platformId = 2;
        std::string pretty;
        for (const auto& file : osRelease_) {
            std::string text;
            if (platform::ReadWholeFile(file, kMaxProcFile, text) != 0) continue;
            pretty = ParsePrettyName(text);
            break;
        }
        o.servicePack = ServicePackText(names.release, pretty);
        machine = names.machine;
        o.processorArchitecture = ArchitectureOf(machine);
    }

    if (const auto memory = ParseMeminfo(ReadText(procRoot_ / "meminfo"))) {
        o.memoryLoad = memory->memoryLoad;
        o.totalPhys = memory->totalPhys;
        o.availPhys = memory->availPhys;
        o.totalPageFile = memory->totalPageFile;
        o.availPageFile = memory->availPageFile;
    }
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        o.totalVirtual = limit.rlim_cur;
        const std::uint64_t used = OwnVmSize(procRoot_);
        o.availVirtual = used < o.totalVirtual ? o.totalVirtual - used : 0;
    } else {
        o.totalVirtual = kNoLimit;
        o.availVirtual = kNoLimit;
    }

    const ProcessorFacts cpu = ParseCpuinfo(ReadText(procRoot_ / "cpuinfo"));
    o.processorLevel = cpu.level;
    o.processorRevision = cpu.revision;
    o.processorText = !cpu.modelName.empty() ? cpu.modelName : machine;

    std::array<char, 256> host{};
    if (::gethostname(host.data(), host.size() - 1) == 0) o.computerName = host.data();
    std::array<char, 4096> buffer{};
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        o.userName = found->pw_name;
    o.windowsFolder = kWindowsFolder;
    o.systemFolder = kSystemFolder;
    return o;
}

std::optional<std::vector<ProcessFact>> LinuxFacts::Processes() {
    DIR* dir = ::opendir(procRoot_.c_str());
    if (dir == nullptr) return std::nullopt;
    std::vector<std::uint32_t> ids;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        std::uint32_t id = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
        if (ec == std::errc() && end == name.data() + name.size()) ids.push_back(id);
    }
    ::closedir(dir);
    std::sort(ids.begin(), ids.end());

    std::vector<ProcessFact> processes;
    processes.reserve(ids.size());
    for (const std::uint32_t id : ids) {
        const auto folder = procRoot_ / std::to_string(id);
        // The stat file tells whether the process still exists; one that ended is left out.
        std::string stat;
        if (platform::ReadWholeFile(folder / "stat", kMaxProcFile, stat) != 0) continue;
        std::string name;
        std::error_code error;
        const auto exe = std::filesystem::read_symlink(folder / "exe", error);
        if (!error && !exe.empty()) name = FileNamePart(exe.native());
        if (name.empty()) {
            const auto statName = ParseStatName(stat);
            if (!statName) continue;
            name = *statName;
        }
        processes.push_back({id, std::move(name)});
    }
    return processes;
}

std::vector<std::string> LinuxFacts::WindowTitles() { return ListWindowTitles(nullptr); }

}  // namespace sysinfo
