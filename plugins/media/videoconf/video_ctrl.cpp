/*
 * Runs one video session: it sets up the dialog, its view and the codecs, sends pictures and
 * messages through one outbound mailbox, and routes what peers send. Local pictures pass through
 * the compressor to SendMsg; a peer's frames pass through OnPeerMessage and ReceiveFrame into that
 * user's queue, which a read thread per user serves. participantsLock_ guards the user list,
 * codecLock_ the local codecs and display, and SendMsg is called with neither held. Work for the
 * dialog is mostly posted to its window. Startup comes first, and Shutdown takes things down in a
 * fixed order.
 */
#include "plugins/media/videoconf/video_ctrl.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/byte_io.h"
#include "platform/debug.h"
#include "platform/qt/gui_executor.h"
#include "platform/test_variables.h"
#include "plugins/media/video/pause_mark.h"
#include "plugins/media/videoconf/video_conf_dlg.h"
#include "plugins/media/videoconf/video_conf_view.h"
#include "plugins/media/videoconf/video_messages_ui.h"

namespace videoconf {

namespace {

// How long a notice to the console may take.
constexpr unsigned kNoticeWaitMs = 5000;
// How long the close path lets the send thread take the last message.
constexpr std::uint32_t kGoodbyeWaitMs = 1000;

// An unknown mode gets the QCIF size, so a codec is still opened with a real picture size.
video::VideoFormat FormatOfMode(std::int32_t mode) {
    auto picture = video::PictureOfMode(mode);
    if (!picture) picture = video::PictureOfMode(video::kModeQcif);
    return {picture->width, picture->height};
}

}  // namespace

// Without the variable the divisor is 1. The clamp keeps it usable as a divisor: "0" or text that
// is no number gives 1, and "250" gives 100.
int TimeDivisor() {
    const char* value = platform::TestVariable(kTimeDivisorVariable);
    const int divisor = value ? std::atoi(value) : 1;
    return std::clamp(divisor, 1, 100);
}

CQxVideoCtrl::CQxVideoCtrl(const video::VideoSettings& settings, ViewFactory viewFactory)
    : settings_(settings),
      viewFactory_(std::move(viewFactory)),
      audioCodec_(audio::VideoconfVariant(), sendLock_) {
    mode_ = settings.sizeMode;
    quality_ = settings.Quality();
    // Called under the audio lock, from a codec switch in ProcessAudioData.
    audioCodec_.SetAudioUnavailableHandler([this] { switchFailed_ = true; });
}

CQxVideoCtrl::~CQxVideoCtrl() = default;

void CQxVideoCtrl::Startup() {
    logScope_ = std::make_unique<video::LibavLogScope>();
    // Recorded before the dialog exists, so that OnStopRequested can end this thread's loop even
    // when there is no dialog window to post to.
    startQueue_ = platform::CurrentThreadQueueId();
    dialog_ = std::make_unique<CVideoConfDlg>(*this);
    dialogWindow_ = dialog_->Window();
    // Needs dialog_, because a codec that does not open puts its reason in the dialog's status. A
    // failure does not end the start: the session goes on without video, and SendStartMessages
    // tells the peers.
    codecsReady_ = InitVideoCodecs();
    MakeView();

    // The start messages go out from the loop: the mailbox holds one message, and the send
    // thread takes it only once the plug-in is ready.
    platform::PostMessage(dialogWindow_, UM_SEND_START_MESSAGES, 0, 0);
    // Posted behind the start messages. wParam 1 switches video on, and lParam 1 broadcasts at
    // once as well.
    if (settings_.videoOnAtStart)
        platform::PostMessage(dialogWindow_, UM_VIDEO_SWITCH, 1, settings_.broadcastAtOnce ? 1 : 0);
    // A Stop that came while starting up.
    if (stopRequested_.load()) platform::PostMessage(dialogWindow_, WM_CLOSE, 0, 0);
}

// The size goes out from a broadcaster only, and ahead of the hello, which is the last of the
// start messages in every case.
void CQxVideoCtrl::SendStartMessages() {
    if (settings_.broadcaster) {
        platform::ByteWriter mode;
        mode.PutU32(static_cast<std::uint32_t>(mode_.load()));
        SendMsg(video::VIDEO_IMAGE_SIZE, mode.Bytes());
    }
    if (videoUnavailable_) SendMsg(video::VIDEO_UNAVAILABLE);
    SendMsg(video::VIDEO_HELLO);
}

void CQxVideoCtrl::MakeView() {
    if (!viewFactory_) return;
    // The result sits behind a shared pointer that the task holds too: if the wait runs out and
    // the task runs later, it still writes into live memory.
    auto made = std::make_shared<std::shared_ptr<VideoConfView>>();
    const platform::WindowHandle dialog = dialogWindow_;
    const ViewFactory factory = viewFactory_;
    CQxVideoCtrl* self = this;
    const auto status = platform::qt::RunOnGuiThread(
        [made, factory, dialog, self] { *made = factory(dialog, *self); }, kViewWaitMs);
    if (status == platform::qt::GuiCallStatus::Done && *made) {
        view_ = *made;
        dialog_->SetView(view_);
        return;
    }
    if (status == platform::qt::GuiCallStatus::NoGui) return;  // the dialog runs without widgets
    // The GUI thread did not make the window in time: a window made later goes at once, and
    // the start fails through the close path.
    platform::DebugLine("video: the dialog window was not made in time");
    if (auto gui = platform::qt::GuiExecutor()) gui->PostTask({[made] { made->reset(); }, {}});
    platform::PostMessage(dialogWindow_, WM_CLOSE, 0, 0);
}

// Takes the view away from the dialog first, then drops the controller's reference on the GUI
// thread. Moving view_ out leaves it null, so a second call returns at once.
void CQxVideoCtrl::DestroyView() {
    if (!view_) return;
    if (dialog_) dialog_->SetView(nullptr);
    auto holder = std::make_shared<std::shared_ptr<VideoConfView>>(std::move(view_));
    auto destroy = [holder] { holder->reset(); };
    // On the GUI thread itself there is no other thread to wait for, so the view is dropped
    // directly.
    if (platform::qt::OnGuiThread()) {
        destroy();
        return;
    }
    // The widgets go on their own thread, before Start returns.
    if (platform::qt::RunOnGuiThread(destroy, kViewWaitMs) != platform::qt::GuiCallStatus::Done)
        platform::DebugLine("video: the dialog window was not destroyed in time");
}

// The order matters. The two flags come first: OnPeerMessage then ignores what still arrives and
// SendMsg returns -1. The view goes before the dialog it shows, and the dialog before the codecs,
// because its capture feeds them.
void CQxVideoCtrl::Shutdown() {
    closing_ = true;
    mailboxStopped_ = true;
    DestroyView();
    ReleaseAudio();
    dialog_.reset();  // stops the capture and the dialog's workers
    std::vector<std::shared_ptr<CUser>> users;
    {
        // The list is swapped out so that the read threads are stopped without the lock; a call
        // that looks up a user meanwhile finds an empty list instead of waiting.
        std::lock_guard guard(participantsLock_);
        users.swap(participants_);
    }
    for (auto& user : users) {
        user->KillReadThread();
        user->Queue().Clear();
        user->CutView();
    }
    users.clear();
    {
        std::lock_guard guard(codecLock_);
        compressor_.reset();
        localDecoder_.reset();
        pauseCompressor_.reset();
    }
    audioCodec_.TearDown();
    logScope_.reset();
}

platform::WindowHandle CQxVideoCtrl::MainWindow() {
    // When the dialog runs without widgets, its own message window is the answer.
    if (!view_) return dialogWindow_;
    // Without a window of the console's to dock into, the dialog floats on its own.
    if (NoticeWindow() == platform::WindowHandle{}) view_->ShowTopLevel();
    return view_->Window();
}

void CQxVideoCtrl::OnStopRequested() {
    // Set before the post: if the window does not exist yet, Startup finds the flag later and
    // posts the close itself.
    stopRequested_ = true;
    if (platform::PostMessage(dialogWindow_, WM_CLOSE, 0, 0)) return;
    // No dialog to say goodbye: stop at once.
    Outbox().Stop();
    mailboxStopped_ = true;
    // The queue is named because this call may come from another thread than the one whose loop
    // must end; it is unset when Startup has not run.
    if (startQueue_ != platform::MessageQueueId{}) platform::PostQuitMessage(startQueue_, 0);
}

// Gives the last message up to 1000 ms to leave before the mailbox stops; stopping first could
// lose it. The quit message carries no queue, so this must run on the thread whose loop is to end.
void CQxVideoCtrl::FinishClose() {
    Outbox().WaitEmpty(kGoodbyeWaitMs);
    Outbox().Stop();
    mailboxStopped_ = true;
    platform::PostQuitMessage(0);
}

// Builds the body by kind of message, posts it, and returns 0 when the mailbox took it, otherwise
// -1. Audio is coded here, frames get a flag and the current mode, and everything else is the type
// byte followed by the data: an image size is 1 + 4 = 5 bytes.
int CQxVideoCtrl::SendMsg(std::uint8_t type, std::span<const std::uint8_t> data) {
    if (!dialog_ || mailboxStopped_.load()) return -1;
    std::vector<std::uint8_t> body;
    if (type == video::VIDEO_AUDIO || type == video::VIDEO_AUDIO_FIRST) {
        // PCM through the record stream: the type, four zero bytes, the codec's packet.
        auto packet = audioCodec_.Send(type, data);
        if (!packet) return -1;
        body = std::move(*packet);
    } else if (type == video::VIDEO_DELTA_FRAME || type == video::VIDEO_KEY_FRAME) {
        // Only a key frame can be marked as a paused still; a delta frame is marked live even
        // during a pause. The picture paths therefore force key frames while paused.
        const std::uint8_t flag = type == video::VIDEO_KEY_FRAME && IsPaused()
                                      ? video::kFramePausedStill
                                      : video::kFrameLive;
        body = video::WriteFrame(type, flag, mode_.load(), data);
    } else {
        body.reserve(1 + data.size());
        body.push_back(type);
        body.insert(body.end(), data.begin(), data.end());
    }
    // The end of the video, sent while the dialog closes, waits for its turn within the
    // goodbye's bound: a send side that takes nothing (a stalled link, a host that no longer
    // reads) must not hold the close for ever.
    const int posted = type == video::VIDEO_ENDED && closing_.load()
                           ? PostOutboundWithin(body, kGoodbyeWaitMs)
                           : PostOutbound(body);
    // A post that succeeded still counts as failed when the mailbox has stopped in the meantime,
    // since nothing will take the message out.
    return posted == 0 && !Outbox().IsStopped() ? 0 : -1;
}

platform::WindowHandle CQxVideoCtrl::GetData(platform::WindowHandle window) {
    const platform::WindowHandle answer = ControlObject::GetData(window);
    if (window != platform::WindowHandle{}) {
        std::vector<std::pair<std::uint32_t, platform::LPARAM>> held;
        {
            // The list is swapped out and the lock dropped before the loop, because Notify takes
            // the same lock when it finds no window and has to hold the notice again.
            std::lock_guard lock(heldNoticesLock_);
            held.swap(heldNotices_);
        }
        // The empty sender is right for each of these: Notify holds back the local user's notices
        // only.
        for (const auto& [message, state] : held) Notify(message, "", state);
        PostHeldVoiceStart();
    }
    return answer;
}

// The broadcaster's audio can be seen before the console has asked for the window: the
// notice then waits for GetData, or the console would never hand over its controls (the
// broadcast is noted as seen, and its later announcements post nothing).
void CQxVideoCtrl::PostHeldVoiceStart() {
    const platform::WindowHandle window = NoticeWindow();
    // The window is tested first, so without one the flag stays set for the next GetData. The
    // exchange lets just one of two callers post the notice.
    if (window == platform::WindowHandle{} || !voiceStartHeld_.exchange(false)) return;
    // Checked again because things may have changed while the notice was held: the broadcast may
    // have ended, or the audio here may have started or failed.
    if (broadcastSeen_.load() && !audioRunning_.load() && !audioUnavailable_.load())
        platform::PostMessage(window, UM_VOICE_STARTED, 0, 0);
}

// Tells the console about a user and waits up to 5000 ms for its answer. An empty sender means the
// local user and goes out as wParam 0. Without a console window, a peer's notice is dropped and
// the local user's is held.
void CQxVideoCtrl::Notify(std::uint32_t message, const std::string& sender,
                          platform::LPARAM state) {
    const platform::WindowHandle window = NoticeWindow();
    if (window == platform::WindowHandle{}) {
        // The camera can fail before the console has asked for the window: the local user's
        // state then waits for it (GetData), or the console would never learn it.
        if (!sender.empty()) return;
        std::lock_guard lock(heldNoticesLock_);
        // Only the newest state per message is kept: state 0 followed by state 1 for the same
        // message leaves a single notice with 1.
        std::erase_if(heldNotices_, [message](const auto& held) { return held.first == message; });
        heldNotices_.emplace_back(message, state);
        return;
    }
    auto text = std::make_shared<std::string>(sender);
    const platform::WPARAM wParam =
        sender.empty() ? 0 : reinterpret_cast<platform::WPARAM>(text->c_str());
    platform::SendOptions options;
    options.timeoutMs = kNoticeWaitMs;
    options.flags = platform::SMTO_BLOCK;
    // The text lives until a handler that outlasts the wait has returned.
    options.onLateResult = [text](platform::LRESULT) {};
    platform::SendMessageEx(window, message, wParam, state, options);
}

// Unlike Notify, it holds nothing back: without a console window the flag is dropped. It carries
// no pointer, so nothing has to outlive a late handler.
void CQxVideoCtrl::NotifyFlag(std::uint32_t message, platform::WPARAM flag) {
    const platform::WindowHandle window = NoticeWindow();
    if (window == platform::WindowHandle{}) return;
    platform::SendOptions options;
    options.timeoutMs = kNoticeWaitMs;
    options.flags = platform::SMTO_BLOCK;
    platform::SendMessageEx(window, message, flag, 0, options);
}

// ---- Codecs ----

bool CQxVideoCtrl::InitVideoCodecs() {
    const video::VideoFormat format = FormatOfMode(mode_.load());
    std::lock_guard guard(codecLock_);
    compressor_.reset();
    localDecoder_.reset();
    pauseCompressor_.reset();
    auto compressor = std::make_unique<video::CVideoCodec>();
    if (!compressor->Open(format, video::CVideoCodec::kCompress)) {
        dialog_->SetStatus(kStatusNoCompression);
        videoUnavailable_ = true;
        return false;
    }
    compressor->SetQuality(quality_);
    auto decoder = std::make_unique<video::CVideoCodec>();
    if (!decoder->Open(format, video::CVideoCodec::kDecompress)) {
        dialog_->SetStatus(kStatusNoDecompression);
        videoUnavailable_ = true;
        return false;
    }
    // The marked still has a compressor of its own, so that compressor_'s output stays the picture
    // without the mark. SendPauseFrame starts from that output each time.
    auto pause = std::make_unique<video::CVideoCodec>();
    if (!pause->Open(format, video::CVideoCodec::kCompress)) {
        dialog_->SetStatus(kStatusNoCompression);
        videoUnavailable_ = true;
        return false;
    }
    pause->SetQuality(quality_);
    compressor_ = std::move(compressor);
    localDecoder_ = std::move(decoder);
    pauseCompressor_ = std::move(pause);
    return true;
}

bool CQxVideoCtrl::EnsureLocalDecoder() {
    std::lock_guard guard(codecLock_);
    // An existing decoder is kept. Without one, nothing is opened while the codecs are not ready,
    // and the answer is false.
    if (localDecoder_ || !codecsReady_.load()) return localDecoder_ != nullptr;
    auto decoder = std::make_unique<video::CVideoCodec>();
    if (!decoder->Open(FormatOfMode(mode_.load()), video::CVideoCodec::kDecompress)) {
        dialog_->SetStatus(kStatusNoDecompression);
        videoUnavailable_ = true;
        return false;
    }
    localDecoder_ = std::move(decoder);
    // The fresh decoder has no earlier picture to apply a delta to, so the next coded picture must
    // be a key frame.
    if (compressor_) compressor_->ForceKeyFrame();
    return true;
}

// Without the decoder, captured pictures are still coded and sent; the preview stops, and
// SendPauseFrame has nothing to draw its mark on.
void CQxVideoCtrl::DeleteLocalDecoder() {
    std::lock_guard guard(codecLock_);
    localDecoder_.reset();
}

void CQxVideoCtrl::ForceKeyFrame() {
    std::lock_guard guard(codecLock_);
    if (compressor_) compressor_->ForceKeyFrame();
}

void CQxVideoCtrl::SetQuality(int quality) {
    std::lock_guard guard(codecLock_);
    // Kept even when no compressor is open, because InitVideoCodecs gives this value to the ones
    // it opens later.
    quality_ = quality;
    if (compressor_) compressor_->SetQuality(quality);
    if (pauseCompressor_) pauseCompressor_->SetQuality(quality);
}

void CQxVideoCtrl::SetLocalDisplay(std::shared_ptr<CVideoDisplay> display) {
    // Pictures are drawn under this same lock, so once the call returns none of them goes to the
    // former display.
    std::lock_guard guard(codecLock_);
    localDisplay_ = std::move(display);
}

// Codes a camera picture, shows it in the preview and sends it when the camera is broadcasting.
// The preview is the decoded output, so the user sees the picture with the codec's losses, as the
// peers do.
void CQxVideoCtrl::OnCapturedPicture(std::span<const std::uint8_t> picture) {
    std::vector<std::uint8_t> coded;
    bool isKey = false;
    {
        std::lock_guard guard(codecLock_);
        if (!compressor_) return;
        if (IsPaused()) compressor_->ForceKeyFrame();
        if (!compressor_->Compress(picture, isKey)) return;
        if (localPreview.load() && localDecoder_ && localDisplay_ &&
            localDecoder_->Decompress(compressor_->Output(), isKey))
            localDisplay_->DrawFrame(localDecoder_->Output());
        // The output is copied under the lock, because the next Compress replaces it. SendMsg can
        // wait on the mailbox and so runs after the lock is gone. An empty copy means there is
        // nothing to send.
        if (capturingIsBroadcast.load())
            coded.assign(compressor_->Output().begin(), compressor_->Output().end());
    }
    if (!coded.empty())
        SendMsg(isKey ? video::VIDEO_KEY_FRAME : video::VIDEO_DELTA_FRAME, coded);
}

// Works as OnCapturedPicture does, but the caller decides with send and key whether the picture
// goes out and whether it must be a key frame.
void CQxVideoCtrl::OnAviPicture(std::span<const std::uint8_t> picture, bool send, bool key) {
    std::vector<std::uint8_t> coded;
    bool isKey = false;
    {
        std::lock_guard guard(codecLock_);
        if (!compressor_) return;
        if (key || IsPaused()) compressor_->ForceKeyFrame();
        if (!compressor_->Compress(picture, isKey)) return;
        if (localPreview.load() && localDecoder_ && localDisplay_ &&
            localDecoder_->Decompress(compressor_->Output(), isKey))
            localDisplay_->DrawFrame(localDecoder_->Output());
        if (send) coded.assign(compressor_->Output().begin(), compressor_->Output().end());
    }
    if (coded.empty()) return;
    SendMsg(isKey ? video::VIDEO_KEY_FRAME : video::VIDEO_DELTA_FRAME, coded);
    // The marked still follows the plain picture, so during a pause the last picture the peers get
    // is the one with the mark.
    if (IsPaused()) SendPauseFrame();
}

void CQxVideoCtrl::OnCameraGone() { platform::PostMessage(dialogWindow_, UM_CAMERA_GONE, 0, 0); }

// Makes a still with the pause mark from the last coded picture: decode it, draw the mark, show it
// locally, code it again and send it. It does nothing before the first coded picture or without
// the local decoder.
void CQxVideoCtrl::SendPauseFrame() {
    std::vector<std::uint8_t> coded;
    {
        std::lock_guard guard(codecLock_);
        if (!compressor_ || !localDecoder_ || !pauseCompressor_) return;
        if (compressor_->Output().empty()) return;
        if (!localDecoder_->Decompress(compressor_->Output(), true)) return;
        const video::VideoFormat format = localDecoder_->Format();
        // The mark is drawn on a copy, which leaves the decoder's own output as it was.
        std::vector<std::uint8_t> picture(localDecoder_->Output().begin(),
                                          localDecoder_->Output().end());
        video::DrawPauseMark(picture, format.width, format.height);
        if (localDisplay_) localDisplay_->DrawFrame(picture);
        // The still must stand alone, since the receivers' last picture is not the one this
        // compressor coded last.
        pauseCompressor_->ForceKeyFrame();
        bool isKey = false;
        if (!pauseCompressor_->Compress(picture, isKey)) return;
        coded.assign(pauseCompressor_->Output().begin(), pauseCompressor_->Output().end());
    }
    SendMsg(video::VIDEO_KEY_FRAME, coded);
}

// Sends the last marked still again without coding it anew, for a peer that joined or lost its
// picture during the pause. Nothing goes out when not paused or when no still has been coded yet.
void CQxVideoCtrl::PauseFrameCheck() {
    if (!IsPaused()) return;
    std::vector<std::uint8_t> coded;
    {
        std::lock_guard guard(codecLock_);
        if (!pauseCompressor_ || pauseCompressor_->Output().empty()) return;
        coded.assign(pauseCompressor_->Output().begin(), pauseCompressor_->Output().end());
    }
    SendMsg(video::VIDEO_KEY_FRAME, coded);
}

// ---- Received messages ----

void CQxVideoCtrl::OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) {
    // Messages that arrive once the close has begun, or before the dialog exists, are dropped, as
    // are those that cannot be read.
    if (closing_.load() || !dialog_) return;
    auto message = video::ReadVideoMessage(data);
    if (!message) return;
    const bool broadcaster = settings_.broadcaster;
    platform::ByteWriter mode;
    mode.PutU32(static_cast<std::uint32_t>(mode_.load()));
    switch (message->type) {
        case video::VIDEO_DELTA_FRAME:
        case video::VIDEO_KEY_FRAME:
            ReceiveFrame(sender, message->frame);
            break;
        case video::VIDEO_LIST_REFRESH:
            RefreshUserList();
            break;
        case video::VIDEO_AUDIO:
        case video::VIDEO_AUDIO_FIRST:
            ReceiveAudio(sender, data);
            break;
        case video::VIDEO_HELLO:
        case video::VIDEO_KEYFRAME_REQUEST:
            // A newcomer hears that the broadcaster's audio runs before it learns the size.
            if (broadcaster && message->type == video::VIDEO_HELLO && audioEnabled_.load())
                SendMsg(video::VIDEO_BROADCAST_AUDIO, std::vector<std::uint8_t>{1});
            if (broadcaster) SendMsg(video::VIDEO_IMAGE_SIZE, mode.Bytes());
            // While pictures flow, the next one is coded as a key frame. During a pause there may
            // be no next one, so the stored still is sent at once.
            ForceKeyFrame();
            PauseFrameCheck();
            break;
        case video::VIDEO_UNAVAILABLE:
            Notify(UM_USER_CAMERA_VIEW, sender, 0);
            break;
        case video::VIDEO_AUDIO_UNAVAILABLE:
            Notify(UM_AUDIO_FAILED, sender, 0);
            break;
        case video::VIDEO_CAMERA_FAILED:
            Notify(UM_USER_CAMERA_VIEW, sender, 1);
            break;
        case video::VIDEO_MIC_FAILED:
            // A microphone failure uses the same console message as the talk state, with 2 as its
            // value.
            Notify(UM_USER_TALK_STATE, sender, 2);
            break;
        case video::VIDEO_MIC_STATE:
            Notify(UM_USER_TALK_STATE, sender, message->state);
            break;
        case video::VIDEO_CAMERA_STATE:
            Notify(UM_USER_CAMERA_STATE, sender, message->state);
            break;
        case video::VIDEO_ENDED:
            // The participant stays listed: its video has ended, but a later frame can ask for a
            // panel again.
            RemoveUser(sender, false);
            break;
        case video::VIDEO_IMAGE_SIZE:
            // The announced size settles the question, so ReceiveFrame no longer has to take it
            // from the first frame. A mode that is unknown or already in use posts no switch.
            firstFrameCheck_ = false;
            if (video::IsKnownMode(message->mode) && message->mode != mode_.load())
                platform::PostMessage(dialogWindow_, UM_APPLY_IMAGE_SIZE,
                                      static_cast<platform::WPARAM>(message->mode), 0);
            break;
        case video::VIDEO_PAUSE_FRAME_REQUEST:
            PauseFrameCheck();
            break;
        case video::VIDEO_BROADCAST_AUDIO:
            // This PC's audio neither runs nor has failed: the console may hand over its
            // controls once the broadcaster's audio runs.
            if (message->state == 1) {
                // Only the first announcement acts. Setting voiceStartHeld_ and then calling
                // PostHeldVoiceStart serves both cases: with a console window the notice goes out
                // now, without one GetData sends it.
                if (!broadcastSeen_.exchange(true) && !audioRunning_.load() &&
                    !audioUnavailable_.load()) {
                    voiceStartHeld_ = true;
                    PostHeldVoiceStart();
                }
            } else if (message->state == 0) {
                // Clearing both flags lets a later announcement count as the first again and
                // cancels a start that still waits for the window.
                broadcastSeen_ = false;
                voiceStartHeld_ = false;
                if (audioRunning_.load()) platform::PostMessage(NoticeWindow(), UM_VOICE_STOPPED, 0, 0);
            }
            break;
        default:
            break;
    }
}

