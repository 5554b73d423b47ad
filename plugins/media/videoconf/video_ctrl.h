// CQxVideoCtrl: the video plug-in's control object. It keeps the codecs, the participant
// list and the local video state that the capture reads, packs every outgoing message into
// the frame's mailbox, dispatches what the peers send and notifies the console.
//
// Start makes it and runs it on the start thread, whose message loop also runs the dialog
// (CVideoConfDlg). The dispatch thread, the send thread, the capture thread, the read threads
// and the dialog share it. Locks: the participants lock guards the list and what each
// participant holds, and is held only for short work that waits for no thread; the codec lock
// guards the three codecs. Requests to the dialog are posted, never sent under a lock.
//
// The audio that travels with the video (video_ctrl_audio.cpp) starts when the console hands
// over its voice controls and stops when it takes them back. The audio lock guards the wave
// player, the wave recorder and incoming speech; the send lock the codec state's sending side.
// Where both are needed the audio lock is taken first. The GUI thread takes the audio lock
// only for the hand-over, while audio is not yet enabled and no incoming packet holds it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window_messages.h"
#include "plugins/common/control_object.h"
#include "plugins/media/audio/codec_state.h"
#include "plugins/media/audio/wave_player.h"
#include "plugins/media/audio/wave_recorder.h"
#include "plugins/media/video/video_codec.h"
#include "plugins/media/video/video_messages.h"
#include "plugins/media/video/video_settings.h"
#include "plugins/media/videoconf/avi_player.h"
#include "plugins/media/videoconf/video_capture.h"
#include "plugins/media/videoconf/video_user.h"

namespace videoconf {

class CVideoConfDlg;
class CQxVideoCtrl;
class VideoConfView;

// Makes the dialog's view on the GUI thread for the dialog's window; null without widgets. The
// view reaches the controller's audio for the console's hand-over.
using ViewFactory = std::function<std::shared_ptr<VideoConfView>(platform::WindowHandle dialog,
                                                                 CQxVideoCtrl& controller)>;
// How long the startup waits for the GUI thread to make the view, and the shutdown to
// destroy it.
inline constexpr unsigned kViewWaitMs = 10000;

// Participants that the attendee list does not name, at most.
inline constexpr std::size_t kMaxUnlistedParticipants = 64;

// Set while TANDELO_TEST is set: divides the frame timer and the key-frame burst's interval.
inline constexpr const char* kTimeDivisorVariable = "TANDELO_VIDEO_TIME_DIVISOR";
int TimeDivisor();

// Local video states.
enum class LocalState : int { kBroadcasting = 0, kPaused = 1, kOff = 2, kPreviewOnly = 3 };

// What a microphone start came to.
enum class MicOutcome { kUnchanged, kOn, kFailed };

class CQxVideoCtrl : public plugin::ControlObject, public CaptureSink, public audio::RecorderOwner,
                     public AviFrameSink, public AviSoundSink {
  public:
    explicit CQxVideoCtrl(const video::VideoSettings& settings, ViewFactory viewFactory = {});
    ~CQxVideoCtrl() override;

    // ControlObject
    void Startup() override;
    void Shutdown() override;
    void OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) override;
    void OnDispatch(std::int32_t kind, std::span<const std::uint8_t> data) override;
    platform::WindowHandle MainWindow() override;
    // Keeps the console's window and hands it the local user's notices that came before it.
    platform::WindowHandle GetData(platform::WindowHandle window) override;
    void OnStopRequested() override;
    bool ClosesItselfOnStop() const override { return true; }

    // CaptureSink, on the capture thread.
    void OnCapturedPicture(std::span<const std::uint8_t> picture) override;
    void OnCameraGone() override;
    // AviFrameSink, on the AVI source's video thread.
    void OnAviPicture(std::span<const std::uint8_t> picture, bool send, bool key) override;
    void OnAviPause() override { SendPauseFrame(); }
    // AviSoundSink, on the start thread.
    bool WithWavePlayer(const std::function<void(audio::CWavePlayer&)>& work) override;

