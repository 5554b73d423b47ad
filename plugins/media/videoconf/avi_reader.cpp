/*
 * Reads an AVI through FFmpeg, pictures by frame number and sound by sample number. Each reader
 * opens the path for itself and keeps one stream, so the two share no file position. Open checks
 * the header's figures, sets the range and decodes a first piece before it hands out a reader. A
 * read then seeks if the wanted place is behind or far ahead, and decodes forward until it is
 * reached. Decoder, packet, frame and position live in State without a lock, so calls on one
 * reader must not overlap.
 */
#include "plugins/media/videoconf/avi_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace videoconf {

namespace {

// Streams looked at, at most.
constexpr unsigned kMaxStreams = 25;
// A frame this far ahead of the decoder is reached by a seek rather than by decoding on.
constexpr std::int64_t kDecodeAheadFrames = 64;
// Samples this far ahead of the decoded ones are reached by decoding on rather than a seek.
constexpr std::int64_t kDecodeAheadSeconds = 2;
// The decoded sound kept at most, in bytes; a frame beyond it is a damaged stream.
constexpr std::size_t kMaxDecodedBytes = 64u << 20;

// avformat_close_input wants the address of the pointer and nulls it; here that is only the
// parameter's own copy.
struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

// The file through the AVI demuxer alone: anything else is not an AVI.
FormatPtr OpenAvi(const std::string& path) {
    const AVInputFormat* avi = av_find_input_format("avi");
    AVFormatContext* context = nullptr;
    // Naming the demuxer switches off format probing. When the open fails FFmpeg has already freed
    // the context, so there is nothing to close.
    if (!avi || avformat_open_input(&context, path.c_str(), avi, nullptr) < 0) return nullptr;
    return FormatPtr(context);
}

// The last stream of the type among the first ones; -1 when there is none.
int LastStreamOf(const AVFormatContext& context, AVMediaType type) {
    int found = -1;
    // A later match overwrites an earlier one: with video at 0 and sound at 1 and 2, the sound
    // asked for is 2. Streams from index 25 on are not considered.
    for (unsigned i = 0; i < std::min(context.nb_streams, kMaxStreams); ++i)
        if (context.streams[i]->codecpar->codec_type == type) found = static_cast<int>(i);
    return found;
}

// Opens the file and keeps the last stream of the type, the others discarded; null when the
// file is no AVI or has no such stream.
AVStream* OpenLastStream(const std::string& path, AVMediaType type, FormatPtr& format) {
    // The returned stream belongs to `format` and is valid only while that stays open. When no
    // stream matches, `format` still holds the open file and the caller's pointer closes it.
    format = OpenAvi(path);
    if (!format) return nullptr;
    const int index = LastStreamOf(*format, type);
    if (index < 0) return nullptr;
    // Runs over all streams, not just the first 25, so that the demuxer can drop the packets of
    // those beyond the limit too.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    return format->streams[index];
}

// The stream's decoder on one thread, with a packet and a frame to decode with.
bool OpenDecoder(const AVStream& stream, AVCodecContext*& decoder, AVPacket*& packet, AVFrame*& frame) {
    // The three pointers are the caller's State members. A failure half way leaves what was
    // allocated in them, and State's destructor frees it.
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec) return false;
    decoder = avcodec_alloc_context3(codec);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!decoder || !packet || !frame || avcodec_parameters_to_context(decoder, stream.codecpar) < 0)
        return false;
    // Must be set before avcodec_open2. With frame threading the decoder would hold back a frame
    // for each extra thread, and reading single frames after a seek would cost more packets.
    decoder->thread_count = 1;
    return avcodec_open2(decoder, codec, nullptr) >= 0;
}

}  // namespace

// Only looks at which streams are there; no decoder is tried, so a stream reported here may still
// be refused by the reader's Open.
AviProbe ProbeAviFile(const std::string& path) {
    AviProbe probe;
    FormatPtr format = OpenAvi(path);
    if (!format) return probe;
    probe.opened = true;
    probe.hasVideo = LastStreamOf(*format, AVMEDIA_TYPE_VIDEO) >= 0;
    probe.hasAudio = LastStreamOf(*format, AVMEDIA_TYPE_AUDIO) >= 0;
    return probe;
}

