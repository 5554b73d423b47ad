#include "session/plugin_host/plugin_routing.h"

#include <mutex>

#include "platform/byte_io.h"
#include "session/delivery/hook_table.h"
#include "session/delivery/send_request.h"

namespace netsession {
namespace {

// First bytes of the screen-sharing messages that the routing reads.
constexpr std::uint8_t kRects = 0;
constexpr std::uint8_t kViewerHello = 3;
constexpr std::uint8_t kMouse = 4;
constexpr std::uint8_t kKey = 5;
constexpr std::uint8_t kCloseViewer = 6;
constexpr std::uint8_t kViaWhiteboard = 7;
constexpr std::uint8_t kControl = 12;
constexpr std::uint8_t kInit = 13;
constexpr std::uint8_t kSide = 14;
constexpr std::uint8_t kSnapshot = 15;
constexpr std::uint8_t kCharKey = 8;
constexpr std::uint8_t kControlState = 19;
constexpr std::uint8_t kClipboard = 22;

OutgoingRoute Send(int channel, int code, std::size_t skip = 0) {
    return {RouteAction::kSend, channel, code, skip};
}

OutgoingRoute Drop() {
    return {};
}

OutgoingRoute RouteViewer(std::span<const std::uint8_t> message) {
    switch (message[0]) {
        case kMouse:
        case kKey:
            return Send(kSlotScreenHost, kSendData);
        case kCloseViewer:
            return {RouteAction::kStopScreenSharing, kSlotScreenHost, kSendStopEverywhere, 0};
        case kViewerHello:
            return Drop();
        case kViaWhiteboard:
            return Send(kSlotWhiteboard, kSendDataWithSender, 1);
        case kSide:
            return Send(kSlotWhiteboard, kSendDataWithSender);
        default:
            return Send(kSlotViewer, kSendData);
    }
}

OutgoingRoute RouteScreenHost(std::span<const std::uint8_t> message, bool dropOutput) {
    if (dropOutput) return Drop();
    const std::uint8_t first = message[0];
    if (first == kInit && message.size() == kScreenSettingsRecordSize) {
        return {RouteAction::kScreenSettings, 0, 0, 0};
    }
    if ((first == kSnapshot && message.size() == 1) || (first == kControl && message.size() == 2)) {
        return Drop();
    }
    if (first == kRects && message.size() > kCompressAbove) {
        return Send(kSlotViewer, kSendCompressedData);
    }
    if (first == kSide) return Send(kSlotWhiteboard, kSendData);
    return Send(kSlotViewer, kSendData);
}

struct SharedScreenSettings {
    std::mutex mutex;
    ScreenSettings settings;
};

// Process-wide: the settings outlive every connection.
SharedScreenSettings& Shared() {
    static SharedScreenSettings* const shared = new SharedScreenSettings;
    return *shared;
}

}  // namespace

OutgoingRoute RouteOutgoing(int slot, std::span<const std::uint8_t> message, bool dropOutput) {
    if (message.empty()) return Drop();
    switch (slot) {
        case kSlotVoice:
        case kSlotFileTransfer:
        case kSlotVideo:
        case kSlotWhiteboard:
            return Send(slot, kSendDataWithSender);
        case kSlotViewer:
            return RouteViewer(message);
        case kSlotScreenHost:
            return RouteScreenHost(message, dropOutput);
        case kSlotServer:
            return Send(slot, kSendExportReply);
        default:
            return Send(slot, kSendData);
    }
}

bool SlotDataNeedsHostSender(int slot) {
    return slot == kSlotWebshare || slot == kSlotFileTransfer || slot == kSlotRecovery ||
           slot == kSlotSysInfo;
}

bool ScreenHostMessageNeedsControl(std::span<const std::uint8_t> message) {
    if (message.empty()) return false;
    switch (message[0]) {
        case kMouse:
        case kKey:
        case kCharKey:
        case kControl:
        case kClipboard:
            return true;
        case kSide:
            return message.size() >= 2 && (message[1] == kControl || message[1] == kClipboard);
        case kControlState:
            // A viewer that reports its control on gets this PC's clipboard: it must hold it.
            return message.size() >= 5 &&
                   (message[1] != 0 || message[2] != 0 || message[3] != 0 || message[4] != 0);
        default:
            return false;
    }
}

ScreenSettings CurrentScreenSettings() {
    std::lock_guard lock(Shared().mutex);
    return Shared().settings;
}

bool ApplyScreenSettingsRecord(std::span<const std::uint8_t> record) {
    if (record.size() != kScreenSettingsRecordSize || record[0] != kInit) return false;
    platform::ByteReader reader(record.subspan(1));
    std::uint32_t scanPeriod = 0, skipped = 0, layered = 0;
    reader.ReadU32(scanPeriod);
    for (int i = 0; i < 3; ++i) reader.ReadU32(skipped);
    if (!reader.ReadU32(layered)) return false;
    std::lock_guard lock(Shared().mutex);
    Shared().settings.scan.scanPeriod = static_cast<std::int32_t>(scanPeriod);
    Shared().settings.scan.layeredWindows = static_cast<std::int32_t>(layered);
    return true;
}

void ResetScreenSettings() {
    std::lock_guard lock(Shared().mutex);
    Shared().settings = ScreenSettings{};
}

}  // namespace netsession
