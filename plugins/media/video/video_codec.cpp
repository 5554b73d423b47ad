/*
 * Wraps libavcodec's H.263 coder and libswscale's colour conversion as one stream in one
 * direction. Open builds a complete State for the direction, and the coding calls then reuse its
 * buffers. Both compress calls fill the same YUV planes and meet in EncodePlanes, which decides on
 * key frames and stores the coded bytes; Decompress pads its input, decodes, checks the picture
 * and only then converts it. Results are read through Output, which a failed coding call leaves as
 * it was. The object takes no lock, so calls on one instance must not overlap.
 */
#include "plugins/media/video/video_codec.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/debug.h"
#include "platform/test_variables.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace video {

namespace {

// A GOP longer than our own key-frame interval, so that libavcodec never makes a key frame of
// its own: our counter decides. libavcodec takes a GOP this long only in experimental mode.
constexpr int kEncoderGop = kKeyFrameInterval + 1000;
// Scene-change detection off: it would make key frames of its own.
constexpr const char* kSceneChangeOff = "1000000000";

// libav's free functions for contexts, frames and packets take a pointer to the pointer in order
// to null it; here that nulls only the deleter's own copy.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
// Memory from av_malloc must go back through av_free; the default delete would not match it.
struct AvBufferDeleter {
    void operator()(std::uint8_t* p) const { av_free(p); }
};

// BT.601, limited range, in both directions.
bool UseBt601(SwsContext* context) {
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // The two zeros after the tables choose limited range for source and destination. The last
    // three values are brightness 0, then contrast and saturation at 1.0 in 16.16 fixed point. A
    // negative result means the conversion does not support these details.
    return sws_setColorspaceDetails(context, coefficients, 0, coefficients, 0, 0, 1 << 16,
                                    1 << 16) >= 0;
}

void LogErrorsAsDebugLines(void* /*object*/, int level, const char* format, va_list args) {
    // libav's levels grow as messages get less important, so a larger number is dropped. Text
    // beyond 511 characters is cut off.
    if (level > AV_LOG_ERROR) return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    platform::DebugLine(std::string("libav: ") + line);
}

}  // namespace

// Holds everything that exists only while the codec is open; a null state_ is what marks it as
// closed. The frame merely points into planes when compressing, while in the other direction the
// decoder supplies the frame's memory.
struct CVideoCodec::State {
    std::unique_ptr<AVCodecContext, CodecContextDeleter> context;
    std::unique_ptr<AVFrame, FrameDeleter> frame;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    std::unique_ptr<SwsContext, ScaleDeleter> scale;
    // Compress: the YUV planes handed to the encoder (our own buffer, so the encoder copies
    // it into its pool instead of keeping a reference that would force a new one per frame).
    std::unique_ptr<std::uint8_t, AvBufferDeleter> planes;
    // Decompress: the padded input.
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output;
    // Bytes of output that count. For a compressor it is the last coded frame's length, 0 before
    // the first one; for a decompressor it stays at the full picture size.
    std::size_t outputLength = 0;
    std::int64_t pts = 0;
};

// A smaller quantiser means finer steps and larger frames.
int QuantiserForQuality(int quality) {
    switch (quality) {
        case kQualityGood:
            return 10;
        case kQualityBest:
            return 3;
        default:
            return 6;
    }
}

// Defined here because unique_ptr can only destroy State where the type is complete, and the
// header just declares it.
CVideoCodec::CVideoCodec() = default;
CVideoCodec::~CVideoCodec() = default;

bool CVideoCodec::IsOpen() const { return state_ != nullptr; }

void CVideoCodec::Close() { state_.reset(); }

// Read anew for each frame, so a change takes effect at the next one without reopening, and Open
// does not reset it.
void CVideoCodec::SetQuality(int quality) { quality_ = quality; }

bool CVideoCodec::Open(const VideoFormat& format, Direction direction) {
    Close();
    format_ = format;
    direction_ = direction;
    forceKeyFrame_ = false;
    // Starting at the interval makes the very first frame a key frame.
    framesSinceKey_ = kKeyFrameInterval;
    keySeen_ = false;
    // Checked after Close, so a refused size also leaves no codec open. A negative size must not
    // reach RawBytes, whose cast to an unsigned type would turn it into a huge number.
    if (format.width <= 0 || format.height <= 0) return false;
    const bool opened = direction == kCompress ? OpenCompressor() : OpenDecompressor();
    if (!opened) Close();
    return opened;
}

