// What the video capture needs of a camera. Two implementations: V4L2 through libv4l2, and a
// test camera described by a variable (honoured only while TANDELO_TEST is set). Cameras are
// numbered 0 to 9 in the order the implementation lists them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/media/video/frame_adapter.h"

namespace videoconf {

// The test camera's description: cameras separated by '|', each a list of key=value fields
// separated by ';':
//   name=Test Camera;current=YUY2:320x240;accepts=YUY2:320x240,I420:160x120;imagesize=153600
// "short=1" makes every frame a byte shorter than its format; "fails=1" makes a camera that
// does not open; "lists=UYVY:176x144" formats that it lists but refuses. The value "none" means no camera.
// "gate=<FIFO>" lets a frame through only for each byte written to the FIFO (the grab waits for
// one as long as it waits for a frame); "stamps=<file>" appends "<number> <CLOCK_MONOTONIC ns>"
// for each frame as it is grabbed.
inline constexpr const char* kFakeCameraVariable = "TANDELO_VIDEO_FAKE_CAMERA";

struct CameraFormat {
    video::PixelFormat format = video::PixelFormat::kBgr24;
    int width = 0;
    int height = 0;
    // The bytes of one frame as the driver reports them.
    std::size_t imageSize = 0;
    bool operator==(const CameraFormat&) const = default;
};

// The bytes a frame of width x height x bits per pixel / 8 must have.
std::size_t ExpectedImageSize(const CameraFormat& format);

class CaptureDevice {
  public:
    virtual ~CaptureDevice() = default;
    virtual std::string Description() const = 0;
    virtual std::optional<CameraFormat> CurrentFormat() = 0;
    // Offers a format; the answer is what the camera took (which may differ), or nothing.
    virtual std::optional<CameraFormat> OfferFormat(const CameraFormat& format) = 0;
    virtual bool StartStreaming() = 0;
    virtual void StopStreaming() = 0;
    // The newest frame, waiting at most timeoutMs; empty when none came. `gone` is set when
    // the camera went away.
    virtual std::vector<std::uint8_t> Grab(std::uint32_t timeoutMs, bool& gone) = 0;
    // The pixel formats and frame sizes the camera offers, for the user's choice.
    virtual std::vector<CameraFormat> Formats() = 0;
    // The camera's inputs by name, and the choice of one (while not streaming).
    virtual std::vector<std::string> Inputs() = 0;
    virtual bool SelectInput(int index) = 0;
};

// Lists and opens cameras.
class CaptureSystem {
  public:
    virtual ~CaptureSystem() = default;
    virtual int CameraCount() = 0;
    virtual std::string CameraName(int index) = 0;
    virtual std::unique_ptr<CaptureDevice> Connect(int index) = 0;
};

// The test camera when its variable is set under TANDELO_TEST, else V4L2.
std::unique_ptr<CaptureSystem> MakeCaptureSystem();

}  // namespace videoconf
