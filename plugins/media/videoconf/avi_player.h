// The AVI file as the video source. CAviPlayerWnd is the player's state beside the video
// dialog on the start thread: the file, its span and time texts, the trackbar position and the
// play, pause, stop, repeat and seek commands. CAviVideo does the video work on a thread of its
// own, as the camera's capture does: on a timer of three frame intervals it fetches the frame
// due at the playback clock, fits it into the controller's picture and hands it to its sink,
// which compresses it, shows it in the local panel and sends it. CAviAudio feeds the sound track
// to the dialog's wave player in 200 ms pieces on a 500 ms timer of the start thread; while it
// plays, the wave device's position is the playback clock that the video follows.
//
// The dialog never waits for the video thread, except when it deletes the player: every
// command is queued to the thread, and the thread posts the position and the end of the file
// back to the dialog's window.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_timer.h"
#include "platform/window_messages.h"
#include "plugins/media/audio/wave_player.h"
#include "plugins/media/videoconf/avi_reader.h"

struct SwsContext;

namespace videoconf {

// The video thread's messages to the dialog: the position in milliseconds (wParam), and the
// end of the file without repeat.
inline constexpr std::uint32_t UM_AVI_POSITION = platform::WM_USER + 0x148;
inline constexpr std::uint32_t UM_AVI_VIDEO_END = platform::WM_USER + 0x149;
// The sound track's timer tick, to the dialog.
inline constexpr std::uint32_t UM_AVI_AUDIO_TICK = platform::WM_USER + 0x147;

// Where the movie frame sits inside the controller's picture.
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Placement&) const = default;
};
// A frame of the picture's size fills it; otherwise the frame keeps its shape, at the
// picture's full height (centred across) or full width (centred down).
Placement PlaceMovie(int frameWidth, int frameHeight, int pictureWidth, int pictureHeight);

// The trackbar's range, and the position of a time and the time of a position, in 64 bits; with
// a duration of 0 the position stays 0.
inline constexpr int kTrackbarRange = 10000;
int TrackbarPositionOf(std::int64_t ms, std::int64_t durationMs);
std::int64_t TimeOfTrackbar(int position, std::int64_t durationMs);

class AviFrameSink {
  public:
    virtual ~AviFrameSink() = default;
    // One fitted picture, 24 bits, rows top-down: compressed (as a key frame when `key`), shown
    // locally and, when `send`, sent; on the video thread.
    virtual void OnAviPicture(std::span<const std::uint8_t> picture, bool send, bool key) = 0;
    // The pause frame after the last picture; on the video thread.
    virtual void OnAviPause() = 0;
};

// The dialog's wave player, which the audio that travels with the video owns.
class AviSoundSink {
  public:
    virtual ~AviSoundSink() = default;
    // Runs the work with the wave player under the audio's lock; false when there is none.
    virtual bool WithWavePlayer(const std::function<void(audio::CWavePlayer&)>& work) = 0;
};

class CAviVideo {
  public:
    CAviVideo(std::unique_ptr<AviVideoReader> reader, int pictureWidth, int pictureHeight,
              AviFrameSink& sink, platform::WindowHandle dialog);
    ~CAviVideo();
    CAviVideo(const CAviVideo&) = delete;
    CAviVideo& operator=(const CAviVideo&) = delete;

    std::int64_t StartMs() const { return startMs_; }
    std::int64_t EndMs() const { return endMs_; }
    Placement Place() const;

    // Plays from the position (milliseconds from the start) with the timer interval.
    void Play(std::int64_t positionMs, std::uint32_t intervalMs);
    // Stops the timer; the thread shows nothing more by itself.
    void Halt();
    void SetInterval(std::uint32_t intervalMs);
    // Shows the frame at the position; sends it unless seeking.
    void Show(std::int64_t positionMs);
    // The clock moves to the position and its frame is shown: while seeking it is not sent;
    // at the end of a seek it is sent as a key frame.
    void SeekTo(std::int64_t positionMs, bool seeking);
    void SetRepeat(bool repeat) { repeat_ = repeat; }
    // While the sound drives the clock the video follows its position, and at its end it
    // neither repeats nor presses Stop by itself: the sound's side does.
    void SetAudioClock(bool audioClock) { audioClock_ = audioClock; }
    // The clock stands at the position (milliseconds from the start).
    void SyncClock(std::int64_t positionMs);
    // The pause frame after the pictures queued before it.
    void SendPauseFrame();
    // A new picture size (the image-size command); the next frames are fitted to it.
    void Resize(int pictureWidth, int pictureHeight);
    bool Finished() const { return finished_.load(); }