// Builds into a local State and moves it into state_ as the last step. Any early return therefore
// frees what was made so far and leaves the object closed.
bool CVideoCodec::OpenCompressor() {
    if (platform::TestVariable(kFailCompressorVariable)) return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H263);
    if (!codec) return false;
    auto state = std::make_unique<State>();
    state->context.reset(avcodec_alloc_context3(codec));
    if (!state->context) return false;
    AVCodecContext* c = state->context.get();
    c->width = format_.width;
    c->height = format_.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 30};
    // Without B frames the encoder holds no picture back. EncodePlanes relies on that: it expects
    // one packet for each frame it sends.
    c->max_b_frames = 0;
    c->thread_count = 1;
    c->gop_size = kEncoderGop;
    c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // Makes the encoder use the quantiser set on each frame instead of steering towards a bit
    // rate.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "sc_threshold", kSceneChangeOff, 0);
    const int opened = avcodec_open2(c, codec, &options);
    // avcodec_open2 takes out the options it knows, so one left over means the scene-change
    // setting had no effect. Opening fails then, because the encoder could make key frames that
    // our counter does not expect.
    const bool optionLeft = av_dict_count(options) != 0;
    av_dict_free(&options);
    if (opened < 0 || optionLeft) return false;

    state->frame.reset(av_frame_alloc());
    state->packet.reset(av_packet_alloc());
    if (!state->frame || !state->packet) return false;
    AVFrame* f = state->frame.get();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = format_.width;
    f->height = format_.height;
    // Alignment to 32 pads the rows: at width 176 a luma row takes 192 bytes and a chroma row 96.
    // The fill call below must use the same alignment, or the planes would run past the buffer.
    const int planeBytes =
        av_image_get_buffer_size(AV_PIX_FMT_YUV420P, format_.width, format_.height, 32);
    if (planeBytes <= 0) return false;
    state->planes.reset(static_cast<std::uint8_t*>(av_malloc(planeBytes)));
    if (!state->planes) return false;
    if (av_image_fill_arrays(f->data, f->linesize, state->planes.get(), AV_PIX_FMT_YUV420P,
                             format_.width, format_.height, 32) < 0)
        return false;
    // Source and destination have the same size, so this converts the colours and halves the
    // chroma but does not scale the picture.
    state->scale.reset(sws_getContext(format_.width, format_.height, AV_PIX_FMT_BGR24,
                                      format_.width, format_.height, AV_PIX_FMT_YUV420P,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!state->scale || !UseBt601(state->scale.get())) return false;
    // The largest coded frame: the raw picture's size.
    state->output.resize(format_.RawBytes());
    state_ = std::move(state);
    return true;
}

bool CVideoCodec::OpenDecompressor() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H263);
    if (!codec) return false;
    auto state = std::make_unique<State>();
    state->context.reset(avcodec_alloc_context3(codec));
    if (!state->context) return false;
    AVCodecContext* c = state->context.get();
    // One thread, since decoding several frames in parallel would delay pictures, and Decompress
    // expects each one right after its packet.
    c->thread_count = 1;
    // libavcodec checks both the picture and its scratch buffers (up to 144 x 136 pixels
    // larger) against this: twice the picture, or the scratch size of the small pictures, passes
    // the picture itself and refuses the next larger H.263 size (four times the pixels).
    const std::int64_t area = static_cast<std::int64_t>(format_.width) * format_.height;
    const std::int64_t scratch = static_cast<std::int64_t>(format_.width + 144) * (format_.height + 136);
    // For 176 x 144 the scratch size wins: 320 x 280 = 89,600, below the 101,376 pixels of 352 x
    // 288. For 352 x 288 it is 496 x 424 = 210,304, below the 405,504 of 704 x 576.
    c->max_pixels = std::max(area * 2, scratch);
    if (avcodec_open2(c, codec, nullptr) < 0) return false;
    state->frame.reset(av_frame_alloc());
    state->packet.reset(av_packet_alloc());
    if (!state->frame || !state->packet) return false;
    state->scale.reset(sws_getContext(format_.width, format_.height, AV_PIX_FMT_YUV420P,
                                      format_.width, format_.height, AV_PIX_FMT_BGR24,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!state->scale || !UseBt601(state->scale.get())) return false;
    // Output gives a full picture of zeros, which is black, until the first frame has been
    // decoded.
    state->output.assign(format_.RawBytes(), 0);
    state->outputLength = state->output.size();
    state_ = std::move(state);
    return true;
}

bool CVideoCodec::Compress(std::span<const std::uint8_t> picture, bool& isKey) {
    isKey = false;
    if (!state_ || direction_ != kCompress) return false;
    // A longer buffer is accepted and its tail ignored; a shorter one would make sws_scale read
    // past its end.
    if (picture.size() < format_.RawBytes()) return false;
    State& s = *state_;
    const std::uint8_t* source[1] = {picture.data()};
    const int sourceStride[1] = {format_.width * 3};
    AVFrame* f = s.frame.get();
    sws_scale(s.scale.get(), source, sourceStride, 0, format_.height, f->data, f->linesize);
    return EncodePlanes(isKey);
}

bool CVideoCodec::CompressI420(std::span<const std::uint8_t> frame, bool& isKey) {
    isKey = false;
    if (!state_ || direction_ != kCompress) return false;
    const int w = format_.width, h = format_.height;
    const std::size_t luma = static_cast<std::size_t>(w) * h;
    // For 176 x 144 this is 88 x 72 = 6,336 bytes a plane, so a frame needs 25,344 + 2 x 6,336 =
    // 38,016 bytes.
    const std::size_t chroma = static_cast<std::size_t>(w / 2) * (h / 2);
    if (frame.size() < luma + 2 * chroma) return false;
    AVFrame* f = state_->frame.get();
    const std::uint8_t* plane = frame.data();
    for (int i = 0; i < 3; ++i) {
        const int pw = i == 0 ? w : w / 2, ph = i == 0 ? h : h / 2;
        // Copied row by row because the source rows are packed while the encoder's are padded to
        // linesize. One copy of a whole plane would shear the picture.
        for (int y = 0; y < ph; ++y) std::memcpy(f->data[i] + y * f->linesize[i], plane + y * pw, pw);
        plane += static_cast<std::size_t>(pw) * ph;
    }
    return EncodePlanes(isKey);
}

