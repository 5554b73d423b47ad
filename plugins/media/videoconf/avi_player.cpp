#include "plugins/media/videoconf/avi_player.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>

#include "platform/time_text.h"

namespace videoconf {

Placement PlaceMovie(int w, int h, int pictureWidth, int pictureHeight) {
    if (w <= 0 || h <= 0 || (w == pictureWidth && h == pictureHeight))
        return {0, 0, pictureWidth, pictureHeight};
    // w / h < W / H, compared without division.
    if (static_cast<std::int64_t>(w) * pictureHeight < static_cast<std::int64_t>(pictureWidth) * h) {
        const int width = static_cast<int>(static_cast<std::int64_t>(w) * pictureHeight / h);
        return {(pictureWidth - width) / 2, 0, width, pictureHeight};
    }
    const int height = static_cast<int>(static_cast<std::int64_t>(h) * pictureWidth / w);
    return {0, (pictureHeight - height) / 2, pictureWidth, height};
}

int TrackbarPositionOf(std::int64_t ms, std::int64_t durationMs) {
    if (durationMs <= 0) return 0;
    return static_cast<int>(std::clamp<std::int64_t>(ms * kTrackbarRange / durationMs, 0, kTrackbarRange));
}

std::int64_t TimeOfTrackbar(int position, std::int64_t durationMs) {
    if (durationMs <= 0) return 0;
    return static_cast<std::int64_t>(std::clamp(position, 0, kTrackbarRange)) * durationMs / kTrackbarRange;
}

// ---- CAviVideo ----

CAviVideo::CAviVideo(std::unique_ptr<AviVideoReader> reader, int pictureWidth, int pictureHeight,
                     AviFrameSink& sink, platform::WindowHandle dialog)
    : reader_(std::move(reader)),
      sink_(sink),
      dialog_(dialog),
      pictureWidth_(pictureWidth),
      pictureHeight_(pictureHeight) {
    startMs_ = reader_->TimeOf(reader_->First());
    endMs_ = reader_->TimeOf(reader_->End());
    place_ = PlaceMovie(reader_->Width(), reader_->Height(), pictureWidth_, pictureHeight_);
    thread_ = std::thread([this] { Run(); });
}

CAviVideo::~CAviVideo() {
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    sws_freeContext(scaler_);
}

Placement CAviVideo::Place() const {
    return PlaceMovie(reader_->Width(), reader_->Height(), pictureWidth_, pictureHeight_);
}

void CAviVideo::Queue(Request request) {
    {
        std::lock_guard guard(lock_);
        requests_.push_back(request);
    }
    wake_.notify_all();
}

void CAviVideo::Play(std::int64_t positionMs, std::uint32_t intervalMs) {
    {
        std::lock_guard guard(lock_);
        startTick_ = std::chrono::steady_clock::now() - std::chrono::milliseconds(positionMs);
        intervalMs_ = std::max<std::uint32_t>(1, intervalMs);
        playing_ = true;
        finished_ = false;
    }
    keyNext_ = true;
    wake_.notify_all();
}

void CAviVideo::Halt() {
    std::lock_guard guard(lock_);
    playing_ = false;
    finished_ = true;
}

void CAviVideo::SetInterval(std::uint32_t intervalMs) {
    {
        std::lock_guard guard(lock_);
        intervalMs_ = std::max<std::uint32_t>(1, intervalMs);
    }
    wake_.notify_all();
}

void CAviVideo::Show(std::int64_t positionMs) {
    Queue({Request::Kind::kShow, positionMs, 0, 0, !seeking_.load(), false});
}

void CAviVideo::SeekTo(std::int64_t positionMs, bool seeking) {
    seeking_ = seeking;
    {
        std::lock_guard guard(lock_);
        startTick_ = std::chrono::steady_clock::now() - std::chrono::milliseconds(positionMs);
    }
    Queue({Request::Kind::kShow, positionMs, 0, 0, !seeking, !seeking});
}

void CAviVideo::SendPauseFrame() { Queue({Request::Kind::kPause}); }

void CAviVideo::Resize(int pictureWidth, int pictureHeight) {
    Queue({Request::Kind::kResize, 0, pictureWidth, pictureHeight});
}

std::int64_t CAviVideo::Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 startTick_)
        .count();
}

