// Reading an AVI file as a video source: libavformat opens the file and finds its streams (the
// last video and the last audio stream among the first 25), libavcodec decodes them.
//
// AviVideoReader hands out the video stream's frames by number as raw pictures (24 bits,
// blue-green-red, rows top-down, width x 3 bytes a row). A frame is fetched by seeking to the key
// frame at or before it and decoding forward; the next frames continue from the decoder's state.
// AviAudioReader hands out the audio stream's samples as signed 16-bit PCM at the file's rate and
// channel count (libswresample converts other sample formats), from any sample on.
//
// Each reader has a demuxer of its own and is not safe for two threads at once.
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

// The sound formats taken: the rates and channel counts a wave device could play.
inline constexpr int kMaxAudioRate = 192000;
inline constexpr int kMaxAudioChannels = 8;

class AviAudioReader {
  public:
    // The file's audio stream with a decoder; null when there is none or its format is not
    // one a wave device plays.
    static std::unique_ptr<AviAudioReader> Open(const std::string& path);
    ~AviAudioReader();
    AviAudioReader(const AviAudioReader&) = delete;
    AviAudioReader& operator=(const AviAudioReader&) = delete;

    int Rate() const { return rate_; }
    int Channels() const { return channels_; }
    // Bytes of one sample of every channel.
    int SampleBytes() const { return channels_ * 2; }
    // Samples are numbered from First() to End() - 1, at Rate() a second.
    std::int64_t First() const { return first_; }
    std::int64_t End() const { return end_; }
    std::int64_t TimeOf(std::int64_t sample) const;
    std::int64_t SampleAt(std::int64_t ms) const;
    // Up to `count` samples from `sample` on, appended to pcm (interleaved, little-endian);
    // the samples read, fewer at the end of the stream or when the stream cannot be read.
    std::int64_t Read(std::int64_t sample, std::int64_t count, std::vector<std::uint8_t>& pcm);

  private:
    struct State;
    explicit AviAudioReader(std::unique_ptr<State> state);
    bool Seek(std::int64_t sample);
    // Decodes the next frame into the state's buffer; false at the end or on a failure.
    bool DecodeMore();

    std::unique_ptr<State> state_;
    int rate_ = 0;
    int channels_ = 0;
    std::int64_t first_ = 0;
    std::int64_t end_ = 0;
};

}  // namespace videoconf
