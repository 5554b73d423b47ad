/*
 * Scales byte counts in steps of 1024 and unpacks a system-information record, field by field at
 * fixed offsets, into display strings. The two public functions share no state.
 */
#include "plugins/filexfer/host/host_texts.h"

#include <cstdio>

#include "plugins/filexfer/engine/path_text.h"

namespace ftx {
namespace {

// The number with the given decimals, as the C locale writes it (no grouping).
std::string Number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals < 0 ? 0 : decimals, value);
    return text;
}

}  // namespace

std::string FormatSize(double bytes, bool force, int decimals) {
    if (bytes < 1024 && !force) return Number(bytes, 0) + " Bytes";
    double v = bytes / 1024;
    if (v < 1024) {
        // Keeps a tiny forced size from showing as zero: 10 bytes forced with one decimal give
        // 0.0098, shown as "0.1 K". An exact 0 stays 0.
        if (v > 0 && v < 0.1) v = 0.1;
        return Number(v, decimals) + " K";
    }
    v /= 1024;
    if (v < 1024) return Number(v, decimals) + " MB";
    return Number(v / 1024, decimals) + " GB";
}

ComputerTexts SystemInfoTexts(const RfoRecord& r) {
    ComputerTexts t;
    std::string name, user;
    r.Text(rfo::kSysComputer, 16, name);
    r.Text(rfo::kSysUser, 40, user);
    t.name = ProperCaseName(name);
    t.user = user;
    const std::size_t v = rfo::kSysVersion;
    const std::uint32_t major = r.U32(v + 4), minor = r.U32(v + 8), build = r.U32(v + 12),
                        platformId = r.U32(v + 16);
    std::string servicePack;
    r.Text(v + 20, 128, servicePack);
    // Status 33 leaves system and version empty; the names and the processor text are still
    // filled.
    if (r.Status() != 33) {
        std::uint32_t shownBuild = build;
        // Checked before platformId, so a Linux reply never gets a Windows name.
        if (servicePack.rfind("Linux", 0) == 0) {
            t.system = servicePack;  // a Linux PC names itself
        } else if (platformId == 1) {
            t.system = minor != 0 ? "Microsoft Windows 98" : "Microsoft Windows 95";
            // Windows 9x keeps the version again in the build's high word: 0x040A08AE is cut to
            // 0x08AE, shown as 2222.
            shownBuild = build & 0xFFFF;
        } else {
            t.system = major >= 5 ? "Microsoft Windows 2000" : "Microsoft Windows NT";
        }
        t.version = std::to_string(major) + "." + std::to_string(minor) + "." +
                    std::to_string(shownBuild);
    }
    const std::size_t c = rfo::kSysCpu;
    // A 16-bit field, low byte first, so it is put together from two bytes instead of U32.
    const std::uint32_t arch = r.bytes[c] | (std::uint32_t(r.bytes[c + 1]) << 8);
    const std::uint32_t count = r.U32(c + 20), type = r.U32(c + 24);
    const char* archText = arch == 0 ? "Intel" : arch == 1 ? "Mips" : arch == 2 ? "Alpha"
                           : arch == 3 ? "PPC" : "Unknown";
    const char* typeText = type == 386 ? "386" : type == 486 ? "486" : type == 586 ? "Pentium"
                                                                                     : "Unknown";
    t.processor = std::to_string(count) + " " + archText + " " + typeText;
    return t;
}

}  // namespace ftx
