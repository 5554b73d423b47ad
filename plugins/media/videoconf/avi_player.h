// The AVI file as the video source. CAviPlayerWnd is the player's state beside the video
// dialog on the start thread: the file, its span and time texts, the trackbar position and the
// play, pause, stop, repeat and seek commands. CAviVideo does the video work on a thread of its
// own, as the camera's capture does: on a timer of three frame intervals it fetches the frame
// due at the playback clock, fits it into the controller's picture and hands it to its sink,
// which compresses it, shows it in the local panel and sends it.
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
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_messages.h"
#include "plugins/media/videoconf/avi_reader.h"

struct SwsContext;

namespace videoconf {

// The video thread's messages to the dialog: the position in milliseconds (wParam), and the
// end of the file without repeat.
inline constexpr std::uint32_t UM_AVI_POSITION = platform::WM_USER + 0x148;
inline constexpr std::uint32_t UM_AVI_VIDEO_END = platform::WM_USER + 0x149;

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
    std::atomic<bool> finished_{true};
    std::atomic<bool> keyNext_{false};  // the next frame shown is compressed as a key frame

    std::mutex lock_;  // guards what follows
    std::condition_variable wake_;
    std::deque<Request> requests_;
    bool playing_ = false;
    bool quit_ = false;
    std::chrono::steady_clock::time_point startTick_{};
    std::uint32_t intervalMs_ = 249;
    std::thread thread_;
};

// The player's state on the start thread.
class CAviPlayerWnd {
  public:
    // Opens the file's video for the picture; Usable() tells whether anything plays. A file that
    // does not open or whose video cannot be shown leaves its error text in Error().
    CAviPlayerWnd(std::string fileName, int pictureWidth, int pictureHeight, AviFrameSink& sink,
                  platform::WindowHandle dialog);

    bool Usable() const { return video_ != nullptr; }
    bool HasVideo() const { return video_ != nullptr; }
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
    void Resize(int pictureWidth, int pictureHeight);
    // The trackbar moved (end: released).
    void Scroll(int position, bool end);
    // The video thread's reports.
    void SetPosition(std::int64_t ms);
    void OnVideoEnd();

  private:
    std::string fileName_;
    std::vector<std::string> errors_;
    std::unique_ptr<CAviVideo> video_;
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