// The caller holds participantsLock_. The answer is null for an unknown id, and the shared pointer
// keeps the user alive after the lock is released, even if it leaves the list.
std::shared_ptr<CUser> CQxVideoCtrl::FindUserLocked(const std::string& userId) {
    for (auto& user : participants_)
        if (user->UserId() == userId) return user;
    return nullptr;
}

// Takes a peer's frame in steps: find or add the sender, ask the dialog for a panel once, check
// the picture size, then queue the frame for the sender's read thread. Frames from a hidden user
// are dropped at the start.
void CQxVideoCtrl::ReceiveFrame(const std::string& sender, const video::FrameBody& frame) {
    std::shared_ptr<CUser> user;
    bool askPanel = false;
    std::optional<std::int32_t> switchTo;
    {
        std::lock_guard guard(participantsLock_);
        user = FindUserLocked(sender);
        if (!user) {
            // A sender that no user list named is added with its id as its name, but only up to a
            // limit, so that unknown ids cannot grow the list without end. The debug line is
            // written once.
            if (unlisted_ >= kMaxUnlistedParticipants) {
                if (!unlistedNoted_) platform::DebugLine("video: too many unlisted senders");
                unlistedNoted_ = true;
                return;
            }
            ++unlisted_;
            user = std::make_shared<CUser>(sender, sender, 0, mode_.load());
            participants_.push_back(user);
        }
        if (user->hidden) return;
        // A droppable frame opens no panel. The flag keeps the frames that come before the panel
        // is made from asking again.
        if (!user->panelAsked && frame.flag != video::kFrameDroppable) {
            user->panelAsked = true;
            askPanel = true;
        }
        // Only a receiver adopts the size of a frame, and only once: the exchange clears the check
        // even when the modes agree.
        if (!settings_.broadcaster && firstFrameCheck_.exchange(false) && frame.mode != user->mode)
            switchTo = frame.mode;
    }
    if (askPanel) {
        // The message carries its own reference, so the user stays alive while it is under way.
        // When the post fails, that reference is freed here.
        auto* carried = new std::shared_ptr<CUser>(user);
        if (!platform::PostMessage(dialogWindow_, UM_ADD_VIDEO_PANEL, 0,
                                   reinterpret_cast<platform::LPARAM>(carried),
                                   [carried] { delete carried; }))
            delete carried;
    }
    if (switchTo) {
        // The key frame is asked for once the dialog has switched: asked at once, it could
        // come while the pictures of the old size still stand, be freed with them, and leave
        // the new picture waiting for the broadcaster's next key frame.
        if (!video::IsKnownMode(*switchTo) ||
            !platform::PostMessage(dialogWindow_, UM_APPLY_IMAGE_SIZE,
                                   static_cast<platform::WPARAM>(*switchTo), kAskKeyFrameAfterSwitch))
            SendMsg(video::VIDEO_KEYFRAME_REQUEST);
        // The frame that showed the other size is not queued.
        return;
    }
    video::QueueAnswer answer;
    {
        std::lock_guard guard(participantsLock_);
        // The lock was released in between; user keeps the object alive. The read thread starts
        // with the first frame that is not droppable.
        if (!user->ReadThreadRunning()) {
            if (frame.flag == video::kFrameDroppable) return;
            // The thread gets the address of the controller's flag, so it must have ended before
            // the controller goes; Shutdown sees to that.
            user->EnsureReadThread(&mailboxStopped_);
        }
        answer = user->Queue().Push(frame.type, frame.flag, frame.mode, frame.coded);
    }
    user->FrameArrived();
    // The request goes out whether the frame was queued or dropped, and after the lock is
    // released, because SendMsg can wait.
    if (answer == video::QueueAnswer::kQueuedAskKey || answer == video::QueueAnswer::kDroppedAskKey)
        SendMsg(video::VIDEO_KEYFRAME_REQUEST);
}

