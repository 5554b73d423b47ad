#include "plugins/media/videoconf/fake_camera.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/unique_fd.h"
#include "plugins/media/video/picture_converter.h"
#include "plugins/media/video/test_picture.h"

namespace videoconf {

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

std::optional<video::PixelFormat> FormatOfName(const std::string& name) {
    for (auto f : {video::PixelFormat::kBgr24, video::PixelFormat::kI420, video::PixelFormat::kYvu9,
                   video::PixelFormat::kYuy2, video::PixelFormat::kUyvy}) {
        if (name == video::PixelFormatName(f)) return f;
    }
    return std::nullopt;
}

// "YUY2:320x240"
std::optional<CameraFormat> ParseFormat(const std::string& text) {
    auto colon = text.find(':');
    auto x = text.find('x', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || x == std::string::npos) return std::nullopt;
    auto format = FormatOfName(text.substr(0, colon));
    if (!format) return std::nullopt;
    CameraFormat f;
    f.format = *format;
    f.width = std::atoi(text.substr(colon + 1, x - colon - 1).c_str());
    f.height = std::atoi(text.substr(x + 1).c_str());
    if (f.width <= 0 || f.height <= 0) return std::nullopt;
    f.imageSize = video::FrameBytes(f.format, f.width, f.height);
    return f;
}

struct FakeCameraSpec {
    std::string name = "Test Camera";
    CameraFormat current;
    std::vector<CameraFormat> accepts;
    std::optional<std::size_t> reportedImageSize;
    bool shortFrames = false;  // every frame a byte short of its format
    bool fails = false;        // does not open
    std::vector<CameraFormat> listedOnly;  // listed for the user, refused when offered
    std::string gate;    // a FIFO: one byte lets one frame through
    std::string stamps;  // a file: "<number> <monotonic ns>" for each frame made
};


class FakeCamera : public CaptureDevice {
  public:
    explicit FakeCamera(FakeCameraSpec spec) : spec_(std::move(spec)) {}
    std::string Description() const override { return spec_.name; }
    std::optional<CameraFormat> CurrentFormat() override {
        CameraFormat f = spec_.current;
        if (spec_.reportedImageSize) f.imageSize = *spec_.reportedImageSize;
        return f;
    }
    std::optional<CameraFormat> OfferFormat(const CameraFormat& wanted) override {
        for (const CameraFormat& a : spec_.accepts) {
            if (a.format == wanted.format && a.width == wanted.width && a.height == wanted.height) {
                spec_.current = a;
                spec_.reportedImageSize.reset();
                return a;
            }
        }
        return std::nullopt;
    }
    bool StartStreaming() override {
        // Opened for writing too, so that the gate never reads as closed between its writers.
        if (!spec_.gate.empty()) gate_ = platform::UniqueFd(::open(spec_.gate.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (!spec_.stamps.empty())
            stamps_ = platform::UniqueFd(::open(spec_.stamps.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
        const CameraFormat& f = spec_.current;
        converter_ = std::make_unique<video::PictureConverter>(
            f.format, f.width, f.height, video::PictureConverter::Direction::kFromRaw);
        return converter_->IsReady();
    }
    void StopStreaming() override {
        converter_.reset();
        gate_.Reset();
        stamps_.Reset();
    }
    std::vector<std::uint8_t> Grab(std::uint32_t timeoutMs, bool& gone) override {
        gone = false;
        if (!converter_ || !PassGate(timeoutMs)) return {};
        const CameraFormat& f = spec_.current;
        Stamp(number_ & 0xFF);
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(f.width) * f.height * 3);
        video::DrawTestPicture(raw, f.width, f.height, number_++ & 0xFF);
        std::vector<std::uint8_t> frame(video::FrameBytes(f.format, f.width, f.height));
        if (f.format == video::PixelFormat::kBgr24) {
            frame = std::move(raw);
        } else {
            converter_->Convert(raw, frame);
        }
        if (spec_.shortFrames && !frame.empty()) frame.pop_back();
        return frame;
    }

    std::vector<CameraFormat> Formats() override {
        std::vector<CameraFormat> formats = spec_.accepts;
        formats.insert(formats.end(), spec_.listedOnly.begin(), spec_.listedOnly.end());
        return formats;
    }
    std::vector<std::string> Inputs() override { return {"Camera"}; }
    bool SelectInput(int index) override { return index == 0; }

  private:
    // With a gate, a frame only for a byte read from it within the wait.
    bool PassGate(std::uint32_t timeoutMs) {
        if (spec_.gate.empty()) return true;
        if (gate_.Get() < 0) return false;
        pollfd waiting{gate_.Get(), POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(timeoutMs)) <= 0) return false;
        char token = 0;
        return ::read(gate_.Get(), &token, 1) == 1;
    }
    void Stamp(int number) {
        if (stamps_.Get() < 0) return;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const std::string line = std::to_string(number) + " " +
                                 std::to_string(static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec) +
                                 "\n";
        if (::write(stamps_.Get(), line.data(), line.size()) < 0) stamps_.Reset();
    }

    FakeCameraSpec spec_;
    std::unique_ptr<video::PictureConverter> converter_;
    int number_ = 0;
    platform::UniqueFd gate_;
    platform::UniqueFd stamps_;
};

class FakeCaptureSystem : public CaptureSystem {
  public:
    explicit FakeCaptureSystem(std::vector<FakeCameraSpec> cameras) : cameras_(std::move(cameras)) {}
    int CameraCount() override { return static_cast<int>(std::min<std::size_t>(cameras_.size(), 10)); }
    std::string CameraName(int index) override {
        return index >= 0 && index < CameraCount() ? cameras_[index].name : std::string();
    }
    std::unique_ptr<CaptureDevice> Connect(int index) override {
        if (index < 0 || index >= CameraCount() || cameras_[index].fails) return nullptr;
        return std::make_unique<FakeCamera>(cameras_[index]);
    }

  private:
    std::vector<FakeCameraSpec> cameras_;
};

}  // namespace

std::unique_ptr<CaptureSystem> MakeFakeCaptureSystem(const std::string& description) {
    std::vector<FakeCameraSpec> cameras;
    if (description.empty() || description == "none")
        return std::make_unique<FakeCaptureSystem>(cameras);
    for (const std::string& cameraText : Split(description, '|')) {
        FakeCameraSpec spec;
        for (const std::string& field : Split(cameraText, ';')) {
            auto eq = field.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
            if (key == "name") {
                spec.name = value;
            } else if (key == "current") {
                if (auto f = ParseFormat(value)) spec.current = *f;
            } else if (key == "accepts") {
                for (const std::string& item : Split(value, ','))
                    if (auto f = ParseFormat(item)) spec.accepts.push_back(*f);
            } else if (key == "short") {
                spec.shortFrames = value == "1";
            } else if (key == "lists") {
                for (const std::string& item : Split(value, ','))
                    if (auto f = ParseFormat(item)) spec.listedOnly.push_back(*f);
            } else if (key == "fails") {
                spec.fails = value == "1";
            } else if (key == "gate") {
                spec.gate = value;
            } else if (key == "stamps") {
                spec.stamps = value;
            } else if (key == "imagesize") {
                spec.reportedImageSize = std::strtoull(value.c_str(), nullptr, 10);
            }
        }
        cameras.push_back(std::move(spec));
    }
    return std::make_unique<FakeCaptureSystem>(std::move(cameras));
}

}  // namespace videoconf
