// CAcmCodec: the codec wrapper. It finds a codec of libavcodec whose format equals a wanted
// compressed format in all six fields, keeps that codec's extra bytes in the wanted format, and
// runs conversion streams between 8000 Hz mono PCM and the codec, whole blocks at a time.
//
// Each plug-in owns one wrapper and its two streams (encoder and decoder) and replaces all
// three together when the codec changes. The wrapper takes no lock: its owner serialises every
// use of one wrapper and its streams. A wrapper that found no codec still exists, and every
// OpenStream answers none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/media/audio/wave_format.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace audio {

// The buffers of one stream: the source buffer of the size the stream was opened with, and a
// destination buffer of the size the codec makes of it.
struct AcmStreamHeader {
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> destination;
    std::size_t sourceUsed = 0;       // bytes of the source taken by the last conversion
    std::size_t destinationUsed = 0;  // bytes of the destination it produced
};

class AcmStream;
using AcmStreamHandle = std::unique_ptr<AcmStream>;

class CAcmCodec {
  public:
    // Copies the six fields of the wanted format and looks for a codec that offers it.
    explicit CAcmCodec(const WaveFormat& wanted);
    ~CAcmCodec();
    CAcmCodec(const CAcmCodec&) = delete;
    CAcmCodec& operator=(const CAcmCodec&) = delete;

    bool HasDriver() const { return driver_ != nullptr; }
    // The wanted format with the codec's extra bytes (none until a codec matched).
    const WaveFormat& WantedFormat() const { return wanted_; }

    // A stream from PCM to the wanted format (the encoder) or back (the decoder), whose source
    // buffer holds sourceSize bytes. None without a codec, for any other pair of formats, when
    // the codec cannot run that direction, or when sourceSize holds no whole block.
    AcmStreamHandle OpenStream(const WaveFormat& source, const WaveFormat& destination,
                               std::size_t sourceSize);
    // Converts the whole blocks of the header's source buffer; true when it produced at least
    // one byte.
    bool Convert(AcmStream& stream);
    // Frees the stream, its codec context and its buffers. Null is allowed.
    void CloseStream(AcmStreamHandle& stream);

    struct Driver;

  private:
    WaveFormat wanted_;
    const Driver* driver_ = nullptr;
};

// One open conversion stream with its header; made by CAcmCodec::OpenStream.
class AcmStream {
  public:
    ~AcmStream();
    AcmStream(const AcmStream&) = delete;
    AcmStream& operator=(const AcmStream&) = delete;

    AcmStreamHeader& Header() { return header_; }
    const AcmStreamHeader& Header() const { return header_; }
    bool IsEncoder() const { return encoder_; }

  private:
    friend class CAcmCodec;
    AcmStream() = default;

    AcmStreamHeader header_;
    bool encoder_ = false;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::size_t sourceBlock_ = 0;  // bytes of one source block
    int blockSamples_ = 0;         // samples of one block
};

}  // namespace audio
