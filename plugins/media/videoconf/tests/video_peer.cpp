#include "plugins/media/videoconf/tests/video_peer.h"

#include "plugins/media/video/picture_converter.h"
#include "plugins/media/videoconf/video_messages_ui.h"
#include "session/netsession.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace videotest {

void BodyRecorder::Callback(void* message, std::intptr_t parameter) {
    auto* self = reinterpret_cast<BodyRecorder*>(parameter);
    auto* link = static_cast<_CLINK*>(message);
    if (link->messageId == 0 && link->channel == 10 && link->length >= 0) {
        Body body;
        body.sender = link->sender ? link->sender : "";
        body.bytes.assign(link->body, link->body + link->length);
        body.at = std::chrono::steady_clock::now();
        std::lock_guard lock(self->mutex_);
        self->bodies_.push_back(std::move(body));
        self->changed_.notify_all();
    }
    xFree(link);
}

std::optional<std::size_t> BodyRecorder::WaitFor(const std::function<bool(const Body&)>& test,
                                                 std::size_t from,
                                                 std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<std::size_t> found;
    changed_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < bodies_.size(); ++i) {
            if (test(bodies_[i])) {
                found = i;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<Body> BodyRecorder::All() {
    std::lock_guard lock(mutex_);
    return bodies_;
}

std::size_t BodyRecorder::Count() {
    std::lock_guard lock(mutex_);
    return bodies_.size();
}

struct ReferenceDecoder::State {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
};

ReferenceDecoder::ReferenceDecoder() : state_(new State) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H263);
    state_->context = avcodec_alloc_context3(codec);
    avcodec_open2(state_->context, codec, nullptr);
    state_->frame = av_frame_alloc();
    state_->packet = av_packet_alloc();
}

ReferenceDecoder::~ReferenceDecoder() {
    av_packet_free(&state_->packet);
    av_frame_free(&state_->frame);
    avcodec_free_context(&state_->context);
    delete state_;
}

bool ReferenceDecoder::Decode(const Bytes& coded, Bytes& picture, int& width, int& height) {
    Bytes padded(coded);
    padded.resize(coded.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    state_->packet->data = padded.data();
    state_->packet->size = static_cast<int>(coded.size());
    const bool sent = avcodec_send_packet(state_->context, state_->packet) >= 0;
    state_->packet->data = nullptr;
    state_->packet->size = 0;
    if (!sent || avcodec_receive_frame(state_->context, state_->frame) < 0) return false;
    AVFrame* f = state_->frame;
    width = f->width;
    height = f->height;
    // The planes one after another, then our own conversion to 24 bits.
    Bytes planar;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? width / 2 : width, h = plane ? height / 2 : height;
        for (int y = 0; y < h; ++y)
            planar.insert(planar.end(), f->data[plane] + y * f->linesize[plane],
                          f->data[plane] + y * f->linesize[plane] + w);
    }
    av_frame_unref(f);
    picture.assign(static_cast<std::size_t>(width) * height * 3, 0);
    video::PictureConverter converter(video::PixelFormat::kI420, width, height,
                                      video::PictureConverter::Direction::kToRaw);
    return converter.Convert(planar, picture);
}

NoticeWindow::NoticeWindow() {
    thread_ = std::thread([this] {
        platform::WindowHandle window = platform::CreateMessageWindow(
            [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM wParam,
                   platform::LPARAM lParam) -> platform::LRESULT {
                if (message < platform::WM_USER) return 0;
                Notice notice;
                notice.message = message;
                if (message == videoconf::UM_VIDEO_ACTIVE) {
                    notice.state = static_cast<std::intptr_t>(wParam);  // a flag, no sender
                } else {
                    if (wParam != 0) notice.sender = reinterpret_cast<const char*>(wParam);
                    notice.state = lParam;
                }
                std::lock_guard lock(mutex_);
                notices_.push_back(std::move(notice));
                changed_.notify_all();
                return 0;
            });
        {
            std::lock_guard lock(mutex_);
            window_ = window;
            queue_ = platform::CurrentThreadQueueId();
            ready_ = true;
        }
        changed_.notify_all();
        platform::RunMessageLoop();
        platform::DestroyWindow(window);
    });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [this] { return ready_; });
}

NoticeWindow::~NoticeWindow() {
    platform::PostQuitMessage(queue_, 0);
    if (thread_.joinable()) thread_.join();
}

bool NoticeWindow::WaitFor(std::uint32_t message, const std::string& sender, std::intptr_t state,
                           std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        for (const Notice& n : notices_)
            if (n.message == message && n.sender == sender && n.state == state) return true;
        return false;
    });
}

std::vector<Notice> NoticeWindow::All() {
    std::lock_guard lock(mutex_);
    return notices_;
}

}  // namespace videotest
