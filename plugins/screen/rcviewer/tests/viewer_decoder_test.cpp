// The viewer's decoder and controller without windows: formats applied one message late and
// refused without a picture, the host's side commands by sender, refresh answers in bands,
// the outgoing slot while stopping, and the key and mouse records of the input path.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "plugins/screen/common/rc_messages.h"
#include "plugins/screen/rcviewer/input_batch.h"
#include "plugins/screen/rcviewer/key_records.h"
#include "plugins/screen/rcviewer/viewer_ctrl.h"
#include "plugins/screen/rcviewer/viewer_decoder.h"
#include "plugins/screen/rcviewer/viewer_start.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

struct Recorded : rcviewer::DecoderEvents {
    bool Queue(Bytes message) override {
        sent.push_back(std::move(message));
        return true;
    }
    void FormatApplied(bool sizeChanged) override { formats.push_back(sizeChanged); }
    void PictureChanged(rcviewer::PictureArea area) override { areas.push_back(area); }
    void CtrlAltDelAnswered() override { ++answers; }
    void ClipboardFromHost(std::string text) override { clipboard.push_back(text); }
    void ControlTakenBack() override { ++takeBacks; }

    std::vector<Bytes> sent;
    std::vector<bool> formats;
    std::vector<rcviewer::PictureArea> areas;
    int answers = 0;
    std::vector<std::string> clipboard;
    int takeBacks = 0;
};

Bytes Format(int w, int h, int bits, int screenW = -1, int screenH = -1) {
    return rc::WriteFormat(rc::ScreenFormat{w, h, screenW < 0 ? w : screenW, screenH < 0 ? h : screenH,
                                            bits, rc::kMask555Red, rc::kMask555Green,
                                            rc::kMask555Blue});
}

Bytes Rect(int x, int y, int w, int h, int bpp, std::uint8_t fill) {
    Bytes m;
    Bytes rows(static_cast<std::size_t>(w * h * bpp), fill);
    rc::AppendRect(m, rc::RectHeader{x, y, w, h, 0}, rows);
    return m;
}

class Decoder : public ::testing::Test {
  protected:
    int Width() {
        std::lock_guard lock(decoder.DisplayLock());
        const auto& f = decoder.PictureLocked().Format();
        return f ? f->captureWidth : 0;
    }
    Recorded events;
    rcviewer::ViewerDecoder decoder{events};
};

TEST_F(Decoder, TheFirstMessageAsksOnceAndAFormatWaitsForTheNextMessage) {
    decoder.Decode("host", Format(64, 48, 24));
    ASSERT_EQ(events.sent.size(), 1u);
    EXPECT_EQ(events.sent[0], (Bytes{rc::RC_SIDE, rc::kSideCtrlAltDel}));
    EXPECT_EQ(Width(), 0) << "a format followed by nothing changes nothing";
    EXPECT_TRUE(events.formats.empty());

    decoder.Decode("host", Rect(8, 4, 10, 6, 3, 0xAB));
    EXPECT_EQ(Width(), 64);
    EXPECT_EQ(events.formats, std::vector<bool>{true});
    ASSERT_EQ(events.areas.size(), 1u);
    EXPECT_EQ(events.areas[0].x, 8);
    EXPECT_EQ(events.areas[0].width, 10);
    {
        std::lock_guard lock(decoder.DisplayLock());
        EXPECT_EQ(decoder.PictureLocked().Rgb(8, 4), 0xABABABu);
    }
    // The same size again: applied, not a new size.
    decoder.Decode("host", Format(64, 48, 24));
    decoder.Decode("host", Rect(0, 0, 1, 1, 3, 1));
    EXPECT_EQ(events.formats, (std::vector<bool>{true, false}));
    EXPECT_EQ(events.sent.size(), 1u) << "the question goes once";
}

