/*
 * Runs CVideoCodec through coding and decoding with numbered test pictures, so that a decoded
 * frame can be recognised as well as compared. Most tests feed a compressor's output to a
 * decompressor of the same size and judge it by PSNR, frame number and red band. ReferenceDecoder
 * and the libavformat test check the coded bytes independently of the class's own decoder. The
 * remaining tests cover key-frame timing, refused input and failed opening.
 */
#include "plugins/media/video/video_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/media/video/picture_converter.h"
#include "plugins/media/video/test_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace video {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Tests that code thousands of frames or need a second size use the small format; the
// picture-quality tests use the large one.
constexpr VideoFormat kQcif{176, 144};
constexpr VideoFormat kCif{352, 288};

// The number can be read back with ReadTestPictureNumber as long as it is below 256, since the
// picture carries eight bits.
Bytes Picture(const VideoFormat& format, int number) {
    Bytes picture(format.RawBytes());
    DrawTestPicture(picture, format.width, format.height, number);
    return picture;
}

// Copies the output, so that the bytes outlive both the next frame and the codec itself.
Bytes Coded(CVideoCodec& codec) {
    auto output = codec.Output();
    return Bytes(output.begin(), output.end());
}

// libavcodec's own H.263 decoder, to check our frames without our decoder.
class ReferenceDecoder {
  public:
    ReferenceDecoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H263);
        context_ = avcodec_alloc_context3(codec);
        avcodec_open2(context_, codec, nullptr);
        frame_ = av_frame_alloc();
    }
    ~ReferenceDecoder() {
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }
    // Width and height of the decoded picture; {0, 0} when nothing was decoded.
    std::pair<int, int> Decode(const Bytes& data) {
        Bytes padded(data);
        // libavcodec may read past the end of its input, so it requires this many zeroed bytes
        // after the data. The packet size below leaves them out.
        padded.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        AVPacket* packet = av_packet_alloc();
        // The packet only borrows this memory: without a buffer reference of its own,
        // av_packet_free leaves the bytes to the vector.
        packet->data = padded.data();
        packet->size = static_cast<int>(data.size());
        std::pair<int, int> size{0, 0};
        // One packet must yield its picture at once. If either call fails, the size stays {0, 0}
        // and the caller's comparison fails.
        if (avcodec_send_packet(context_, packet) >= 0 &&
            avcodec_receive_frame(context_, frame_) >= 0) {
            size = {frame_->width, frame_->height};
            av_frame_unref(frame_);
        }
        av_packet_free(&packet);
        return size;
    }

  private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
};

// Frame 0 is a key frame, frames 1 to 2000 are the 2000 deltas, and frame 2001 is the next key
// frame, so 2002 frames are just enough to see both.
TEST(VideoCodec, KeyFramesComeFirstThenAfter2000DeltasOrWhenForced) {
    CVideoCodec compressor;
    ASSERT_TRUE(compressor.Open(kQcif, CVideoCodec::kCompress));
    ReferenceDecoder reference;
    Bytes picture(kQcif.RawBytes());
    std::vector<int> keys;
    for (int i = 0; i < 2002; ++i) {
        DrawTestPicture(picture, kQcif.width, kQcif.height, i);
        bool isKey = false;
        ASSERT_TRUE(compressor.Compress(picture, isKey)) << i;
        if (isKey) keys.push_back(i);
        // Decoding only the first three and last three frames keeps the test short. The reference
        // decoder misses the deltas in between, which does not matter here because only the
        // picture size is compared.
        if (i < 3 || i >= 1999) {
            // The packet's own flag agrees with what libavcodec's decoder sees.
            EXPECT_EQ(reference.Decode(Coded(compressor)), std::make_pair(176, 144)) << i;
        }
    }
    EXPECT_EQ(keys, (std::vector<int>{0, 2001}));

    // Frame 2001 was a key frame, so a delta is due now. The forced key frame must come at the
    // very next call and only once: the call after it gives a delta again.
    bool isKey = false;
    ASSERT_TRUE(compressor.Compress(picture, isKey));
    EXPECT_FALSE(isKey);
    compressor.ForceKeyFrame();
    ASSERT_TRUE(compressor.Compress(picture, isKey));
    EXPECT_TRUE(isKey);
    ASSERT_TRUE(compressor.Compress(picture, isKey));
    EXPECT_FALSE(isKey);
}

