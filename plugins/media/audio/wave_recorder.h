// CWaveRecorder: captures 8000 Hz, 16-bit mono PCM from ALSA's "default" capture device, decides
// for every packet whether it holds speech, and hands the speech packets with their packet type
// to its plug-in's packer. After the last speech a fixed number of silent packets still goes
// out (the hang-over); then nothing until speech returns, whose first packet carries its own
// type. It owns the mixer panel of the recording source.
//
// A capture thread reads the device: it waits with poll on the PCM and on a stop descriptor,
// so Stop and Close never wait for a device read, and they join it. The detector state belongs
// to that thread alone. Each plug-in has one recorder at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

#include "plugins/media/audio/audio_variant.h"
#include "plugins/media/audio/mixer_wnd.h"
#include "plugins/media/audio/voice_activity.h"

namespace audio {

class AlsaPcm;

// What the recorder needs of its plug-in.
class RecorderOwner {
  public:
    virtual ~RecorderOwner() = default;
    // The PCM bytes of one packet of the sending codec.
    virtual std::uint32_t PcmBytesPerPacket() = 0;
    // Encodes and queues one packet. It may block until the outgoing mailbox is free; when the
    // stop token is set (the recorder stops) it returns without sending.
    virtual void PackVoice(std::uint8_t type, std::span<const std::uint8_t> pcm,
                           std::stop_token stop) = 0;
};

class CWaveRecorder {
  public:
    // Builds the microphone panel in the given rectangle of the parent window (none: no
    // widgets); outside controls (either may be null) take the place of the panel's own.
    CWaveRecorder(const AudioVariant& variant, RecorderOwner& owner, PanelRect panel,
                  LevelMeter* outsideMeter = nullptr, VolumeSlider* outsideSlider = nullptr,
                  platform::WindowHandle parent = {});
    ~CWaveRecorder();
    CWaveRecorder(const CWaveRecorder&) = delete;
    CWaveRecorder& operator=(const CWaveRecorder&) = delete;

    // Opens the device for the owner's packet size and starts capturing; true at once when
    // already open. False, with everything released, when the device cannot be opened or
    // grants fewer than 2 packets.
    bool Open();
    // Starts capturing again after Stop. Nothing when closed.
    void Start();
    // Ends capturing, then sends three packets of silence with the speech type. Nothing when
    // closed or already stopped.
    void Stop();
    // Releases the device. Nothing when closed.
    void Close();

    bool IsOpen() const;
    bool IsStopped() const { return stopping_.load(); }
    int PreparedBuffers() const;
    CMixerWnd& Panel() { return panel_; }

  private:
    void StartLocked();
    void StopThread();
    void Capture(std::stop_token stop);

    const AudioVariant& variant_;
    RecorderOwner& owner_;
    CMixerWnd panel_;
    mutable std::mutex mutex_;  // Open, Start, Stop and Close
    std::unique_ptr<AlsaPcm> pcm_;
    std::vector<std::uint8_t> silence_;  // the packet never captured into
    std::atomic<bool> stopping_{true};
    int stopFd_ = -1;
    std::jthread thread_;
    // Set before the thread starts, then the thread's own; the detector lives as long as the
    // recorder.
    VoiceActivity detector_;
    int hangoverCount_ = 0;
    bool firstAfterSilence_ = true;
};

}  // namespace audio