// ---- Participants ----

void CQxVideoCtrl::SetUserList(std::span<const std::uint8_t> data) {
    platform::ByteReader reader(data);
    std::uint32_t count = 0;
    // The count is read as signed, so zero and values from 0x80000000 up are ignored.
    if (!reader.ReadU32(count) || static_cast<std::int32_t>(count) <= 0) return;
    auto readText = [&](std::string& out) {
        out.clear();
        std::uint8_t c = 0;
        while (reader.ReadU8(c)) {
            if (c == 0) return true;
            out.push_back(static_cast<char>(c));
        }
        return false;
    };
    std::lock_guard guard(participantsLock_);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t host = 0;
        std::string name, id;
        // A count larger than the data ends the loop at the first incomplete entry; the users read
        // before it stay.
        if (!reader.ReadU8(host) || !readText(name) || !readText(id)) break;
        if (auto user = FindUserLocked(id)) {
            // A known id takes only the new name; its host value, mode and picture state are left
            // alone.
            user->name = name;
        } else {
            participants_.push_back(std::make_shared<CUser>(name, id, host, mode_.load()));
        }
    }
}

// Ends a user's picture. With deleteIt the user leaves the list; otherwise it stays, no longer
// hidden. An unknown id does nothing. It joins the user's read thread, so it must never be called
// from that thread.
void CQxVideoCtrl::RemoveUser(const std::string& userId, bool deleteIt) {
    std::shared_ptr<CUser> user;
    std::thread readThread;
    bool hadPanel = false;
    {
        std::lock_guard guard(participantsLock_);
        user = FindUserLocked(userId);
        if (!user || !dialog_) return;
        if (deleteIt) {
            participants_.erase(std::find(participants_.begin(), participants_.end(), user));
        } else {
            user->hidden = false;
        }
        // The thread is taken out under the lock but joined after it, so that the wait for its
        // current work does not hold up everyone who needs the list.
        readThread = user->TakeReadThread();
        user->CutView();
        user->Queue().Clear();
        hadPanel = user->hasPanel || user->panelAsked;
        // With both flags cleared, the next frame of a user who stays listed asks for a panel
        // again.
        user->hasPanel = false;
        user->panelAsked = false;
    }
    if (readThread.joinable()) readThread.join();
    (void)hadPanel;
    // The dialog drops the panel and the hidden-videos entry, whichever it has.
    auto* id = new std::string(userId);
    if (!platform::PostMessage(dialogWindow_, UM_REMOVE_VIDEO_PANEL, 0,
                               reinterpret_cast<platform::LPARAM>(id), [id] { delete id; }))
        delete id;
    // Reports the video state of the remaining users; with none left, nothing is sent.
    SendReceiveState(false, false, true, false);
}