TEST(VideoCodec, BetterQualitiesMakeLargerFramesAndKeepThePicture) {
    const int qualities[] = {kQualityGood, kQualityBetter, kQualityBest};
    // Starting from zero, the first quality only has to produce some bytes; each later one must
    // exceed the total of the one before it. The order of the array therefore matters.
    std::size_t previousBytes = 0;
    for (int quality : qualities) {
        SCOPED_TRACE(quality);
        CVideoCodec compressor;
        CVideoCodec decompressor;
        ASSERT_TRUE(compressor.Open(kCif, CVideoCodec::kCompress));
        ASSERT_TRUE(decompressor.Open(kCif, CVideoCodec::kDecompress));
        compressor.SetQuality(quality);
        std::size_t bytes = 0;
        // 99 is what PicturePsnrDb returns for identical pictures, so the first real measurement
        // can only lower it.
        double worstPsnr = 99;
        for (int i = 0; i < 30; ++i) {
            const Bytes picture = Picture(kCif, i);
            bool isKey = false;
            ASSERT_TRUE(compressor.Compress(picture, isKey));
            bytes += compressor.Output().size();
            // Every frame goes to the decoder in order and with the flag the compressor reported,
            // because a delta builds on the picture decoded before it.
            ASSERT_TRUE(decompressor.Decompress(compressor.Output(), isKey));
            auto decoded = decompressor.Output();
            ASSERT_EQ(decoded.size(), picture.size());
            worstPsnr = std::min(worstPsnr, PicturePsnrDb(decoded, picture));
            EXPECT_EQ(ReadTestPictureNumber(decoded, kCif.width, kCif.height), i);
            EXPECT_TRUE(HasRedBand(decoded, kCif.width, kCif.height));
        }
        // The worst of the 30 frames counts, not the average, so a single bad delta fails the
        // test. At 30 dB the mean squared error is about 65, or roughly 8 levels per byte.
        EXPECT_GE(worstPsnr, 30.0);
        EXPECT_GT(bytes, previousBytes);
        previousBytes = bytes;
    }
}

// Feeds planar frames through CompressI420 instead of the raw entry point, then compares the
// result with the raw picture they were made from. The measured loss thus includes the colour
// conversion to I420 as well as the coding.
TEST(VideoCodec, ACameraFrameInI420IsCodedFromItsOwnPlanes) {
    PictureConverter toI420(PixelFormat::kI420, kCif.width, kCif.height, PictureConverter::Direction::kFromRaw);
    ASSERT_TRUE(toI420.IsReady());
    CVideoCodec compressor;
    CVideoCodec decompressor;
    ASSERT_TRUE(compressor.Open(kCif, CVideoCodec::kCompress));
    ASSERT_TRUE(decompressor.Open(kCif, CVideoCodec::kDecompress));
    Bytes frame(FrameBytes(PixelFormat::kI420, kCif.width, kCif.height));
    for (int i = 0; i < 5; ++i) {
        const Bytes picture = Picture(kCif, i);
        ASSERT_TRUE(toI420.Convert(picture, frame));
        bool isKey = false;
        ASSERT_TRUE(compressor.CompressI420(frame, isKey));
        // Only the first of the five frames may be a key frame, the same rule as for raw pictures.
        EXPECT_EQ(isKey, i == 0);
        ASSERT_TRUE(decompressor.Decompress(compressor.Output(), isKey));
        EXPECT_GE(PicturePsnrDb(decompressor.Output(), picture), 30.0);
        EXPECT_EQ(ReadTestPictureNumber(decompressor.Output(), kCif.width, kCif.height), i);
    }
    // A frame shorter than its planes is refused, and a decompressor codes nothing.
    bool isKey = false;
    EXPECT_FALSE(compressor.CompressI420(std::span(frame).first(frame.size() - 1), isKey));
    // This frame has its full length, so the refusal comes from the codec's direction and not from
    // the buffer.
    EXPECT_FALSE(decompressor.CompressI420(frame, isKey));
}

// Input the decoder must turn down, with the key flag the caller claims for it; junk is tried
// under both claims.
struct Refusal {
    const char* name;
    Bytes data;
    bool isKey;
};