void CAviVideo::Run() {
    std::unique_lock guard(lock_);
    auto due = std::chrono::steady_clock::now();
    for (;;) {
        if (quit_) return;
        if (!requests_.empty()) {
            const Request request = requests_.front();
            requests_.pop_front();
            guard.unlock();
            switch (request.kind) {
                case Request::Kind::kShow:
                    ShowFrame(reader_->FrameAt(startMs_ + std::max<std::int64_t>(0, request.positionMs)),
                              request.send, request.key);
                    break;
                case Request::Kind::kPause:
                    sink_.OnAviPause();
                    break;
                case Request::Kind::kResize:
                    pictureWidth_ = request.width;
                    pictureHeight_ = request.height;
                    place_ = PlaceMovie(reader_->Width(), reader_->Height(), pictureWidth_, pictureHeight_);
                    break;
            }
            guard.lock();
            continue;
        }
        if (!playing_) {
            wake_.wait(guard);
            due = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs_);
            continue;
        }
        if (wake_.wait_until(guard, due) == std::cv_status::no_timeout) continue;
        due += std::chrono::milliseconds(intervalMs_);
        // A late tick does not make up for the ticks it missed.
        const auto now = std::chrono::steady_clock::now();
        if (due < now) due = now + std::chrono::milliseconds(intervalMs_);
        if (seeking_.load()) continue;
        guard.unlock();
        Tick();
        guard.lock();
    }
}

void CAviVideo::Tick() {
    std::int64_t elapsed = 0;
    {
        std::lock_guard guard(lock_);
        elapsed = Elapsed();
    }
    const std::int64_t frame = reader_->FrameAt(startMs_ + std::max<std::int64_t>(0, elapsed));
    if (frame < reader_->End()) {
        ShowFrame(frame, true, false);
        platform::PostMessage(dialog_, UM_AVI_POSITION,
                              static_cast<platform::WPARAM>(reader_->TimeOf(frame) - startMs_), 0);
        return;
    }
    ShowFrame(reader_->End() - 1, true, false);
    platform::PostMessage(dialog_, UM_AVI_POSITION, static_cast<platform::WPARAM>(endMs_ - startMs_), 0);
    if (repeat_.load()) {
        std::lock_guard guard(lock_);
        startTick_ = std::chrono::steady_clock::now();
        platform::PostMessage(dialog_, UM_AVI_POSITION, 0, 0);
        return;
    }
    {
        std::lock_guard guard(lock_);
        playing_ = false;
        finished_ = true;
    }
    platform::PostMessage(dialog_, UM_AVI_VIDEO_END, 0, 0);
}

void CAviVideo::ShowFrame(std::int64_t frame, bool send, bool key) {
    frame = std::clamp(frame, reader_->First(), reader_->End() - 1);
    // A frame that cannot be read or fitted is skipped.
    if (!reader_->ReadFrame(frame, frame_) || !Fit(frame_)) return;
    if (keyNext_.exchange(false)) key = true;
    sink_.OnAviPicture(picture_, send, key);
}