// Stops a user's picture as RemoveUser does, but keeps the user listed as hidden and posts nothing
// to the dialog. ReceiveFrame then drops the user's frames, and the report shows the peers who is
// hidden.
void CQxVideoCtrl::HideUser(const std::string& userId) {
    std::thread readThread;
    {
        std::lock_guard guard(participantsLock_);
        auto user = FindUserLocked(userId);
        if (!user) return;
        user->hidden = true;
        readThread = user->TakeReadThread();
        user->CutView();
        user->Queue().Clear();
        user->hasPanel = false;
        user->panelAsked = false;
    }
    if (readThread.joinable()) readThread.join();
    SendReceiveState(false, false, true, false);
}

// Clearing the flag is enough: HideUser reset panelAsked, so the next frame that is not droppable
// asks for a panel.
void CQxVideoCtrl::ShowUser(const std::string& userId) {
    std::lock_guard guard(participantsLock_);
    if (auto user = FindUserLocked(userId)) user->hidden = false;
}

// Removes the participants with replayed ids. The ids are collected first, because RemoveUser
// takes the lock itself and erases from the list being walked.
void CQxVideoCtrl::RefreshUserList() {
    std::vector<std::string> replayed;
    {
        std::lock_guard guard(participantsLock_);
        for (auto& user : participants_)
            if (video::IsReplayedId(user->UserId())) replayed.push_back(user->UserId());
    }
    for (const std::string& id : replayed) RemoveUser(id, true);
}

