/*
 * Pins the byte layout of the video messages from both ends: fixed byte lists state what the
 * writers must produce, and bodies made by hand or by a writer go through ReadVideoMessage to show
 * what is kept and how its fields come out. The fixed lists matter because a round trip alone
 * would still pass if writer and reader changed together. Numbers of four bytes lie low byte
 * first. The tests share no state, so each can run alone.
 */
#include "plugins/media/video/video_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace video {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(VideoMessages, WritersMakeTheGoldenBodies) {
    const Bytes coded{0x00, 0x00, 0x80, 0x02};
    Bytes delta{1, 1, 1, 0, 0, 0, 0x00, 0x00, 0x80, 0x02};
    // Type byte, flag byte, four bytes of mode, then the coded bytes unchanged. Type, flag and
    // mode are all 1 here, so a swap of fields would not show; the paused key frame below, with 6,
    // 2 and 0, fixes their order.
    EXPECT_EQ(WriteFrame(VIDEO_DELTA_FRAME, kFrameLive, kModeCif, coded), delta);
    Bytes pausedKey{6, 2, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x02};
    EXPECT_EQ(WriteFrame(VIDEO_KEY_FRAME, kFramePausedStill, kModeQcif, coded), pausedKey);
    EXPECT_EQ(WriteImageSize(kModeCif), (Bytes{11, 1, 0, 0, 0}));
    EXPECT_EQ(WriteState(VIDEO_MIC_STATE, 1), (Bytes{20, 1}));
    EXPECT_EQ(WriteState(VIDEO_CAMERA_STATE, 0), (Bytes{21, 0}));
    EXPECT_EQ(WriteState(VIDEO_BROADCAST_AUDIO, 1), (Bytes{22, 1}));
    EXPECT_EQ(WriteSignal(VIDEO_ENDED), (Bytes{9}));
}

TEST(VideoMessages, TheReceiveStateReportListsLiveParticipantsOnly) {
    // An empty list still gives the full 8 bytes: type 7, a count of four bytes, the scope at
    // index 5 and two zero bytes.
    EXPECT_EQ(WriteReceiveState({}, false, false, kScopeVideo), (Bytes{7, 0, 0, 0, 0, 1, 0, 0}));

    const std::vector<ReportEntry> list{{"a:1:x", false}, {"b:2:y", true}, {"c*", false}};
    // The count is 2 for three entries because "c*" carries the replay star and is left out. The
    // ids follow together, each closed by a zero, and only then one wanted byte per id: 1 for a, 0
    // for the hidden b.
    Bytes expected{7, 2, 0, 0, 0, 1, 0, 0};
    for (char c : std::string("a:1:x")) expected.push_back(c);
    expected.push_back(0);
    for (char c : std::string("b:2:y")) expected.push_back(c);
    expected.push_back(0);
    expected.push_back(1);
    expected.push_back(0);
    const Bytes report = WriteReceiveState(list, false, false, kScopeVideo);
    EXPECT_EQ(report, expected);
    EXPECT_EQ(report.size(), 8u + (5 + 2) + (5 + 2));

    // Hidden ones wanted, nothing wanted, both scopes.
    Bytes all = WriteReceiveState(list, false, true, kScopeVideo | kScopeAudio);
    // The scopes are bits of one byte, so video (1) and audio (2) together give 3.
    EXPECT_EQ(all[5], 3);
    EXPECT_EQ(all[all.size() - 2], 1);
    EXPECT_EQ(all[all.size() - 1], 1);
    Bytes none = WriteReceiveState(list, true, false, kScopeAudio);
    EXPECT_EQ(none[5], 2);
    EXPECT_EQ(none[none.size() - 2], 0);
    EXPECT_EQ(none[none.size() - 1], 0);
}

struct ReceiveCase {
    const char* name;
    Bytes body;
    bool kept;
    std::uint8_t type = 0;
};

