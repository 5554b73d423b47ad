/*
 * Wraps libavcodec so that one compressed wave format can be encoded from and decoded to 16-bit
 * PCM in fixed buffers. The constructor walks a static table for a matching codec and completes
 * the wanted format with that codec's extra bytes, which OpenStream later hands to the decoder.
 * OpenStream works out the direction from its two formats, opens a codec context and sizes both
 * header buffers once. Convert then reuses that context, frame and packet on every call, so codec
 * state carries over from one buffer to the next. The caller fills the header's source before
 * Convert and reads destinationUsed bytes of the destination after it.
 */
#include "plugins/media/audio/acm_codec.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "platform/debug.h"

namespace audio {

// A codec that stands in for an installed driver: the one format it offers and the libavcodec
// codecs that serve it.
struct CAcmCodec::Driver {
    WaveFormat format;
    const char* encoder;   // null: decoding only
    const char* decoder;
    int samplesPerBlock;   // 0: the encoder's frame size tells
};

namespace {

// Built on first use and never changed afterwards, because driver_ in each wrapper points straight
// at an element of this vector.
const std::vector<CAcmCodec::Driver>& Drivers() {
    static const std::vector<CAcmCodec::Driver> drivers = {
        {MsAdpcmFormat(), "adpcm_ms", "adpcm_ms", 0},
        {MuLawFormat(), "pcm_mulaw", "pcm_mulaw", 1},
        {TrueSpeechFormat(), nullptr, "truespeech", 240},
    };
    return drivers;
}

// TrueSpeech's extra bytes: revision 1, 240 samples per block, 28 zero bytes.
std::vector<std::uint8_t> TrueSpeechExtra() {
    std::vector<std::uint8_t> extra(32, 0);
    extra[0] = 1;
    extra[2] = 240;
    return extra;
}

// avcodec_free_context also frees the extradata hung on the context, so an early return from the
// open functions leaks nothing.
struct ContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using ContextPtr = std::unique_ptr<AVCodecContext, ContextDeleter>;

// An encoder context for the format, opened; null when libavcodec refuses it.
ContextPtr OpenEncoder(const CAcmCodec::Driver& driver) {
    const AVCodec* codec = avcodec_find_encoder_by_name(driver.encoder);
    if (!codec) return nullptr;
    ContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return nullptr;
    ctx->sample_rate = static_cast<int>(driver.format.samplesPerSec);
    av_channel_layout_default(&ctx->ch_layout, driver.format.channels);
    // Takes the first sample format the encoder lists. Convert copies 16-bit samples into frames
    // of this format, so a table entry needs an encoder that lists a 16-bit one first.
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    AVDictionary* options = nullptr;
    // The block size has to be known at opening, since the encoder derives its frame_size from it
    // and OpenStream sizes the buffers by that.
    if (driver.format.formatTag == kTagMsAdpcm)
        av_dict_set_int(&options, "block_size", driver.format.blockAlign, 0);
    int rc = avcodec_open2(ctx.get(), codec, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed before the
    // result is looked at.
    av_dict_free(&options);
    if (rc < 0) return nullptr;
    return ctx;
}

// Opens a decoder for the wanted format; null when any step fails. Raw packets carry no header, so
// rate, channels, block size and extra bytes must all be set before avcodec_open2, where the
// decoder reads them.
ContextPtr OpenDecoder(const CAcmCodec::Driver& driver, const WaveFormat& wanted) {
    const AVCodec* codec = avcodec_find_decoder_by_name(driver.decoder);
    if (!codec) return nullptr;
    ContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return nullptr;
    ctx->sample_rate = static_cast<int>(wanted.samplesPerSec);
    av_channel_layout_default(&ctx->ch_layout, wanted.channels);
    ctx->block_align = wanted.blockAlign;
    ctx->bits_per_coded_sample = wanted.bitsPerSample;
    if (!wanted.extra.empty()) {
        // The context frees this buffer itself, so it must come from libavutil's allocator. The
        // zeroed padding is there because libavcodec's readers may run past the end of the data.
        ctx->extradata = static_cast<std::uint8_t*>(
            av_mallocz(wanted.extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata) return nullptr;
        std::memcpy(ctx->extradata, wanted.extra.data(), wanted.extra.size());
        ctx->extradata_size = static_cast<int>(wanted.extra.size());
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
    return ctx;
}

// Samples that one coded block of the format holds.
int DecodedBlockSamples(const CAcmCodec::Driver& driver, const WaveFormat& f) {
    if (driver.samplesPerBlock) return driver.samplesPerBlock;
    // MS ADPCM: a 7-byte header per channel holding two samples, then two samples a byte.
    return (f.blockAlign - 7 * f.channels) * 2 / f.channels + 2;
}

// Copies one frame's samples (16-bit, mono) to out; returns the bytes written.
std::size_t CopyFrameSamples(const AVFrame* frame, std::uint8_t* out, std::size_t room) {
    // Mono audio has a single plane, so packed and planar 16-bit frames both keep their samples in
    // data[0]. Frames of another format yield no bytes.
    if (frame->format != AV_SAMPLE_FMT_S16 && frame->format != AV_SAMPLE_FMT_S16P) return 0;
    std::size_t bytes = static_cast<std::size_t>(frame->nb_samples) * 2;
    bytes = std::min(bytes, room);
    std::memcpy(out, frame->data[0], bytes);
    return bytes;
}

// libavcodec's complaints about a peer's packets are debug lines, not the console's business.
void ForwardLog(void* context, int level, const char* format, va_list args) {
    // Higher levels are less severe, so information and debug messages stop here.
    if (level > AV_LOG_WARNING) return;
    char line[512];
    int prefix = 1;
    av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
    platform::DebugLine(line);
}

}  // namespace

// Leaves driver_ null when no table entry matches or the matching one cannot supply its extra
// bytes; HasDriver reports this.
CAcmCodec::CAcmCodec(const WaveFormat& wanted) {
    static std::once_flag logging;
    // The log callback belongs to the whole process, so the first wrapper sets it for all.
    std::call_once(logging, [] { av_log_set_callback(ForwardLog); });
    wanted_ = wanted;
    // Extra bytes given by the caller are dropped; those in wanted_ come from the matched codec.
    wanted_.extra.clear();
    for (const Driver& driver : Drivers()) {
        if (!driver.format.SameFormat(wanted_)) continue;
        if (driver.format.formatTag == kTagMsAdpcm) {
            // The coefficient table comes from the encoder itself.
            ContextPtr encoder = OpenEncoder(driver);
            if (!encoder || encoder->extradata_size <= 0) continue;
            // Copied now, because the probing encoder and its extradata go away at the end of this
            // block.
            wanted_.extra.assign(encoder->extradata, encoder->extradata + encoder->extradata_size);
        } else if (driver.format.formatTag == kTagTrueSpeech) {
            if (!avcodec_find_decoder_by_name(driver.decoder)) continue;
            wanted_.extra = TrueSpeechExtra();
        }
        driver_ = &driver;
        break;
    }
}

CAcmCodec::~CAcmCodec() = default;

AcmStreamHandle CAcmCodec::OpenStream(const WaveFormat& source, const WaveFormat& destination,
                                      std::size_t sourceSize) {
    if (!driver_) return nullptr;
    const WaveFormat pcm = PcmFormat();
    bool encoder;
    if (source.SameFormat(pcm) && destination.SameFormat(wanted_))
        encoder = true;
    else if (source.SameFormat(wanted_) && destination.SameFormat(pcm))
        encoder = false;
    else
        return nullptr;

    // The constructor is private to AcmStream and its friend, which rules out std::make_unique.
    AcmStreamHandle stream(new AcmStream());
    stream->encoder_ = encoder;
    std::size_t destinationSize = 0;
    if (encoder) {
        if (!driver_->encoder) return nullptr;
        ContextPtr ctx = OpenEncoder(*driver_);
        if (!ctx) return nullptr;
        // A frame_size of 0 means that the encoder takes any number of samples, so a block is then
        // one sample.
        stream->blockSamples_ = ctx->frame_size > 0 ? ctx->frame_size : 1;
        stream->sourceBlock_ = static_cast<std::size_t>(stream->blockSamples_) * 2;
        // With 500 samples a block and blockAlign 256, a 2500-byte source holds 2 blocks of 1000
        // bytes and needs 512 destination bytes.
        destinationSize = sourceSize / stream->sourceBlock_ * wanted_.blockAlign;
        // From here the stream owns the context, and its destructor frees it on the later failure
        // returns too.
        stream->context_ = ctx.release();
    } else {
        ContextPtr ctx = OpenDecoder(*driver_, wanted_);
        if (!ctx) return nullptr;
        stream->blockSamples_ = DecodedBlockSamples(*driver_, wanted_);
        stream->sourceBlock_ = wanted_.blockAlign;
        // Three blocks of 240 samples need 3 * 240 * 2 = 1440 bytes.
        destinationSize = sourceSize / stream->sourceBlock_ * stream->blockSamples_ * 2;
        stream->context_ = ctx.release();
    }
    if (destinationSize == 0) return nullptr;
    stream->frame_ = av_frame_alloc();
    stream->packet_ = av_packet_alloc();
    if (!stream->frame_ || !stream->packet_) return nullptr;
    if (encoder) {
        // One frame holds every whole block of a source buffer when the codec takes any frame
        // size, else one block.
        AVFrame* f = stream->frame_;
        bool anySize = stream->context_->frame_size == 0;
        // Sample count, format and channel layout must be set before av_frame_get_buffer, which
        // computes the allocation from them.
        f->nb_samples = anySize ? static_cast<int>(sourceSize / 2) : stream->blockSamples_;
        f->format = stream->context_->sample_fmt;
        if (av_channel_layout_copy(&f->ch_layout, &stream->context_->ch_layout) < 0) return nullptr;
        f->sample_rate = stream->context_->sample_rate;
        if (av_frame_get_buffer(f, 0) < 0) return nullptr;
    }
    stream->header_.source.assign(sourceSize, 0);
    stream->header_.destination.assign(destinationSize, 0);
    return stream;
}

// Also runs for a stream that OpenStream gave up halfway; the three free functions accept pointers
// that are still null.
AcmStream::~AcmStream() {
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

void CAcmCodec::CloseStream(AcmStreamHandle& stream) { stream.reset(); }

bool CAcmCodec::Convert(AcmStream& s) {
    AcmStreamHeader& h = s.header_;
    h.destinationUsed = 0;
    h.sourceUsed = 0;
    if (!s.context_) return false;
    // Bytes after the last whole block are not converted, and sourceUsed leaves them out.
    const std::size_t blocks = h.source.size() / s.sourceBlock_;
    std::uint8_t* out = h.destination.data();
    const std::size_t room = h.destination.size();

    if (s.encoder_) {
        AVFrame* f = s.frame_;
        const bool anySize = s.context_->frame_size == 0;
        const std::size_t step = anySize ? blocks : 1;
        for (std::size_t b = 0; b < blocks; b += step) {
            // The encoder may still hold a reference to the last frame's data; this gives the
            // frame its own copy before it is overwritten.
            if (av_frame_make_writable(f) < 0) return h.destinationUsed != 0;
            const std::size_t bytes = step * s.sourceBlock_;
            f->nb_samples = static_cast<int>(bytes / 2);
            std::memcpy(f->data[0], h.source.data() + b * s.sourceBlock_, bytes);
            if (avcodec_send_frame(s.context_, f) < 0) break;
            h.sourceUsed += bytes;
            while (avcodec_receive_packet(s.context_, s.packet_) == 0) {
                // Output beyond the destination's room is cut off rather than written past its
                // end.
                std::size_t n = std::min<std::size_t>(s.packet_->size, room - h.destinationUsed);
                std::memcpy(out + h.destinationUsed, s.packet_->data, n);
                h.destinationUsed += n;
                av_packet_unref(s.packet_);
            }
        }
    } else {
        // One block per packet, as the block codecs take a block as one frame; a codec of
        // single samples takes them all at once.
        const std::size_t step = s.blockSamples_ == 1 ? blocks : 1;
        for (std::size_t b = 0; b < blocks; b += step) {
            const std::size_t bytes = step * s.sourceBlock_;
            if (av_new_packet(s.packet_, static_cast<int>(bytes)) < 0) break;
            std::memcpy(s.packet_->data, h.source.data() + b * s.sourceBlock_, bytes);
            int rc = avcodec_send_packet(s.context_, s.packet_);
            // Drops this side's reference; the decoder keeps its own if it needs the data longer.
            av_packet_unref(s.packet_);
            // A refused block counts as used too, so the loop moves past it.
            h.sourceUsed += bytes;
            if (rc < 0) continue;  // a block the codec refuses yields nothing
            while (avcodec_receive_frame(s.context_, s.frame_) == 0) {
                h.destinationUsed +=
                    CopyFrameSamples(s.frame_, out + h.destinationUsed, room - h.destinationUsed);
                av_frame_unref(s.frame_);
            }
        }
    }
    return h.destinationUsed != 0;
}

}  // namespace audio
