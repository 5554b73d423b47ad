// CVideoCapture: the camera side of the video plug-in. It finds a camera, negotiates a format
// close to the encoder's picture, and while grabbing runs a thread of its own that grabs one
// frame every third tick of its timer, fits it to the encoder's picture and hands the raw
// picture to its sink (which compresses, previews and sends it).
//
// The dialog owns the object; StopCapture joins the thread, so nothing runs once it returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "plugins/media/video/picture_converter.h"
#include "plugins/media/videoconf/capture_device.h"

namespace videoconf {

class CaptureSink {
  public:
    virtual ~CaptureSink() = default;
    // One picture of the wanted size, 24 bits, rows top-down; on the capture thread.
    virtual void OnCapturedPicture(std::span<const std::uint8_t> picture) = 0;
    // The camera went away while grabbing; on the capture thread.
    virtual void OnCameraGone() = 0;
};

class CVideoCapture {
  public:
    CVideoCapture(int wantedWidth, int wantedHeight, CaptureSink& sink);
    ~CVideoCapture();
    CVideoCapture(const CVideoCapture&) = delete;
    CVideoCapture& operator=(const CVideoCapture&) = delete;

    // Finds and connects a camera: the first whose current format holds a whole frame, or the
    // last one that connects.
    bool Create();
    // Connects the camera of that index and chooses its input; false when it does not open.
    bool CreateWith(int camera, int input);

    // For the camera's dialogs, while not grabbing: the cameras found, the connected one, its
    // inputs and its formats.
    std::vector<std::string> CameraNames();
    int CameraIndex() const { return cameraIndex_; }
    std::vector<std::string> Inputs();
    std::vector<CameraFormat> Formats();
    // Negotiates the capture format; false when the camera takes nothing usable.
    bool NegotiateFormat();
    // A format the user chose; false when the camera refuses it or reports too few bytes.
    bool SetFormat(const CameraFormat& format);
    const std::optional<CameraFormat>& Format() const { return format_; }
    bool IsReady() const { return device_ != nullptr; }
    bool IsFormatUsable() const { return formatUsable_; }
    std::string Description() const;

    // Starts (or restarts) the grab timer with the interval.
    bool StartGrabbing(std::uint32_t intervalMs);
    // Stops the grab timer and the camera's stream; waits for a frame in progress.
    void StopCapture();
    bool IsGrabbing() const { return thread_.joinable(); }

    // Frames dropped because their byte count did not match the format.
    std::uint64_t DroppedFrames() const { return dropped_.load(); }

  private:
    void GrabThread(std::uint32_t intervalMs);
    void ProcessFrame(const std::vector<std::uint8_t>& frame);

    const int wantedWidth_;
    const int wantedHeight_;
    CaptureSink& sink_;
    std::unique_ptr<CaptureSystem> system_;
    std::unique_ptr<CaptureDevice> device_;
    int cameraIndex_ = -1;
    std::optional<CameraFormat> format_;
    bool formatUsable_ = false;
    bool streaming_ = false;

    std::unique_ptr<video::PictureConverter> converter_;
    std::vector<std::uint8_t> adapted_;
    std::vector<std::uint8_t> picture_;

    platform::Event stop_{platform::ResetMode::Manual, false};
    std::thread thread_;
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace videoconf
