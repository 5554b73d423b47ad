// Reading an AVI file as a video source: libavformat opens the file and finds its streams (the
// last video and the last audio stream among the first 25), libavcodec decodes them.
//
// AviVideoReader hands out the video stream's frames by number as raw pictures (24 bits,
// blue-green-red, rows top-down, width x 3 bytes a row). A frame is fetched by seeking to the key
// frame at or before it and decoding forward; the next frames continue from the decoder's state.
// The reader has a demuxer of its own and is not safe for two threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace videoconf {

// What a look at the file found: whether it opens as an AVI, and its streams.
struct AviProbe {
    bool opened = false;  // false: "Error opening file"
    bool hasVideo = false;
    bool hasAudio = false;
};
AviProbe ProbeAviFile(const std::string& path);

// The largest movie frame taken: each side at most 8192 and the frame at most 256 MiB.
inline constexpr int kMaxMovieSide = 8192;
inline constexpr std::uint64_t kMaxMovieBytes = 256ull << 20;

class AviVideoReader {
  public:
    // The file's video stream with a decoder that decodes its first frame into 24 bits; null
    // when there is none ("Unable to initialize video stream").
    static std::unique_ptr<AviVideoReader> Open(const std::string& path);
    ~AviVideoReader();
    AviVideoReader(const AviVideoReader&) = delete;
    AviVideoReader& operator=(const AviVideoReader&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Frames are numbered from First() to End() - 1.
    std::int64_t First() const { return first_; }
    std::int64_t End() const { return end_; }
    // The time of a frame in milliseconds, and the frame shown at a time.
    std::int64_t TimeOf(std::int64_t frame) const;
    std::int64_t FrameAt(std::int64_t ms) const;
    // Frame n as a raw picture; false when it cannot be read or decoded (the picture is then
    // unchanged).
    bool ReadFrame(std::int64_t frame, std::vector<std::uint8_t>& picture);

  private:
    struct State;
    explicit AviVideoReader(std::unique_ptr<State> state);
    bool DecodeUntil(std::int64_t frame, std::vector<std::uint8_t>& picture);
    bool Seek(std::int64_t frame);

    std::unique_ptr<State> state_;
    int width_ = 0;
    int height_ = 0;
    std::int64_t first_ = 0;
    std::int64_t end_ = 0;
    std::int64_t next_ = 0;  // the frame the decoder gives next, -1 after a failure
};

}  // namespace videoconf
