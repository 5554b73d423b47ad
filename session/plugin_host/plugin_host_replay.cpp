// The replay control of the plug-in host: what the recorder's notices 1500-1507 do to a running
// screen-sharing host (slot 4) or video plug-in (slot 10).
#include <array>
#include <cstring>

#include "session/delivery/connection.h"
#include "session/delivery/send_request.h"
#include "session/plugin_host/plugin_host.h"
#include "session/wire/message_ids.h"

namespace netsession {
namespace {

constexpr const char* kLocalSender = "127.0.0.1";
constexpr std::size_t kReplayFormatSize = 12;

constexpr std::uint32_t kRecordingBegins = 1500;
constexpr std::uint32_t kRecordingEnds = 1501;
constexpr std::uint32_t kReplayBegins = 1502;
constexpr std::uint32_t kReplayEnds = 1503;
constexpr std::uint32_t kReplayPlays = 1504;
constexpr std::uint32_t kReplayPauses = 1505;
constexpr std::uint32_t kBeginWithoutNotice = 1506;
constexpr std::uint32_t kReplayEndsWithoutNotice = 1507;

constexpr std::uint8_t kRefreshAll = 25;
constexpr std::uint8_t kKeyFrameRequest = 10;
constexpr std::uint8_t kStretchEnded = 15;

constexpr std::int32_t kPresentationBegins = 1;
constexpr std::int32_t kPresentationEnds = 2;
constexpr std::int32_t kVideoRecordingPhase = 9;

}  // namespace

void PluginHost::Refresh(int slot, std::uint8_t n) {
    CallReceiveMsg(slot, kLocalSender, &n, 1);
    if (slot == kSlotVideo) SendRequest(connection_, kSlotVideo, kSendDataWithSender, &n, 1);
}

void PluginHost::ReceiveReplayNotice(const _CLINK& message, int slot) {
    static constexpr std::array<std::uint8_t, kReplayFormatSize> kZero{};
    const std::uint32_t id = message.messageId;
    if (slot == kSlotScreenHost) {
        switch (id) {
            case kRecordingBegins:
                CallDispatchMsg(slot, kPresentationBegins, kZero.data(), kReplayFormatSize);
                Refresh(slot, kRefreshAll);
                break;
            case kRecordingEnds:
                CallDispatchMsg(slot, kPresentationEnds, kZero.data(), kReplayFormatSize);
                break;
            case kReplayBegins: {
                std::array<std::uint8_t, kReplayFormatSize> format{};
                if (message.body != nullptr && message.length > 0) {
                    std::memcpy(format.data(), message.body,
                                std::min<std::size_t>(static_cast<std::size_t>(message.length),
                                                      format.size()));
                }
                CallDispatchMsg(slot, kPresentationBegins, format.data(), kReplayFormatSize);
                SetDropOutput(true);
                break;
            }
            case kReplayEnds:
                SetDropOutput(false);
                CallDispatchMsg(slot, kPresentationEnds, kZero.data(), kReplayFormatSize);
                Refresh(slot, kRefreshAll);
                break;
            case kReplayPlays:
                if (!DropOutput()) {
                    SetDropOutput(true);
                    const std::uint8_t refresh = kRefreshAll;
                    CallReceiveMsg(kSlotViewer, kLocalSender, &refresh, 1);
                }
                break;
            case kReplayPauses:
                if (DropOutput()) {
                    SetDropOutput(false);
                    Refresh(slot, kRefreshAll);
                }
                break;
            case kBeginWithoutNotice:
                Refresh(slot, kRefreshAll);
                break;
            case kReplayEndsWithoutNotice:
                SetDropOutput(false);
                Refresh(slot, kRefreshAll);
                break;
            default:
                break;
        }
        return;
    }
    if (slot != kSlotVideo) return;
    const auto phase = [&](std::uint8_t end, std::uint8_t recording) {
        const std::uint8_t block[2] = {end, recording};
        CallDispatchMsg(slot, kVideoRecordingPhase, block, 2);
    };
    switch (id) {
        case kRecordingBegins:
            phase(0, 1);
            Refresh(slot, kKeyFrameRequest);
            break;
        case kRecordingEnds:
            phase(1, 1);
            break;
        case kReplayBegins:
            phase(0, 0);
            break;
        case kReplayEnds:
            phase(1, 0);
            Refresh(slot, kStretchEnded);
            break;
        case kBeginWithoutNotice:
            Refresh(slot, kKeyFrameRequest);
            break;
        case kReplayEndsWithoutNotice:
            Refresh(slot, kStretchEnded);
            break;
        default:
            break;
    }
}

}  // namespace netsession
