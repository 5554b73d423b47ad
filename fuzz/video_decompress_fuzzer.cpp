// Arbitrary bytes as coded frames into the H.263 decompressor, in both size modes. The first
// byte picks the mode and whether the frame says it is a key frame; a key frame made by our
// own compressor primes each decoder now and then so that delta paths are reached too.
#include <cstddef>
#include <cstdint>
#include <span>

#include "plugins/media/video/test_picture.h"
#include "plugins/media/video/video_codec.h"
#include "plugins/media/video/video_messages.h"

namespace {

struct Mode {
    explicit Mode(std::int32_t mode) {
        auto picture = video::PictureOfMode(mode);
        format = {picture->width, picture->height};
        decoder.Open(format, video::CVideoCodec::kDecompress);
        video::CVideoCodec compressor;
        compressor.Open(format, video::CVideoCodec::kCompress);
        std::vector<std::uint8_t> raw(format.RawBytes());
        video::DrawTestPicture(raw, format.width, format.height, 1);
        bool isKey = false;
        compressor.Compress(raw, isKey);
        key.assign(compressor.Output().begin(), compressor.Output().end());
    }
    video::VideoFormat format;
    video::CVideoCodec decoder;
    std::vector<std::uint8_t> key;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static video::LibavLogScope quiet;
    static Mode qcif(video::kModeQcif);
    static Mode cif(video::kModeCif);
    if (size == 0) return 0;
    Mode& mode = (data[0] & 1) ? cif : qcif;
    const bool isKey = (data[0] & 2) != 0;
    if (data[0] & 4) mode.decoder.Decompress(mode.key, true);
    mode.decoder.Decompress(std::span<const std::uint8_t>(data + 1, size - 1), isKey);
    if (mode.decoder.Output().size() != mode.format.RawBytes()) __builtin_trap();
    return 0;
}