    // 11 (the broadcaster), 3 (video not available), then 0; from the start thread's loop.
    void SendStartMessages();
    // The packer: builds the body of the type and queues it. 0 when queued, -1 otherwise.
    int SendMsg(std::uint8_t type, std::span<const std::uint8_t> data = {});
    // A notice to the console's window: sent, with the sender's id text (empty: the local
    // user, wParam 0), valid until the console's handler has returned.
    void Notify(std::uint32_t message, const std::string& sender, platform::LPARAM state);
    // A notice whose flag is wParam (UM_VIDEO_ACTIVE); dropped without the console's window.
    void NotifyFlag(std::uint32_t message, platform::WPARAM flag);
    // Posts the UM_VOICE_STARTED held for the console's window, once that window is known and
    // while the broadcast is still seen and this PC's audio neither runs nor failed.
    void PostHeldVoiceStart();

    // Codecs (dialog thread).
    bool InitVideoCodecs();
    bool VideoCodecsReady() const { return codecsReady_.load(); }
    bool EnsureLocalDecoder();
    void DeleteLocalDecoder();
    void ForceKeyFrame();
    void SetQuality(int quality);
    // Decodes the last output, draws the pause mark, shows it locally and sends it.
    void SendPauseFrame();

    // Participants.
    void SetUserList(std::span<const std::uint8_t> data);
    void RemoveUser(const std::string& userId, bool deleteIt);
    void RefreshUserList();
    // The dialog makes a participant's panel: decoder and picture.
    bool CreateUserView(const std::shared_ptr<CUser>& user,
                        const std::shared_ptr<CVideoDisplay>& display);
    // Closes every participant's picture (size change): queue, decoder and panel.
    std::vector<std::string> CloseAllPictures();
    void SendReceiveState(bool hiddenWanted, bool noneWanted, bool video, bool audio);
    // Hide This Viewer: the participant's frames are dropped, its read thread stops and its
    // decoder goes; the peers hear that this PC wants no video of it.
    void HideUser(const std::string& userId);
    // Shown again: its next frame with a picture asks for a panel.
    void ShowUser(const std::string& userId);

    // Local video state shared with the capture.
    std::atomic<int> localState{static_cast<int>(LocalState::kOff)};
    std::atomic<bool> capturingIsBroadcast{false};
    std::atomic<bool> localPreview{false};
    std::atomic<bool> captureStarting{false};
    // The AVI player is the video source: received speech is not played.
    std::atomic<bool> aviSourceActive{false};
    // The local panel's picture (null without a local panel).
    void SetLocalDisplay(std::shared_ptr<CVideoDisplay> display);

    std::int32_t Mode() const { return mode_.load(); }
    void SetMode(std::int32_t mode) { mode_.store(mode); }
    bool IsBroadcaster() const { return settings_.broadcaster; }
    const video::VideoSettings& Settings() const { return settings_; }
    void SetVideoUnavailable() { videoUnavailable_ = true; }
    bool IsPaused() const { return localState.load() == static_cast<int>(LocalState::kPaused); }

    // ---- Audio with video ----
    // The hand-over's device steps, on the GUI thread: the codec by Init bit 15 with its two
    // streams, and the wave player. False when either failed: audio is then not available,
    // UM_AUDIO_FAILED (0, 0) is posted and the dialog sends type 4.
    bool StartAudio();
    // The console's controls are held: incoming speech is played from now on.
    void EnableAudio() { audioEnabled_ = true; }
    bool AudioEnabled() const { return audioEnabled_.load(); }
    // Counts the hand-overs: an audio stop posted before a later hand-over is not carried out.
    std::uint32_t HandOvers() const { return handOvers_.load(); }
    // The audio stop's steps (start thread): the broadcaster sends 22 with 0, the recorder and
    // the player go, and audio is no longer enabled.
    void StopAudio();
    // The microphone (start thread), only while audio is enabled and the record stream exists.
    // With kOn, wave and lineIn tell whether the recording mixer names those sources.
    MicOutcome StartMicrophone(bool& wave, bool& lineIn);
    // True when a running microphone was stopped.
    bool StopMicrophone();
    // The console's mute boxes and source buttons (start thread).
    void SetSpeakersMuted(bool muted);
    void SetMicrophoneMuted(bool muted);
    void SelectAudioSource(int command);
    bool HasRecordStream();
    // Takes the codec of Init bit 15 and creates its streams; the codec of a row.
    bool SelectAudioCodec();
    bool CreateAudioStreams(const audio::CodecRow& row);

