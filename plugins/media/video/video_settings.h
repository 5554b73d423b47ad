// What the video plug-in's Init values say: the flags word and the broadcaster byte of the
// host record.
#pragma once

#include <cstdint>

namespace video {

// Frame-rate items of the Options menu: the command, its text and the grab interval in ms.
struct FrameRateItem {
    int command;
    const char* text;
    int intervalMs;
};
inline constexpr FrameRateItem kFrameRateItems[] = {
    {32824, "1/5", 1666}, {32825, "1/3", 1000}, {32826, "1/2", 666}, {32827, "1", 333},
    {32828, "2", 166},    {32829, "4", 83},     {32830, "8", 41},    {32831, "12", 27},
    {32832, "15", 22},    {32840, "24", 14},    {32841, "30", 11},
};

// The frame-rate item that a frame rate in frames per second selects: 1 -> "1", 2 -> "2",
// 3-4 -> "4", 5-8 -> "8", 9-12 -> "12", 13-15 -> "15", 16-24 -> "24", 25 and more -> "30".
const FrameRateItem& FrameRateItemFor(int framesPerSecond);
// The item of a command; null for another command.
const FrameRateItem* FrameRateItemOfCommand(int command);

struct VideoSettings {
    bool micAtStart = false;       // bit 1
    bool videoOnAtStart = false;   // bit 2
    std::int32_t sizeMode = 0;     // bit 4
    bool broadcastAtOnce = false;  // bit 6
    int qualityCode = 2;           // bits 8-9, 0 read as 2
    int framesPerSecond = 4;       // bits 10-14, 0 read as 4
    bool msAdpcm = false;          // bit 15
    bool broadcaster = false;      // byte 0 of the host record

    // The quality value of the quality code (1 Good 5000, 2 Better 7000, 3 Best 10000).
    int Quality() const;
};

// hostRecord: Init's fourth value, null when the role passes none.
VideoSettings ReadVideoSettings(std::uint32_t flags, const std::uint8_t* hostRecord);

}  // namespace video
