// The AVI source without the dialog: the placement of the movie in the picture, the trackbar's
// arithmetic, and the reader against files written by libavformat directly.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/tests/temp_dir.h"
#include "plugins/media/videoconf/avi_player.h"
#include "plugins/media/videoconf/avi_reader.h"
#include "plugins/media/videoconf/tests/avi_fixture.h"

namespace {

using videoconf::AviVideoReader;
using videoconf::Placement;
using videotest::AviSpec;

// The side that limits the scale is filled and the other is computed and centred. 320 x 240 in 176
// x 144 gets the height 240 * 176 / 320 = 132 and the top (144 - 132) / 2 = 6. For 1920 x 1080 the
// height is 99, and half of the remaining 45 rows is cut to 22.
TEST(AviPlacement, MovieKeepsItsShapeInsideThePicture) {
    struct Case {
        int w, h, pictureW, pictureH;
        Placement expected;
    } cases[] = {
        {320, 240, 176, 144, {0, 6, 176, 132}},    // wider: full width, centred down
        {176, 144, 176, 144, {0, 0, 176, 144}},    // the picture's size fills it
        {100, 200, 176, 144, {52, 0, 72, 144}},    // taller: full height, centred across
        {704, 576, 352, 288, {0, 0, 352, 288}},    // the same shape scaled
        {1920, 1080, 176, 144, {0, 22, 176, 99}},  // truncated height
    };
    for (const Case& c : cases)
        EXPECT_EQ(videoconf::PlaceMovie(c.w, c.h, c.pictureW, c.pictureH), c.expected) << c.w << "x" << c.h;
}

// The trackbar runs from 0 to 10000 whatever the duration; a duration of 0 yields 0 both ways.
TEST(AviTrackbar, PositionsAndTimesIn64BitsAndNoDivisionByZero) {
    using videoconf::TimeOfTrackbar;
    using videoconf::TrackbarPositionOf;
    EXPECT_EQ(TrackbarPositionOf(1000, 0), 0);
    EXPECT_EQ(TimeOfTrackbar(5000, 0), 0);
    // 62 minutes: products beyond 32 bits.
    const std::int64_t duration = 62 * 60 * 1000;
    // Half of 3720000 ms times 10000 is 18.6 billion, far beyond 32 bits, before the division
    // brings it back to 5000.
    EXPECT_EQ(TrackbarPositionOf(duration / 2, duration), 5000);
    EXPECT_EQ(TimeOfTrackbar(5000, duration), duration / 2);
    EXPECT_EQ(TimeOfTrackbar(10000, duration), duration);
    // A time past the end stays at the last position.
    EXPECT_EQ(TrackbarPositionOf(duration + 1, duration), 10000);
    // 250 * 10000 / 5000 = 500.
    EXPECT_EQ(TrackbarPositionOf(250, 5000), 500);
}

class AviReaderTest : public ::testing::Test {
  protected:
    // Uses EXPECT because gtest's ASSERT macros need a function returning void; after a failure
    // the test goes on with the path. Names must differ within a test, or a later file replaces an
    // earlier one.
    std::filesystem::path Write(const std::string& name, const AviSpec& spec) {
        const auto path = dir.Path() / name;
        EXPECT_TRUE(videotest::WriteTestAvi(path, spec)) << name;
        return path;
    }
    // For pictures that the movie fills completely, so the stripes start at the top left corner.
    static int NumberOf(const std::vector<std::uint8_t>& picture, int w, int h) {
        return videotest::ReadFrameNumber(picture, w, 0, 0, w, h);
    }
    platform::testing::TempDir dir;
};

// Runs the same checks on uncompressed frames and on frames that depend on their predecessors.
// MPEG-4 is lossy, so pictures are compared by their number and not byte by byte.
TEST_F(AviReaderTest, RawAndMpeg4FramesByNumberInOrderAndAfterSeeks) {
    for (const std::string encoder : {"rawvideo", "mpeg4"}) {
        SCOPED_TRACE(encoder);
        AviSpec spec;
        spec.encoder = encoder;
        const auto path = Write(encoder + ".avi", spec);
        auto reader = AviVideoReader::Open(path.string());
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->Width(), 320);
        EXPECT_EQ(reader->Height(), 240);
        EXPECT_EQ(reader->First(), 0);
        // End is one past the last frame, and TimeOf accepts it to give the movie's length, 50 *
        // 100 ms.
        EXPECT_EQ(reader->End(), 50);
        EXPECT_EQ(reader->TimeOf(10), 1000);
        EXPECT_EQ(reader->TimeOf(50), 5000);
        // Frame 10 is on show from 1000 to 1099 ms.
        EXPECT_EQ(reader->FrameAt(1099), 10);
        std::vector<std::uint8_t> picture;
        // Forward, backward past a key frame, forward again, the same frame twice, the last.
        for (int n : {0, 1, 2, 37, 5, 6, 6, 23, 49, 3}) {
            ASSERT_TRUE(reader->ReadFrame(n, picture)) << n;
            ASSERT_EQ(picture.size(), 320u * 240 * 3);
            EXPECT_EQ(NumberOf(picture, 320, 240), n);
        }
        // 50 is the first number past the end; it and a negative number are refused rather than
        // moved into range.
        EXPECT_FALSE(reader->ReadFrame(50, picture));
        EXPECT_FALSE(reader->ReadFrame(-1, picture));
    }
}

