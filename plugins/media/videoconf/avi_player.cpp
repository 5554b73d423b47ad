#include "plugins/media/videoconf/avi_player.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>

#include "platform/debug.h"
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
    restartTicks_ = true;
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

void CAviVideo::SyncClock(std::int64_t positionMs) {
    std::lock_guard guard(lock_);
    startTick_ = std::chrono::steady_clock::now() - std::chrono::milliseconds(positionMs);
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
                    tickFrame_ = -1;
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
    if (restartTicks_.exchange(false)) tickFrame_ = -1;
    const std::int64_t frame =
        std::max(tickFrame_, reader_->FrameAt(startMs_ + std::max<std::int64_t>(0, elapsed)));
    tickFrame_ = frame;
    if (frame < reader_->End()) {
        ShowFrame(frame, true, false);
        platform::PostMessage(dialog_, UM_AVI_POSITION,
                              static_cast<platform::WPARAM>(reader_->TimeOf(frame) - startMs_), 0);
        return;
    }
    ShowFrame(reader_->End() - 1, true, false);
    platform::PostMessage(dialog_, UM_AVI_POSITION, static_cast<platform::WPARAM>(endMs_ - startMs_), 0);
    if (repeat_.load() && !audioClock_.load()) {
        std::lock_guard guard(lock_);
        tickFrame_ = -1;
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

// ---- CAviAudio ----

namespace {
// The pieces handed to the wave player, the timer that feeds them, and the pieces the device
// keeps queued before it starts.
constexpr std::int64_t kAudioPieceMs = 200;
constexpr auto kAudioTimer = std::chrono::milliseconds(500);
constexpr int kAudioStartThreshold = 5;
}  // namespace

CAviAudio::CAviAudio(std::unique_ptr<AviAudioReader> reader, AviSoundSink& sink, platform::WindowHandle dialog)
    : reader_(std::move(reader)), sink_(sink), dialog_(dialog) {
    playStart_ = next_ = reader_->First();
    samplesPerPiece_ = std::max<std::int64_t>(1, SampleAt(StartMs() + kAudioPieceMs) - reader_->First());
    bytesPerPiece_ = static_cast<std::size_t>(samplesPerPiece_) * static_cast<std::size_t>(reader_->SampleBytes());
    taken_ = sink_.WithWavePlayer([this](audio::CWavePlayer& player) {
        speechShape_ = player.Shape();
        speechBytes_ = player.PcmBytesPerPacket();
        speechThreshold_ = player.StartThreshold();
        speechOpen_ = player.IsOpen();
        player.Close();
        player.FlushBufferQueue();
        player.SetShape({static_cast<unsigned>(reader_->Rate()), static_cast<unsigned>(reader_->Channels())});
        player.SetPcmBytesPerPacket(static_cast<std::uint32_t>(bytesPerPiece_));
        usable_ = player.TestOpen() && player.Open();
        player.SetStartThreshold(kAudioStartThreshold);
    });
    // A sound track that cannot play gives the player back at once.
    if (!usable_) GiveBack();
}

CAviAudio::~CAviAudio() {
    timer_.Stop();
    GiveBack();
}

void CAviAudio::GiveBack() {
    if (!taken_) return;
    taken_ = false;
    sink_.WithWavePlayer([this](audio::CWavePlayer& player) {
        player.Close();
        player.FlushBufferQueue();
        player.Panel().SetLevel(0);
        player.SetShape(speechShape_);
        player.SetPcmBytesPerPacket(speechBytes_);
        player.SetStartThreshold(speechThreshold_);
        if (speechOpen_ && !player.Open()) platform::DebugLine("video: the wave player did not open again for speech");
    });
}

std::int64_t CAviAudio::SampleAt(std::int64_t ms) const {
    return std::clamp(reader_->SampleAt(ms), reader_->First(), reader_->End() - 1);
}

void CAviAudio::Play(std::int64_t ms) {
    timer_.Stop();
    playStart_ = next_ = SampleAt(ms);
    ended_ = false;
    sink_.WithWavePlayer([](audio::CWavePlayer& player) {
        player.Drain(false);
        player.SetStartThreshold(kAudioStartThreshold);
    });
    timer_.Start(dialog_, UM_AVI_AUDIO_TICK, kAudioTimer);
}

void CAviAudio::Halt(bool wait, std::int64_t ms) {
    timer_.Stop();
    sink_.WithWavePlayer([wait](audio::CWavePlayer& player) {
        player.Drain(wait);
        player.Panel().SetLevel(0);
    });
    playStart_ = next_ = SampleAt(ms);
    ended_ = false;
}

void CAviAudio::MoveTo(std::int64_t ms) {
    // The device's count of played samples starts again with the new playback start.
    DropPlayed();
    playStart_ = next_ = SampleAt(ms);
    ended_ = false;
}

void CAviAudio::DropPlayed() {
    sink_.WithWavePlayer([](audio::CWavePlayer& player) {
        player.Drain(false);
        player.Panel().SetLevel(0);
    });
}

CAviAudio::FeedResult CAviAudio::Feed() {
    FeedResult result = FeedResult::kFed;
    const bool hasPlayer = sink_.WithWavePlayer([&](audio::CWavePlayer& player) {
        if (!player.IsOpen()) return;  // the speakers are muted
        const int room = player.PreparedBuffers() - player.StartThreshold() - player.Outstanding();
        std::vector<std::uint8_t> read;
        for (int i = 0; i < room; ++i) {
            read.clear();
            const std::int64_t n = reader_->Read(next_, samplesPerPiece_, read);
            if (n <= 0) break;
            next_ += n;
            std::vector<std::uint8_t> piece(bytesPerPiece_, 0);
            std::copy_n(read.begin(), std::min(read.size(), piece.size()), piece.begin());
            player.WavePlay(std::move(piece));
        }
        // A stream that ends early, or cannot be read on, ends here too.
        if (next_ < reader_->End() && room > 0 && read.empty()) next_ = reader_->End();
        if (next_ < reader_->End()) return;
        // The end: what the player holds is played out.
        player.SetStartThreshold(0);
        player.WavePlay(std::nullopt);
        player.SetStartThreshold(kAudioStartThreshold);
        ended_ = true;
        result = FeedResult::kEnd;
    });
    return hasPlayer ? result : FeedResult::kNoPlayer;
}

bool CAviAudio::PlayedOut() {
    int outstanding = 0;
    sink_.WithWavePlayer([&](audio::CWavePlayer& player) { outstanding = player.Outstanding(); });
    return outstanding == 0;
}

std::int64_t CAviAudio::GetPosition(std::int64_t spanEndMs) {
    int outstanding = 0;
    std::optional<std::int64_t> played;
    if (!sink_.WithWavePlayer([&](audio::CWavePlayer& player) {
            outstanding = player.Outstanding();
            played = player.PlayedSamples();
        }))
        return 0;
    if (ended_ && outstanding == 0) return spanEndMs + 1;
    if (!played) return -1;
    return reader_->TimeOf(playStart_ + *played);
}

void CAviAudio::Rewind() {
    sink_.WithWavePlayer([](audio::CWavePlayer& player) {
        player.Drain(true);
        player.Panel().SetLevel(0);
    });
    playStart_ = next_ = reader_->First();
    ended_ = false;
}

CAviPlayerWnd::CAviPlayerWnd(std::string fileName, int pictureWidth, int pictureHeight,
                             AviFrameSink& sink, AviSoundSink* sound, platform::WindowHandle dialog)
    : fileName_(std::move(fileName)) {
    const AviProbe probe = ProbeAviFile(fileName_);
    if (!probe.opened) {
        errors_.push_back(kAviErrorOpening);
        return;
    }
    // The sound track plays through the dialog's wave player, which the audio that travels with
    // the video owns; without one the file's sound is not played.
    if (probe.hasAudio && sound && sound->WithWavePlayer([](audio::CWavePlayer&) {})) {
        if (auto reader = AviAudioReader::Open(fileName_)) {
            auto audio = std::make_unique<CAviAudio>(std::move(reader), *sound, dialog);
            if (audio->Usable()) audio_ = std::move(audio);
        }
        if (!audio_) errors_.push_back(kAviAudioFailed);
    }
    if (probe.hasVideo) {
        auto reader = AviVideoReader::Open(fileName_);
        if (!reader) {
            errors_.push_back(kAviVideoFailed);
        } else {
            video_ = std::make_unique<CAviVideo>(std::move(reader), pictureWidth, pictureHeight, sink, dialog);
        }
    }
    if (!audio_ && !video_) return;
    // The span is the sound's, unless the video ends later.
    std::int64_t start = 0;
    std::int64_t end = 0;
    if (audio_) {
        start = audio_->StartMs();
        end = audio_->EndMs();
    }
    if (video_ && (!audio_ || video_->EndMs() > end)) {
        start = video_->StartMs();
        end = video_->EndMs();
    }
    spanStartMs_ = start;
    durationMs_ = end - start;
    durationText_ = platform::ElapsedTimeText(static_cast<std::uint64_t>(durationMs_));
    if (video_) video_->Show(0);
}

CAviPlayerWnd::~CAviPlayerWnd() {
    // The sound stops before the video's thread ends.
    audio_.reset();
    video_.reset();
}

std::string CAviPlayerWnd::TimeText() const {
    std::string position = platform::ElapsedTimeText(static_cast<std::uint64_t>(std::max<std::int64_t>(0, positionMs_)));
    // With hours in the duration the position shows them too, so that the text keeps its width.
    if (WideTimeText() && position.size() <= 5) position = "00:" + position;
    return position + "/ " + durationText_;
}

std::string CAviPlayerWnd::Play(std::uint32_t intervalMs) {
    intervalMs_ = intervalMs;
    // At the trackbar's end playback starts from the first sample.
    const std::int64_t position = trackbar_ >= kTrackbarRange ? 0 : TimeOfTrackbar(trackbar_, durationMs_);
    audioClock_ = audio_ != nullptr;
    if (audio_) {
        audio_->Play(spanStartMs_ + position);
        // The first pieces go at once, so that the sound starts with the pictures.
        audio_->Feed();
    }
    if (video_) {
        video_->SetRepeat(repeat_);
        video_->SetAudioClock(audioClock_);
        video_->Play(position, intervalMs);
    }
    stopped_ = false;
    return "Playing: " + fileName_;
}

std::string CAviPlayerWnd::Stop(bool pause) {
    if (audio_) {
        // On stop the sound starts over; on pause it goes on from the trackbar's position.
        audio_->Halt(true, spanStartMs_ + (pause ? TimeOfTrackbar(trackbar_, durationMs_) : 0));
    }
    audioClock_ = false;
    if (video_) {
        video_->Halt();
        video_->SetAudioClock(false);
    }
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
    intervalMs_ = intervalMs;
    if (video_) video_->SetInterval(intervalMs);
}

void CAviPlayerWnd::Resize(int pictureWidth, int pictureHeight) {
    if (video_) video_->Resize(pictureWidth, pictureHeight);
}

void CAviPlayerWnd::Scroll(int position, bool end) {
    // Seeking pauses the sound and suppresses sending until the trackbar is released; the frame
    // then shown goes out as a key frame.
    if (!end && !seeking_ && audio_) audio_->DropPlayed();
    seeking_ = !end;
    const std::int64_t t = TimeOfTrackbar(position, durationMs_);
    if (audio_ && audioClock_) audio_->MoveTo(spanStartMs_ + t);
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

bool CAviPlayerWnd::OnVideoEnd() {
    // While the sound drives the clock its side ends or repeats both.
    if (audio_ && audioClock_) return false;
    stopped_ = true;
    SetPosition(durationMs_);
    return true;
}

void CAviPlayerWnd::SyncVideoToSound() {
    if (!video_ || !audio_ || !audioClock_ || video_->Finished()) return;
    // A position the device cannot tell keeps the current frame.
    const std::int64_t position = audio_->GetPosition(spanStartMs_ + durationMs_);
    if (position >= 0) video_->SyncClock(position - spanStartMs_);
}

bool CAviPlayerWnd::OnAudioTick() {
    if (!audio_ || !audioClock_ || seeking_) return false;
    const CAviAudio::FeedResult fed = audio_->Feed();
    if (fed == CAviAudio::FeedResult::kNoPlayer) {
        // The console took the speakers back: the video goes on by the wall clock.
        audio_->StopTimer();
        audioClock_ = false;
        if (video_ && !video_->Finished()) {
            video_->SetAudioClock(false);
            return false;
        }
        stopped_ = true;
        return true;
    }
    const bool videoRunning = video_ && !video_->Finished();
    if (!videoRunning) SetPosition(audio_->NextMs() - spanStartMs_);
    if (fed != CAviAudio::FeedResult::kEnd || videoRunning) {
        SyncVideoToSound();
        return false;
    }
    // Both have ended. The sound the device still holds is heard to its end before the
    // playback starts over or stops: the drain's bound would cut it short.
    if (!audio_->PlayedOut()) return false;
    audio_->Rewind();
    if (repeat_) {
        SetPosition(0);
        if (video_) video_->Play(0, intervalMs_);
        return false;
    }
    audio_->StopTimer();
    audioClock_ = false;
    if (video_) {
        video_->Halt();
        video_->SetAudioClock(false);
    }
    stopped_ = true;
    SetPosition(durationMs_);
    return true;
}

}  // namespace videoconf