bool CQxVideoCtrl::CreateUserView(const std::shared_ptr<CUser>& user,
                                  const std::shared_ptr<CVideoDisplay>& display) {
    std::lock_guard guard(participantsLock_);
    // The request may have gone stale on its way through the dialog: a user removed, hidden or
    // closed since then has left the list or lost panelAsked, and a user with a panel must not get
    // a second one.
    if (!FindUserLocked(user->UserId()) || !user->panelAsked || user->hasPanel) return false;
    if (!codecsReady_.load()) return false;
    auto decoder = std::make_shared<video::CVideoCodec>();
    if (!decoder->Open(FormatOfMode(mode_.load()), video::CVideoCodec::kDecompress)) return false;
    user->SetView(std::move(decoder), display);
    user->hasPanel = true;
    user->hidden = false;
    // The user's mode must match the format the decoder was just opened with.
    user->mode = mode_.load();
    return true;
}

// Cuts every user's picture and returns the ids of those who had a panel or were waiting for one.
// The users stay listed, their hidden flags stand, and they take the current mode.
std::vector<std::string> CQxVideoCtrl::CloseAllPictures() {
    std::vector<std::string> closed;
    std::lock_guard guard(participantsLock_);
    for (auto& user : participants_) {
        user->CutView();
        user->Queue().Clear();
        if (user->hasPanel || user->panelAsked) closed.push_back(user->UserId());
        user->hasPanel = false;
        user->panelAsked = false;
        user->mode = mode_.load();
    }
    return closed;
}

