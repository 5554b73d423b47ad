#include "plugins/media/videoconf/video_capture.h"

#include "platform/debug.h"

namespace videoconf {

namespace {

// How long one grab waits for the camera's next frame.
constexpr std::uint32_t kGrabWaitMs = 1000;

// The preferred formats, tried in this order when the camera refuses its own.
constexpr video::PixelFormat kPreferred[] = {video::PixelFormat::kBgr24, video::PixelFormat::kI420,
                                             video::PixelFormat::kYuy2};

}  // namespace

std::size_t ExpectedImageSize(const CameraFormat& f) {
    return static_cast<std::size_t>(f.width) * video::BitsPerPixel(f.format) / 8 * f.height;
}

CVideoCapture::CVideoCapture(int wantedWidth, int wantedHeight, CaptureSink& sink)
    : wantedWidth_(wantedWidth), wantedHeight_(wantedHeight), sink_(sink) {}

CVideoCapture::~CVideoCapture() { StopCapture(); }

std::string CVideoCapture::Description() const { return device_ ? device_->Description() : ""; }

bool CVideoCapture::Create() {
    system_ = MakeCaptureSystem();
    if (!system_) return false;
    const int count = std::min(system_->CameraCount(), 10);
    for (int i = 0; i < count; ++i) {
        auto device = system_->Connect(i);
        if (!device) continue;
        auto current = device->CurrentFormat();
        const bool last = i == count - 1;
        if (last || (current && current->imageSize >= ExpectedImageSize(*current))) {
            device_ = std::move(device);
            cameraIndex_ = i;
            return true;
        }
    }
    return false;
}

bool CVideoCapture::CreateWith(int camera, int input) {
    if (!system_) system_ = MakeCaptureSystem();
    if (!system_) return false;
    StopCapture();
    device_.reset();
    format_.reset();
    formatUsable_ = false;
    cameraIndex_ = -1;
    auto device = system_->Connect(camera);
    if (!device) return false;
    if (input >= 0 && !device->Inputs().empty() && !device->SelectInput(input)) return false;
    device_ = std::move(device);
    cameraIndex_ = camera;
    return true;
}

std::vector<std::string> CVideoCapture::CameraNames() {
    if (!system_) system_ = MakeCaptureSystem();
    std::vector<std::string> names;
    if (!system_) return names;
    const int count = std::min(system_->CameraCount(), 10);
    for (int i = 0; i < count; ++i) names.push_back(system_->CameraName(i));
    return names;
}

std::vector<std::string> CVideoCapture::Inputs() { return device_ ? device_->Inputs() : std::vector<std::string>{}; }

std::vector<CameraFormat> CVideoCapture::Formats() {
    return device_ ? device_->Formats() : std::vector<CameraFormat>{};
}

bool CVideoCapture::NegotiateFormat() {
    formatUsable_ = false;
    if (!device_) return false;
    auto current = device_->CurrentFormat();
    if (!current) return false;
    const int alternativeWidth = wantedWidth_ == 352 ? 320 : 160;
    const int alternativeHeight = wantedWidth_ == 352 ? 240 : 120;
    CameraFormat offer = *current;
    if (offer.width != wantedWidth_ && offer.width != alternativeWidth) {
        offer.width = wantedWidth_;
        offer.height = wantedHeight_;
        offer.imageSize = ExpectedImageSize(offer);
    }
    auto accepted = device_->OfferFormat(offer);
    for (std::size_t i = 0; !accepted && i < std::size(kPreferred); ++i) {
        for (auto [w, h] : {std::pair{wantedWidth_, wantedHeight_},
                            std::pair{alternativeWidth, alternativeHeight}}) {
            CameraFormat f{kPreferred[i], w, h, 0};
            f.imageSize = ExpectedImageSize(f);
            accepted = device_->OfferFormat(f);
            if (accepted) break;
        }
    }
    if (!accepted || accepted->imageSize < ExpectedImageSize(*accepted)) return false;
    formatUsable_ = true;
    format_ = device_->CurrentFormat();
    return format_.has_value();
}

bool CVideoCapture::SetFormat(const CameraFormat& format) {
    if (!device_) return false;
    auto accepted = device_->OfferFormat(format);
    if (!accepted || accepted->imageSize < ExpectedImageSize(*accepted)) return false;
    format_ = device_->CurrentFormat();
    formatUsable_ = format_.has_value();
    return formatUsable_;
}

bool CVideoCapture::StartGrabbing(std::uint32_t intervalMs) {
    if (thread_.joinable()) {
        stop_.Set();
        thread_.join();
    }
    if (!device_ || !format_ || !formatUsable_) return false;
    if (!streaming_) {
        if (!device_->StartStreaming()) return false;
        streaming_ = true;
    }
    const CameraFormat& f = *format_;
    converter_ = std::make_unique<video::PictureConverter>(
        f.format, wantedWidth_, wantedHeight_, video::PictureConverter::Direction::kToRaw);
    adapted_.assign(video::FrameBytes(f.format, wantedWidth_, wantedHeight_), 0);
    picture_.assign(static_cast<std::size_t>(wantedWidth_) * wantedHeight_ * 3, 0);
    stop_.Reset();
    thread_ = std::thread([this, intervalMs] { GrabThread(intervalMs); });
    return true;
}

void CVideoCapture::StopCapture() {
    stop_.Set();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    if (streaming_ && device_) device_->StopStreaming();
    streaming_ = false;
}

void CVideoCapture::GrabThread(std::uint32_t intervalMs) {
    int counter = 1;
    while (!stop_.Wait(intervalMs)) {
        if (counter < 2) {
            ++counter;
            continue;
        }
        counter = 0;
        bool gone = false;
        const std::vector<std::uint8_t> frame = device_->Grab(kGrabWaitMs, gone);
        if (gone) {
            sink_.OnCameraGone();
            return;
        }
        if (stop_.IsSet()) return;
        if (!frame.empty()) ProcessFrame(frame);
    }
}

void CVideoCapture::ProcessFrame(const std::vector<std::uint8_t>& frame) {
    const CameraFormat& f = *format_;
    const std::size_t raw = picture_.size();
    // As it is only when it is already the encoder's picture, whole.
    if (f.format == video::PixelFormat::kBgr24 && f.width == wantedWidth_ &&
        f.height == wantedHeight_ && frame.size() >= raw) {
        sink_.OnCapturedPicture(std::span<const std::uint8_t>(frame.data(), raw));
        return;
    }
    // Otherwise fitted, and only a frame whose byte count is its format's.
    if (frame.size() != video::FrameBytes(f.format, f.width, f.height)) {
        if (dropped_.fetch_add(1) == 0)
            platform::DebugLine("video capture: a frame of the wrong size was dropped");
        return;
    }
    if (!video::AdaptFrame(f.format, frame, f.width, f.height, adapted_, wantedWidth_,
                           wantedHeight_))
        return;
    if (!converter_->Convert(adapted_, picture_)) return;
    sink_.OnCapturedPicture(picture_);
}

}  // namespace videoconf
