// CVideoCodec: one H.263 codec instance in one direction. A compressor takes the raw picture
// (24 bits, blue-green-red, rows top-down, width x 3 bytes a row) and makes one coded frame; a
// decompressor turns coded frames back into the raw picture. The owner keeps the object for as
// long as it codes one stream; everything a frame needs (conversion context, picture planes,
// output buffer) is made at Open and reused, so nothing is allocated per frame.
//
// Key frames follow our own counter: the first frame is one, then at most 2,000 delta frames,
// earlier whenever the owner sets ForceKeyFrame. A decompressor refuses delta frames until it
// has decoded a key frame, and any picture whose size is not the one it was opened for: a
// failed decompression leaves the previous picture in the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace video {

// Quality values of the dialog's quality commands.
inline constexpr int kQualityGood = 5000;
inline constexpr int kQualityBetter = 7000;
inline constexpr int kQualityBest = 10000;

// The encoder's quantiser for a quality value (Good 10, Better 6, Best 3; other values Better).
int QuantiserForQuality(int quality);

// Frames after a key frame before the next one is made without being asked for.
inline constexpr int kKeyFrameInterval = 2000;

// Set while TANDELO_TEST is set: every compressor's Open fails, as on a system without the
// encoder.
inline constexpr const char* kFailCompressorVariable = "TANDELO_VIDEO_FAIL_COMPRESSOR";

struct VideoFormat {
    int width = 0;
    int height = 0;
    std::size_t RawBytes() const { return static_cast<std::size_t>(width) * height * 3; }
};

class CVideoCodec {
  public:
    enum Direction { kCompress = 1, kDecompress = 2 };

    CVideoCodec();
    ~CVideoCodec();
    CVideoCodec(const CVideoCodec&) = delete;
    CVideoCodec& operator=(const CVideoCodec&) = delete;

    // Opens the codec for pictures of the format's size (176 x 144 or 352 x 288). False when
    // libavcodec has no H.263 coder for the direction or refuses the size; the object then
    // has no codec and Compress and Decompress fail.
    bool Open(const VideoFormat& format, Direction direction);
    bool IsOpen() const;
    Direction GetDirection() const { return direction_; }
    const VideoFormat& Format() const { return format_; }

    // Compresses one raw picture of at least the format's bytes. isKey tells whether the
    // frame is a key frame.
    bool Compress(std::span<const std::uint8_t> picture, bool& isKey);
    // The same for a frame that a camera delivers in I420 at the format's size (the Y plane,
    // then U and V, each subsampled 2 x 2): its planes go to the encoder as they are.
    bool CompressI420(std::span<const std::uint8_t> frame, bool& isKey);
    // Decompresses one coded frame into the output (the raw picture). isKey is what the
    // frame's message says; a delta frame before any key frame is refused.
    bool Decompress(std::span<const std::uint8_t> data, bool isKey);

    // The last coded frame (compress) or the last picture (decompress).
    std::span<const std::uint8_t> Output() const;

    void ForceKeyFrame() { forceKeyFrame_ = true; }
    void SetQuality(int quality);
    int Quality() const { return quality_; }

  private:
    struct State;
    bool OpenCompressor();
    // Encodes the picture in the frame's planes.
    bool EncodePlanes(bool& isKey);
    bool OpenDecompressor();
    void Close();

    std::unique_ptr<State> state_;
    VideoFormat format_;
    Direction direction_ = kCompress;
    bool forceKeyFrame_ = false;
    int framesSinceKey_ = kKeyFrameInterval;
    int quality_ = kQualityBetter;
    bool keySeen_ = false;
};

// libav's log goes to our debug lines (errors only) while an object of this class lives; the
// destructor puts libav's default back. libavutil's callback is process-wide: keep one of
// these for as long as the plug-in runs, and never past the point where its library may go.
class LibavLogScope {
  public:
    LibavLogScope();
    ~LibavLogScope();
    LibavLogScope(const LibavLogScope&) = delete;
    LibavLogScope& operator=(const LibavLogScope&) = delete;
};

}  // namespace video