// Separates two questions: whether the container can be opened and what it holds, and whether its
// video can really be decoded.
TEST_F(AviReaderTest, WhatTheFileHoldsAndWhatCannotBeShown) {
    AviSpec audioOnly;
    audioOnly.frames = 0;
    audioOnly.audioRate = 8000;
    audioOnly.audioMs = 1000;
    const auto sound = Write("sound.avi", audioOnly);
    auto probe = videoconf::ProbeAviFile(sound.string());
    EXPECT_TRUE(probe.opened);
    EXPECT_FALSE(probe.hasVideo);
    EXPECT_TRUE(probe.hasAudio);
    // Opening succeeds for the probe, yet without a video stream there is no video reader.
    EXPECT_EQ(AviVideoReader::Open(sound.string()), nullptr);

    AviSpec both;
    both.audioRate = 44100;
    both.audioMs = 3000;
    probe = videoconf::ProbeAviFile(Write("both.avi", both).string());
    EXPECT_TRUE(probe.opened && probe.hasVideo && probe.hasAudio);

    // Not an AVI: a text file, and a WAV-like RIFF.
    const auto text = dir.Path() / "notes.avi";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // probe looks.
    std::ofstream(text) << "this is not a movie\n";
    EXPECT_FALSE(videoconf::ProbeAviFile(text.string()).opened);
    EXPECT_FALSE(videoconf::ProbeAviFile((dir.Path() / "missing.avi").string()).opened);

    // A video FourCC that no decoder knows.
    AviSpec mpeg4;
    mpeg4.encoder = "mpeg4";
    const auto unknown = Write("unknown.avi", mpeg4);
    // At least one replacement is required; otherwise the file would still be playable and the
    // null reader expected below would not come from the unknown code.
    ASSERT_GE(videotest::PatchBytes(unknown, "FMP4", "QZX9"), 1);
    // The probe still opens the file, since the container itself is intact.
    EXPECT_TRUE(videoconf::ProbeAviFile(unknown.string()).opened);
    EXPECT_EQ(AviVideoReader::Open(unknown.string()), nullptr);

    // A damaged file: the header kept, the frames cut off.
    const auto whole = Write("whole.avi", AviSpec{});
    const auto cut = dir.Path() / "cut.avi";
    {
        std::ifstream in(whole, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // One raw frame takes 320 * 240 * 3 = 230400 bytes, so 6000 bytes do not even hold the
        // first one.
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, 6000);
    }
    auto damaged = AviVideoReader::Open(cut.string());
    // Either outcome of opening is accepted; what counts is that a reader, if there is one,
    // reports failure for a lost frame.
    if (damaged) {
        std::vector<std::uint8_t> picture;
        EXPECT_FALSE(damaged->ReadFrame(40, picture));
    }
}

