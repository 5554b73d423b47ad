/*
 * Runs the plug-in's life and moves speech and state between the peers, the codec and the audio
 * thread. Startup brings up codec, dialog and thread in that order, then either publishes the
 * thread through active_ or drops the dialog and marks audio unavailable. OnPeerMessage decodes
 * and plays under the receiving lock and sends what follows from it after unlocking. Outgoing
 * messages pass through SendMsg, which refuses them once packerStop_ is set.
 */
#include "plugins/media/voicechat/voice_ctrl.h"

#include "platform/debug.h"
#include "plugins/media/audio/audio_variant.h"
#include "plugins/media/audio/voice_packet.h"
#include "plugins/media/voicechat/dlg_thread.h"
#include "plugins/media/voicechat/voice_chat_dlg.h"
#include "plugins/media/voicechat/voice_messages_ui.h"

namespace voicechat {

namespace {
// How often a producer waiting for the mailbox looks at its stop token.
constexpr std::uint32_t kSlotPollMs = 50;
}  // namespace

CVoiceCtrl::CVoiceCtrl(VoiceInit init, std::function<void()> stopPlugin)
    : init_(init),
      stopPlugin_(std::move(stopPlugin)),
      codec_(audio::VoicechatVariant(), sending_),
      panels_(std::make_shared<PanelAccess>()) {
    // The flag carries a failure out of codec_.Receive: OnPeerMessage clears it before the call
    // and reads it after, so that the reply to the peers can wait until the lock is released.
    codec_.SetAudioUnavailableHandler([this] { switchFailed_ = true; });
}

// After an earlier Shutdown, thread_ is null and dialog_ is the empty handle, so this second pass
// has no thread to wait for.
CVoiceCtrl::~CVoiceCtrl() { Shutdown(); }

void CVoiceCtrl::Startup() {
    codec_.SetUpAtStart(init_.flags);  // without a codec the plug-in runs and sends no speech

    dialog_ = CVoiceChatDlg::Create(CVoiceChatDlg::Setup{CloseAllowed(), panels_});
    thread_ = std::make_unique<CDlgThread>(*this, dialog_, panels_);
    thread_->Start();
    const bool ready = thread_->DialogReady().Wait(kDialogReadyWaitMs);
    // AudioOpened is asked only once the wait has succeeded; a timeout counts as no audio.
    if (!ready || !thread_->AudioOpened()) {
        // Audio is unavailable: the dialog is forgotten, and GetData tells the peers.
        if (!ready) platform::DebugLine("voicechat: the audio thread did not get ready");
        // active_ stays null on this path, so OnPeerMessage drops what arrives; thread_ is kept
        // until Shutdown ends it.
        audioUnavailable_ = true;
        CVoiceChatDlg::Destroy(dialog_);
        dialog_ = {};
        return;
    }
    {
        std::lock_guard lock(receiving_);
        active_ = thread_.get();
    }
    CVoiceChatDlg::Attach(dialog_, thread_->Window());
}

// Without audio nothing is announced here, because ReportAudioUnavailable sends VOICE_STARTED
// itself. With flags 6 (2 + 4) the caption gets its "+" and a talk start is posted.
void CVoiceCtrl::OnReady() {
    if (audioUnavailable_) return;
    SendMsg(audio::VOICE_STARTED, {});
    CVoiceChatDlg::Place(dialog_, init_.x, init_.y, (init_.flags & kInitMsAdpcm) != 0);
    if (init_.flags & kInitTalkAtStart) platform::PostMessage(CommandWindow(), UM_TALK_START, 0, 0);
}

void CVoiceCtrl::Shutdown() {
    stopping_ = true;
    // Set before Quit: a capture thread waiting in PackVoice for the mailbox has to let go, or the
    // audio thread's end could wait on it.
    packerStop_.Set();
    if (thread_) {
        if (!thread_->Quit(kDialogThreadEndWaitMs))
            platform::DebugLine("voicechat: the audio thread did not end in time");
        thread_.reset();
    }
    // The dialog's widgets go on the GUI thread before Start returns.
    CVoiceChatDlg::Destroy(dialog_);
    dialog_ = {};
    codec_.TearDown();
}

void CVoiceCtrl::OnStopRequested() {
    stopRequested_ = true;
    stopping_ = true;
    packerStop_.Set();
}

void CVoiceCtrl::StopFromDialog() {
    // The exchange lets stopPlugin_ run at most once, and not at all when OnStopRequested came
    // first.
    if (stopRequested_.exchange(true)) return;
    if (stopPlugin_) stopPlugin_();
}

void CVoiceCtrl::ForgetDialog() {
    // Taking the lock waits out an OnPeerMessage that is still using the player or the devices;
    // later ones find null and return.
    std::lock_guard lock(receiving_);
    active_ = nullptr;
}

platform::WindowHandle CVoiceCtrl::CommandWindow() const {
    if (dialog_ != platform::WindowHandle{}) return dialog_;
    return thread_ ? thread_->Window() : platform::WindowHandle{};
}

platform::WindowHandle CVoiceCtrl::MainWindow() {
    return audioUnavailable_ ? platform::WindowHandle{} : CommandWindow();
}

platform::WindowHandle CVoiceCtrl::GetData(platform::WindowHandle window) {
    // Stored first, since the failure report below posts its notice to this window.
    SetNoticeWindow(window);
    if (audioUnavailable_) {
        ReportAudioUnavailable();
        return {};
    }
    embedded_ = true;
    return CommandWindow();
}

void CVoiceCtrl::ReportAudioUnavailable() {
    if (unavailableReported_.exchange(true)) return;
    SendMsg(audio::VOICE_STARTED, {});
    SendMsg(audio::VOICE_UNAVAILABLE, {});
    PostNotice(UM_AUDIO_FAILED, 0);
}

void CVoiceCtrl::OnDispatch(std::int32_t kind, std::span<const std::uint8_t>) {
    if (kind == 0) platform::PostMessage(CommandWindow(), UM_TALK_STOP, 0, 0);
    if (kind == 1) platform::PostMessage(CommandWindow(), UM_TALK_START, 0, 0);
}

void CVoiceCtrl::OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) {
    if (data.empty()) return;  // no type byte to read
    bool unavailable = false;
    std::uint32_t notice = 0;
    platform::LPARAM state = 0;
    {
        std::lock_guard lock(receiving_);
        // Checked under the lock, so active_ cannot be cleared while this message is being played.
        if (stopping_ || !active_) return;
        switch (data[0]) {
            case audio::VOICE_AUDIO:
            case audio::VOICE_AUDIO_FIRST: {
                audio::CWavePlayer* player = active_->Player();
                if (!player || !player->IsOpen()) break;  // closed while the speakers are muted
                switchFailed_ = false;
                auto decoded = codec_.Receive(data, sender, active_->Devices());
                unavailable = switchFailed_;
                // Receive was handed the devices and may have switched codecs, so the player's
                // state is checked again before it gets the packet.
                if (decoded && player->IsOpen()) player->ProcessPacket(std::move(*decoded));
                break;
            }
            case audio::VOICE_UNAVAILABLE:
                notice = UM_AUDIO_FAILED;
                break;
            case audio::VOICE_TALK_STATE:
                // A message without its state byte leaves notice at 0, and the console hears
                // nothing.
                if (data.size() < 2) break;
                notice = UM_USER_TALK_STATE;
                // The byte is read as signed: 0xFF arrives as -1, not 255.
                state = static_cast<std::int8_t>(data[1]);
                break;
            default:
                break;
        }
    }
    // Done outside the lock because SendNotice can wait up to 5000 ms for the console, which would
    // hold up ForgetDialog and further speech.
    if (unavailable) {
        SendMsg(audio::VOICE_UNAVAILABLE, {});
        PostNotice(UM_AUDIO_FAILED, 0);
    }
    if (notice != 0) SendNotice(notice, sender, state);
}