TEST(VideoMessages, ReceiversDropShortBodiesAndIgnoreUnknownTypes) {
    // The rows sit on both sides of each minimum length: 6 bytes for frames and audio, 5 for an
    // image size, 2 for a state. A frame of just its header is kept, with no coded bytes.
    const std::vector<ReceiveCase> cases{
        {"empty", {}, false},
        {"delta of 5 bytes", {1, 1, 0, 0, 0}, false},
        {"key of 5 bytes", {6, 1, 0, 0, 0}, false},
        {"frame header only", {1, 1, 0, 0, 0, 0}, true, 1},
        {"audio of 5 bytes", {2, 0, 0, 0, 0}, false},
        {"first audio of 5 bytes", {16, 0, 0, 0, 0}, false},
        {"audio of 6 bytes", {2, 0, 0, 0, 0, 9}, true, 2},
        {"image size of 4 bytes", {11, 1, 0, 0}, false},
        {"image size", {11, 1, 0, 0, 0}, true, 11},
        {"mic state alone", {20}, false},
        {"camera state alone", {21}, false},
        {"broadcast audio alone", {22}, false},
        {"camera state", {21, 1}, true, 21},
        {"type 23", {23, 1, 1, 1, 1, 1}, false},
        {"type 0x80", {0x80, 1, 1, 1, 1, 1}, false},
        {"type 0xFF", {0xFF}, false},
        {"type 5", {5}, false},
        {"type 12", {12}, false},
        {"type 13", {13}, false},
        {"type 18", {18}, false},
        {"type 19", {19}, false},
        {"type 7", {7, 0, 0, 0, 0, 1, 0, 0}, false},
        {"hello", {0}, true, 0},
        {"ended", {9}, true, 9},
        {"key-frame request", {10}, true, 10},
        {"pause-frame request", {14}, true, 14},
        {"list refresh", {15}, true, 15},
        {"mic failed", {17}, true, 17},
    };
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = ReadVideoMessage(c.body);
        // ASSERT rather than EXPECT, since the next check dereferences the optional. It leaves the
        // whole test, so the rows after a failing one do not run.
        ASSERT_EQ(message.has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(message->type, c.type);
        }
    }
}

TEST(VideoMessages, ReadersTakeTheFieldsAsWritten) {
    const Bytes coded{1, 2, 3};
    Bytes body = WriteFrame(VIDEO_KEY_FRAME, kFramePausedStill, kModeCif, coded);
    auto frame = ReadVideoMessage(body);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->frame.type, VIDEO_KEY_FRAME);
    EXPECT_EQ(frame->frame.flag, kFramePausedStill);
    EXPECT_EQ(frame->frame.mode, kModeCif);
    EXPECT_EQ(Bytes(frame->frame.coded.begin(), frame->frame.coded.end()), coded);

    // A mode of 2 or a negative mode is read as it stands; the receiver decides.
    auto two = ReadVideoMessage(WriteImageSize(2));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->mode, 2);
    // Four 0xFF bytes are -1 as a signed 32-bit number; the state's single 0xFF below is likewise
    // read as signed.
    auto negative = ReadVideoMessage(Bytes{11, 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->mode, -1);
    auto state = ReadVideoMessage(Bytes{20, 0xFF});
    ASSERT_TRUE(state);
    EXPECT_EQ(state->state, -1);
}

TEST(VideoMessages, ModesAndTheirPictures) {
    // Three bytes a pixel: 176 x 144 x 3 = 76,032 and 352 x 288 x 3 = 304,128. An unknown mode
    // gives 0 bytes.
    EXPECT_EQ(RawPictureBytes(kModeQcif), 76032u);
    EXPECT_EQ(RawPictureBytes(kModeCif), 304128u);
    EXPECT_EQ(RawPictureBytes(2), 0u);
    EXPECT_FALSE(PictureOfMode(-1));
    EXPECT_TRUE(IsReplayedId("a:1:x*"));
    EXPECT_FALSE(IsReplayedId("a:1:x"));
    EXPECT_FALSE(IsReplayedId(""));
}

}  // namespace
}  // namespace video