TEST_F(Decoder, AFormatWithoutAUsablePictureIsRefusedAndThePictureStays) {
    decoder.Decode("host", Format(64, 48, 24));
    decoder.Decode("host", Rect(0, 0, 64, 48, 3, 0x11));
    Bytes shortFormat = Format(32, 32, 24);
    shortFormat.resize(32);
    const std::vector<std::pair<const char*, Bytes>> bad = {
        {"depth 32", Format(32, 32, 32)},
        {"depth 15", Format(32, 32, 15)},
        {"width 0", Format(0, 32, 24)},
        {"height negative", Format(32, -5, 24)},
        {"wraps 32 bits", Format(0x10000, 0x10000, 24)},
        {"over the bound", Format(20000, 20000, 16)},
        {"shorter than 33", shortFormat},
    };
    for (const auto& [name, format] : bad) {
        SCOPED_TRACE(name);
        decoder.Decode("host", format);
        decoder.Decode("host", Rect(1, 1, 2, 2, 3, 0x22));
        EXPECT_EQ(Width(), 64);
        std::lock_guard lock(decoder.DisplayLock());
        EXPECT_EQ(decoder.PictureLocked().Rgb(0, 0), 0x111111u);
        EXPECT_EQ(decoder.PictureLocked().Rgb(1, 1), 0x222222u);
    }
}

TEST_F(Decoder, SideCommandsCountOnlyFromThePicturesSenderAndInTheirExactForm) {
    decoder.Decode("host", Format(16, 16, 8));
    decoder.Decode("host", Rect(0, 0, 1, 1, 1, 0));
    const Bytes clipboardNoNul = {rc::RC_SIDE, rc::kSideClipboard, 'a', 'b'};
    // Another viewer's question, switch and clipboard reach every viewer: none acts here.
    decoder.Decode("viewer2", rc::WriteCtrlAltDel());
    decoder.Decode("viewer2", rc::WriteClipboard("theirs"));
    decoder.Decode("viewer2", rc::WriteControlSwitch(true));
    decoder.Decode("host", rc::WriteControlSwitch(false));
    EXPECT_EQ(events.answers, 0);
    EXPECT_TRUE(events.clipboard.empty());
    EXPECT_EQ(events.takeBacks, 0);
    // The host's own.
    decoder.Decode("host", rc::WriteCtrlAltDel());
    decoder.Decode("host", rc::WriteClipboard("ours"));
    decoder.Decode("host", clipboardNoNul);
    decoder.Decode("host", rc::WriteTakeBack());
    EXPECT_EQ(events.answers, 1);
    EXPECT_TRUE(decoder.HasCtrlAltDelAnswer());
    EXPECT_EQ(events.clipboard, (std::vector<std::string>{"ours", "ab"}));
    EXPECT_EQ(events.takeBacks, 1);
}

TEST_F(Decoder, TheHostsMessagesWithoutASenderBlockAreThePictureSenders) {
    // On the wire the sharing host's pictures and side commands carry no sender; other
    // viewers' side commands carry their ids.
    decoder.Decode("", Format(16, 16, 8));
    decoder.Decode("", Rect(0, 0, 1, 1, 1, 0));
    decoder.Decode("TU:3:oli", rc::WriteClipboard("theirs"));
    decoder.Decode("", rc::WriteClipboard("ours"));
    EXPECT_EQ(events.clipboard, std::vector<std::string>{"ours"});
}

