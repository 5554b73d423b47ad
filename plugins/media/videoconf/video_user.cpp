/*
 * Each participant's coded frames are turned into pictures on a thread of its own. The thread
 * starts on request, wakes when a frame arrives or a short timeout passes, takes the oldest queued
 * frame, decodes it and draws it. Decoder and display are set and cut together under the view
 * lock, which is not held while decoding, so closing a view need not wait for a decode.
 */
#include "plugins/media/videoconf/video_user.h"

#include <array>

#include "plugins/media/video/video_messages.h"

namespace videoconf {

namespace {
constexpr std::uint32_t kReadWakeMs = 20;
}

CUser::CUser(std::string displayName, std::string userId, std::uint8_t host, std::int32_t m)
    : name(std::move(displayName)), hostFlag(host), mode(m), userId_(std::move(userId)) {}

CUser::~CUser() { KillReadThread(); }

void CUser::SetView(std::shared_ptr<video::CVideoCodec> decoder,
                    std::shared_ptr<CVideoDisplay> display) {
    std::lock_guard guard(viewLock_);
    decoder_ = std::move(decoder);
    display_ = std::move(display);
}

void CUser::CutView() {
    std::lock_guard guard(viewLock_);
    decoder_.reset();
    display_.reset();
}

bool CUser::HasDecoder() const {
    std::lock_guard guard(viewLock_);
    return decoder_ != nullptr;
}

// A thread whose loop has ended still counts as running until it is taken. The flag behind
// `mailboxStopped` must outlive the thread; null means only the stop event ends it.
void CUser::EnsureReadThread(const std::atomic<bool>* mailboxStopped) {
    if (thread_.joinable()) return;
    stop_ = std::make_shared<platform::Event>(platform::ResetMode::Manual, false);
    thread_ = std::thread([this, stop = stop_, mailboxStopped] {
        ReadVideoDataThread(stop, mailboxStopped);
    });
}

// The loop uses this object's members, so the caller must join the returned thread before the
// CUser is destroyed; the destructor no longer sees it.
std::thread CUser::TakeReadThread() {
    if (stop_) stop_->Set();
    return std::move(thread_);
}

void CUser::KillReadThread() {
    std::thread thread = TakeReadThread();
    if (thread.joinable()) thread.join();
}

void CUser::ReadVideoDataThread(std::shared_ptr<platform::Event> stop,
                                const std::atomic<bool>* mailboxStopped) {
    std::array<platform::Event*, 2> events{stop.get(), &frameArrived_};
    for (;;) {
        const int which = platform::WaitForAny(events, kReadWakeMs);
        if (which == 0 || (mailboxStopped && mailboxStopped->load())) break;
        std::shared_ptr<video::CVideoCodec> decoder;
        std::shared_ptr<CVideoDisplay> display;
        {
            std::lock_guard guard(viewLock_);
            decoder = decoder_;
            display = display_;
        }
        // Until the panel exists the frames wait in the queue (bounded by its trim), so that
        // the key frame that asked for the panel is drawn in it.
        if (!decoder || !display) continue;
        // One frame per pass: if three arrive during one wait, the first is decoded at once and
        // the others on later wakes, at most 20 ms apart.
        auto record = queue_.TakeOldest();
        if (!record) continue;
        const auto picture = video::PictureOfMode(record->mode);
        if (!picture || picture->width != decoder->Format().width ||
            picture->height != decoder->Format().height)
            continue;  // a frame of the other size mode is freed without drawing
        if (!decoder->Decompress(record->coded, record->key)) continue;
        std::lock_guard guard(viewLock_);
        // A view cut or replaced during the decode no longer matches. Drawing under the lock makes
        // CutView wait for a draw in progress.
        if (display_ == display) display->DrawFrame(decoder->Output());
    }
}

}  // namespace videoconf