// Tells the peers which users are hidden here, for video, audio or both. Asking for hidden and for
// none at once is contradictory and sends nothing, and neither does an empty list.
void CQxVideoCtrl::SendReceiveState(bool hiddenWanted, bool noneWanted, bool video, bool audio) {
    if (hiddenWanted && noneWanted) return;
    std::vector<video::ReportEntry> entries;
    {
        std::lock_guard guard(participantsLock_);
        for (auto& user : participants_) entries.push_back({user->UserId(), user->hidden});
    }
    if (entries.empty()) return;
    const std::uint8_t scope = (video ? video::kScopeVideo : 0) | (audio ? video::kScopeAudio : 0);
    std::vector<std::uint8_t> body = video::WriteReceiveState(entries, noneWanted, hiddenWanted, scope);
    // The written body already starts with its type byte, and SendMsg puts the type in front
    // itself, so the two are split here; otherwise the byte would go out twice.
    SendMsg(body[0], std::span<const std::uint8_t>(body).subspan(1));
}

// ---- DispatchMsg ----

void CQxVideoCtrl::OnDispatch(std::int32_t kind, std::span<const std::uint8_t> data) {
    switch (kind) {
        case 0:
            SetUserList(data);
            break;
        case 1: {
            if (data.empty()) break;
            // The id ends at the first zero byte or, without one, at the end of the data: '4',
            // '2', 0, 'x' names the user "42".
            const auto end = std::find(data.begin(), data.end(), 0);
            RemoveUser(std::string(data.begin(), end), true);
            break;
        }
        case 2:
            platform::PostMessage(dialogWindow_, UM_TALK_STOP, 0, 0);
            break;
        case 3:
            if (HasRecordStream()) platform::PostMessage(dialogWindow_, UM_TALK_START, 0, 0);
            break;
        case 4:
            platform::PostMessage(dialogWindow_, UM_VIDEO_SWITCH, 0, 0);
            break;
        case 5:
            // Video on, without broadcasting: the user starts the camera.
            if (codecsReady_.load()) platform::PostMessage(dialogWindow_, UM_VIDEO_SWITCH, 1, 0);
            break;
        case 6:
            SendMsg(video::VIDEO_KEYFRAME_REQUEST);
            break;
        case 9: {
            // Needs at least one byte: nonzero posts the size command with 1, while zero posts it
            // with 0 and asks for a burst of key frames too. The current size is sent in both
            // cases.
            if (data.empty()) break;
            platform::ByteWriter mode;
            mode.PutU32(static_cast<std::uint32_t>(mode_.load()));
            SendMsg(video::VIDEO_IMAGE_SIZE, mode.Bytes());
            platform::PostMessage(dialogWindow_, UM_SIZE_COMMANDS, data[0] != 0 ? 1 : 0, 0);
            if (data[0] == 0) platform::PostMessage(dialogWindow_, UM_KEYFRAME_BURST, 0, 0);
            break;
        }
        default:
            break;
    }
}

}  // namespace videoconf
