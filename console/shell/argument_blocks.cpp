#include "console/shell/argument_blocks.h"

namespace console {
namespace {

constexpr std::int32_t kHidePicker = 1;
constexpr std::uint32_t kQualityGood = 0;
constexpr std::uint32_t kQualityBest = 2;
constexpr std::uint32_t kQualityCodeGood = 1;
constexpr std::uint32_t kQualityCodeBetter = 2;
constexpr std::uint32_t kQualityCodeBest = 3;

std::int32_t Word(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::uint32_t ScanRateIndex(std::uint32_t scanRate, std::uint32_t low, std::uint32_t medium,
                            std::uint32_t high) {
    if (scanRate == low) return 0;
    if (scanRate == medium) return 1;
    if (scanRate == high) return 2;
    return 1;
}

plugin::HostStartParams HostParameters(const ScreenSharingValues& screen) {
    plugin::HostStartParams params;
    params.service = Word(screen.service);
    params.left = Word(screen.left);
    params.top = Word(screen.top);
    params.broadcast = Word(screen.broadcast);
    params.videoAcceleration = Word(screen.videoAcceleration);
    params.keyboard = Word(screen.keyboard);
    params.hidePicker = kHidePicker;
    return params;
}

plugin::HostSettings ScanBlock(const ScreenSharingValues& screen) {
    plugin::HostSettings scan;
    scan.scanPeriod = Word(screen.CurrentInterval());
    scan.scanLow = Word(screen.scanLow);
    scan.scanMedium = Word(screen.scanMedium);
    scan.scanHigh = Word(screen.scanHigh);
    scan.bitsPerPixel = Word(screen.bitsPerPixel);
    scan.reserved = 0;
    scan.cursorMode = Word(screen.mouse);
    scan.layeredWindows = Word(screen.layeredWindows);
    return scan;
}

std::uint32_t VideoTypeWord(const VideoValues& video) {
    std::uint32_t word = video.type + plugin::kVideoFrameRateUnit * video.frameRate;
    if (video.size != 0) {
        word |= plugin::kVideoSizeBit;
    } else {
        word &= ~plugin::kVideoSizeBit;
    }
    const std::uint32_t quality = video.quality == kQualityGood   ? kQualityCodeGood
                                  : video.quality == kQualityBest ? kQualityCodeBest
                                                                  : kQualityCodeBetter;
    return word | quality << plugin::kVideoQualityShift;
}

plugin::ViewerStartParams ViewerRecord(const ViewerValues& viewer, bool docked) {
    plugin::ViewerStartParams record;
    record.remoteControl = viewer.remoteControl ? 1 : 0;
    record.whiteBoard = viewer.whiteBoard ? 1 : 0;
    record.close = viewer.close ? 1 : 0;
    record.docked = docked ? 1 : 0;
    return record;
}

std::string CoBrowsingBase(bool https, std::string_view webServer) {
    std::string address = https ? "https://" : "http://";
    address.append(webServer).append(plugin::kWebshareAppletsPath);
    return address;
}

plugin::InitBlock MakeInitBlock(std::intptr_t a, std::intptr_t b, std::intptr_t c, const void* d) {
    return plugin::InitBlock{{a, b, c, reinterpret_cast<std::intptr_t>(d)}};
}

}  // namespace console
