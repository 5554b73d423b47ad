#include "plugins/media/video/frame_adapter.h"

#include <algorithm>
#include <cstring>

namespace video {

namespace {

constexpr std::uint8_t kBlackLuma = 16;
constexpr std::uint8_t kBlackColour = 128;

// Where a source line of `source` units goes in a destination line of `destination` units.
struct Span1D {
    int sourceStart = 0;
    int destinationStart = 0;
    int count = 0;
};

Span1D Fit(int source, int destination) {
    Span1D fit;
    if (destination > source) {
        fit.destinationStart = (destination - source) / 2;
        fit.count = source;
    } else {
        fit.sourceStart = (source - destination) / 2;
        fit.count = destination;
    }
    return fit;
}

// Copies a plane of `unit` bytes per element, where the columns and rows were fitted already.
void CopyPlane(const std::uint8_t* source, std::size_t sourceStride, std::uint8_t* destination,
               std::size_t destinationStride, Span1D columns, Span1D rows, int unit) {
    for (int r = 0; r < rows.count; ++r) {
        const std::uint8_t* from = source + (rows.sourceStart + r) * sourceStride +
                                   static_cast<std::size_t>(columns.sourceStart) * unit;
        std::uint8_t* to = destination + (rows.destinationStart + r) * destinationStride +
                           static_cast<std::size_t>(columns.destinationStart) * unit;
        std::memcpy(to, from, static_cast<std::size_t>(columns.count) * unit);
    }
}

// A colour plane subsampled by `factor`: its offsets are the luma offsets divided by the
// factor, and it never reaches past its own plane.
Span1D Subsampled(Span1D luma, int sourcePlane, int destinationPlane, int factor) {
    Span1D fit;
    fit.sourceStart = luma.sourceStart / factor;
    fit.destinationStart = luma.destinationStart / factor;
    fit.count = std::max(0, std::min(sourcePlane - fit.sourceStart,
                                      destinationPlane - fit.destinationStart));
    return fit;
}

void AdaptPlanar(const std::uint8_t* source, int sw, int sh, std::uint8_t* destination, int dw,
                 int dh, int factor) {
    const Span1D columns = Fit(sw, dw);
    const Span1D rows = Fit(sh, dh);
    std::memset(destination, kBlackLuma, static_cast<std::size_t>(dw) * dh);
    CopyPlane(source, sw, destination, dw, columns, rows, 1);
    const int scw = sw / factor, sch = sh / factor, dcw = dw / factor, dch = dh / factor;
    const Span1D colourColumns = Subsampled(columns, scw, dcw, factor);
    const Span1D colourRows = Subsampled(rows, sch, dch, factor);
    const std::size_t sourcePlane = static_cast<std::size_t>(scw) * sch;
    const std::size_t destinationPlane = static_cast<std::size_t>(dcw) * dch;
    const std::uint8_t* sourceColour = source + static_cast<std::size_t>(sw) * sh;
    std::uint8_t* destinationColour = destination + static_cast<std::size_t>(dw) * dh;
    for (int plane = 0; plane < 2; ++plane) {
        std::memset(destinationColour + plane * destinationPlane, kBlackColour, destinationPlane);
        CopyPlane(sourceColour + plane * sourcePlane, scw, destinationColour + plane * destinationPlane,
                  dcw, colourColumns, colourRows, 1);
    }
}

// Packed formats of two pixels per four bytes: offsets in whole pairs.
void AdaptPacked(const std::uint8_t* source, int sw, int sh, std::uint8_t* destination, int dw,
                 int dh, std::uint8_t first, std::uint8_t second) {
    const Span1D pairs = Fit(sw / 2, dw / 2);
    const Span1D rows = Fit(sh, dh);
    const std::size_t destinationStride = static_cast<std::size_t>(dw) * 2;
    const std::size_t total = destinationStride * dh;
    for (std::size_t i = 0; i + 1 < total; i += 2) {
        destination[i] = first;
        destination[i + 1] = second;
    }
    CopyPlane(source, static_cast<std::size_t>(sw) * 2, destination, destinationStride, pairs, rows,
              4);
}

void AdaptRows(const std::uint8_t* source, int sw, int sh, std::uint8_t* destination, int dw,
               int dh, int bytesPerPixel) {
    const Span1D columns = Fit(sw, dw);
    const Span1D rows = Fit(sh, dh);
    std::memset(destination, 0, static_cast<std::size_t>(dw) * bytesPerPixel * dh);
    CopyPlane(source, static_cast<std::size_t>(sw) * bytesPerPixel, destination,
              static_cast<std::size_t>(dw) * bytesPerPixel, columns, rows, bytesPerPixel);
}

}  // namespace

int BitsPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::kBgr24:
            return 24;
        case PixelFormat::kI420:
            return 12;
        case PixelFormat::kYvu9:
            return 9;
        case PixelFormat::kYuy2:
        case PixelFormat::kUyvy:
            return 16;
    }
    return 0;
}

const char* PixelFormatName(PixelFormat format) {
    switch (format) {
        case PixelFormat::kBgr24:
            return "BGR24";
        case PixelFormat::kI420:
            return "I420";
        case PixelFormat::kYvu9:
            return "YVU9";
        case PixelFormat::kYuy2:
            return "YUY2";
        case PixelFormat::kUyvy:
            return "UYVY";
    }
    return "?";
}

std::size_t FrameBytes(PixelFormat format, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const std::size_t w = width, h = height;
    switch (format) {
        case PixelFormat::kI420:
            return w * h + 2 * (w / 2) * (h / 2);
        case PixelFormat::kYvu9:
            return w * h + 2 * (w / 4) * (h / 4);
        default:
            return w * BitsPerPixel(format) / 8 * h;
    }
}

bool AdaptFrame(PixelFormat format, std::span<const std::uint8_t> source, int sourceWidth,
                int sourceHeight, std::span<std::uint8_t> destination, int destinationWidth,
                int destinationHeight) {
    const std::size_t sourceBytes = FrameBytes(format, sourceWidth, sourceHeight);
    const std::size_t destinationBytes = FrameBytes(format, destinationWidth, destinationHeight);
    if (sourceBytes == 0 || destinationBytes == 0) return false;
    if (source.size() < sourceBytes || destination.size() < destinationBytes) return false;
    const int sw = sourceWidth, sh = sourceHeight, dw = destinationWidth, dh = destinationHeight;
    switch (format) {
        case PixelFormat::kI420:
            AdaptPlanar(source.data(), sw, sh, destination.data(), dw, dh, 2);
            break;
        case PixelFormat::kYvu9:
            AdaptPlanar(source.data(), sw, sh, destination.data(), dw, dh, 4);
            break;
        case PixelFormat::kYuy2:
            AdaptPacked(source.data(), sw, sh, destination.data(), dw, dh, kBlackLuma, kBlackColour);
            break;
        case PixelFormat::kUyvy:
            AdaptPacked(source.data(), sw, sh, destination.data(), dw, dh, kBlackColour, kBlackLuma);
            break;
        case PixelFormat::kBgr24:
            AdaptRows(source.data(), sw, sh, destination.data(), dw, dh, 3);
            break;
    }
    return true;
}

}  // namespace video
