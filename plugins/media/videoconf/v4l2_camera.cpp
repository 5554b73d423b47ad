// Cameras through V4L2 and libv4l2: the first ten /dev/video* nodes, in number order, whose
// device caps include video capture (a webcam's metadata node is skipped). libv4l2 converts
// the camera's own formats into BGR24 and YUV420 where the camera has not got them.
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/test_variables.h"
#include "plugins/media/videoconf/capture_device.h"
#include "plugins/media/videoconf/fake_camera.h"

namespace videoconf {

namespace {

constexpr unsigned kBufferCount = 4;
// Formats, sizes and inputs listed at most.
constexpr std::uint32_t kMaxListed = 64;

int Ioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = v4l2_ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

std::optional<video::PixelFormat> FromFourcc(std::uint32_t fourcc) {
    switch (fourcc) {
        case V4L2_PIX_FMT_BGR24:
            return video::PixelFormat::kBgr24;
        case V4L2_PIX_FMT_YUV420:
            return video::PixelFormat::kI420;
        case V4L2_PIX_FMT_YUYV:
            return video::PixelFormat::kYuy2;
        case V4L2_PIX_FMT_UYVY:
            return video::PixelFormat::kUyvy;
        case V4L2_PIX_FMT_YVU410:
            return video::PixelFormat::kYvu9;
        default:
            return std::nullopt;
    }
}

std::uint32_t ToFourcc(video::PixelFormat f) {
    switch (f) {
        case video::PixelFormat::kBgr24:
            return V4L2_PIX_FMT_BGR24;
        case video::PixelFormat::kI420:
            return V4L2_PIX_FMT_YUV420;
        case video::PixelFormat::kYuy2:
            return V4L2_PIX_FMT_YUYV;
        case video::PixelFormat::kUyvy:
            return V4L2_PIX_FMT_UYVY;
        case video::PixelFormat::kYvu9:
            return V4L2_PIX_FMT_YVU410;
    }
    return 0;
}

class V4l2Camera : public CaptureDevice {
  public:
    V4l2Camera(int fd, std::string card) : fd_(fd), card_(std::move(card)) {}
    ~V4l2Camera() override {
        StopStreaming();
        v4l2_close(fd_);
    }
    std::string Description() const override { return card_; }

    std::optional<CameraFormat> CurrentFormat() override {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(fd_, VIDIOC_G_FMT, &fmt) < 0) return std::nullopt;
        return Describe(fmt);
    }

    std::vector<CameraFormat> Formats() override {
        std::vector<CameraFormat> formats;
        for (std::uint32_t i = 0; i < kMaxListed; ++i) {
            v4l2_fmtdesc description{};
            description.index = i;
            description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (Ioctl(fd_, VIDIOC_ENUM_FMT, &description) < 0) break;
            const auto format = FromFourcc(description.pixelformat);
            if (!format) continue;
            for (std::uint32_t j = 0; j < kMaxListed; ++j) {
                v4l2_frmsizeenum size{};
                size.index = j;
                size.pixel_format = description.pixelformat;
                if (Ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
                if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
                    // A range: the sizes of the video's two pictures, as the camera allows.
                    for (auto [w, h] : {std::pair{176u, 144u}, std::pair{352u, 288u}, std::pair{320u, 240u}}) {
                        if (w >= size.stepwise.min_width && w <= size.stepwise.max_width &&
                            h >= size.stepwise.min_height && h <= size.stepwise.max_height) {
                            CameraFormat f{*format, static_cast<int>(w), static_cast<int>(h), 0};
                            f.imageSize = ExpectedImageSize(f);
                            formats.push_back(f);
                        }
                    }
                    break;
                }
                CameraFormat f{*format, static_cast<int>(size.discrete.width),
                               static_cast<int>(size.discrete.height), 0};
                f.imageSize = ExpectedImageSize(f);
                formats.push_back(f);
            }
        }
        return formats;
    }

    std::vector<std::string> Inputs() override {
        std::vector<std::string> inputs;
        for (std::uint32_t i = 0; i < kMaxListed; ++i) {
            v4l2_input input{};
            input.index = i;
            if (Ioctl(fd_, VIDIOC_ENUMINPUT, &input) < 0) break;
            inputs.emplace_back(reinterpret_cast<const char*>(input.name),
                                strnlen(reinterpret_cast<const char*>(input.name), sizeof input.name));
        }
        return inputs;
    }

    bool SelectInput(int index) override {
        int chosen = index;
        return Ioctl(fd_, VIDIOC_S_INPUT, &chosen) == 0;
    }

    std::optional<CameraFormat> OfferFormat(const CameraFormat& wanted) override {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = wanted.width;
        fmt.fmt.pix.height = wanted.height;
        fmt.fmt.pix.pixelformat = ToFourcc(wanted.format);
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        if (Ioctl(fd_, VIDIOC_S_FMT, &fmt) < 0) return std::nullopt;
        // V4L2 adjusts rather than refuses: taken only when nothing changed.
        if (static_cast<int>(fmt.fmt.pix.width) != wanted.width ||
            static_cast<int>(fmt.fmt.pix.height) != wanted.height ||
            fmt.fmt.pix.pixelformat != ToFourcc(wanted.format))
            return std::nullopt;
        return Describe(fmt);
    }

