// The test camera: cameras described by kFakeCameraVariable, each accepting the listed
// formats and sizes exactly, and making the test picture (video/test_picture.h) in its
// current format, frame after frame.
#pragma once

#include <string>

#include "plugins/media/videoconf/capture_device.h"

namespace videoconf {

std::unique_ptr<CaptureSystem> MakeFakeCaptureSystem(const std::string& description);

}  // namespace videoconf
