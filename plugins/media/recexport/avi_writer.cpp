/*
 * Muxes encoded video and ready-made audio blocks into an AVI, on disk or in memory. The
 * constructor creates the target and its streams, SetCompression opens the encoder, Begin writes
 * the header, and WriteFrame and WriteAudio then feed one interleaved output until Close. Frames
 * are converted from BGR, encoded and collected by Drain; audio passes through as it is. Both
 * share a single AVPacket, and timestamps come from counts of what was written, not from a clock.
 * An encoding or muxing failure sets failed_, which refuses later writes and makes Close discard
 * the file.
 */
#include "plugins/media/recexport/avi_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "plugins/media/recexport/compressor_table.h"

namespace recexport {
namespace {

// Each encoder's own scene-change key frames are off: key frames come exactly every N frames.
constexpr const char* kSceneChangeOff = "1000000000";
constexpr int kMemoryBufferSize = 64 * 1024;

AVCodecID AudioCodecFor(std::uint16_t tag) {
    switch (tag) {
        case audio::kTagPcm:
            return AV_CODEC_ID_PCM_S16LE;
        case audio::kTagMsAdpcm:
            return AV_CODEC_ID_ADPCM_MS;
        case audio::kTagMuLaw:
            return AV_CODEC_ID_PCM_MULAW;
        default:
            return AV_CODEC_ID_NONE;
    }
}

}  // namespace

int SamplesPerBlock(const audio::WaveFormat& f) {
    if (f.channels == 0 || f.blockAlign == 0) return 0;
    switch (f.formatTag) {
        case audio::kTagPcm:
            return f.bitsPerSample == 0 ? 0 : f.blockAlign / (f.bitsPerSample / 8 * f.channels);
        case audio::kTagMuLaw:
            return f.blockAlign / f.channels;
        case audio::kTagMsAdpcm:
            // Each channel's 7-byte header carries two samples and the rest holds one per 4 bits:
            // 256 bytes mono give (256 - 7) * 2 + 2 = 500. A block shorter than its headers gives
            // 0.
            return f.blockAlign < 7 * f.channels ? 0 : (f.blockAlign - 7 * f.channels) * 2 / f.channels + 2;
        default:
            return 0;
    }
}

// Kept on the heap because the in-memory callbacks hold this object's address as their opaque
// pointer, so it must not move while the format is open. Release leaves memory alone, so Memory()
// still works after Close.
struct CAviWriter::State {
    AVFormatContext* format = nullptr;
    AVStream* video = nullptr;
    AVStream* audio = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int width = 0;
    int height = 0;
    audio::WaveFormat audioFormat;
    int samplesPerBlock = 0;
    // The in-memory target.
    std::vector<std::uint8_t> memory;
    std::int64_t position = 0;
    bool inMemory = false;

    // Writes at the current position, because the muxer seeks back to patch sizes in headers. With
    // 100 bytes held, 10 bytes at 40 overwrite in place, while 10 at 95 grow the vector to 105.
    static int WriteMemory(void* opaque, std::uint8_t* data, int size) {
        auto* s = static_cast<State*>(opaque);
        const auto end = static_cast<std::size_t>(s->position) + static_cast<std::size_t>(size);
        if (end > s->memory.size()) s->memory.resize(end);
        std::memcpy(s->memory.data() + s->position, data, static_cast<std::size_t>(size));
        s->position = static_cast<std::int64_t>(end);
        return size;
    }
    // AVSEEK_SIZE asks for the length and moves nothing. A target past the end is accepted; the
    // next write grows the vector.
    static std::int64_t SeekMemory(void* opaque, std::int64_t offset, int whence) {
        auto* s = static_cast<State*>(opaque);
        const auto size = static_cast<std::int64_t>(s->memory.size());
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return size;
            case SEEK_SET:
                break;
            case SEEK_CUR:
                offset += s->position;
                break;
            case SEEK_END:
                offset += size;
                break;
            default:
                return -1;
        }
        if (offset < 0) return -1;
        s->position = offset;
        return offset;
    }
};

