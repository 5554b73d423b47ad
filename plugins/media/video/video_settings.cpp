#include "plugins/media/video/video_settings.h"

#include "plugins/media/video/video_codec.h"

namespace video {

const FrameRateItem& FrameRateItemFor(int fps) {
    int index = 0;
    if (fps <= 1) index = 3;
    else if (fps == 2) index = 4;
    else if (fps <= 4) index = 5;
    else if (fps <= 8) index = 6;
    else if (fps <= 12) index = 7;
    else if (fps <= 15) index = 8;
    else if (fps <= 24) index = 9;
    else index = 10;
    return kFrameRateItems[index];
}

const FrameRateItem* FrameRateItemOfCommand(int command) {
    for (const FrameRateItem& item : kFrameRateItems)
        if (item.command == command) return &item;
    return nullptr;
}

int VideoSettings::Quality() const {
    switch (qualityCode) {
        case 1:
            return kQualityGood;
        case 3:
            return kQualityBest;
        default:
            return kQualityBetter;
    }
}

VideoSettings ReadVideoSettings(std::uint32_t flags, const std::uint8_t* hostRecord) {
    VideoSettings s;
    s.micAtStart = flags & 0x2;
    s.videoOnAtStart = flags & 0x4;
    s.sizeMode = (flags & 0x10) ? 1 : 0;
    s.broadcastAtOnce = flags & 0x40;
    s.qualityCode = static_cast<int>((flags >> 8) & 0x3);
    if (s.qualityCode == 0) s.qualityCode = 2;
    s.framesPerSecond = static_cast<int>((flags >> 10) & 0x1F);
    if (s.framesPerSecond == 0) s.framesPerSecond = 4;
    s.msAdpcm = flags & 0x8000;
    s.broadcaster = hostRecord != nullptr && hostRecord[0] != 0;
    return s;
}

}  // namespace video
