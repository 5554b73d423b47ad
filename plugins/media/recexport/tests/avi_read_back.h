// Reads an exported AVI back through libavformat and libavcodec: the streams' parameters,
// every video frame decoded to 24-bit RGB, and the audio stream's packets as stored.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace recexporttest {

// Opens an AVI with libavformat, copies the stream parameters into a plain value, then walks the
// packets once: video packets are decoded and converted to packed RGB24, audio packets are
// appended undecoded. ReadAvi releases its libav objects before it returns, so a caller holds
// nothing but standard containers. When the file can't be opened, the result comes back with
// opened false and the other fields at their defaults, so callers check opened before the rest.
struct AviContent {
    bool opened = false;
    int videoStreams = 0;
    int audioStreams = 0;
    std::string videoCodec;
    std::uint32_t videoTag = 0;
    int width = 0;
    int height = 0;
    AVRational videoTimeBase{0, 1};
    std::vector<std::uint8_t> videoExtra;  // the video stream's extra bytes
    std::vector<std::vector<std::uint8_t>> frames;  // RGB24, rows top-down
    std::vector<bool> keyFlags;
    int decodeErrors = 0;
    std::string audioCodec;
    int audioTag = 0;
    int sampleRate = 0;
    int blockAlign = 0;
    std::int64_t audioBitRate = 0;
    int extraSize = 0;
    std::vector<std::uint8_t> audioBytes;

    // Packs the pixel as 0xRRGGBB. With width 64, pixel (10, 10) starts at byte (10 * 64 + 10) * 3
    // = 1950. A frame number past the end throws from at(), but x and y are unchecked and must lie
    // inside the picture.
    std::uint32_t Rgb(std::size_t frame, int x, int y) const {
        const auto& f = frames.at(frame);
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
        return std::uint32_t{f[at]} << 16 | std::uint32_t{f[at + 1]} << 8 | f[at + 2];
    }
};

inline AviContent ReadAvi(const std::string& path) {
    AviContent out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(format, nullptr);
    out.opened = true;
    AVCodecContext* decoder = nullptr;
    SwsContext* scaler = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++out.videoStreams;
            videoIndex = static_cast<int>(i);
            out.videoCodec = avcodec_get_name(p->codec_id);
            out.videoTag = p->codec_tag;
            out.width = p->width;
            out.height = p->height;
            out.videoTimeBase = format->streams[i]->time_base;
            if (p->extradata) out.videoExtra.assign(p->extradata, p->extradata + p->extradata_size);
            const AVCodec* codec = avcodec_find_decoder(p->codec_id);
            decoder = avcodec_alloc_context3(codec);
            avcodec_parameters_to_context(decoder, p);
            avcodec_open2(decoder, codec, nullptr);
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++out.audioStreams;
            audioIndex = static_cast<int>(i);
            out.audioCodec = avcodec_get_name(p->codec_id);
            out.audioTag = static_cast<int>(p->codec_tag);
            out.sampleRate = p->sample_rate;
            out.blockAlign = p->block_align;
            out.audioBitRate = p->bit_rate;
            out.extraSize = p->extradata_size;
        }
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // One packet may yield no picture or several, so this takes frames until the decoder has none
    // ready.
    auto receive = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            // Source and target sizes are equal, so only the pixel format changes; the cached
            // context is reused while size and format stay the same.
            scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), frame->width,
                                          frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr,
                                          nullptr, nullptr);
            std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frame->width) * frame->height * 3);
            std::uint8_t* planes[1] = {rgb.data()};
            // Rows are packed without padding, which the index arithmetic in Rgb depends on.
            const int strides[1] = {frame->width * 3};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            out.frames.push_back(std::move(rgb));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == videoIndex && decoder != nullptr) {
            // The flag is the container's, taken per packet, so keyFlags counts packets while
            // frames counts decoded pictures.
            out.keyFlags.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
            // A rejected packet is counted and reading goes on, so a test can assert zero errors
            // over the whole file.
            if (avcodec_send_packet(decoder, packet) < 0) ++out.decodeErrors;
            receive();
        } else if (packet->stream_index == audioIndex) {
            out.audioBytes.insert(out.audioBytes.end(), packet->data, packet->data + packet->size);
        }
        av_packet_unref(packet);
    }
    if (decoder != nullptr) {
        // A null packet puts the decoder into draining; pictures it still holds back would
        // otherwise be missing from the end.
        avcodec_send_packet(decoder, nullptr);
        receive();
    }
    // In a file without video the scaler and decoder are still null here, which these free
    // functions accept.
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return out;
}

}  // namespace recexporttest