  private:
    struct Request {
        enum class Kind { kShow, kPause, kResize } kind;
        std::int64_t positionMs = 0;
        int width = 0;
        int height = 0;
        bool send = true;
        bool key = false;
    };
    void Run();
    void Tick();
    void ShowFrame(std::int64_t frame, bool send, bool key);
    bool Fit(const std::vector<std::uint8_t>& frame);
    std::int64_t Elapsed() const;
    void Queue(Request request);

    std::unique_ptr<AviVideoReader> reader_;
    AviFrameSink& sink_;
    const platform::WindowHandle dialog_;
    std::int64_t startMs_ = 0;
    std::int64_t endMs_ = 0;

    // The video thread's own.
    int pictureWidth_;
    int pictureHeight_;
    Placement place_;
    SwsContext* scaler_ = nullptr;
    std::vector<std::uint8_t> frame_;
    std::vector<std::uint8_t> picture_;

    std::atomic<bool> seeking_{false};
    std::atomic<bool> repeat_{false};
    std::atomic<bool> audioClock_{false};
    std::atomic<bool> finished_{true};
    std::atomic<bool> keyNext_{false};  // the next frame shown is compressed as a key frame
    // Playing forward never goes back a frame: a clock that the sound moved back a little keeps
    // the current frame. Play and seeks start afresh.
    std::atomic<bool> restartTicks_{true};
    std::int64_t tickFrame_ = -1;  // the video thread's own

    std::mutex lock_;  // guards what follows
    std::condition_variable wake_;
    std::deque<Request> requests_;
    bool playing_ = false;
    bool quit_ = false;
    std::chrono::steady_clock::time_point startTick_{};
    std::uint32_t intervalMs_ = 249;
    std::thread thread_;
};

// The sound track on the start thread. The wave player is opened for the file's format with
// pieces of 200 ms and a start threshold of 5, and is given back to speech (8000 Hz mono) when
// the sound track goes.
class CAviAudio {
  public:
    // Usable() tells whether the wave player plays the file's format.
    CAviAudio(std::unique_ptr<AviAudioReader> reader, AviSoundSink& sink, platform::WindowHandle dialog);
    ~CAviAudio();
    CAviAudio(const CAviAudio&) = delete;
    CAviAudio& operator=(const CAviAudio&) = delete;

    bool Usable() const { return usable_; }
    std::int64_t StartMs() const { return reader_->TimeOf(reader_->First()); }
    std::int64_t EndMs() const { return reader_->TimeOf(reader_->End()); }

    // Plays from the time (milliseconds in the file): the playback start and the next sample.
    void Play(std::int64_t ms);
    // Stops the timer and drains the wave player (waiting when asked); the next sample goes to
    // the time.
    void Halt(bool wait, std::int64_t ms);
    // A seek: the playback start and the next sample move to the time.
    void MoveTo(std::int64_t ms);
    // Seeking began: what the device holds is dropped.
    void DropPlayed();

    // The timer's work: feeds the wave player. At the stream's end what is held is played out
    // and Ended() is set.
    enum class FeedResult { kFed, kEnd, kNoPlayer };
    FeedResult Feed();
    bool Ended() const { return ended_; }
    // Whether the wave player has played everything it was given (true without one).
    bool PlayedOut();
    // The time of the next sample to read.
    std::int64_t NextMs() const { return reader_->TimeOf(next_); }
    // The time played (milliseconds in the file): durationMs + 1 once the end has played out,
    // 0 without a wave player, -1 when the device cannot tell.
    std::int64_t GetPosition(std::int64_t spanEndMs);
    // The end played out: drains the wave player, and playback starts over from the first
    // sample.
    void Rewind();
    void StopTimer() { timer_.Stop(); }

