/*
 * Encodes generated pictures and a generated tone into an AVI file and reads the pictures' numbers
 * back. WriteTestAvi sets up the streams, writes the header, pushes the whole video and then the
 * whole sound through Drain, and ends with the trailer. NumberedFrame and ReadFrameNumber share
 * one stripe layout, and ToneSample depends only on its arguments, so a test can compute what a
 * file must hold without keeping a copy.
 */
#include "plugins/media/videoconf/tests/avi_fixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <fstream>
#include <iterator>

namespace videotest {

namespace {

// Eight stripes carry the numbers 0 to 255; a higher number loses its upper bits.
constexpr int kStripes = 8;

// Owns the codec context but not the stream, which belongs to the format context and goes with it.
struct Encoder {
    AVCodecContext* context = nullptr;
    AVStream* stream = nullptr;
    ~Encoder() { avcodec_free_context(&context); }
};

// Sends one frame and writes each packet the encoder has ready. A null frame tells the encoder
// that no more will come, so it gives up what it still holds.
bool Drain(AVFormatContext* format, Encoder& encoder, AVFrame* frame) {
    if (avcodec_send_frame(encoder.context, frame) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    for (;;) {
        const int got = avcodec_receive_packet(encoder.context, packet);
        // EAGAIN means the encoder wants another frame, EOF that the flush is complete; both are
        // normal ends.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
        if (got < 0) {
            ok = false;
            break;
        }
        // The muxer may choose its own stream time base when the header is written, so timestamps
        // are converted here from the codec's units.
        av_packet_rescale_ts(packet, encoder.context->time_base, encoder.stream->time_base);
        packet->stream_index = encoder.stream->index;
        // The write takes over the packet's data and leaves it blank, so the same packet serves
        // the next round. After a failed write the loop still empties the encoder.
        if (av_interleaved_write_frame(format, packet) < 0) ok = false;
    }
    av_packet_free(&packet);
    return ok;
}

}  // namespace

std::vector<std::uint8_t> NumberedFrame(int width, int height, int number) {
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Multiplying before dividing spreads the stripes over the full width: at width 320, x
            // = 39 gives 312 / 320 = 0 and x = 40 gives stripe 1.
            const int stripe = x * kStripes / width;
            const std::uint8_t value = (number >> stripe) & 1 ? 255 : 0;
            std::uint8_t* pixel = &picture[(static_cast<std::size_t>(y) * width + x) * 3];
            // Equal channels make the picture grey, so the order of the colour bytes does not
            // matter.
            pixel[0] = pixel[1] = pixel[2] = value;
        }
    return picture;
}

int ReadFrameNumber(const std::vector<std::uint8_t>& picture, int pictureWidth, int x, int y,
                    int width, int height) {
    int number = 0;
    const int row = y + height / 2;
    for (int stripe = 0; stripe < kStripes; ++stripe) {
        // The middle of the stripe, away from edges that scaling or lossy coding may blur: at
        // width 320, stripe 0 is read at column 20 and stripe 7 at column 300.
        const int column = x + (2 * stripe + 1) * width / (2 * kStripes);
        const std::uint8_t* pixel = &picture[(static_cast<std::size_t>(row) * pictureWidth + column) * 3];
        // The threshold at half brightness lets a number survive lossy coding, where black and
        // white come back only roughly.
        if ((pixel[0] + pixel[1] + pixel[2]) / 3 > 128) number |= 1 << stripe;
    }
    return number;
}

bool WriteTestAvi(const std::filesystem::path& path, const AviSpec& spec) {
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "avi", path.c_str()) < 0) return false;
    Encoder video;
    Encoder audio;
    bool ok = true;
    if (spec.frames > 0) {
        const AVCodec* codec = avcodec_find_encoder_by_name(spec.encoder.c_str());
        video.context = avcodec_alloc_context3(codec);
        video.stream = avformat_new_stream(format, nullptr);
        video.context->width = spec.width;
        video.context->height = spec.height;
        AVRational base{};
        // Frame time as a reduced fraction of a second: 100 ms becomes 1/10, 60000 ms becomes
        // 60/1. One tick is thus one frame, which lets the frame's index serve as its timestamp.
        av_reduce(&base.num, &base.den, spec.frameMs, 1000, 1 << 30);
        video.context->time_base = base;
        video.context->framerate = av_inv_q(video.context->time_base);
        video.context->pix_fmt = spec.encoder == "rawvideo" ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUV420P;
        // Key frames come at most 10 frames apart, so a default file of 50 frames has several to
        // seek to.
        video.context->gop_size = 10;
        ok = ok && avcodec_open2(video.context, codec, nullptr) >= 0 &&
             avcodec_parameters_from_context(video.stream->codecpar, video.context) >= 0;
        video.stream->time_base = video.context->time_base;
    }
    if (spec.audioRate > 0) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        audio.context = avcodec_alloc_context3(codec);
        audio.stream = avformat_new_stream(format, nullptr);
        audio.context->sample_rate = spec.audioRate;
        audio.context->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&audio.context->ch_layout, 1);
        audio.context->time_base = {1, spec.audioRate};
        ok = ok && avcodec_open2(audio.context, codec, nullptr) >= 0 &&
             avcodec_parameters_from_context(audio.stream->codecpar, audio.context) >= 0;
        audio.stream->time_base = audio.context->time_base;
    }
    ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    // Both streams must exist with their codec parameters by now, since the header describes them.
    ok = ok && avformat_write_header(format, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    if (ok && video.context) {
        SwsContext* convert = sws_getContext(spec.width, spec.height, AV_PIX_FMT_BGR24, spec.width,
                                             spec.height, video.context->pix_fmt, SWS_POINT,
                                             nullptr, nullptr, nullptr);
        for (int n = 0; ok && n < spec.frames; ++n) {
            // Drops the previous picture's buffer; av_frame_get_buffer needs a frame without one,
            // with format and size set.
            av_frame_unref(frame);
            frame->format = video.context->pix_fmt;
            frame->width = spec.width;
            frame->height = spec.height;
            ok = av_frame_get_buffer(frame, 0) >= 0;
            const std::vector<std::uint8_t> picture = NumberedFrame(spec.width, spec.height, n);
            const std::uint8_t* source[4] = {picture.data(), nullptr, nullptr, nullptr};
            const int strides[4] = {spec.width * 3, 0, 0, 0};
            sws_scale(convert, source, strides, 0, spec.height, frame->data, frame->linesize);
            frame->pts = n;
            ok = ok && Drain(format, video, frame);
        }
        ok = ok && Drain(format, video, nullptr);
        sws_freeContext(convert);
    }
    if (ok && audio.context) {
        // The product is taken in 64 bits: at 44100 Hz it would pass the 32-bit range after about
        // 48 seconds.
        const int total = static_cast<int>(static_cast<std::int64_t>(spec.audioRate) * spec.audioMs / 1000);
        // Pieces of 100 ms; the last one is cut to what remains.
        const int piece = spec.audioRate / 10;
        for (int at = 0; ok && at < total; at += piece) {
            av_frame_unref(frame);
            frame->format = AV_SAMPLE_FMT_S16;
            frame->sample_rate = spec.audioRate;
            av_channel_layout_default(&frame->ch_layout, 1);
            frame->nb_samples = std::min(piece, total - at);
            ok = av_frame_get_buffer(frame, 0) >= 0;
            auto* samples = reinterpret_cast<std::int16_t*>(frame->data[0]);
            for (int i = 0; i < frame->nb_samples; ++i)
                samples[i] = ToneSample(spec.audioRate, at + i);
            // The time base is one sample, so the timestamp is the index of the piece's first
            // sample.
            frame->pts = at;
            ok = ok && Drain(format, audio, frame);
        }
        ok = ok && Drain(format, audio, nullptr);
    }
    av_frame_free(&frame);
    // The trailer completes the file and may only follow a header that was written, which ok
    // guarantees here.
    if (ok) ok = av_write_trailer(format) >= 0;
    avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

// A 440 Hz sine with a peak of 8000. The index counts from the start of the track, so pieces join
// without a jump in phase.
std::int16_t ToneSample(int rate, std::int64_t i) {
    return static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / rate));
}

int PatchBytes(const std::filesystem::path& path, const std::string& from, const std::string& to) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string head(4096, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Keeps only what was read, so a file shorter than 4096 bytes does not grow when it is written
    // back.
    head.resize(static_cast<std::size_t>(file.gcount()));
    int patched = 0;
    for (std::size_t at = head.find(from); at != std::string::npos; at = head.find(from, at + 1)) {
        head.replace(at, to.size(), to);
        ++patched;
    }
    // A short read leaves the stream in a failed state, in which the seek and the write would do
    // nothing.
    file.clear();
    file.seekp(0);
    file.write(head.data(), static_cast<std::streamsize>(head.size()));
    return patched;
}

}  // namespace videotest