TEST_F(Decoder, RefreshSendsTheKeptMessagesAsReceivedThenThePictureInBands) {
    // Before any RC_INIT: the format and the picture only.
    const Bytes format = Format(1920, 1080, 24);
    decoder.Decode("host", format);
    decoder.Decode("host", Rect(0, 0, 1920, 1080, 3, 0x5A));
    events.sent.clear();
    decoder.Decode("127.0.0.1", Bytes{rc::RC_REFRESH_ALL});
    ASSERT_EQ(events.sent.size(), 3u);
    EXPECT_EQ(events.sent[0], format);
    rc::PictureModel copy;
    copy.Apply(format);
    for (std::size_t i = 1; i < events.sent.size(); ++i) {
        EXPECT_EQ(events.sent[i][0], rc::RC_RECTS);
        EXPECT_LE(events.sent[i].size(), rcviewer::kMaxBandBytes);
        copy.Apply(events.sent[i]);
    }
    {
        std::lock_guard lock(decoder.DisplayLock());
        EXPECT_TRUE(std::equal(copy.Pixels().begin(), copy.Pixels().end(),
                               decoder.PictureLocked().Pixels().begin()));
    }
    // With an RC_INIT kept: init, format, picture; [26] the picture only.
    const Bytes init = rc::WriteInit(rc::HostInitData{600, 1, 2, 1, 0});
    decoder.Decode("host", init);
    events.sent.clear();
    decoder.Decode("127.0.0.1", Bytes{rc::RC_REFRESH_ALL});
    ASSERT_GE(events.sent.size(), 3u);
    EXPECT_EQ(events.sent[0], init);
    EXPECT_EQ(events.sent[1], format);
    events.sent.clear();
    decoder.Decode("127.0.0.1", Bytes{rc::RC_REFRESH_PICTURE});
    ASSERT_EQ(events.sent.size(), 2u);
    EXPECT_EQ(events.sent[0][0], rc::RC_RECTS);
}

TEST(ViewerStartRecord, CaptionOnlyWhenPrintableAndTheJavaLayoutGivesTheSameRecord) {
    plugin::ViewerStartParams params;
    params.remoteControl = 1;
    params.close = 1;
    std::strcpy(params.caption, "Ann's PC");
    auto start = rcviewer::ReadStart(&params);
    EXPECT_EQ(start.caption, "Ann's PC");
    EXPECT_TRUE(start.remoteControl);
    EXPECT_FALSE(start.whiteBoard);
    EXPECT_TRUE(start.close);
    params.caption[0] = '\x07';
    EXPECT_EQ(rcviewer::ReadStart(&params).caption, "");
    EXPECT_TRUE(rcviewer::ReadStart(nullptr).close);

    // 32-bit layout: pointer 0-3, flags 4-7, caption from 8 (44 bytes).
    std::vector<std::uint8_t> java(rcviewer::kJavaRecordSize, 0);
    java[4] = 0;
    java[5] = 1;
    java[6] = 0;
    java[7] = 1;
    const std::string caption(40, 'x');  // longer than the field: cut
    std::copy(caption.begin(), caption.begin() + 36, java.begin() + 8);
    plugin::ViewerStartParams fromJava;
    rcviewer::FillFromJavaRecord(java, fromJava);
    start = rcviewer::ReadStart(&fromJava);
    EXPECT_FALSE(start.remoteControl);
    EXPECT_TRUE(start.whiteBoard);
    EXPECT_FALSE(start.close);
    EXPECT_TRUE(start.docked);
    EXPECT_EQ(start.caption, std::string(32, 'x'));
}

TEST(ViewerControl, StopEndsAWaitingSendWithMinusOneAndNothingIsDecodedAfterIt) {
    rcviewer::CViewerCtrl ctrl(rcviewer::ViewerStart{});
    ASSERT_EQ(ctrl.QueueMessage({1, 2, 3}), 0);  // fills the slot
    auto waiting = std::async(std::launch::async, [&] { return ctrl.QueueMessage({4}); });
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
    ctrl.RequestStop();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), -1);
    EXPECT_EQ(ctrl.QueueMessage({5}), -1);

    ctrl.OnPeerMessage("host", Format(8, 8, 24));
    ctrl.OnPeerMessage("host", Rect(0, 0, 8, 8, 3, 9));
    std::lock_guard lock(ctrl.Shared()->decoder.DisplayLock());
    EXPECT_FALSE(ctrl.Shared()->decoder.PictureLocked().HasPicture());
}