  private:
    // The sample at the time, within the stream.
    std::int64_t SampleAt(std::int64_t ms) const;
    // The wave player goes back to speech.
    void GiveBack();

    std::unique_ptr<AviAudioReader> reader_;
    AviSoundSink& sink_;
    const platform::WindowHandle dialog_;
    bool usable_ = false;
    bool taken_ = false;  // the wave player is set up for the file
    std::int64_t playStart_ = 0;  // the sample where the current playback started
    std::int64_t next_ = 0;       // the next sample to read
    std::int64_t samplesPerPiece_ = 0;
    std::size_t bytesPerPiece_ = 0;
    bool ended_ = false;
    // The speech player's set-up, given back at the end.
    bool speechOpen_ = false;
    audio::PcmShape speechShape_;
    std::uint32_t speechBytes_ = 0;
    int speechThreshold_ = 0;
    platform::MessageTimer timer_;
};

// The player's state on the start thread.
class CAviPlayerWnd {
  public:
    // Opens the file's sound for the wave player (none: no sound is played) and its video for
    // the picture; Usable() tells whether anything plays. A file that does not open, or whose
    // sound or video cannot be played, leaves its error texts in Errors().
    CAviPlayerWnd(std::string fileName, int pictureWidth, int pictureHeight, AviFrameSink& sink,
                  AviSoundSink* sound, platform::WindowHandle dialog);
    ~CAviPlayerWnd();

    bool Usable() const { return video_ != nullptr || audio_ != nullptr; }
    bool HasVideo() const { return video_ != nullptr; }
    bool HasAudio() const { return audio_ != nullptr; }
    const std::vector<std::string>& Errors() const { return errors_; }
    const std::string& FileName() const { return fileName_; }
    std::int64_t DurationMs() const { return durationMs_; }
    const std::string& DurationText() const { return durationText_; }
    // 62 pixels, or 92 when the duration text is longer than 5 characters.
    bool WideTimeText() const { return durationText_.size() > 5; }
    std::string TimeText() const;
    int TrackbarPosition() const { return trackbar_; }
    bool Repeat() const { return repeat_; }
    bool Stopped() const { return stopped_; }

    // The dialog's commands; each returns the status text.
    std::string Play(std::uint32_t intervalMs);
    std::string Stop(bool pause);
    void SendPauseFrame();
    void ShowFrameAtSlider();
    void SetRepeat(bool repeat);
    void SetInterval(std::uint32_t intervalMs);
    // The video clock follows the sound's position.
    void SyncVideoToSound();
    void Resize(int pictureWidth, int pictureHeight);
    // The trackbar moved (end: released).
    void Scroll(int position, bool end);
    // The video thread's reports. OnVideoEnd answers whether the dialog presses Stop.
    void SetPosition(std::int64_t ms);
    bool OnVideoEnd();
    // The sound's timer tick; answers whether the dialog presses Stop (the end without repeat).
    bool OnAudioTick();

  private:
    std::string fileName_;
    std::vector<std::string> errors_;
    std::unique_ptr<CAviAudio> audio_;
    std::unique_ptr<CAviVideo> video_;
    std::int64_t spanStartMs_ = 0;
    std::uint32_t intervalMs_ = 249;
    bool audioClock_ = false;  // the sound drives the clock
    std::int64_t durationMs_ = 0;
    std::string durationText_;
    std::int64_t positionMs_ = 0;
    int trackbar_ = 0;
    bool repeat_ = false;
    bool seeking_ = false;
    bool stopped_ = true;
};

// The box texts of the AVI source.
inline constexpr const char* kAviErrorOpening = "Error opening file";
inline constexpr const char* kAviAudioFailed = "Audio could not be initialized";
inline constexpr const char* kAviVideoFailed = "Unable to initialize video stream";

}  // namespace videoconf
