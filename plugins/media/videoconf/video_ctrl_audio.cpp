// The audio side of CQxVideoCtrl: the codec and its streams, the wave player that plays what the
// peers say, the microphone's wave recorder, and speech received with its codec switch.
#include <algorithm>

#include "platform/debug.h"
#include "plugins/media/audio/audio_variant.h"
#include "plugins/media/audio/voice_packet.h"
#include "plugins/media/video/video_messages.h"
#include "plugins/media/videoconf/video_conf_dlg.h"
#include "plugins/media/videoconf/video_ctrl.h"
#include "plugins/media/videoconf/video_messages_ui.h"

namespace videoconf {

namespace {
// How often a recorder waiting for the mailbox looks at its stop token.
constexpr std::uint32_t kSlotPollMs = 50;

const audio::AudioVariant& Variant() { return audio::VideoconfVariant(); }
}  // namespace

bool CQxVideoCtrl::SelectAudioCodec() {
    return audioCodec_.SetUpAtStart(settings_.msAdpcm ? Variant().msAdpcmInitMask : 0);
}

bool CQxVideoCtrl::CreateAudioStreams(const audio::CodecRow& row) { return audioCodec_.SetUp(row); }

bool CQxVideoCtrl::HasRecordStream() {
    std::lock_guard lock(audioLock_);
    return audioCodec_.HasStreams();
}

bool CQxVideoCtrl::StartAudio() {
    ++handOvers_;
    // A second hand-over while the audio runs keeps its codec and player, and never waits for
    // an incoming packet that holds the audio lock.
    if (audioEnabled_.load()) return true;
    bool ok = true;
    {
        std::lock_guard lock(audioLock_);
        if (!audioCodec_.HasStreams() && !SelectAudioCodec()) {
            ok = false;
        } else if (!player_) {
            auto player = std::make_unique<audio::CWavePlayer>(Variant(), audio::PanelRect{});
            player->SetPcmBytesPerPacket(audioCodec_.ReceivePcmBytes());
            if (player->Open()) {
                player_ = std::move(player);
                std::lock_guard panels(panels_.mutex);
                panels_.speakers = &player_->Panel();
            } else {
                platform::DebugLine("video: the wave player could not be opened");
                ok = false;
            }
        }
    }
    if (!ok) {
        audioUnavailable_ = true;
        platform::PostMessage(NoticeWindow(), UM_AUDIO_FAILED, 0, 0);
        // The GUI thread never waits for the mailbox: the dialog sends type 4.
        platform::PostMessage(dialogWindow_, UM_AUDIO_START_FAILED, 0, 0);
    }
    return ok;
}

void CQxVideoCtrl::ReportAudioFailed() {
    audioUnavailable_ = true;
    SendMsg(video::VIDEO_AUDIO_UNAVAILABLE);
    platform::PostMessage(NoticeWindow(), UM_AUDIO_FAILED, 0, 0);
}

void CQxVideoCtrl::StopAudio() {
    if (settings_.broadcaster && audioEnabled_.load())
        SendMsg(video::VIDEO_BROADCAST_AUDIO, std::vector<std::uint8_t>{0});
    ReleaseAudio();
}

void CQxVideoCtrl::ReleaseAudio() {
    {
        std::lock_guard panels(panels_.mutex);
        panels_.speakers = nullptr;
        panels_.microphone = nullptr;
    }
    std::lock_guard lock(audioLock_);
    recorder_.reset();  // joins its capture thread
    audioRunning_ = false;
    player_.reset();
    audioEnabled_ = false;
    speakersMuted_ = false;
}

MicOutcome CQxVideoCtrl::StartMicrophone(bool& wave, bool& lineIn) {
    wave = lineIn = false;
    {
        std::lock_guard lock(audioLock_);
        if (audioRunning_.load() || !audioEnabled_.load() || !audioCodec_.HasStreams())
            return MicOutcome::kUnchanged;
        if (!recorder_) recorder_ = std::make_unique<audio::CWaveRecorder>(Variant(), *this, audio::PanelRect{});
        if (recorder_->Open()) {
            audioRunning_ = true;
            wave = !recorder_->Panel().WaveSourceName().empty();
            lineIn = !recorder_->Panel().LineInSourceName().empty();
            std::lock_guard panels(panels_.mutex);
            panels_.microphone = &recorder_->Panel();
        } else {
            recorder_.reset();
        }
    }
    const std::int8_t state = audioRunning_.load() ? 1 : 2;
    Notify(UM_USER_TALK_STATE, "", state);
    SendMsg(video::VIDEO_MIC_STATE, std::vector<std::uint8_t>{static_cast<std::uint8_t>(state)});
    return state == 1 ? MicOutcome::kOn : MicOutcome::kFailed;
}

bool CQxVideoCtrl::StopMicrophone() {
    {
        std::lock_guard lock(audioLock_);
        if (!recorder_ || !audioRunning_.load()) return false;
        recorder_->Stop();  // its closing silence
        recorder_->Close();
        audioRunning_ = false;
    }
    SendMsg(video::VIDEO_MIC_STATE, std::vector<std::uint8_t>{0});
    return true;
}

void CQxVideoCtrl::SetSpeakersMuted(bool muted) {
    {
        std::lock_guard lock(audioLock_);
        if (!player_ || speakersMuted_ == muted) return;
        speakersMuted_ = muted;
        if (muted) {
            player_->Close();
            player_->FlushBufferQueue();
            player_->Panel().SetLevel(0);
        } else {
            // The AVI player's sound track keeps the format it set up.
            if (!aviSourceActive.load()) player_->SetPcmBytesPerPacket(audioCodec_.ReceivePcmBytes());
            if (!player_->Open()) platform::DebugLine("video: the wave player did not open again");
        }
    }
    // None wanted while muted, all wanted again afterwards.
    SendReceiveState(false, muted, false, true);
}

void CQxVideoCtrl::SetMicrophoneMuted(bool muted) {
    std::lock_guard lock(audioLock_);
    if (!recorder_ || !recorder_->IsOpen()) return;
    if (muted) {
        recorder_->Stop();
        recorder_->Panel().SetLevel(0);
    } else {
        recorder_->Start();
    }
}

void CQxVideoCtrl::SelectAudioSource(int command) {
    std::lock_guard lock(audioLock_);
    if (recorder_) recorder_->Panel().SelectSourceOfCommand(command);
}

void CQxVideoCtrl::ReceiveAudio(const std::string& sender, std::span<const std::uint8_t> body) {
    bool muted = false;
    bool failed = false;
    {
        std::lock_guard lock(audioLock_);
        if (!audioEnabled_.load() || captureStarting.load()) return;
        // With the AVI player as the source nothing received is played, as when muted.
        muted = speakersMuted_ || aviSourceActive.load();
        if (!muted && player_) failed = ProcessAudioData(sender, body);
    }
    // Muted: the senders hear that this PC wants no audio.
    if (muted) SendReceiveState(false, true, false, true);
    if (failed) ReportAudioFailed();
}

bool CQxVideoCtrl::ProcessAudioData(const std::string& sender, std::span<const std::uint8_t> body) {
    switchFailed_ = false;
    auto decoded = audioCodec_.Receive(body, sender, {recorder_.get(), player_.get()});
    if (decoded && player_->IsOpen()) player_->ProcessPacket(std::move(*decoded));
    return switchFailed_;
}

std::uint32_t CQxVideoCtrl::PcmBytesPerPacket() {
    const std::uint32_t bytes = audioCodec_.SendPcmBytes();
    return bytes != 0 ? bytes : Variant().MsAdpcmRow().pcmBytes;
}

void CQxVideoCtrl::PackVoice(std::uint8_t type, std::span<const std::uint8_t> pcm,
                             std::stop_token stop) {
    // Waits for the free slot, but never past the recorder's or the plug-in's stop.
    while (!Outbox().WaitEmpty(kSlotPollMs)) {
        if (stop.stop_requested() || mailboxStopped_.load() || Outbox().IsStopped()) return;
    }
    SendMsg(type, pcm);
}

bool CQxVideoCtrl::WithWavePlayer(const std::function<void(audio::CWavePlayer&)>& work) {
    std::lock_guard lock(audioLock_);
    if (!player_) return false;
    work(*player_);
    return true;
}

}  // namespace videoconf