struct AviVideoReader::State {
    FormatPtr format;
    AVStream* stream = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    bool drained = false;  // the decoder has given its last frame
    // -1 matches no request, because frame numbers start at 0 or later.
    std::int64_t lastFrame = -1;
    std::vector<std::uint8_t> lastPicture;

    // The body runs before the members go, so the decoder is freed while the file is still open.
    // The FFmpeg free functions accept null, which lets a half-opened State be destroyed.
    ~State() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
    }
};

std::unique_ptr<AviVideoReader> AviVideoReader::Open(const std::string& path) {
    auto state = std::make_unique<State>();
    state->stream = OpenLastStream(path, AVMEDIA_TYPE_VIDEO, state->format);
    if (!state->stream) return nullptr;
    const int width = state->stream->codecpar->width;
    const int height = state->stream->codecpar->height;
    // The sides are checked first and the product is taken in 64 bits, so a huge size in the
    // header cannot wrap round below the limit.
    if (width <= 0 || height <= 0 || width > kMaxMovieSide || height > kMaxMovieSide ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 > kMaxMovieBytes)
        return nullptr;
    if (!OpenDecoder(*state->stream, state->decoder, state->packet, state->frame)) return nullptr;

    std::unique_ptr<AviVideoReader> reader(new AviVideoReader(std::move(state)));
    reader->width_ = width;
    reader->height_ = height;
    const AVStream& stream = *reader->state_->stream;
    // Frame numbers are timestamps in the stream's time base, one unit per frame; a negative start
    // counts as 0.
    reader->first_ = stream.start_time != AV_NOPTS_VALUE ? std::max<std::int64_t>(0, stream.start_time) : 0;
    const std::int64_t length = stream.nb_frames > 0 ? stream.nb_frames : stream.duration;
    // An unknown duration is a large negative number, which becomes length 0 here and is refused
    // by the check below.
    reader->end_ = reader->first_ + std::max<std::int64_t>(0, length);
    if (reader->end_ <= reader->first_ || stream.time_base.num <= 0 || stream.time_base.den <= 0)
        return nullptr;
    // The first frame must decode into 24 bits.
    std::vector<std::uint8_t> first;
    if (!reader->ReadFrame(reader->first_, first)) return nullptr;
    return reader;
}

AviVideoReader::AviVideoReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

AviVideoReader::~AviVideoReader() = default;

// Rounds to the nearest millisecond: with a time base of 1/25, frame 10 is at 400 ms; with
// 1001/30000, frame 1 is at 33 ms.
std::int64_t AviVideoReader::TimeOf(std::int64_t frame) const {
    const AVRational base = state_->stream->time_base;
    return av_rescale(frame, static_cast<std::int64_t>(base.num) * 1000, base.den);
}

// Rounds down to the frame already on show: with 1/25, 79 ms gives frame 1 and 80 ms gives frame
// 2. The result is not held within the stream; ReadFrame refuses a number outside it.
std::int64_t AviVideoReader::FrameAt(std::int64_t ms) const {
    const AVRational base = state_->stream->time_base;
    return av_rescale_rnd(ms, base.den, static_cast<std::int64_t>(base.num) * 1000, AV_ROUND_DOWN);
}

// On false, `picture` keeps what it held before.
bool AviVideoReader::ReadFrame(std::int64_t frame, std::vector<std::uint8_t>& picture) {
    if (frame < first_ || frame >= end_) return false;
    State& s = *state_;
    // Must come before the seek test: next_ is already one past this frame, so a repeated request
    // would otherwise seek back and decode again.
    if (frame == s.lastFrame) {
        picture = s.lastPicture;
        return true;
    }
    // With next_ at 100, frame 164 is reached by decoding on, while 165 and 99 seek. A drained
    // decoder takes no more packets until Seek flushes it.
    if (next_ < 0 || frame < next_ || frame > next_ + kDecodeAheadFrames || s.drained) {
        if (!Seek(frame)) return false;
    }
    return DecodeUntil(frame, picture);
}

