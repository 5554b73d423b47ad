// One ALSA PCM of the voice engine: ALSA's "default" device, seen by the rest of the engine as
// 16-bit PCM of one rate and channel count (8000 Hz mono for speech) in packets of a fixed size,
// whatever rate and channel count the device takes (libswresample converts when it takes
// another). The period is one packet and the
// buffer asks for 16; the packets that fit the granted buffer are the prepared buffers.
//
// Playback never blocks: a packet is written only when it fits whole, and what is still to be
// played is read from the device's delay. Capture hands out whole packets as they are read; the
// owner waits for data with poll on the PCM's descriptors.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct _snd_pcm;
struct SwrContext;

namespace audio {

// The engine's side of a PCM: 16-bit samples at this rate, interleaved channels.
struct PcmShape {
    unsigned rate = 8000;
    unsigned channels = 1;
};

class AlsaPcm {
  public:
    enum class Direction { Capture, Playback };
    enum class WriteResult { Written, NoRoom, Failed };
    enum class ReadResult { Packet, Again, Failed };

    // Opens the device for packets of packetBytes in the shape. Null, with the reason in
    // error, when it cannot be opened or grants fewer than 2 packets.
    static std::unique_ptr<AlsaPcm> Open(Direction direction, std::size_t packetBytes,
                                         std::string& error, PcmShape shape = {});
    ~AlsaPcm();
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    int Packets() const { return packets_; }
    std::size_t PacketBytes() const { return packetBytes_; }
    bool Converts() const { return resampler_ != nullptr; }
    unsigned DeviceRate() const { return rate_; }

    // Playback: writes one packet (packetBytes) when it fits whole. An underrun is prepared
    // again first (the device ran dry).
    WriteResult WritePacket(std::span<const std::uint8_t> pcm);
    // Packets written and not yet played, from the device's delay, rounded up to packets and
    // at most the prepared packets.
    int Outstanding();
    // Playback: the engine's samples written since the last Reset less those the device still
    // holds; nothing when the device cannot tell its delay.
    std::optional<std::int64_t> PlayedSamples();
    // Drops whatever the device holds and prepares it again.
    void Reset();

    // Capture: starts the device.
    bool StartCapture();
    // The descriptors to poll for captured data.
    std::vector<pollfd> PollDescriptors() const;
    // Whether the polled events (after poll returned) mean data to read.
    bool Readable(std::vector<pollfd>& fds) const;
    // Reads what the device has; Packet when a whole packet is in out.
    ReadResult ReadPacket(std::vector<std::uint8_t>& out);

  private:
    AlsaPcm() = default;
    bool Configure(Direction direction, std::size_t packetBytes, std::string& error);
    std::size_t EngineFrameBytes() const { return 2u * shape_.channels; }
    std::size_t Convert(const std::int16_t* in, std::size_t frames, bool toDevice);

    _snd_pcm* pcm_ = nullptr;
    SwrContext* resampler_ = nullptr;
    Direction direction_ = Direction::Playback;
    std::size_t packetBytes_ = 0;
    PcmShape shape_;
    std::size_t packetFrames_ = 0;        // in the engine's shape
    std::size_t devicePacketFrames_ = 0;  // at the device's rate
    std::int64_t written_ = 0;            // engine frames written since the last Reset
    unsigned rate_ = 8000;
    unsigned channels_ = 1;
    int packets_ = 0;
    std::vector<std::int16_t> deviceBuffer_;  // device frames, interleaved
    std::vector<std::uint8_t> pending_;       // captured engine bytes not yet a whole packet
};

}  // namespace audio