CAviWriter::CAviWriter(std::filesystem::path path, int frameIntervalMs,
                       std::optional<std::pair<int, int>> video,
                       std::optional<audio::WaveFormat> audio)
    : state_(std::make_unique<State>()), path_(std::move(path)), intervalMs_(frameIntervalMs) {
    State& s = *state_;
    if (path_.empty()) {
        s.inMemory = true;
        if (avformat_alloc_output_context2(&s.format, nullptr, "avi", nullptr) < 0) {
            error_ = kFileNotOpened;
            return;
        }
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kMemoryBufferSize));
        s.format->pb = avio_alloc_context(buffer, kMemoryBufferSize, 1, &s, nullptr,
                                          &State::WriteMemory, &State::SeekMemory);
        if (s.format->pb == nullptr) {
            av_free(buffer);
            error_ = kFileNotOpened;
            return;
        }
    } else {
        // The temporary: a hidden name beside the chosen one, made exclusively.
        std::string pattern =
            (path_.parent_path() / ("." + path_.filename().string() + ".XXXXXX")).string();
        // In the same directory, so that Close can rename without crossing file systems. mkstemp
        // creates the file, and libavformat then opens it by name.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            error_ = kFileNotOpened;
            return;
        }
        ::close(fd);
        temporary_ = pattern;
        if (avformat_alloc_output_context2(&s.format, nullptr, "avi", temporary_.c_str()) < 0 ||
            avio_open(&s.format->pb, temporary_.c_str(), AVIO_FLAG_WRITE) < 0) {
            error_ = kFileNotOpened;
            Abandon();
            return;
        }
    }
    if (video && intervalMs_ > 0) {
        s.video = avformat_new_stream(s.format, nullptr);
        if (s.video == nullptr) {
            error_ = kVideoStream;
        } else {
            s.width = video->first;
            s.height = video->second;
            s.video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
            s.video->codecpar->width = s.width;
            s.video->codecpar->height = s.height;
            // The length of one frame in seconds, in lowest terms: 40 ms gives 40/1000 = 1/25.
            av_reduce(&s.video->time_base.num, &s.video->time_base.den, intervalMs_, 1000,
                      1 << 30);
        }
    }
    if (audio) {
        const AVCodecID id = AudioCodecFor(audio->formatTag);
        s.samplesPerBlock = SamplesPerBlock(*audio);
        if (id == AV_CODEC_ID_NONE || s.samplesPerBlock == 0) {
            error_ = error_ == kNone ? kAudioFormat : error_;
            return;
        }
        s.audio = avformat_new_stream(s.format, nullptr);
        if (s.audio == nullptr) {
            error_ = error_ == kNone ? kAudioStream : error_;
            return;
        }
        s.audioFormat = *audio;
        AVCodecParameters* p = s.audio->codecpar;
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        p->codec_id = id;
        p->codec_tag = audio->formatTag;
        p->sample_rate = static_cast<int>(audio->samplesPerSec);
        av_channel_layout_default(&p->ch_layout, audio->channels);
        p->block_align = audio->blockAlign;
        p->bits_per_coded_sample = audio->bitsPerSample;
        p->bit_rate = static_cast<std::int64_t>(audio->avgBytesPerSec) * 8;
        p->frame_size = s.samplesPerBlock;
        if (!audio->extra.empty()) {
            // The codec parameters free this block themselves, so it comes from libav's allocator;
            // the zeroed padding is there for readers that run past the end.
            p->extradata = static_cast<std::uint8_t*>(
                av_mallocz(audio->extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::memcpy(p->extradata, audio->extra.data(), audio->extra.size());
            p->extradata_size = static_cast<int>(audio->extra.size());
        }
        s.audio->time_base = AVRational{1, static_cast<int>(audio->samplesPerSec)};
    }
}

// A writer destroyed without Close or Abandon finishes its file here and puts it under the chosen
// name. Release may run a second time, as it nulls what it frees.
CAviWriter::~CAviWriter() {
    if (!closed_) Close();
    Release();
}

void CAviWriter::Release() {
    State& s = *state_;
    sws_freeContext(s.scaler);
    s.scaler = nullptr;
    av_frame_free(&s.frame);
    av_packet_free(&s.packet);
    avcodec_free_context(&s.encoder);
    if (s.format != nullptr) {
        if (s.inMemory) {
            // avio_context_free leaves the buffer alone, and libavformat may have replaced the one
            // first allocated, so the current pointer is freed.
            if (s.format->pb != nullptr) av_freep(&s.format->pb->buffer);
            avio_context_free(&s.format->pb);
        } else {
            avio_closep(&s.format->pb);
        }
        avformat_free_context(s.format);
        s.format = nullptr;
    }
    s.video = nullptr;
    s.audio = nullptr;
}

bool CAviWriter::HasVideo() const { return state_->video != nullptr && state_->encoder != nullptr; }
bool CAviWriter::HasAudio() const { return state_->audio != nullptr; }

const std::vector<std::uint8_t>& CAviWriter::Memory() const { return state_->memory; }

// Must precede Begin, as the header needs the encoder's parameters. A failure after the encoder is
// allocated frees it again, so HasVideo stays false and Begin refuses.
bool CAviWriter::SetCompression(const CompressionOptions& options) {
    State& s = *state_;
    if (s.video == nullptr || begun_) return false;
    const CompressorInfo* info = FindCompressor(options.handler);
    const AVCodec* codec = info != nullptr ? avcodec_find_encoder_by_name(info->encoder) : nullptr;
    if (codec == nullptr) return false;
    avcodec_free_context(&s.encoder);
    s.encoder = avcodec_alloc_context3(codec);
    if (s.encoder == nullptr) return false;
    AVCodecContext* c = s.encoder;
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = static_cast<AVPixelFormat>(info->inputFormat);
    // One tick is one frame, so WriteFrame can use the frame number as the timestamp. The frame
    // rate is the inverse: 25/1 for 1/25.
    c->time_base = s.video->time_base;
    c->framerate = AVRational{c->time_base.den, c->time_base.num};
    keyFrameEvery_ = options.keyFrameEvery > 0 ? options.keyFrameEvery : 1;
    c->gop_size = keyFrameEvery_;
    // msvideo1 makes a key frame once keyint_min frames have passed since the last one.
    c->keyint_min = std::strcmp(info->encoder, "msvideo1") == 0 ? keyFrameEvery_ - 1 : keyFrameEvery_;
    c->max_b_frames = 0;
    c->thread_count = 0;  // libavcodec's own choice, as the ffmpeg program makes it
    if (std::strcmp(info->encoder, "h263") == 0) c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    quantiser_ = 0;
    if (info->quantiser) {
        quantiser_ = QuantiserForIcmQuality(options.quality);
        // Fixed-quality mode: libav expects the quantiser in lambda units, and WriteFrame repeats
        // the value on each frame.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = quantiser_ * FF_QP2LAMBDA;
    }
    if ((s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* dictionary = nullptr;
    if (!options.state.empty()) av_dict_parse_string(&dictionary, options.state.c_str(), "=", ":", 0);
    // Not overwriting lets an sc_threshold given in options.state win.
    av_dict_set(&dictionary, "sc_threshold", kSceneChangeOff, AV_DICT_DONT_OVERWRITE);
    const int opened = avcodec_open2(c, codec, &dictionary);
    av_dict_free(&dictionary);
    if (opened < 0 || avcodec_parameters_from_context(s.video->codecpar, c) < 0) {
        avcodec_free_context(&s.encoder);
        return false;
    }
    const char* h = info->handler;
    // Set after avcodec_parameters_from_context, which would replace it. The handler's four
    // characters become the stream's FourCC.
    s.video->codecpar->codec_tag = MKTAG(h[0], h[1], h[2], h[3]);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    s.scaler = sws_getContext(s.width, s.height, AV_PIX_FMT_BGR24, s.width, s.height, c->pix_fmt,
                              SWS_POINT, nullptr, nullptr, nullptr);
    if (s.frame == nullptr || s.packet == nullptr || s.scaler == nullptr) {
        avcodec_free_context(&s.encoder);
        return false;
    }
    s.frame->format = c->pix_fmt;
    s.frame->width = s.width;
    s.frame->height = s.height;
    if (av_frame_get_buffer(s.frame, 0) < 0) {
        avcodec_free_context(&s.encoder);
        return false;
    }
    return true;
}

bool CAviWriter::Begin() {
    State& s = *state_;
    if (begun_) return !failed_;
    // Only a missing target is fatal here. After a video or audio stream error the writer can
    // still make a file of the stream that remains.
    if (s.format == nullptr || error_ == kFileNotOpened) return false;
    if (s.video != nullptr && s.encoder == nullptr) return false;
    if (s.video == nullptr && s.audio == nullptr) return false;
    // An audio-only file has no SetCompression call to allocate the packet that WriteAudio fills.
    if (s.packet == nullptr) s.packet = av_packet_alloc();
    if (avformat_write_header(s.format, nullptr) < 0) {
        failed_ = true;
        return false;
    }
    begun_ = true;
    return true;
}

// Moves the encoder's finished packets to the muxer. EAGAIN means that it wants another frame
// first, the usual end after WriteFrame. With flush, the null frame makes it give up what it holds
// back, until EOF.
bool CAviWriter::Drain(bool flush) {
    State& s = *state_;
    if (flush) avcodec_send_frame(s.encoder, nullptr);
    for (;;) {
        const int got = avcodec_receive_packet(s.encoder, s.packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        // The muxer may have chosen another time base for the stream while writing the header.
        av_packet_rescale_ts(s.packet, s.encoder->time_base, s.video->time_base);
        s.packet->stream_index = s.video->index;
        // The muxer takes over the packet's data and leaves the packet blank for reuse. The
        // target's own error is checked as well, since a failed buffered write may show up only
        // there.
        if (av_interleaved_write_frame(s.format, s.packet) < 0 || s.format->pb->error < 0)
            return false;
    }
}

bool CAviWriter::WriteFrame(const BgrPicture& picture) {
    State& s = *state_;
    if (!begun_ || failed_ || closed_ || s.encoder == nullptr) return false;
    if (picture.width != s.width || picture.height != s.height || picture.pixels == nullptr) {
        failed_ = true;
        return false;
    }
    // The encoder may still hold a reference to the previous picture's buffer; the frame then gets
    // a new one, so that picture is not overwritten.
    if (av_frame_make_writable(s.frame) < 0) {
        failed_ = true;
        return false;
    }
    const std::uint8_t* planes[1] = {picture.pixels};
    const int strides[1] = {picture.stride};
    sws_scale(s.scaler, planes, strides, 0, s.height, s.frame->data, s.frame->linesize);
    s.frame->pts = static_cast<std::int64_t>(frames_);
    // With keyFrameEvery_ at 500, frames 0, 500 and 1000 are forced to be key frames; the type of
    // the others is left to the encoder.
    s.frame->pict_type = frames_ % static_cast<std::uint64_t>(keyFrameEvery_) == 0 ? AV_PICTURE_TYPE_I
                                                                                 : AV_PICTURE_TYPE_NONE;
    s.frame->quality = quantiser_ * FF_QP2LAMBDA;
    if (avcodec_send_frame(s.encoder, s.frame) < 0 || !Drain(false)) {
        failed_ = true;
        return false;
    }
    ++frames_;
    return true;
}

// A refused call, such as one with a partial block, leaves the file usable; only failures past
// those checks set failed_.
bool CAviWriter::WriteAudio(std::span<const std::uint8_t> bytes) {
    State& s = *state_;
    if (!begun_ || failed_ || closed_ || s.audio == nullptr) return false;
    const std::size_t block = s.audioFormat.blockAlign;
    // Only whole blocks: the stream's sample is one block of the format.
    if (bytes.empty() || block == 0 || bytes.size() % block != 0) return false;
    const auto blocks = static_cast<std::int64_t>(bytes.size() / block);
    if (av_new_packet(s.packet, static_cast<int>(bytes.size())) < 0) {
        failed_ = true;
        return false;
    }
    std::memcpy(s.packet->data, bytes.data(), bytes.size());
    s.packet->stream_index = s.audio->index;
    // The position follows from the samples already written, so blocks join without gaps and a
    // pause has to be supplied as silence. For example, 320 bytes of 16-bit mono at 8000 Hz are
    // 160 blocks of 1 sample, lasting 20 ms, and the next call starts at sample 160.
    s.packet->pts = av_rescale_q(static_cast<std::int64_t>(samples_),
                                 AVRational{1, static_cast<int>(s.audioFormat.samplesPerSec)},
                                 s.audio->time_base);
    s.packet->dts = s.packet->pts;
    s.packet->duration = av_rescale_q(blocks * s.samplesPerBlock,
                                      AVRational{1, static_cast<int>(s.audioFormat.samplesPerSec)},
                                      s.audio->time_base);
    s.packet->flags |= AV_PKT_FLAG_KEY;
    if (av_interleaved_write_frame(s.format, s.packet) < 0 || s.format->pb->error < 0) {
        failed_ = true;
        return false;
    }
    samples_ += static_cast<std::uint64_t>(blocks * s.samplesPerBlock);
    return true;
}

std::uint64_t CAviWriter::FramesTimeMs() const {
    return state_->video != nullptr ? frames_ * static_cast<std::uint64_t>(intervalMs_) : 0;
}

// Marking the writer closed keeps the destructor from finishing the file. The file is closed
// before its name is removed.
void CAviWriter::Abandon() {
    closed_ = true;
    Release();
    if (!temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
}

bool CAviWriter::Close() {
    if (closed_) return false;
    State& s = *state_;
    if (!begun_ || failed_) {
        Abandon();
        return false;
    }
    bool ok = true;
    // The order matters: first the packets the encoder holds back, then the null packet that
    // empties the interleaving queue, then the trailer with the index.
    if (s.encoder != nullptr) ok = Drain(true);
    if (ok && av_interleaved_write_frame(s.format, nullptr) < 0) ok = false;
    if (ok && av_write_trailer(s.format) < 0) ok = false;
    if (ok && s.format->pb->error < 0) ok = false;
    if (!s.inMemory) {
        // Closing writes out the last buffered bytes, so a full disk may be noticed only here; the
        // rename has to wait for the result.
        if (avio_closep(&s.format->pb) < 0) ok = false;
    } else {
        avio_flush(s.format->pb);
    }
    if (!ok) {
        failed_ = true;
        Abandon();
        return false;
    }
    closed_ = true;
    if (!s.inMemory) {
        std::error_code error;
        // Replaces an older file in one step on POSIX systems. If it fails, that file stays and
        // the temporary is removed.
        std::filesystem::rename(temporary_, path_, error);
        if (error) {
            failed_ = true;
            std::filesystem::remove(temporary_, error);
            return false;
        }
    }
    return true;
}

}  // namespace recexport