// What the window handlers post while the outgoing slot stays full: posting never waits, and
// once the slot is taken the messages follow in order.
TEST(ViewerControl, PostingNeverWaitsOnAFullSlotAndTheMessagesFollowInOrder) {
    rcviewer::CViewerCtrl ctrl(rcviewer::ViewerStart{});
    ASSERT_EQ(ctrl.QueueMessage({1}), 0);  // fills the slot; nobody takes it yet
    auto posting = std::async(std::launch::async, [&] {
        for (std::uint8_t i = 2; i <= 5; ++i)
            if (!ctrl.Shared()->fifo.Post({i})) return false;
        return true;
    });
    ASSERT_EQ(posting.wait_for(10s), std::future_status::ready) << "a post waited on the slot";
    EXPECT_TRUE(posting.get());
    std::vector<std::uint8_t> order;
    for (int i = 0; i < 5; ++i) {
        auto taken = std::async(std::launch::async, [&] {
            char byte = 0;
            std::int32_t flag = 0;
            return ctrl.Outbox().Take(&byte, 1, &flag) == 1 ? static_cast<std::uint8_t>(byte) : 0;
        });
        ASSERT_EQ(taken.wait_for(10s), std::future_status::ready);
        order.push_back(taken.get());
    }
    EXPECT_EQ(order, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    ctrl.RequestStop();
}

TEST(InputRecords, KeysTakeTheirCodesAndTheLastKeyDownsModifiers) {
    rcviewer::KeyForwarder keys;
    using R = rc::KeyRecord;
    // Shift+A: nothing for Shift, A down and up with Shift, then Shift's up with it too.
    EXPECT_FALSE(keys.Press(XKB_KEY_Shift_L, rc::kModShift));
    EXPECT_EQ(keys.Press(XKB_KEY_A, rc::kModShift), (R{rc::RC_KEY, 65, 1, 65, 0x01}));
    EXPECT_EQ(keys.Release(XKB_KEY_A), (R{rc::RC_KEY, 65, 0, 65, 0x01}));
    EXPECT_EQ(keys.Release(XKB_KEY_Shift_L), (R{rc::RC_KEY, 16, 0, 16, 0x01}));
    // The right Ctrl alone: nothing on press, 17 on release.
    EXPECT_FALSE(keys.Press(XKB_KEY_Control_R, rc::kModCtrl));
    EXPECT_EQ(keys.Release(XKB_KEY_Control_R)->keyCode, 17);
    // An extended key carries 0x40 on its press only.
    EXPECT_EQ(keys.Press(XKB_KEY_Delete, 0), (R{rc::RC_KEY, 0x2E, 1, 0x2E, 0x40}));
    EXPECT_EQ(keys.Release(XKB_KEY_Delete), (R{rc::RC_KEY, 0x2E, 0, 0x2E, 0}));
    EXPECT_TRUE(rcviewer::IsWindowsKey(XKB_KEY_Super_L, false));
    EXPECT_TRUE(rcviewer::IsWindowsKey(XKB_KEY_Escape, true));
    EXPECT_FALSE(rcviewer::IsWindowsKey(XKB_KEY_Escape, false));
}

TEST(InputRecords, TwentyFourMovesFillOneBatchAtTheTwentyFourth) {
    rcviewer::InputBatch batch;
    for (int i = 1; i < 24; ++i) ASSERT_FALSE(batch.Add(rc::MouseRecord{i, i, rc::kMouseMove, 0})) << i;
    const auto full = batch.Add(rc::MouseRecord{24, 24, rc::kMouseMove, 0});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), 504u);
    EXPECT_EQ(rc::ReadInput(*full).size(), 24u);
    EXPECT_FALSE(batch.Flush());
    batch.Add(rc::MouseRecord{1, 1, rc::kMouseMove, 0});
    EXPECT_EQ(batch.Flush()->size(), 21u);
}

}  // namespace