    // The mixer panels as the GUI thread reaches them: only under this lock, and only while the
    // device that owns the panel exists.
    struct MixerPanels {
        std::mutex mutex;
        audio::CMixerWnd* speakers = nullptr;
        audio::CMixerWnd* microphone = nullptr;
    };
    MixerPanels& Panels() { return panels_; }

    // RecorderOwner, on the capture thread (or the thread that stops the recorder).
    std::uint32_t PcmBytesPerPacket() override;
    void PackVoice(std::uint8_t type, std::span<const std::uint8_t> pcm,
                   std::stop_token stop) override;

    // The close path's end: the mailbox stops and Start's loop ends.
    void MarkClosing() { closing_.store(true); }
    void FinishClose();
    platform::MessageQueueId StartQueue() const { return startQueue_; }

  private:
    void ReceiveFrame(const std::string& sender, const video::FrameBody& frame);
    void PauseFrameCheck();
    std::shared_ptr<CUser> FindUserLocked(const std::string& userId);

    void MakeView();
    void DestroyView();

    // Speech received (types 2 and 16), on the dispatch thread.
    void ReceiveAudio(const std::string& sender, std::span<const std::uint8_t> body);
    // Under the audio lock: decodes and plays one packet, switching codec by its length. True
    // when a codec switch failed.
    bool ProcessAudioData(const std::string& sender, std::span<const std::uint8_t> body);
    // Own audio failed: audio not available, type 4 to the peers, UM_AUDIO_FAILED (0, 0).
    void ReportAudioFailed();
    void ReleaseAudio();

    video::VideoSettings settings_;
    ViewFactory viewFactory_;
    std::shared_ptr<VideoConfView> view_;
    std::atomic<std::int32_t> mode_{0};
    std::unique_ptr<video::LibavLogScope> logScope_;
    std::unique_ptr<CVideoConfDlg> dialog_;
    platform::WindowHandle dialogWindow_{};
    platform::MessageQueueId startQueue_{};

    std::atomic<bool> closing_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> mailboxStopped_{false};
    std::atomic<bool> codecsReady_{false};
    std::atomic<bool> firstFrameCheck_{true};
    std::atomic<bool> broadcastSeen_{false};
    std::atomic<bool> voiceStartHeld_{false};  // UM_VOICE_STARTED waits for the notice window
    bool videoUnavailable_ = false;

    std::mutex codecLock_;
    std::unique_ptr<video::CVideoCodec> compressor_;
    std::unique_ptr<video::CVideoCodec> localDecoder_;
    std::unique_ptr<video::CVideoCodec> pauseCompressor_;
    std::shared_ptr<CVideoDisplay> localDisplay_;
    int quality_ = video::kQualityBetter;

    std::mutex audioLock_;
    std::mutex sendLock_;
    audio::CodecState audioCodec_;
    std::unique_ptr<audio::CWavePlayer> player_;      // under the audio lock
    std::unique_ptr<audio::CWaveRecorder> recorder_;  // under the audio lock
    MixerPanels panels_;
    bool speakersMuted_ = false;  // under the audio lock
    bool switchFailed_ = false;   // under the audio lock
    std::atomic<bool> audioEnabled_{false};
    std::atomic<bool> audioRunning_{false};  // the recorder is open
    std::atomic<bool> audioUnavailable_{false};
    std::atomic<std::uint32_t> handOvers_{0};

    std::mutex participantsLock_;
    // The local user's notices made before the console gave its window (message, state; the
    // last state of each message counts).
    std::mutex heldNoticesLock_;
    std::vector<std::pair<std::uint32_t, platform::LPARAM>> heldNotices_;
    std::vector<std::shared_ptr<CUser>> participants_;
    std::size_t unlisted_ = 0;
    bool unlistedNoted_ = false;
};

}  // namespace videoconf
