// Where the composer's frames and sound go: the AVI writer, or a memory sink in tests and the
// fuzzer. Every call returns false on a write error; the composer then stops writing.
#pragma once

#include <cstdint>
#include <span>

namespace recexport {

// A 24-bit picture, blue-green-red, rows top-down.
struct BgrPicture {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

class ExportSink {
  public:
    virtual ~ExportSink() = default;
    virtual bool HasVideo() const = 0;
    virtual bool HasAudio() const = 0;
    // Writes one frame; nothing without a video stream.
    virtual bool WriteFrame(const BgrPicture& picture) = 0;
    // Writes whole blocks of the audio format; a count that is not whole blocks is refused.
    virtual bool WriteAudio(std::span<const std::uint8_t> bytes) = 0;
    // The time of the frames written so far, in ms (0 without a video stream).
    virtual std::uint64_t FramesTimeMs() const = 0;
};

}  // namespace recexport