bool CAviVideo::Fit(const std::vector<std::uint8_t>& frame) {
    const int w = reader_->Width();
    const int h = reader_->Height();
    picture_.assign(static_cast<std::size_t>(pictureWidth_) * pictureHeight_ * 3, 0);
    if (w == pictureWidth_ && h == pictureHeight_) {
        std::copy(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(picture_.size()), picture_.begin());
        return true;
    }
    // Point sampling into the placement; the rest stays black.
    scaler_ = sws_getCachedContext(scaler_, w, h, AV_PIX_FMT_BGR24, place_.width, place_.height,
                                   AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler_ || place_.width <= 0 || place_.height <= 0) return false;
    const std::uint8_t* source[4] = {frame.data(), nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {w * 3, 0, 0, 0};
    std::uint8_t* target[4] = {
        picture_.data() + (static_cast<std::size_t>(place_.y) * pictureWidth_ + place_.x) * 3, nullptr,
        nullptr, nullptr};
    const int targetStrides[4] = {pictureWidth_ * 3, 0, 0, 0};
    sws_scale(scaler_, source, sourceStrides, 0, h, target, targetStrides);
    return true;
}

// ---- CAviPlayerWnd ----

CAviPlayerWnd::CAviPlayerWnd(std::string fileName, int pictureWidth, int pictureHeight,
                             AviFrameSink& sink, platform::WindowHandle dialog)
    : fileName_(std::move(fileName)) {
    const AviProbe probe = ProbeAviFile(fileName_);
    if (!probe.opened) {
        errors_.push_back(kAviErrorOpening);
        return;
    }
    // The sound track plays only through the dialog's wave player, which the audio that travels
    // with video owns; without it the file's sound is not played.
    if (probe.hasVideo) {
        auto reader = AviVideoReader::Open(fileName_);
        if (!reader) {
            errors_.push_back(kAviVideoFailed);
        } else {
            video_ = std::make_unique<CAviVideo>(std::move(reader), pictureWidth, pictureHeight, sink, dialog);
        }
    }
    if (!video_) return;
    durationMs_ = video_->EndMs() - video_->StartMs();
    durationText_ = platform::ElapsedTimeText(static_cast<std::uint64_t>(durationMs_));
    video_->Show(0);
}

std::string CAviPlayerWnd::TimeText() const {
    std::string position = platform::ElapsedTimeText(static_cast<std::uint64_t>(std::max<std::int64_t>(0, positionMs_)));
    // With hours in the duration the position shows them too, so that the text keeps its width.
    if (WideTimeText() && position.size() <= 5) position = "00:" + position;
    return position + "/ " + durationText_;
}

std::string CAviPlayerWnd::Play(std::uint32_t intervalMs) {
    if (video_) {
        // At the trackbar's end playback starts from the first frame.
        const std::int64_t position =
            trackbar_ >= kTrackbarRange ? 0 : TimeOfTrackbar(trackbar_, durationMs_);
        video_->SetRepeat(repeat_);
        video_->Play(position, intervalMs);
    }
    stopped_ = false;
    return "Playing: " + fileName_;
}

std::string CAviPlayerWnd::Stop(bool pause) {
    if (video_) video_->Halt();
    if (!pause) {
        SetPosition(0);
        if (video_) video_->Show(0);
        stopped_ = true;
    }
    return (pause ? "Paused: " : "Stopped: ") + fileName_;
}

void CAviPlayerWnd::SendPauseFrame() {
    if (video_) video_->SendPauseFrame();
}

void CAviPlayerWnd::ShowFrameAtSlider() {
    if (video_) video_->Show(TimeOfTrackbar(trackbar_, durationMs_));
}

void CAviPlayerWnd::SetRepeat(bool repeat) {
    repeat_ = repeat;
    if (video_) video_->SetRepeat(repeat);
}

void CAviPlayerWnd::SetInterval(std::uint32_t intervalMs) {
    if (video_) video_->SetInterval(intervalMs);
}

void CAviPlayerWnd::Resize(int pictureWidth, int pictureHeight) {
    if (video_) video_->Resize(pictureWidth, pictureHeight);
}

void CAviPlayerWnd::Scroll(int position, bool end) {
    // Seeking suppresses sending until the trackbar is released; the frame then shown goes out
    // as a key frame.
    seeking_ = !end;
    const std::int64_t t = TimeOfTrackbar(position, durationMs_);
    if (video_) video_->SeekTo(t, seeking_);
    positionMs_ = t;
    trackbar_ = std::clamp(position, 0, kTrackbarRange);
}

void CAviPlayerWnd::SetPosition(std::int64_t ms) {
    // Positions the video thread reported before a seek are stale.
    if (seeking_) return;
    positionMs_ = ms;
    trackbar_ = TrackbarPositionOf(ms, durationMs_);
}

void CAviPlayerWnd::OnVideoEnd() {
    stopped_ = true;
    SetPosition(durationMs_);
}

}  // namespace videoconf