bool AviVideoReader::Seek(std::int64_t frame) {
    State& s = *state_;
    // The backward flag lands on a key frame at or before the wanted one, from which DecodeUntil
    // works forward. If the index cannot serve that, decoding starts from the stream's beginning.
    if (av_seek_frame(s.format.get(), s.stream->index, frame, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(s.format.get(), s.stream->index, first_, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    // Without the flush, frames and references from the old place would mix with the new ones.
    avcodec_flush_buffers(s.decoder);
    s.drained = false;
    next_ = first_;  // not known until the next frame comes out
    return true;
}

// Decodes and drops the frames before the wanted one, since later frames may build on them. From a
// key frame at 0, a request for 10 decodes 0 to 9 and converts only 10.
bool AviVideoReader::DecodeUntil(std::int64_t wanted, std::vector<std::uint8_t>& picture) {
    State& s = *state_;
    bool flushing = false;
    for (;;) {
        const int received = avcodec_receive_frame(s.decoder, s.frame);
        if (received == 0) {
            std::int64_t number = s.frame->best_effort_timestamp;
            // A frame without a timestamp is counted on from the one before it.
            if (number == AV_NOPTS_VALUE) number = next_;
            next_ = number + 1;
            // A number missing from the stream is answered by the next frame there is: asked for
            // 10 when 12 follows 9, it gives 12 and remembers it as 12.
            const bool due = number >= wanted;
            if (due && s.frame->width == width_ && s.frame->height == height_) {
                // The context is reused while the pixel format stays the same and rebuilt when it
                // changes. Source and target sizes are equal, so this converts colours without
                // scaling.
                s.scaler = sws_getCachedContext(s.scaler, width_, height_,
                                                static_cast<AVPixelFormat>(s.frame->format), width_,
                                                height_, AV_PIX_FMT_BGR24, SWS_POINT, nullptr,
                                                nullptr, nullptr);
                if (!s.scaler) {
                    av_frame_unref(s.frame);
                    return false;
                }
                picture.assign(static_cast<std::size_t>(width_) * height_ * 3, 0);
                std::uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
                // Rows are packed without padding: a width of 321 gives 963 bytes a row, not
                // rounded up to 4.
                int strides[4] = {width_ * 3, 0, 0, 0};
                sws_scale(s.scaler, s.frame->data, s.frame->linesize, 0, height_, planes, strides);
                av_frame_unref(s.frame);
                s.lastFrame = number;
                s.lastPicture = picture;
                return true;
            }
            av_frame_unref(s.frame);
            if (due) return false;  // a frame of another size is skipped
            continue;
        }
        if (received == AVERROR_EOF) {
            s.drained = true;
            // Forgetting the position makes the next request for another frame seek first.
            next_ = -1;
            return false;
        }
        if (received != AVERROR(EAGAIN)) {
            next_ = -1;
            return false;
        }
        // The null packet has been sent and no more input can follow, so a decoder that still asks
        // would loop here for ever.
        if (flushing) return false;
        // The decoder wants more: the stream's next packet, or the end.
        const int read = av_read_frame(s.format.get(), s.packet);
        if (read < 0) {
            // A read error is treated like the end of the file. The null packet makes the decoder
            // give out the frames it still holds back.
            avcodec_send_packet(s.decoder, nullptr);
            flushing = true;
            continue;
        }
        if (s.packet->stream_index == s.stream->index) avcodec_send_packet(s.decoder, s.packet);
        av_packet_unref(s.packet);
    }
}

// ---- AviAudioReader ----

struct AviAudioReader::State {
    FormatPtr format;
    AVStream* stream = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* resampler = nullptr;
    // The resampler's input, to notice a frame of another shape.
    int inFormat = -1;
    int inRate = 0;
    int inChannels = 0;
    // Set once the null packet has gone to the decoder; only Seek clears it.
    bool flushing = false;
    // Decoded samples, interleaved 16 bits, the first of them sample bufferStart.
    std::vector<std::uint8_t> buffer;
    std::int64_t bufferStart = 0;
    bool placed = false;  // bufferStart is known (false after a seek until a frame comes)

    ~State() {
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
    }
};

std::unique_ptr<AviAudioReader> AviAudioReader::Open(const std::string& path) {
    auto state = std::make_unique<State>();
    state->stream = OpenLastStream(path, AVMEDIA_TYPE_AUDIO, state->format);
    if (!state->stream) return nullptr;
    const int rate = state->stream->codecpar->sample_rate;
    const int channels = state->stream->codecpar->ch_layout.nb_channels;
    if (rate <= 0 || rate > kMaxAudioRate || channels <= 0 || channels > kMaxAudioChannels)
        return nullptr;
    const AVRational base = state->stream->time_base;
    if (base.num <= 0 || base.den <= 0) return nullptr;
    if (!OpenDecoder(*state->stream, state->decoder, state->packet, state->frame)) return nullptr;

    std::unique_ptr<AviAudioReader> reader(new AviAudioReader(std::move(state)));
    reader->rate_ = rate;
    reader->channels_ = channels;
    const AVStream& stream = *reader->state_->stream;
    // The length of one sample as a time base, to turn stream timestamps into sample numbers.
    const AVRational perSample{1, rate};
    reader->first_ = stream.start_time != AV_NOPTS_VALUE
                         ? std::max<std::int64_t>(0, av_rescale_q(stream.start_time, base, perSample))
                         : 0;
    const std::int64_t length =
        stream.duration != AV_NOPTS_VALUE ? av_rescale_q(stream.duration, base, perSample) : 0;
    // A stream whose length the header does not tell is measured by its packets once.
    std::int64_t measured = 0;
    if (length <= 0) {
        State& s = *reader->state_;
        while (av_read_frame(s.format.get(), s.packet) >= 0) {
            if (s.packet->stream_index == s.stream->index && s.packet->duration > 0)
                measured += av_rescale_q(s.packet->duration, base, perSample);
            av_packet_unref(s.packet);
        }
        // Measuring has read the file to its end, so the trial read below needs it moved back.
        // Seek relies on rate_, which is already set.
        if (!reader->Seek(reader->first_)) return nullptr;
    }
    reader->end_ = reader->first_ + std::max<std::int64_t>(0, length > 0 ? length : measured);
    if (reader->end_ <= reader->first_) return nullptr;
    // One piece must decode.
    std::vector<std::uint8_t> piece;
    // The trial is 200 ms, 8820 samples at 44100 Hz. The minimum of 1 is for rates below 5, where
    // the division gives 0 and Read would return nothing.
    if (reader->Read(reader->first_, std::max(1, rate / 5), piece) <= 0) return nullptr;
    return reader;
}

AviAudioReader::AviAudioReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

AviAudioReader::~AviAudioReader() = default;

std::int64_t AviAudioReader::TimeOf(std::int64_t sample) const { return av_rescale(sample, 1000, rate_); }

// Rounds down: 11 ms at 44100 Hz is 485.1, so sample 485. The result may lie outside the stream,
// which Read answers with 0.
std::int64_t AviAudioReader::SampleAt(std::int64_t ms) const {
    return av_rescale_rnd(ms, rate_, 1000, AV_ROUND_DOWN);
}

bool AviAudioReader::Seek(std::int64_t sample) {
    State& s = *state_;
    const std::int64_t at = av_rescale_q(sample, AVRational{1, rate_}, s.stream->time_base);
    if (av_seek_frame(s.format.get(), s.stream->index, at, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(s.format.get(), s.stream->index, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(s.decoder);
    s.flushing = false;
    // The held samples belong to the old place; the next frame decoded sets a new start for the
    // buffer.
    s.buffer.clear();
    s.placed = false;
    return true;
}

// Appends one decoded frame to the buffer. True does not promise new samples, so Read calls it in
// a loop; false means the end or a failure.
bool AviAudioReader::DecodeMore() {
    State& s = *state_;
    for (;;) {
        const int received = avcodec_receive_frame(s.decoder, s.frame);
        if (received == 0) break;
        if (received != AVERROR(EAGAIN) || s.flushing) return false;
        const int read = av_read_frame(s.format.get(), s.packet);
        if (read < 0) {
            avcodec_send_packet(s.decoder, nullptr);
            s.flushing = true;
            continue;
        }
        if (s.packet->stream_index == s.stream->index) avcodec_send_packet(s.decoder, s.packet);
        av_packet_unref(s.packet);
    }
    AVFrame& f = *s.frame;
    const int inChannels = f.ch_layout.nb_channels;
    if (f.nb_samples <= 0 || f.sample_rate <= 0 || f.sample_rate > kMaxAudioRate || inChannels <= 0 ||
        inChannels > kMaxAudioChannels) {
        av_frame_unref(s.frame);
        return true;  // nothing usable in this one; the next may be
    }
    // A stream may change its sample format, rate or channel count on the way. The output stays 16
    // bits at rate_ and channels_, so the buffer can be addressed by sample number throughout.
    if (!s.resampler || s.inFormat != f.format || s.inRate != f.sample_rate || s.inChannels != inChannels) {
        swr_free(&s.resampler);
        AVChannelLayout out;
        av_channel_layout_default(&out, channels_);
        const int rc = swr_alloc_set_opts2(&s.resampler, &out, AV_SAMPLE_FMT_S16, rate_, &f.ch_layout,
                                           static_cast<AVSampleFormat>(f.format), f.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&out);
        if (rc < 0 || swr_init(s.resampler) < 0) {
            swr_free(&s.resampler);
            av_frame_unref(s.frame);
            return false;
        }
        s.inFormat = f.format;
        s.inRate = f.sample_rate;
        s.inChannels = inChannels;
    }
    // An upper bound that includes samples the resampler still holds. The buffer grows by this
    // much and is cut back to what was really made.
    const int room = swr_get_out_samples(s.resampler, f.nb_samples);
    const std::size_t sampleBytes = static_cast<std::size_t>(SampleBytes());
    if (room <= 0 || s.buffer.size() + static_cast<std::size_t>(room) * sampleBytes > kMaxDecodedBytes) {
        av_frame_unref(s.frame);
        return false;
    }
    // The timestamp is used only for the first frame after a seek; the following ones are placed
    // by counting samples, so they join without gaps.
    if (!s.placed) {
        const std::int64_t pts = f.best_effort_timestamp;
        s.bufferStart = pts != AV_NOPTS_VALUE ? av_rescale_q(pts, s.stream->time_base, AVRational{1, rate_}) : first_;
        s.placed = true;
    }
    const std::size_t before = s.buffer.size();
    s.buffer.resize(before + static_cast<std::size_t>(room) * sampleBytes);
    std::uint8_t* out = s.buffer.data() + before;
    const int made = swr_convert(s.resampler, &out, room, const_cast<const std::uint8_t**>(f.extended_data),
                                 f.nb_samples);
    // A failed conversion returns a negative count, which leaves the buffer at its former length.
    s.buffer.resize(before + static_cast<std::size_t>(std::max(0, made)) * sampleBytes);
    av_frame_unref(s.frame);
    return true;
}

// Appends to `pcm` without clearing it and returns the samples added, which may be fewer than
// asked at the stream's end or on a decoding failure.
std::int64_t AviAudioReader::Read(std::int64_t sample, std::int64_t count, std::vector<std::uint8_t>& pcm) {
    if (sample < first_ || sample >= end_ || count <= 0) return 0;
    count = std::min(count, end_ - sample);
    State& s = *state_;
    const std::size_t sampleBytes = static_cast<std::size_t>(SampleBytes());
    // Worked out afresh at each call, because DecodeMore and the trimming below move both the
    // start and the size.
    auto bufferEnd = [&] { return s.bufferStart + static_cast<std::int64_t>(s.buffer.size() / sampleBytes); };
    // At 8000 Hz with the buffer ending at 10000, sample 26000 is reached by decoding on and 26001
    // by a seek.
    if (!s.placed || sample < s.bufferStart || sample > bufferEnd() + kDecodeAheadSeconds * rate_) {
        if (!Seek(sample)) return 0;
    }
    std::int64_t got = 0;
    while (got < count) {
        const std::int64_t at = sample + got;
        if (s.placed && at >= s.bufferStart && at < bufferEnd()) {
            const std::int64_t n = std::min(count - got, bufferEnd() - at);
            const auto* from = s.buffer.data() + static_cast<std::size_t>(at - s.bufferStart) * sampleBytes;
            pcm.insert(pcm.end(), from, from + static_cast<std::size_t>(n) * sampleBytes);
            got += n;
            continue;
        }
        if (s.placed && at < s.bufferStart) {
            // The stream starts later than asked: silence up to its first sample.
            const std::int64_t n = std::min(count - got, s.bufferStart - at);
            // Zero is silence in signed 16 bits. Asked for 500 samples from 100 with the buffer
            // starting at 300, it adds 200 zeros, and the next turn copies from the buffer.
            pcm.insert(pcm.end(), static_cast<std::size_t>(n) * sampleBytes, 0);
            got += n;
            continue;
        }
        // Samples before the one wanted are no longer needed.
        if (s.placed && at >= bufferEnd()) {
            // The start must move before the buffer is emptied, since bufferEnd() counts its
            // bytes: a start of 1000 with 400 samples held becomes 1400.
            s.bufferStart = bufferEnd();
            s.buffer.clear();
        }
        if (!DecodeMore()) break;
    }
    return got;
}

}  // namespace videoconf