// Other types go out as the type byte followed by the data, so VOICE_STARTED with no data is a
// one-byte message. A full or refusing outbox gives -1; waiting for room is PackVoice's part.
int CVoiceCtrl::SendMsg(std::uint8_t type, std::span<const std::uint8_t> data) {
    if (packerStop_.IsSet()) return -1;
    std::vector<std::uint8_t> message;
    if (audio::VoicechatVariant().IsSpeechType(type)) {
        auto packet = codec_.Send(type, data);
        if (!packet) return -1;
        message = std::move(*packet);
    } else {
        message.reserve(data.size() + 1);
        message.push_back(type);
        message.insert(message.end(), data.begin(), data.end());
    }
    return PostOutbound(message) == 0 ? 0 : -1;
}

bool CVoiceCtrl::SelectCodec(const audio::CodecRow& row) { return codec_.SetUp(row); }

std::uint32_t CVoiceCtrl::PcmBytesPerPacket() {
    const std::uint32_t bytes = codec_.SendPcmBytes();
    // With no codec set up the size is 0, and the MS ADPCM row's size is used in its place.
    return bytes != 0 ? bytes : audio::VoicechatVariant().MsAdpcmRow().pcmBytes;
}

std::uint32_t CVoiceCtrl::PlayerPcmBytes() const {
    const std::uint32_t bytes = codec_.ReceivePcmBytes();
    return bytes != 0 ? bytes : audio::VoicechatVariant().MsAdpcmRow().pcmBytes;
}

void CVoiceCtrl::PackVoice(std::uint8_t type, std::span<const std::uint8_t> pcm,
                           std::stop_token stop) {
    // Waits for the free slot, but never past the recorder's or the plug-in's stop.
    while (!Outbox().WaitEmpty(kSlotPollMs)) {
        // The packet is dropped on any of these stops, each noticed within about one 50 ms poll.
        if (stop.stop_requested() || packerStop_.IsSet() || Outbox().IsStopped()) return;
    }
    SendMsg(type, pcm);
}

void CVoiceCtrl::PostNotice(std::uint32_t message, platform::LPARAM state) {
    const platform::WindowHandle window = NoticeWindow();
    if (window != platform::WindowHandle{}) platform::PostMessage(window, message, 0, state);
}

void CVoiceCtrl::SendNotice(std::uint32_t message, const std::string& sender,
                            platform::LPARAM state) {
    const platform::WindowHandle window = NoticeWindow();
    if (window == platform::WindowHandle{}) return;
    // The window receives a raw pointer into this copy. onLateResult shares its ownership, as a
    // plain local would be gone if the wait timed out while the handler was still reading.
    auto text = std::make_shared<std::string>(sender);
    platform::SendOptions options;
    options.timeoutMs = kNoticeWaitMs;
    options.flags = platform::SMTO_BLOCK;
    // The text lives until a handler that outlasts the wait has returned.
    options.onLateResult = [text](platform::LRESULT) {};
    platform::SendMessageEx(window, message, reinterpret_cast<platform::WPARAM>(text->c_str()),
                            state, options);
}

}  // namespace voicechat