    bool StartStreaming() override {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(fd_, VIDIOC_G_FMT, &fmt) < 0) return false;
        bytesPerLine_ = fmt.fmt.pix.bytesperline;
        current_ = Describe(fmt);
        if (!current_) return false;
        v4l2_requestbuffers request{};
        request.count = kBufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(fd_, VIDIOC_REQBUFS, &request) < 0 || request.count == 0) return false;
        for (unsigned i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (Ioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0) return Fail();
            void* p = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                                buffer.m.offset);
            if (p == MAP_FAILED) return Fail();
            maps_.push_back({p, buffer.length});
            if (Ioctl(fd_, VIDIOC_QBUF, &buffer) < 0) return Fail();
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(fd_, VIDIOC_STREAMON, &type) < 0) return Fail();
        streaming_ = true;
        return true;
    }

    void StopStreaming() override {
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            Ioctl(fd_, VIDIOC_STREAMOFF, &type);
            streaming_ = false;
        }
        for (auto& m : maps_) v4l2_munmap(m.first, m.second);
        maps_.clear();
        v4l2_requestbuffers request{};
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        Ioctl(fd_, VIDIOC_REQBUFS, &request);
    }

    std::vector<std::uint8_t> Grab(std::uint32_t timeoutMs, bool& gone) override {
        gone = false;
        if (!streaming_ || !current_) return {};
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeoutMs)) <= 0) return {};
        // The newest filled buffer: dequeue all that are ready, keep the last.
        std::optional<v4l2_buffer> newest;
        for (;;) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (Ioctl(fd_, VIDIOC_DQBUF, &buffer) < 0) {
                if (errno == ENODEV) gone = true;
                break;
            }
            if (newest) Ioctl(fd_, VIDIOC_QBUF, &*newest);
            newest = buffer;
            pollfd more{fd_, POLLIN, 0};
            if (::poll(&more, 1, 0) <= 0) break;
        }
        if (!newest) return {};
        std::vector<std::uint8_t> frame = Pack(*newest);
        Ioctl(fd_, VIDIOC_QBUF, &*newest);
        return frame;
    }

  private:
    bool Fail() {
        StopStreaming();
        return false;
    }

    std::optional<CameraFormat> Describe(const v4l2_format& fmt) const {
        auto format = FromFourcc(fmt.fmt.pix.pixelformat);
        if (!format) return std::nullopt;
        CameraFormat f{*format, static_cast<int>(fmt.fmt.pix.width),
                       static_cast<int>(fmt.fmt.pix.height), fmt.fmt.pix.sizeimage};
        return f;
    }

    // The frame with its rows packed (rows read with the driver's bytesperline).
    std::vector<std::uint8_t> Pack(const v4l2_buffer& buffer) const {
        const CameraFormat& f = *current_;
        const auto* base = static_cast<const std::uint8_t*>(maps_[buffer.index].first);
        const std::size_t used = std::min<std::size_t>(buffer.bytesused, maps_[buffer.index].second);
        const std::size_t bytes = video::FrameBytes(f.format, f.width, f.height);
        const bool packed = f.format != video::PixelFormat::kI420 && f.format != video::PixelFormat::kYvu9;
        const std::size_t row = static_cast<std::size_t>(f.width) * video::BitsPerPixel(f.format) / 8;
        if (!packed || bytesPerLine_ == 0 || bytesPerLine_ == row) {
            return std::vector<std::uint8_t>(base, base + std::min(used, bytes));
        }
        std::vector<std::uint8_t> frame;
        frame.reserve(bytes);
        for (int y = 0; y < f.height; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * bytesPerLine_;
            if (at + row > used) break;  // a short frame stays short and is dropped later
            frame.insert(frame.end(), base + at, base + at + row);
        }
        return frame;
    }

    int fd_;
    std::string card_;
    std::uint32_t bytesPerLine_ = 0;
    std::optional<CameraFormat> current_;
    std::vector<std::pair<void*, std::size_t>> maps_;
    bool streaming_ = false;
};

class V4l2System : public CaptureSystem {
  public:
    V4l2System() {
        std::vector<int> numbers;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("video", 0) != 0) continue;
            const std::string digits = name.substr(5);
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
            numbers.push_back(std::stoi(digits));
        }
        std::sort(numbers.begin(), numbers.end());
        for (int n : numbers) {
            if (nodes_.size() == 10) break;
            const std::string path = "/dev/video" + std::to_string(n);
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) continue;
            v4l2_capability caps{};
            const bool capture = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0 &&
                                 ((caps.capabilities & V4L2_CAP_DEVICE_CAPS)
                                      ? (caps.device_caps & V4L2_CAP_VIDEO_CAPTURE)
                                      : (caps.capabilities & V4L2_CAP_VIDEO_CAPTURE));
            ::close(fd);
            if (capture) nodes_.push_back(path);
        }
    }
    int CameraCount() override { return static_cast<int>(nodes_.size()); }
    std::string CameraName(int index) override {
        if (index < 0 || index >= CameraCount()) return {};
        std::string name = nodes_[index];
        const int fd = ::open(nodes_[index].c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return name;
        v4l2_capability caps{};
        if (::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0)
            name.assign(reinterpret_cast<const char*>(caps.card),
                        strnlen(reinterpret_cast<const char*>(caps.card), sizeof caps.card));
        ::close(fd);
        return name;
    }
    std::unique_ptr<CaptureDevice> Connect(int index) override {
        if (index < 0 || index >= CameraCount()) return nullptr;
        const int fd = v4l2_open(nodes_[index].c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        v4l2_capability caps{};
        std::string card = nodes_[index];
        if (Ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0)
            card.assign(reinterpret_cast<const char*>(caps.card),
                        strnlen(reinterpret_cast<const char*>(caps.card), sizeof caps.card));
        return std::make_unique<V4l2Camera>(fd, card);
    }

  private:
    std::vector<std::string> nodes_;
};

}  // namespace

std::unique_ptr<CaptureSystem> MakeCaptureSystem() {
    if (const char* fake = platform::TestVariable(kFakeCameraVariable))
        return MakeFakeCaptureSystem(fake);
    return std::make_unique<V4l2System>();
}

}  // namespace videoconf