bool CVideoCodec::EncodePlanes(bool& isKey) {
    State& s = *state_;
    // After a key frame the count is 0 and 2,000 deltas raise it to 2,000, so with nothing forced
    // the key frames are frames 1, 2,002 and so on.
    const bool key = forceKeyFrame_ || framesSinceKey_ >= kKeyFrameInterval;
    AVFrame* f = s.frame.get();
    // NONE leaves the type to the encoder, which makes a delta because its own GOP is longer than
    // our interval.
    f->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    f->quality = QuantiserForQuality(quality_) * FF_QP2LAMBDA;
    // The encoder wants rising timestamps. This one just counts frames and says nothing about real
    // time.
    f->pts = s.pts++;

    if (avcodec_send_frame(s.context.get(), f) < 0) return false;
    AVPacket* p = s.packet.get();
    if (avcodec_receive_packet(s.context.get(), p) < 0) return false;
    const bool fits = static_cast<std::size_t>(p->size) <= s.output.size();
    // A coded frame larger than the raw picture is not stored, so Output keeps the previous frame.
    // The packet is released in both cases before the early return.
    if (fits) {
        std::memcpy(s.output.data(), p->data, p->size);
        s.outputLength = p->size;
        isKey = (p->flags & AV_PKT_FLAG_KEY) != 0;
    }
    av_packet_unref(p);
    if (!fits) return false;
    // Reached only when a frame was delivered. After a failure the force flag and the count still
    // stand, so a key frame that was due is tried again with the next picture.
    if (key) {
        forceKeyFrame_ = false;
        framesSinceKey_ = 0;
    } else {
        ++framesSinceKey_;
    }
    return true;
}

bool CVideoCodec::Decompress(std::span<const std::uint8_t> data, bool isKey) {
    if (!state_ || direction_ != kDecompress) return false;
    if (data.empty()) return false;
    // isKey is only the message's claim. It lets the data through to the decoder, and the decoded
    // picture's type is checked further down.
    if (!isKey && !keySeen_) return false;
    State& s = *state_;
    // libavcodec's bit readers may read a little past the end of the data, so the input needs this
    // zeroed tail. The vector keeps its capacity and rarely has to grow.
    s.input.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(s.input.data(), data.data(), data.size());
    std::memset(s.input.data() + data.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    AVPacket* p = s.packet.get();
    p->data = s.input.data();
    p->size = static_cast<int>(data.size());
    if (isKey) p->flags |= AV_PKT_FLAG_KEY;
    const int sent = avcodec_send_packet(s.context.get(), p);
    // The packet only borrowed the input buffer, which the next call may move, so no pointer to it
    // stays behind. Clearing the flags keeps the key mark off a later delta.
    p->data = nullptr;
    p->size = 0;
    p->flags = 0;
    if (sent < 0) return false;
    AVFrame* f = s.frame.get();
    if (avcodec_receive_frame(s.context.get(), f) < 0) return false;
    // A coded H.263 picture states its own size, so it can differ from the one opened for.
    // Converting such a picture with this scale context would read the wrong amount of memory.
    bool good = f->width == format_.width && f->height == format_.height &&
                f->format == AV_PIX_FMT_YUV420P;
    // A delta picture counts only after a key picture has been decoded; a frame that says
    // it is a key frame must hold one.
    const bool intra = f->pict_type == AV_PICTURE_TYPE_I;
    if (good && !intra && !keySeen_) good = false;
    if (good) {
        std::uint8_t* destination[1] = {s.output.data()};
        const int destinationStride[1] = {format_.width * 3};
        sws_scale(s.scale.get(), f->data, f->linesize, 0, format_.height, destination,
                  destinationStride);
        // Set by the decoded type, not by isKey, so a delta labelled as a key frame never opens
        // the way for further deltas.
        if (intra) keySeen_ = true;
    }
    av_frame_unref(f);
    return good;
}

// A view into the codec's own buffer: the next successful coding call overwrites it, and Open or
// destruction ends its life. Copy the bytes to keep them longer.
std::span<const std::uint8_t> CVideoCodec::Output() const {
    if (!state_) return {};
    return {state_->output.data(), state_->outputLength};
}

LibavLogScope::LibavLogScope() { av_log_set_callback(LogErrorsAsDebugLines); }
// Restores libav's default rather than whatever was set before, so if two of these objects
// overlap, the first to go ends the redirection for both.
LibavLogScope::~LibavLogScope() { av_log_set_callback(av_log_default_callback); }

}  // namespace video
