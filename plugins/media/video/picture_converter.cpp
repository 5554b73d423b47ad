/*
 * Wraps one libswscale context that turns camera frames into raw pictures or back at an unchanged
 * size. The constructor fixes format, size and direction; Convert then checks both buffers, has
 * Planes describe each as plane pointers and strides, and scales the whole frame. Without a
 * context, Convert returns false.
 */
#include "plugins/media/video/picture_converter.h"

#include <utility>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace video {

namespace {

AVPixelFormat AvFormat(PixelFormat format) {
    switch (format) {
        case PixelFormat::kBgr24:
            return AV_PIX_FMT_BGR24;
        case PixelFormat::kI420:
            return AV_PIX_FMT_YUV420P;
        case PixelFormat::kYvu9:
            return AV_PIX_FMT_YUV410P;  // planes swapped below: YVU9 holds V before U
        case PixelFormat::kYuy2:
            return AV_PIX_FMT_YUYV422;
        case PixelFormat::kUyvy:
            return AV_PIX_FMT_UYVY422;
    }
    return AV_PIX_FMT_NONE;
}

// Plane pointers and strides of a frame of the format laid out as one buffer.
void Planes(PixelFormat format, std::uint8_t* base, int w, int h, std::uint8_t* data[4],
            int stride[4]) {
    // libswscale takes arrays of four planes, so the entries a format does not use are set to null
    // and stride 0.
    for (int i = 0; i < 4; ++i) {
        data[i] = nullptr;
        stride[i] = 0;
    }
    switch (format) {
        case PixelFormat::kBgr24:
            data[0] = base;
            stride[0] = w * 3;
            break;
        case PixelFormat::kYuy2:
        case PixelFormat::kUyvy:
            data[0] = base;
            stride[0] = w * 2;
            break;
        case PixelFormat::kI420: {
            const std::size_t luma = static_cast<std::size_t>(w) * h;
            // For 160 x 120 the luma takes 19200 bytes and each colour plane 80 x 60 = 4800, so U
            // starts at 19200 and V at 24000.
            const std::size_t colour = static_cast<std::size_t>(w / 2) * (h / 2);
            data[0] = base;
            data[1] = base + luma;
            data[2] = base + luma + colour;
            stride[0] = w;
            stride[1] = stride[2] = w / 2;
            break;
        }
        case PixelFormat::kYvu9: {
            const std::size_t luma = static_cast<std::size_t>(w) * h;
            const std::size_t colour = static_cast<std::size_t>(w / 4) * (h / 4);
            data[0] = base;
            // libswscale expects U at index 1 and V at index 2 whatever their order in memory, so
            // the indices are crossed here instead of moving any bytes.
            data[2] = base + luma;           // V
            data[1] = base + luma + colour;  // U
            stride[0] = w;
            stride[1] = stride[2] = w / 4;
            break;
        }
    }
}

}  // namespace

PictureConverter::PictureConverter(PixelFormat format, int width, int height, Direction direction)
    : format_(format), width_(width), height_(height), direction_(direction) {
    // An impossible size leaves context_ null, which IsReady reports.
    if (width <= 0 || height <= 0) return;
    AVPixelFormat camera = AvFormat(format);
    AVPixelFormat from = direction == Direction::kToRaw ? camera : AV_PIX_FMT_BGR24;
    AVPixelFormat to = direction == Direction::kToRaw ? AV_PIX_FMT_BGR24 : camera;
    context_ = sws_getContext(width, height, from, width, height, to, SWS_BILINEAR, nullptr,
                              nullptr, nullptr);
    if (!context_) return;
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // Both sides use the BT.601 coefficients. Brightness 0 and contrast and saturation of 1 << 16,
    // which is 1.0 in 16.16 fixed point, leave the picture's levels unadjusted.
    sws_setColorspaceDetails(context_, coefficients, 0, coefficients, 0, 0, 1 << 16, 1 << 16);
}

// sws_freeContext accepts null, so an object whose setup failed needs no special case.
PictureConverter::~PictureConverter() { sws_freeContext(context_); }

bool PictureConverter::Convert(std::span<const std::uint8_t> source,
                               std::span<std::uint8_t> destination) {
    if (!context_) return false;
    const std::size_t cameraBytes = FrameBytes(format_, width_, height_);
    const std::size_t rawBytes = static_cast<std::size_t>(width_) * height_ * 3;
    const bool toRaw = direction_ == Direction::kToRaw;
    // sws_scale gets pointers without lengths, so both sizes must be checked before it runs. For
    // I420 at 176 x 144 the camera side needs 38016 bytes and the raw side 76032.
    if (source.size() < (toRaw ? cameraBytes : rawBytes)) return false;
    if (destination.size() < (toRaw ? rawBytes : cameraBytes)) return false;
    std::uint8_t* in[4];
    int inStride[4];
    std::uint8_t* out[4];
    int outStride[4];
    // The cast only lets Planes serve both buffers; sws_scale reads through the input pointers and
    // does not write to them.
    Planes(toRaw ? format_ : PixelFormat::kBgr24, const_cast<std::uint8_t*>(source.data()), width_,
           height_, in, inStride);
    Planes(toRaw ? PixelFormat::kBgr24 : format_, destination.data(), width_, height_, out,
           outStride);
    sws_scale(context_, in, inStride, 0, height_, out, outStride);
    return true;
}

}  // namespace video
