// The Init flags, the frame queue's rules and the pause mark.
#include <gtest/gtest.h>

#include <vector>

#include "plugins/media/video/frame_queue.h"
#include "plugins/media/video/pause_mark.h"
#include "plugins/media/video/video_messages.h"
#include "plugins/media/video/video_settings.h"

namespace video {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One row of input and expected settings. hostByte doubles as a switch: 0xFF makes the test pass a
// null record, so 0xFF itself cannot be tried as a record's content.
struct FlagsCase {
    const char* name;
    std::uint32_t flags;
    std::uint8_t hostByte;  // 0xFF: no host record
    bool mic, videoOn, cif, broadcastAtOnce;
    int quality, fps;
    const char* fpsItem;
    bool adpcm, broadcaster;
};

TEST(VideoSettings, TheInitFlagsWord) {
    // 0x8016 sets bits 1, 2, 4 and 15, and 0x44 sets bits 2 and 6; the bit they share is the one
    // that turns video on. Quality sits at bits 8 and 9, the frame rate in the five bits from 10,
    // so bit 15 must not leak into the rate. A zero rate becomes 4 and a zero quality 7000. The
    // rate is kept as given, while the menu item is one of a fixed set: 13 shows as "15", 31 as
    // "30".
    const std::vector<FlagsCase> cases{
        {"0x8016", 0x8016, 0xFF, true, true, true, false, 7000, 4, "4", true, false},
        {"nothing", 0, 0xFF, false, false, false, false, 7000, 4, "4", false, false},
        {"31 fps", 31u << 10, 0xFF, false, false, false, false, 7000, 31, "30", false, false},
        {"1 fps", 1u << 10, 0xFF, false, false, false, false, 7000, 1, "1", false, false},
        {"13 fps", 13u << 10, 0xFF, false, false, false, false, 7000, 13, "15", false, false},
        {"good", 1u << 8, 0xFF, false, false, false, false, 5000, 4, "4", false, false},
        {"better", 2u << 8, 0xFF, false, false, false, false, 7000, 4, "4", false, false},
        {"best", 3u << 8, 0xFF, false, false, false, false, 10000, 4, "4", false, false},
        {"broadcast at once", 0x44, 0xFF, false, true, false, true, 7000, 4, "4", false, false},
        {"host record 1", 0, 1, false, false, false, false, 7000, 4, "4", false, true},
        {"host record 0", 0, 0, false, false, false, false, 7000, 4, "4", false, false},
    };
    for (const FlagsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint8_t record[2] = {c.hostByte, 0};
        VideoSettings s = ReadVideoSettings(c.flags, c.hostByte == 0xFF ? nullptr : record);
        EXPECT_EQ(s.micAtStart, c.mic);
        EXPECT_EQ(s.videoOnAtStart, c.videoOn);
        EXPECT_EQ(s.sizeMode, c.cif ? 1 : 0);
        EXPECT_EQ(s.broadcastAtOnce, c.broadcastAtOnce);
        EXPECT_EQ(s.Quality(), c.quality);
        EXPECT_EQ(s.framesPerSecond, c.fps);
        EXPECT_STREQ(FrameRateItemFor(s.framesPerSecond).text, c.fpsItem);
        EXPECT_EQ(s.msAdpcm, c.adpcm);
        EXPECT_EQ(s.broadcaster, c.broadcaster);
    }
    // 166 ms is a sixth of a second, rounded down. A command that belongs to no frame rate gives
    // null, so callers have to check the pointer.
    EXPECT_EQ(FrameRateItemOfCommand(32828)->intervalMs, 166);
    EXPECT_EQ(FrameRateItemOfCommand(32821), nullptr);
}

// The first byte names the frame, so a test can tell which ones survived a trim.
Bytes Coded(std::uint8_t marker) { return Bytes{marker, 0, 0}; }

TEST(FrameQueue, ASeventhFrameAfterSixTrimsToTheNewestKeyFrameAndAsksOnce) {
    FrameQueue queue;
    // Two key frames among the six: only the newer stays.
    EXPECT_EQ(queue.Push(VIDEO_KEY_FRAME, kFrameLive, 0, Coded(1)), QueueAnswer::kQueued);
    for (std::uint8_t i = 2; i <= 3; ++i)
        EXPECT_EQ(queue.Push(VIDEO_DELTA_FRAME, kFrameLive, 0, Coded(i)), QueueAnswer::kQueued);
    EXPECT_EQ(queue.Push(VIDEO_KEY_FRAME, kFrameLive, 0, Coded(4)), QueueAnswer::kQueued);
    for (std::uint8_t i = 5; i <= 6; ++i)
        EXPECT_EQ(queue.Push(VIDEO_DELTA_FRAME, kFrameLive, 0, Coded(i)), QueueAnswer::kQueued);
    ASSERT_EQ(queue.Size(), 6u);
    // Waiting are key 1, deltas 2 and 3, key 4, deltas 5 and 6. The trim keeps key 4 alone and
    // then queues 7. Since 7 builds on the lost 5 and 6, the picture is not right again until a
    // new key frame comes, hence the answer that asks for one.
    EXPECT_EQ(queue.Push(VIDEO_DELTA_FRAME, kFrameLive, 0, Coded(7)), QueueAnswer::kQueuedAskKey);
    ASSERT_EQ(queue.Size(), 2u);
    EXPECT_EQ(queue.TakeOldest()->coded[0], 4);
    EXPECT_EQ(queue.TakeOldest()->coded[0], 7);
    EXPECT_FALSE(queue.TakeOldest());

    // Six deltas: all go, the seventh is queued alone; a droppable seventh is dropped.
    for (std::uint8_t i = 0; i < 6; ++i) queue.Push(VIDEO_DELTA_FRAME, kFrameLive, 0, Coded(i));
    // The queue was empty before these six, so no key frame is there to keep. The answer still
    // asks for one, because the deltas thrown away broke the chain for whatever comes next.
    EXPECT_EQ(queue.Push(VIDEO_DELTA_FRAME, kFrameDroppable, 0, Coded(9)),
              QueueAnswer::kDroppedAskKey);
    EXPECT_EQ(queue.Size(), 0u);

    // A stream of key frames alone stays bounded.
    for (int i = 0; i < 100; ++i) queue.Push(VIDEO_KEY_FRAME, kFrameLive, 0, Coded(i));
    // An upper bound, not an exact size: what is left after 100 pushes depends on how long ago the
    // last trim was.
    EXPECT_LE(queue.Size(), kQueueTrimAbove + 1);
}

TEST(FrameQueue, APausedStillReplacesWhatWaitsAndOversizedFramesAreRefused) {
    FrameQueue queue;
    for (std::uint8_t i = 0; i < 4; ++i) queue.Push(VIDEO_DELTA_FRAME, kFrameLive, 1, Coded(i));
    // A still is a key frame and needs nothing before it, so the four waiting deltas go and the
    // size falls from 4 to 1. Nothing is asked for, as the still itself restarts the chain.
    EXPECT_EQ(queue.Push(VIDEO_KEY_FRAME, kFramePausedStill, 1, Coded(50)), QueueAnswer::kQueued);
    ASSERT_EQ(queue.Size(), 1u);
    auto still = queue.TakeOldest();
    EXPECT_EQ(still->coded[0], 50);
    EXPECT_TRUE(still->key);
    EXPECT_EQ(still->mode, 1);

    // The limit is the raw size of the frame's own mode and is inclusive: 76,032 bytes pass and
    // 76,033 are dropped. The last push uses a mode that has no picture, with one byte more than
    // the larger picture, and is dropped too.
    EXPECT_EQ(queue.Push(VIDEO_KEY_FRAME, kFrameLive, 0, Bytes(RawPictureBytes(0) + 1)),
              QueueAnswer::kDropped);
    EXPECT_EQ(queue.Push(VIDEO_KEY_FRAME, kFrameLive, 0, Bytes(RawPictureBytes(0))),
              QueueAnswer::kQueued);
    EXPECT_EQ(queue.Push(VIDEO_KEY_FRAME, kFrameLive, 7, Bytes(RawPictureBytes(1) + 1)),
              QueueAnswer::kDropped);
}

TEST(PauseMark, TwoBarsWithAWhiteRimInTheBottomRightCorner) {
    for (auto [w, h] : {std::pair{176, 144}, std::pair{352, 288}}) {
        SCOPED_TRACE(w);
        // A grey of 100 is neither the black nor the white of the mark, so a pixel drawn in the
        // wrong place shows up.
        Bytes picture(static_cast<std::size_t>(w) * h * 3, 100);
        DrawPauseMark(picture, w, h);
        // Reads the first of a pixel's three bytes, which is enough to tell 0, 100 and 255 apart.
        auto at = [&](int x, int y) { return picture[(static_cast<std::size_t>(y) * w + x) * 3]; };
        // Bars: right bar's last column w-4, bottom row h-4.
        const int rightBarLeft = w - 3 - 7, leftBarLeft = rightBarLeft - 3 - 7, top = h - 3 - 15;
        int white = 0, black = 0, untouched = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int v = at(x, y);
                const bool inLeft = x >= leftBarLeft && x < leftBarLeft + 7;
                const bool inRight = x >= rightBarLeft && x < rightBarLeft + 7;
                const bool inRows = y >= top && y < top + 15;
                if ((inLeft || inRight) && inRows) {
                    const int bx = x - (inLeft ? leftBarLeft : rightBarLeft), by = y - top;
                    // The white rim is 2 pixels thick, which leaves a black core of 3 x 11.
                    const bool inside = bx >= 2 && bx < 5 && by >= 2 && by < 13;
                    EXPECT_EQ(v, inside ? 0 : 255) << x << "," << y;
                    (inside ? black : white)++;
                } else {
                    EXPECT_EQ(v, 100) << x << "," << y;
                    ++untouched;
                }
            }
        }
        // The totals catch a mistake in the loop's own geometry: 66 black pixels and 2 x (105 -
        // 33) = 144 white ones.
        EXPECT_EQ(black, 2 * 3 * 11);
        EXPECT_EQ(white, 2 * (7 * 15 - 3 * 11));
        // The mark's outermost corner, then its neighbours to the right and below, which must
        // still be grey.
        EXPECT_EQ(at(w - 4, h - 4), 255);
        EXPECT_EQ(at(w - 3, h - 4), 100);
        EXPECT_EQ(at(w - 4, h - 3), 100);
    }
}

}  // namespace
}  // namespace video
