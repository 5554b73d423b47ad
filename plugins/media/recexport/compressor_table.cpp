/*
 * Holds the fixed list of encoders and works out which of them can be offered for a canvas.
 * ListCompressors puts each row through the size rule, a lookup in libavcodec and a trial open,
 * and what passes goes to the dialog. EncoderOptions reads an encoder's private options from a
 * context that is allocated but not opened. FindCompressor links a handler to its row, and the
 * table is static, so the pointers it returns stay valid.
 */
#include "plugins/media/recexport/compressor_table.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include <memory>

namespace recexport {
namespace {

struct ContextDeleter {
    // Takes the address of its own copy of the pointer, because avcodec_free_context wants a
    // pointer to a pointer and sets it to null.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

// The comparison is exact, so only the two listed spellings of a name count; a mixed-case "m263"
// variant such as "M26x" does not match.
bool IsH263Handler(const std::string& h) {
    for (const char* name : {"M261", "m261", "I263", "M263", "i263", "m263", "YVU9", "yvu9"})
        if (h == name) return true;
    return false;
}

// True when the encoder opens at the size, with one thread, as the export would open it.
bool OpensAt(const AVCodec* codec, const CompressorInfo& info, int width, int height) {
    std::unique_ptr<AVCodecContext, ContextDeleter> c(avcodec_alloc_context3(codec));
    if (!c) return false;
    c->width = width;
    c->height = height;
    c->pix_fmt = static_cast<AVPixelFormat>(info.inputFormat);
    // avcodec_open2 refuses a video encoder without a time base, so the trial sets one.
    c->time_base = AVRational{1, 5};
    c->thread_count = 1;
    c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    return avcodec_open2(c.get(), codec, nullptr) == 0;
}

}  // namespace

const std::vector<CompressorInfo>& CompressorTable() {
    static const std::vector<CompressorInfo> table = {
        {"MSVC", "msvideo1", AV_PIX_FMT_RGB555LE, false},
        {"M263", "h263", AV_PIX_FMT_YUV420P, true},
        {"MP42", "msmpeg4v2", AV_PIX_FMT_YUV420P, true},
        {"FMP4", "mpeg4", AV_PIX_FMT_YUV420P, true},
        {"MJPG", "mjpeg", AV_PIX_FMT_YUVJ420P, true},
        {"HFYU", "huffyuv", AV_PIX_FMT_RGB24, false},
        {"ZMBV", "zmbv", AV_PIX_FMT_BGR0, false},
    };
    return table;
}

const CompressorInfo* FindCompressor(const std::string& handler) {
    for (const CompressorInfo& info : CompressorTable())
        if (handler == info.handler) return &info;
    return nullptr;
}

bool SizeRuleAllows(const std::string& handler, int width, int height) {
    if (handler == "MP43" || handler == "mp43") return false;
    if (!IsH263Handler(handler)) return true;
    return (width == 176 && height == 144) || (width == 320 && height == 240) ||
           (width == 352 && height == 288) || (width == 640 && height == 480);
}

std::vector<CodecEntry> ListCompressors(int width, int height) {
    std::vector<CodecEntry> list;
    if (width <= 0 || height <= 0) return list;
    for (const CompressorInfo& info : CompressorTable()) {
        // The cheap size test comes first, so a 200x200 canvas drops M263 without opening its
        // encoder.
        if (!SizeRuleAllows(info.handler, width, height)) continue;
        const AVCodec* codec = avcodec_find_encoder_by_name(info.encoder);
        if (codec == nullptr || !OpensAt(codec, info, width, height)) continue;
        CodecEntry entry;
        entry.handler = info.handler;
        entry.description = codec->long_name != nullptr ? codec->long_name : info.encoder;
        entry.configurable = !EncoderOptions(info.handler).empty();
        list.push_back(std::move(entry));
    }
    return list;
}

std::vector<EncoderOption> EncoderOptions(const std::string& handler) {
    std::vector<EncoderOption> options;
    const CompressorInfo* info = FindCompressor(handler);
    const AVCodec* codec = info != nullptr ? avcodec_find_encoder_by_name(info->encoder) : nullptr;
    if (codec == nullptr || codec->priv_class == nullptr) return options;
    std::unique_ptr<AVCodecContext, ContextDeleter> c(avcodec_alloc_context3(codec));
    if (!c || c->priv_data == nullptr) return options;
    const AVOption* option = nullptr;
    while ((option = av_opt_next(c->priv_data, option)) != nullptr) {
        // Constants are named values of other options and have no storage of their own to read.
        if (option->type == AV_OPT_TYPE_CONST || option->offset < 0) continue;
        if ((option->flags & AV_OPT_FLAG_ENCODING_PARAM) == 0) continue;
        EncoderOption entry;
        entry.name = option->name;
        entry.help = option->help != nullptr ? option->help : "";
        std::uint8_t* value = nullptr;
        if (av_opt_get(c->priv_data, option->name, 0, &value) >= 0 && value != nullptr) {
            entry.value = reinterpret_cast<const char*>(value);
        }
        // av_opt_get allocates the text, so it is freed here once entry.value holds a copy;
        // av_free accepts null.
        av_free(value);
        options.push_back(std::move(entry));
    }
    return options;
}

int QuantiserForIcmQuality(int quality) {
    if (quality < 0) quality = 0;
    if (quality > 10000) quality = 10000;
    // The 5000 rounds to the nearest step. Quality 0 gives 31, 5000 gives 31 - 150000 / 10000 =
    // 16, and 10000 gives 31 - 295000 / 10000 = 2.
    return 31 - (quality * 29 + 5000) / 10000;
}

}  // namespace recexport