// A refused frame must leave both the visible picture and the decoding state alone. The test
// therefore compares the output after every refusal and finally decodes a good stream on the same
// decoder.
TEST(VideoCodec, TheDecoderRefusesWhatIsNotAPictureOfItsSizeAndKeepsThePrevious) {
    // Frames of other sizes, made by compressors of those sizes.
    auto firstFrame = [](const VideoFormat& format) {
        CVideoCodec compressor;
        EXPECT_TRUE(compressor.Open(format, CVideoCodec::kCompress));
        bool isKey = false;
        EXPECT_TRUE(compressor.Compress(Picture(format, 7), isKey));
        // The compressor ends with this call, so its frame has to be returned as a copy.
        return Coded(compressor);
    };
    CVideoCodec cif;
    ASSERT_TRUE(cif.Open(kCif, CVideoCodec::kCompress));
    bool isKey = false;
    ASSERT_TRUE(cif.Compress(Picture(kCif, 1), isKey));
    const Bytes key = Coded(cif);
    ASSERT_TRUE(cif.Compress(Picture(kCif, 2), isKey));
    ASSERT_FALSE(isKey);
    // This delta turns picture 1 into picture 2 and is of use only after the key frame above.
    const Bytes delta = Coded(cif);

    CVideoCodec decoder;
    ASSERT_TRUE(decoder.Open(kCif, CVideoCodec::kDecompress));
    // Nothing but a key frame starts a stream: a delta frame, even one that claims to be key.
    EXPECT_FALSE(decoder.Decompress(delta, false));
    EXPECT_FALSE(decoder.Decompress(delta, true));
    ASSERT_TRUE(decoder.Decompress(key, true));
    // Copied out of the decoder, so that later calls cannot change what the refusals are compared
    // with.
    const Bytes kept(decoder.Output().begin(), decoder.Output().end());
    EXPECT_EQ(ReadTestPictureNumber(kept, kCif.width, kCif.height), 1);

    Bytes junk(4000);
    // A fixed seed gives the same junk on each run with the same C library, so a failure can be
    // repeated.
    std::srand(5);
    for (auto& b : junk) b = static_cast<std::uint8_t>(std::rand());
    const std::vector<Refusal> refusals{
        {"704 x 576 key frame", firstFrame({704, 576}), true},
        {"QCIF key frame", firstFrame(kQcif), true},
        {"junk", junk, true},
        {"junk as delta", junk, false},
        {"empty", {}, true},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(decoder.Decompress(r.data, r.isKey));
        EXPECT_EQ(Bytes(decoder.Output().begin(), decoder.Output().end()), kept);
    }
    // The stream goes on after the refusals.
    ASSERT_TRUE(decoder.Decompress(key, true));
    // The delta needs picture 1 as its base, which the repeated key frame has just supplied;
    // reading number 2 shows that it was applied.
    EXPECT_TRUE(decoder.Decompress(delta, false));
    EXPECT_EQ(ReadTestPictureNumber(decoder.Output(), kCif.width, kCif.height), 2);

    // The small size decodes its own frames and refuses the larger one.
    CVideoCodec small;
    ASSERT_TRUE(small.Open(kQcif, CVideoCodec::kDecompress));
    EXPECT_FALSE(small.Decompress(key, true));
    ASSERT_TRUE(small.Decompress(firstFrame(kQcif), true));
    // firstFrame draws number 7, so the comparison picture must use the same number.
    EXPECT_GE(PicturePsnrDb(small.Output(), Picture(kQcif, 7)), 30.0);
}

TEST(VideoCodec, ClosedOrFailedCodecsCodeNothing) {
    CVideoCodec never;
    // Starts as true so that the check below proves that a failed Compress clears the flag.
    bool isKey = true;
    EXPECT_FALSE(never.Compress(Picture(kQcif, 0), isKey));
    EXPECT_FALSE(isKey);
    EXPECT_FALSE(never.Decompress(Bytes{1, 2, 3}, true));
    EXPECT_TRUE(never.Output().empty());

    CVideoCodec compressor;
    ASSERT_TRUE(compressor.Open(kQcif, CVideoCodec::kCompress));
    // A picture shorter than the format is refused, never read past.
    Bytes small(kQcif.RawBytes() - 1);
    EXPECT_FALSE(compressor.Compress(small, isKey));
    // An encoder refuses sizes H.263 has not got.
    CVideoCodec odd;
    EXPECT_FALSE(odd.Open({320, 240}, CVideoCodec::kCompress));
    EXPECT_FALSE(odd.IsOpen());

    ::setenv(kFailCompressorVariable, "1", 1);
    // With the variable set, opening a compressor fails while a decompressor still opens. The
    // variable belongs to the whole process, so it is removed afterwards to keep later tests
    // unaffected.
    CVideoCodec failing;
    EXPECT_FALSE(failing.Open(kQcif, CVideoCodec::kCompress));
    CVideoCodec decoderStillOpens;
    EXPECT_TRUE(decoderStillOpens.Open(kQcif, CVideoCodec::kDecompress));
    ::unsetenv(kFailCompressorVariable);
}

// Writes the coded frames back to back with no container around them and lets libavformat work out
// the format, the picture size and the frame boundaries from the bytes alone.
TEST(VideoCodec, LibavformatProbesTheFramesAsH263) {
    CVideoCodec compressor;
    ASSERT_TRUE(compressor.Open(kCif, CVideoCodec::kCompress));
    // The process id keeps test runs going on at the same time from sharing a file. The name has
    // no extension that could hint at the format.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("video_probe_" + std::to_string(getpid()));
    constexpr int kFrames = 12;
    {
        // The inner block closes the stream, so everything is flushed to disk before libavformat
        // opens the file.
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < kFrames; ++i) {
            bool isKey = false;
            ASSERT_TRUE(compressor.Compress(Picture(kCif, i), isKey));
            auto coded = compressor.Output();
            out.write(reinterpret_cast<const char*>(coded.data()), coded.size());
        }
    }
    AVFormatContext* format = nullptr;
    // Passing null for the input format makes libavformat probe the content.
    ASSERT_EQ(avformat_open_input(&format, file.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    EXPECT_STREQ(format->iformat->name, "h263");
    ASSERT_EQ(format->nb_streams, 1u);
    EXPECT_EQ(format->streams[0]->codecpar->codec_id, AV_CODEC_ID_H263);
    EXPECT_EQ(format->streams[0]->codecpar->width, 352);
    EXPECT_EQ(format->streams[0]->codecpar->height, 288);
    int packets = 0;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        ++packets;
        // Each packet read holds a reference to its data, which must be released before the packet
        // is used again.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    std::filesystem::remove(file);
    // One packet per coded frame shows that the parser found every picture start and no false
    // ones.
    EXPECT_EQ(packets, kFrames);
}

}  // namespace
}  // namespace video
