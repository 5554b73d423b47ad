// AVI files for the video source's tests, written through libavformat and libavcodec directly:
// frames that carry their number as eight black or white stripes (bit i in stripe i, the lowest
// bit at the left), and an optional PCM tone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace videotest {

struct AviSpec {
    int width = 320;
    int height = 240;
    int frameMs = 100;           // the time of one frame
    int frames = 50;             // 0: no video stream
    std::string encoder = "rawvideo";  // or "mpeg4"
    int audioRate = 0;           // 0: no audio stream
    int audioMs = 0;
};

// False when the file could not be written.
bool WriteTestAvi(const std::filesystem::path& path, const AviSpec& spec);

// The numbered picture (24 bits, rows top-down).
std::vector<std::uint8_t> NumberedFrame(int width, int height, int number);
// The number read from the stripes of a picture whose movie area is x, y, width, height.
int ReadFrameNumber(const std::vector<std::uint8_t>& picture, int pictureWidth, int x, int y,
                    int width, int height);

// Sample i of the test tone at the rate.
std::int16_t ToneSample(int rate, std::int64_t i);

// Replaces every occurrence of `from` in the file's first 4096 bytes by `to` (same length).
int PatchBytes(const std::filesystem::path& path, const std::string& from, const std::string& to);

}  // namespace videotest
