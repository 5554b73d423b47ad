// CVoiceCtrl: the voice chat plug-in's control object, one per run. It owns the codec state,
// the receiving and sending locks, the audio thread (CDlgThread) with the wave player and
// recorder, and the dialog's window on the GUI thread when there is a GUI. The frame keeps
// it alive while a call runs inside it and shuts it down on the start thread.
//
// Speech captured by the recorder is encoded by the packer (SendMsg) into the frame's one-slot
// mailbox; speech received is decoded under the receiving lock and played. Where both locks
// are needed, the receiving lock is taken first. The GUI thread takes neither.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/event.h"
#include "plugins/common/control_object.h"
#include "plugins/media/audio/codec_state.h"
#include "plugins/media/audio/wave_recorder.h"

namespace voicechat {

class CDlgThread;
struct PanelAccess;

struct VoiceInit {
    std::uint32_t flags = 0;  // close allowed, talk at start, MS ADPCM
    int x = 0;                // the dialog's screen position
    int y = 0;
};

// How long the start-up waits for the audio thread to have its player (the GUI thread may be
// busy); afterwards the plug-in runs without audio.
inline constexpr std::uint32_t kDialogReadyWaitMs = 15000;
// How long the end waits for the audio thread.
inline constexpr std::uint32_t kDialogThreadEndWaitMs = 30000;
// How long a notice about a peer may wait for the console.
inline constexpr std::uint32_t kNoticeWaitMs = 5000;

class CVoiceCtrl final : public plugin::ControlObject, public audio::RecorderOwner {
  public:
    // stopPlugin ends the plug-in as the exported Stop does (the dialog's own close).
    CVoiceCtrl(VoiceInit init, std::function<void()> stopPlugin);
    ~CVoiceCtrl() override;

    // ControlObject.
    void Startup() override;
    void OnReady() override;
    void Shutdown() override;
    void OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) override;
    void OnDispatch(std::int32_t kind, std::span<const std::uint8_t> data) override;
    platform::WindowHandle GetData(platform::WindowHandle window) override;
    platform::WindowHandle MainWindow() override;
    void OnStopRequested() override;

    // The packer: 0 when the message was queued, -1 when not. Speech types are encoded first.
    int SendMsg(std::uint8_t type, std::span<const std::uint8_t> data);
    // Sets the codec of this row up under the sending lock; false when that failed.
    bool SelectCodec(const audio::CodecRow& row);

    // RecorderOwner, on the capture thread (or the thread that stops the recorder).
    std::uint32_t PcmBytesPerPacket() override;
    void PackVoice(std::uint8_t type, std::span<const std::uint8_t> pcm,
                   std::stop_token stop) override;

    // For the audio thread.
    std::mutex& ReceivingLock() { return receiving_; }
    std::uint32_t PlayerPcmBytes() const;
    bool HasEncoder() const { return codec_.HasStreams(); }
    bool Embedded() const { return embedded_.load(); }
    void SetEmbedded() { embedded_ = true; }
    bool StopRequested() const { return stopRequested_.load(); }
    void SetStopping() { stopping_ = true; }
    // The audio thread is going (its devices are released): incoming speech is ignored.
    void ForgetDialog();
    // The audio thread's exit, unless the plug-in is already stopping: ends the plug-in.
    void StopFromDialog();
    // A notice about this user: posted to the notice window.
    void PostNotice(std::uint32_t message, platform::LPARAM state);
    bool CloseAllowed() const { return (init_.flags & 1u) != 0; }

  private:
    void SendNotice(std::uint32_t message, const std::string& sender, platform::LPARAM state);
    void ReportAudioUnavailable();
    // Where talk starts and stops go: the dialog, else the audio thread's window.
    platform::WindowHandle CommandWindow() const;

    const VoiceInit init_;
    std::function<void()> stopPlugin_;
    std::mutex receiving_;
    std::mutex sending_;
    audio::CodecState codec_;

    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> embedded_{false};
    std::atomic<bool> audioUnavailable_{false};
    std::atomic<bool> unavailableReported_{false};
    bool switchFailed_ = false;  // under the receiving lock: a codec switch failed
    platform::Event packerStop_{platform::ResetMode::Manual, false};

    std::shared_ptr<PanelAccess> panels_;
    platform::WindowHandle dialog_{};  // the dialog widget's window; none without a GUI
    std::unique_ptr<CDlgThread> thread_;
    CDlgThread* active_ = nullptr;  // under the receiving lock: the thread while it has audio
};

}  // namespace voicechat