// With one frame a minute, the timestamps of a long movie are reached with a tiny file.
TEST_F(AviReaderTest, LongFileTimesAndTexts) {
    // 62 minutes, one small frame a minute.
    AviSpec spec;
    spec.width = 32;
    spec.height = 24;
    spec.frameMs = 60000;
    spec.frames = 62;
    const auto path = Write("long.avi", spec);
    auto reader = AviVideoReader::Open(path.string());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->TimeOf(reader->End()), 3720000);
    // Frame 61 starts at 61 * 60000 = 3660000 ms, so one millisecond earlier still belongs to
    // frame 60.
    EXPECT_EQ(reader->FrameAt(3659999), 60);
    std::vector<std::uint8_t> picture;
    ASSERT_TRUE(reader->ReadFrame(61, picture));
    EXPECT_EQ(NumberOf(picture, 32, 24), 61);
}

// The tone's samples from `first` on, as little-endian bytes.
std::vector<std::uint8_t> ToneBytes(int rate, std::int64_t first, std::int64_t count) {
    std::vector<std::uint8_t> bytes;
    for (std::int64_t i = first; i < first + count; ++i) {
        // The unsigned cast keeps the two's complement bits for the split: -2 becomes 0xFFFE and
        // is stored as FE, FF.
        const auto v = static_cast<std::uint16_t>(videotest::ToneSample(rate, i));
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

// Every piece read is compared with the computed tone, so a shift by a single sample shows. The
// two rates give pieces of 1600 and 8820 samples.
TEST_F(AviReaderTest, SoundTrackInPiecesFromAnySampleAndItsEnd) {
    for (const int rate : {8000, 44100}) {
        SCOPED_TRACE(rate);
        AviSpec spec;
        spec.frames = 30;  // 3 s of video
        spec.audioRate = rate;
        spec.audioMs = 2000;  // the sound ends first
        const auto path = Write("tone" + std::to_string(rate) + ".avi", spec);
        auto audio = videoconf::AviAudioReader::Open(path.string());
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->Rate(), rate);
        EXPECT_EQ(audio->Channels(), 1);
        EXPECT_EQ(audio->First(), 0);
        EXPECT_EQ(audio->End(), 2 * rate);
        EXPECT_EQ(audio->TimeOf(audio->End()), 2000);
        // 200 ms is a fifth of a second, at 8000 Hz sample 1600.
        EXPECT_EQ(audio->SampleAt(200), rate / 5);
        auto video = AviVideoReader::Open(path.string());
        ASSERT_NE(video, nullptr);
        // 30 frames last 3000 ms against 2000 ms of sound, so the two readers must keep separate
        // ends.
        EXPECT_GT(video->TimeOf(video->End()), audio->TimeOf(audio->End()));

        // 200 ms pieces in order, then back to an odd sample, then the last piece runs short.
        const std::int64_t piece = rate / 5;
        for (std::int64_t at = 0; at < 3 * piece; at += piece) {
            std::vector<std::uint8_t> pcm;
            ASSERT_EQ(audio->Read(at, piece, pcm), piece) << at;
            EXPECT_EQ(pcm, ToneBytes(rate, at, piece)) << at;
        }
        std::vector<std::uint8_t> pcm;
        // The remainder is 12345 at both rates. It is no multiple of the 100 ms pieces the file
        // was written in, so reading has to begin inside one.
        ASSERT_EQ(audio->Read(12345 % (2 * rate), piece, pcm), piece);
        EXPECT_EQ(pcm, ToneBytes(rate, 12345 % (2 * rate), piece));
        pcm.clear();
        // Only 100 samples remain, and the return value tells how many were delivered.
        EXPECT_EQ(audio->Read(2 * rate - 100, piece, pcm), 100);
        EXPECT_EQ(pcm, ToneBytes(rate, 2 * rate - 100, 100));
        // Emptied so that the last check proves that neither refused read added a byte.
        pcm.clear();
        EXPECT_EQ(audio->Read(2 * rate, piece, pcm), 0);
        EXPECT_EQ(audio->Read(-1, piece, pcm), 0);
        EXPECT_TRUE(pcm.empty());
    }
    // Without a sound track there is no reader.
    EXPECT_EQ(videoconf::AviAudioReader::Open(Write("silent.avi", AviSpec{}).string()), nullptr);
}

}  // namespace
