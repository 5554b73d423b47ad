// CWavePlayer: plays decoded speech through ALSA's "default" playback device. It mixes the
// packets of several people who talk at once into one packet, and smooths irregular arrival
// with a small delay queue: when nothing is playing it waits until a few packets are queued and
// then writes them together. It owns the mixer panel of the speakers.
//
// The player writes on the caller's thread and never blocks: a packet is written only when the
// device has room for it whole, and the packets still to be played are read from the device's
// delay. Its owner serialises the calls (the plug-in's receiving lock).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/media/audio/alsa_pcm.h"
#include "plugins/media/audio/audio_variant.h"
#include "plugins/media/audio/decoded_packet.h"
#include "plugins/media/audio/mixer_wnd.h"

namespace audio {

class CWavePlayer {
  public:
    // Builds the speakers' panel in the given rectangle of the parent window (none: no
    // widgets); outside controls (either may be null) take the place of the panel's own.
    CWavePlayer(const AudioVariant& variant, PanelRect panel, LevelMeter* outsideMeter = nullptr,
                VolumeSlider* outsideSlider = nullptr, platform::WindowHandle parent = {});
    ~CWavePlayer();
    CWavePlayer(const CWavePlayer&) = delete;
    CWavePlayer& operator=(const CWavePlayer&) = delete;

    // The PCM bytes of one packet, used by the next Open.
    void SetPcmBytesPerPacket(std::uint32_t bytes) { pcmBytes_ = bytes; }
    std::uint32_t PcmBytesPerPacket() const { return pcmBytes_; }
    // The sample rate and channel count of the PCM, used by the next Open (8000 Hz mono for
    // speech; a movie's sound track has its own).
    void SetShape(PcmShape shape) { shape_ = shape; }
    PcmShape Shape() const { return shape_; }

    // True at once when open; false when the device cannot be opened or grants fewer than 2
    // packets.
    bool Open();
    void Close();
    bool IsOpen() const { return pcm_ != nullptr; }

    void ProcessPacket(DecodedPacket packet);
    // Plays one buffer through the delay queue; a call without a buffer only writes what is
    // queued once the start threshold allows.
    void WavePlay(std::optional<std::vector<std::uint8_t>> buffer);
    void FlushBufferQueue();

    // Whether the device opens (closing it first when open); it is closed again at once.
    bool TestOpen();
    // With wait: waits while packets are outstanding, at most 20 steps of 50 ms; then drops
    // what the device still holds.
    void Drain(bool wait);

    // While the speakers are muted, what is queued and every new packet is dropped.
    void SetSpeakersMuted(bool muted);
    void SetStartThreshold(int threshold) { startThreshold_ = threshold; }
    int StartThreshold() const { return startThreshold_; }

    std::size_t QueuedCount() const { return queue_.size(); }
    int Outstanding();
    int PreparedBuffers() const;
    // The samples played since the device last started (written less the device's delay);
    // nothing when closed or when the device cannot tell.
    std::optional<std::int64_t> PlayedSamples();
    CMixerWnd& Panel() { return panel_; }

  private:
    enum class Write { Written, NotWritten };
    Write WriteBuffer(const std::vector<std::uint8_t>& buffer);
    void Append(std::vector<std::uint8_t> buffer);
    void PlayPending();

    const AudioVariant& variant_;
    CMixerWnd panel_;
    std::unique_ptr<AlsaPcm> pcm_;
    std::uint32_t pcmBytes_ = 0;
    PcmShape shape_;
    std::vector<std::uint8_t> outBuffer_;  // one packet, reused

    bool singleSender_ = true;
    std::string lastSender_;
    std::vector<std::string> mixSet_;
    std::optional<DecodedPacket> pending_;

    std::deque<std::vector<std::uint8_t>> queue_;
    bool buffering_ = false;
    bool force_ = false;
    bool muted_ = false;
    int startThreshold_ = 0;
};

}  // namespace audio
