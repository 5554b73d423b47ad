// The export without a dialog: the control object fed by hand-built records, its AVI read
// back through libavformat and libavcodec; and the layout, time and compressor rules.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QFontMetrics>

#include <atomic>
#include <cmath>
#include <cstring>
#include <csignal>
#include <fstream>
#include <chrono>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/tests/temp_dir.h"
#include "platform/time_text.h"
#include "plugins/media/recexport/chat_band.h"
#include "plugins/media/recexport/compressor_table.h"
#include "plugins/media/recexport/export_layout.h"
#include "plugins/media/recexport/recexport_ctrl.h"
#include "plugins/media/recexport/tests/avi_read_back.h"
#include "plugins/screen/common/rc_messages.h"

namespace {

using namespace recexport;
using Bytes = std::vector<std::uint8_t>;

TEST(RecexportRules, LayoutTable) {
    struct Case {
        const char* name;
        LayoutInput in;
        int width, height, videoX, band;
    };
    // Side by side, a screen width of 1023 is raised to 1024, which places the video at x = 1024
    // and makes the canvas 1024 + 176 = 1200 wide. Overlapped, the canvas takes the larger of each
    // dimension and the video sits at the right edge, 1024 - 352 = 672. Chat adds an 80-row band
    // under a screen, 480 + 80 = 560, but fills a 352 x 288 canvas when alone. A canvas that is
    // too large comes back as all zeros.
    const Case cases[] = {
        {"two users", {false, true, false, false, false, 0, 0, 176, 288}, 176, 288, 0, 0},
        {"screen 1023 beside 176", {true, true, false, false, false, 1023, 768, 176, 144}, 1200, 768, 1024, 0},
        {"overlap, wider screen", {true, true, false, true, false, 1024, 100, 352, 288}, 1024, 288, 672, 0},
        {"chat with screen", {true, false, true, false, false, 640, 480, 0, 0}, 640, 560, 0, 80},
        {"chat alone", {false, false, true, false, false, 0, 0, 0, 0}, 352, 288, 0, 288},
        {"too large", {true, false, false, false, false, 100000, 100000, 0, 0}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const CanvasLayout out = LayOut(c.in);
        EXPECT_EQ(out.width, c.width) << c.name;
        EXPECT_EQ(out.height, c.height) << c.name;
        EXPECT_EQ(out.videoX, c.videoX) << c.name;
        EXPECT_EQ(out.bandHeight, c.band) << c.name;
    }
    EXPECT_EQ(Wr(1023), 1024);
    // Two users are stacked in one column, which matches the 176 x 288 canvas of the first layout
    // case: two tiles of 176 x 144.
    EXPECT_EQ(VideoGrid(2).columns, 1);
    EXPECT_EQ(VideoGrid(2).rows, 2);
    EXPECT_EQ(VideoGrid(7).columns, 3);
    EXPECT_EQ(VideoGrid(7).rows, 3);
    // The result fits tiles counted from 1 in three columns: (7 - 1) % 3 = 0 and (7 - 1) / 3 = 2.
    // Tile 17 has no cell and gets column -1.
    EXPECT_EQ(TileCellOf(7).column, 0);
    EXPECT_EQ(TileCellOf(7).row, 2);
    EXPECT_EQ(TileCellOf(17).column, -1);
}

TEST(RecexportRules, TimeTextQuantiserAndCompressorList) {
    // Whole seconds are kept and the rest is dropped. The hour field shows up once there is an
    // hour: 3605 s is 1 h, 0 min and 5 s.
    EXPECT_EQ(platform::ElapsedTimeText(61500), "01:01");
    EXPECT_EQ(platform::ElapsedTimeText(3605000), "01:00:05");
    // A higher quality gives a lower quantiser. The three values fit a straight line from 31 down
    // to 2: at 7000 it is 31 - 0.7 * 29 = 10.7, rounded to 11.
    EXPECT_EQ(QuantiserForIcmQuality(0), 31);
    EXPECT_EQ(QuantiserForIcmQuality(7000), 11);
    EXPECT_EQ(QuantiserForIcmQuality(10000), 2);
    auto handlers = [](int w, int h) {
        std::vector<std::string> out;
        for (const auto& e : ListCompressors(w, h)) out.push_back(e.handler);
        return out;
    };
    const auto cif = handlers(352, 288);
    EXPECT_NE(std::find(cif.begin(), cif.end(), "M263"), cif.end());
    EXPECT_NE(std::find(cif.begin(), cif.end(), "MSVC"), cif.end());
    // The compressor list depends on the picture size: M263 is offered at 352 x 288 but not at 500
    // x 300.
    const auto odd = handlers(500, 300);
    EXPECT_EQ(std::find(odd.begin(), odd.end(), "M263"), odd.end());
    EXPECT_FALSE(SizeRuleAllows("MP43", 352, 288));
    for (const auto& e : ListCompressors(352, 288)) {
        if (e.handler == "MSVC") EXPECT_FALSE(e.configurable);
        if (e.handler == "FMP4") EXPECT_TRUE(e.configurable);
    }
}

// The dialog's stand-in: at the end of the scan it presses Export with the settings.
class ExportingView final : public ExportView {
  public:
    // The result is written through the pointer, so the variable behind it must outlive the view.
    explicit ExportingView(ExportSettings settings, ExportResult* result)
        : settings_(std::move(settings)), result_(result) {}
    // Export runs inside this call, so the result is set by the time the end-of-scan record
    // returns to the test. The event and the bound go unused because there is nothing to wait for.
    bool Open(std::shared_ptr<CRecexportCtrl> ctrl, platform::Event&, std::uint32_t) override {
        // An interval of 0 asks for the control's default, which is known only after the scan: 200
        // ms with a screen, 1000 ms for chat alone.
        if (settings_.frameIntervalMs == 0) settings_.frameIntervalMs = ctrl->DefaultFrameInterval();
        *result_ = ctrl->Export(settings_);
        return true;
    }
    void ShowProgress(std::uint64_t, int percent) override { lastPercent = percent; }
    void ShowPreview(QImage) override {}
    // Tells a render that ran to its end from one that was cancelled or stopped.
    void RenderFinished() override { finished = true; }
    void WriteFailed() override {}
    void Close() override {}
    int lastPercent = -1;
    bool finished = false;

  private:
    ExportSettings settings_;
    ExportResult* result_;
};

class RecexportExport : public ::testing::Test {
  protected:
    // Feeds the records twice, as the session link does, and reads the AVI back.
    struct Record {
        std::uint8_t channel;
        std::uint64_t time;
        std::string sender;
        Bytes message;
    };
    recexporttest::AviContent Export(const std::vector<Record>& records, std::uint64_t duration,
                                     ExportSettings settings) {
        // Replaces whatever path the caller set. Tests that export twice remove this file in
        // between, so a stale movie can't pass for the new one.
        settings.path = dir / "out.avi";
        // The control takes ownership below; the raw pointer is kept just to read the finished
        // flag.
        auto* view = new ExportingView(settings, &result);
        ctrl = std::make_shared<CRecexportCtrl>(std::unique_ptr<ExportView>(view),
                                                [this](std::uint8_t r) { replies.push_back(r); }, 1000);
        for (const Record& r : records) ctrl->OnExportRecord({EXPORT_SCAN, r.channel, r.time, r.sender}, r.message);
        ctrl->OnExportRecord({EXPORT_SCAN_END, 0, duration, ""}, {});
        // Read after the scan, as the default follows from what the scan found.
        defaultInterval = ctrl->DefaultFrameInterval();
        for (const Record& r : records) ctrl->OnExportRecord({EXPORT_RENDER, r.channel, r.time, r.sender}, r.message);
        ctrl->OnExportRecord({EXPORT_RENDER_END, 0, 0, ""}, {});
        finished = view->finished;
        // Shutdown comes before the read, so the file is examined after the control is done with
        // it.
        ctrl->Shutdown();
        return recexporttest::ReadAvi((dir / "out.avi").string());
    }

    platform::testing::TempDir dir;
    std::shared_ptr<CRecexportCtrl> ctrl;
    std::vector<std::uint8_t> replies;
    // Starts as kStopped, so a view that was not opened can't look like a started export.
    ExportResult result = ExportResult::kStopped;
    int defaultInterval = 0;
    bool finished = false;
};

Bytes Format24(int w, int h) {
    rc::ScreenFormat f;
    f.captureWidth = w;
    f.captureHeight = h;
    f.screenWidth = w;
    f.screenHeight = h;
    f.bitsPerPixel = 24;
    return rc::WriteFormat(f);
}

// One rectangle of a solid colour (0xRRGGBB) at 24 bits.
Bytes Solid24(int x, int y, int w, int h, std::uint32_t rgb) {
    // The lowest byte goes first, so each pixel is stored blue, green, red: 0xFF0000 becomes 00 00
    // FF.
    Bytes rows;
    for (int i = 0; i < w * h; ++i) {
        rows.push_back(static_cast<std::uint8_t>(rgb));
        rows.push_back(static_cast<std::uint8_t>(rgb >> 8));
        rows.push_back(static_cast<std::uint8_t>(rgb >> 16));
    }
    Bytes message;
    rc::AppendRect(message, {x, y, w, h, static_cast<std::int32_t>(rows.size())}, rows);
    return message;
}

// With the default interval of 200 ms, 1200 ms give 6 frames. A fills the first four and B the
// last two. The square C arrives 100 ms after B and covers (8, 8) to (23, 23), so pixel (10, 10)
// tells frame 5 from frame 4.
TEST_F(RecexportExport, FrameClockWritesFramesAtTheIntervalAndTheLastPicture) {
    constexpr std::uint32_t A = 0xFF0000, B = 0x00FF00, C = 0x0000FF;
    ExportSettings s;
    s.selection = {true, true, true, true, false};
    // HuffYUV is lossless, so colours can be compared exactly.
    s.handler = "HFYU";
    const auto avi = Export({{3, 0, "", Format24(64, 48)},
                             {3, 50, "", Solid24(0, 0, 64, 48, A)},
                             {3, 1000, "", Solid24(0, 0, 64, 48, B)},
                             {3, 1100, "", Solid24(8, 8, 16, 16, C)}},
                            1200, s);
    ASSERT_EQ(result, ExportResult::kStarted);
    EXPECT_EQ(defaultInterval, 200);
    // The end of the render sends no reply of its own.
    EXPECT_EQ(replies, (std::vector<std::uint8_t>{1}));
    EXPECT_TRUE(finished);
    ASSERT_TRUE(avi.opened);
    EXPECT_EQ(avi.videoStreams, 1);
    // The recording holds no speech, so no audio stream is written even though the selection isn't
    // limited to the screen.
    EXPECT_EQ(avi.audioStreams, 0);
    EXPECT_EQ(avi.width, 64);
    EXPECT_EQ(avi.height, 48);
    EXPECT_EQ(avi.videoCodec, "huffyuv");
    ASSERT_EQ(avi.frames.size(), 6u);
    const std::uint32_t expected[] = {A, A, A, A, B, B};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(avi.Rgb(i, 0, 0), expected[i]) << "frame " << i;
    EXPECT_EQ(avi.Rgb(5, 10, 10), C);  // C only in the last frame
    EXPECT_EQ(avi.Rgb(4, 10, 10), B);
    EXPECT_FALSE(std::filesystem::exists(dir / ".out.avi.XXXXXX"));
}

TEST_F(RecexportExport, ShrunkScreenLeavesBlackAndDamagedFormatsAreIgnored) {
    ExportSettings s;
    s.selection = {true, true, true, true, false};
    s.handler = "HFYU";
    Bytes shortFormat = Format24(128, 96);
    // Cut to 20 bytes, the message is incomplete. It names 128 x 96, so accepting it would show up
    // as a wider movie.
    shortFormat.resize(20);
    Bytes twelveBits = Format24(200, 200);
    // The depth becomes 12 bits, which must be ignored too; accepting this format would raise the
    // canvas to 200 x 200.
    twelveBits[17] = 12;
    const auto avi = Export({{3, 0, "", Format24(64, 48)},
                             {3, 0, "", shortFormat},
                             {3, 0, "", twelveBits},
                             {3, 10, "", Solid24(0, 0, 64, 48, 0xFFFFFF)},
                             {3, 400, "", Format24(32, 24)},
                             {3, 600, "", Solid24(0, 0, 32, 24, 0x808080)}},
                            800, s);
    ASSERT_EQ(avi.width, 64);  // the damaged formats did not raise the largest size
    ASSERT_EQ(avi.height, 48);
    ASSERT_FALSE(avi.frames.empty());
    const std::size_t last = avi.frames.size() - 1;
    // The canvas keeps the largest size, 64 x 48, while the picture shrinks to 32 x 24. Pixel (40,
    // 10) lies to its right and (10, 30) below it, and neither may keep the earlier white.
    EXPECT_EQ(avi.Rgb(last, 0, 0), 0x808080u);
    EXPECT_EQ(avi.Rgb(last, 40, 10), 0u);
    EXPECT_EQ(avi.Rgb(last, 10, 30), 0u);
}

Bytes Speech(std::uint8_t type, std::size_t payload, std::uint8_t fill) {
    // The whole vector takes the fill byte first, and the 5-byte header is then overwritten with
    // the type and four zeros.
    Bytes b(5 + payload, fill);
    b[0] = type;
    b[1] = b[2] = b[3] = b[4] = 0;
    return b;
}

TEST_F(RecexportExport, AdpcmPayloadsGoUnchangedAfterTheLeadingSilence) {
    ExportSettings s;
    s.selection = {true, true, true, true, false};
    s.handler = "";  // no picture: no compressor asked for
    const Bytes first = Speech(4, 1536, 0x11);
    const Bytes second = Speech(1, 1536, 0x22);
    const Bytes talkEnd = {7, 0};
    // The type 4 packet at 5000 ms is preceded by silence up to its time. The type 1 packet
    // follows it directly although its time is 5750 ms: no silence goes between them. The 2-byte
    // message at the end adds no audio.
    const auto avi = Export({{2, 5000, "u1", first}, {2, 5750, "u1", second}, {2, 5800, "u1", talkEnd}}, 6000, s);
    ASSERT_EQ(result, ExportResult::kStarted);
    ASSERT_TRUE(avi.opened);
    EXPECT_EQ(avi.videoStreams, 0);
    ASSERT_EQ(avi.audioStreams, 1);
    EXPECT_EQ(avi.audioCodec, "adpcm_ms");
    EXPECT_EQ(avi.audioTag, 2);
    EXPECT_EQ(avi.sampleRate, 8000);
    // A mono MS ADPCM block of 256 bytes has a 7-byte header that carries 2 samples, and 249 bytes
    // with 2 samples each, so 500 samples in all.
    EXPECT_EQ(avi.blockAlign, 256);
    EXPECT_EQ(avi.extraSize, 32);
    // 40,000 samples of silence: 80 blocks of 500 samples.
    ASSERT_EQ(avi.audioBytes.size(), 80u * 256 + 2 * 1536);
    // The comparison starts after the 5-byte message header, which must not reach the stream.
    EXPECT_TRUE(std::equal(first.begin() + 5, first.end(), avi.audioBytes.begin() + 80 * 256));
    EXPECT_TRUE(std::equal(second.begin() + 5, second.end(), avi.audioBytes.begin() + 80 * 256 + 1536));
}

TEST_F(RecexportExport, ChatAloneIs352By288AtOneFramePerSecond) {
    ExportSettings s;
    s.selection = {true, true, true, true, false};
    s.handler = "HFYU";
    auto chat = [](const std::string& who, const std::string& text) {
        Bytes b(who.begin(), who.end());
        b.push_back(0);
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
        return b;
    };
    // At one frame per second, a recording of 3000 ms needs frames for 0, 1000, 2000 and 3000 ms,
    // hence at least 4.
    const auto avi = Export({{1, 0, "", chat("A", "hello")}, {1, 3000, "", chat("A", "<b>x</b>")}}, 3000, s);
    EXPECT_EQ(defaultInterval, 1000);
    ASSERT_TRUE(avi.opened);
    EXPECT_EQ(avi.width, 352);
    EXPECT_EQ(avi.height, 288);
    ASSERT_GE(avi.frames.size(), 4u);
    // Text was drawn: some white in the first frame.
    bool white = false;
    // Both loops stop at the first hit because the flag is assigned anew for each pixel; going on
    // would overwrite a true with a later false.
    for (int y = 0; y < 40 && !white; ++y)
        for (int x = 0; x < 200 && !white; ++x) white = avi.Rgb(0, x, y) == 0xFFFFFF;
    EXPECT_TRUE(white);
}

TEST_F(RecexportExport, RefusalsLeaveNoWriter) {
    ExportSettings s;
    s.selection = {false, false, false, false, false};
    s.handler = "HFYU";
    // The render records are fed even after the refusal and must have no effect.
    Export({{3, 0, "", Format24(64, 48)}}, 100, s);
    EXPECT_EQ(result, ExportResult::kNothingSelected);
    EXPECT_TRUE(replies.empty());
    // The empty directory shows that neither the movie nor a temporary was created.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace

namespace {

// A dialog that never comes: the GUI thread is busy or there is none.
class SilentView final : public ExportView {
  public:
    bool Open(std::shared_ptr<CRecexportCtrl>, platform::Event& stop, std::uint32_t boundMs) override {
        // This event is never set. It sits at index 0, so the comparison below stays false whether
        // the wait ends by the bound or by the stop at index 1.
        platform::Event never(platform::ResetMode::Manual, false);
        platform::Event* events[] = {&never, &stop};
        return platform::WaitForAny(events, boundMs) == 0;
    }
    void ShowProgress(std::uint64_t, int) override {}
    void ShowPreview(QImage) override {}
    void RenderFinished() override {}
    void WriteFailed() override {}
    void Close() override {}
};

TEST(RecexportNoDialog, RepliesZeroWithinTheBoundAndStopEndsTheWait) {
    std::vector<std::uint8_t> replies;
    for (bool withView : {false, true}) {
        replies.clear();
        // Without a view the control gets a null pointer, and the outcome must be the same single
        // 0 as with a view that doesn't open in time.
        auto ctrl = std::make_shared<CRecexportCtrl>(withView ? std::make_unique<SilentView>() : nullptr,
                                                     [&](std::uint8_t r) { replies.push_back(r); }, 300);
        Bytes chat = {'A', 0, 'h', 'i', 0};
        ctrl->OnExportRecord({EXPORT_SCAN, 1, 10, ""}, chat);
        const auto start = std::chrono::steady_clock::now();
        ctrl->OnExportRecord({EXPORT_SCAN_END, 0, 10, ""}, {});
        // The bound is 300 ms; the 5 s limit leaves room for a slow machine and still catches a
        // wait without end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(replies, (std::vector<std::uint8_t>{0})) << withView;
        ctrl->Shutdown();
    }
    // Stop during the wait: it ends at once, and nothing is replied.
    replies.clear();
    // With a bound of 30 s, returning within 5 s can only be the work of the stop.
    auto ctrl = std::make_shared<CRecexportCtrl>(std::make_unique<SilentView>(),
                                                 [&](std::uint8_t r) { replies.push_back(r); }, 30000);
    // The thread captures its own shared pointer, so the control stays alive for as long as the
    // thread uses it.
    std::thread stopper([ctrl] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ctrl->RequestStop();
    });
    const auto start = std::chrono::steady_clock::now();
    ctrl->OnExportRecord({EXPORT_SCAN_END, 0, 0, ""}, {});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    stopper.join();
    // Unlike a dialog that doesn't come, a stop is not reported as 0.
    EXPECT_TRUE(replies.empty());
    // Records after the stop do nothing.
    ctrl->OnExportRecord({EXPORT_RENDER, 1, 10, ""}, Bytes{'A', 0, 'x', 0});
    ctrl->Shutdown();
}

TEST_F(RecexportExport, CancelMidRenderKeepsTheFramesWrittenSoFar) {
    ExportSettings s;
    s.selection = {true, true, true, true, false};
    s.handler = "HFYU";
    s.path = dir / "cut.avi";
    auto* view = new ExportingView(s, &result);
    ctrl = std::make_shared<CRecexportCtrl>(std::unique_ptr<ExportView>(view),
                                            [this](std::uint8_t r) { replies.push_back(r); }, 1000);
    const Bytes format = Format24(32, 32);
    ctrl->OnExportRecord({EXPORT_SCAN, 3, 0, ""}, format);
    ctrl->OnExportRecord({EXPORT_SCAN_END, 0, 5000, ""}, {});
    ASSERT_EQ(result, ExportResult::kStarted);
    // The render pass starts from the format again, just as the scan did.
    ctrl->OnExportRecord({EXPORT_RENDER, 3, 0, ""}, format);
    ctrl->OnExportRecord({EXPORT_RENDER, 3, 10, ""}, Solid24(0, 0, 32, 32, 0x102030));
    ctrl->OnExportRecord({EXPORT_RENDER, 3, 1000, ""}, Solid24(0, 0, 32, 32, 0x405060));
    // During the export only the temporary exists.
    EXPECT_FALSE(std::filesystem::exists(dir / "cut.avi"));
    ctrl->Cancel();
    // Comes after the cancel, so its colour must not appear; the last frame stays 0x405060.
    ctrl->OnExportRecord({EXPORT_RENDER, 3, 3000, ""}, Solid24(0, 0, 32, 32, 0x708090));
    ctrl->OnExportRecord({EXPORT_RENDER_END, 0, 0, ""}, {});
    ctrl->Shutdown();
    // The 1 is from the start of the export, the 0 from the cancel.
    EXPECT_EQ(replies, (std::vector<std::uint8_t>{1, 0}));
    // The part written before the cancel is still a complete AVI under its final name.
    const auto avi = recexporttest::ReadAvi((dir / "cut.avi").string());
    ASSERT_TRUE(avi.opened);
    ASSERT_EQ(avi.frames.size(), 5u);  // 10 ms, then 200 to 800, then 1000
    EXPECT_EQ(avi.Rgb(4, 0, 0), 0x405060u);
    EXPECT_FALSE(view->finished);
}

}  // namespace

namespace {

// The masks matter for the 16-bit depths; the 8-bit case passes zeros because its colours come
// from a palette record.
Bytes FormatOf(int w, int h, int bits, std::int32_t r, std::int32_t g, std::int32_t b) {
    rc::ScreenFormat f;
    f.captureWidth = f.screenWidth = w;
    f.captureHeight = f.screenHeight = h;
    f.bitsPerPixel = bits;
    f.redMask = r;
    f.greenMask = g;
    f.blueMask = b;
    return rc::WriteFormat(f);
}

// A rectangle of every pixel value pattern the depth allows, row by row.
Bytes Pattern(int w, int h, int bytesPerPixel) {
    Bytes rows;
    // 37 is odd, so the byte values 11, 48, 85 and so on run through all 256 before one repeats.
    // The 8-bit case has 128 pixels and thus uses 128 different palette entries.
    for (int i = 0; i < w * h * bytesPerPixel; ++i) rows.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    Bytes message;
    rc::AppendRect(message, {0, 0, w, h, static_cast<std::int32_t>(rows.size())}, rows);
    return message;
}

TEST_F(RecexportExport, ScreenDepthsEqualThePictureModelsConversion) {
    rc::Palette palette;
    // The three channels of an entry come from different formulas, so swapped channels would be
    // noticed: entry 100 is 100, 155 and 300 - 256 = 44.
    for (int i = 0; i < 256; ++i)
        palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                                static_cast<std::uint8_t>(i * 3)};
    struct Case {
        const char* name;
        Bytes format;
        int bytes;
        bool withPalette;
    };
    const Case cases[] = {
        {"16 bits 555", FormatOf(16, 8, 16, 0x7C00, 0x03E0, 0x001F), 2, false},
        {"16 bits 565", FormatOf(16, 8, 16, 0xF800, 0x07E0, 0x001F), 2, false},
        {"8 bits with a palette", FormatOf(16, 8, 8, 0, 0, 0), 1, true},
    };
    for (const Case& c : cases) {
        replies.clear();
        const Bytes rects = Pattern(16, 8, c.bytes);
        std::vector<Record> records = {{3, 0, "", c.format}};
        // The palette goes between the format and the pixels, since the indices mean nothing
        // without it.
        if (c.withPalette) records.push_back({3, 5, "", rc::WritePalette(palette)});
        records.push_back({3, 10, "", rects});
        // The model gets the very same messages, so the expected colours come from its conversion
        // and not from a copy of the rules in this test.
        rc::PictureModel reference;
        for (const auto& r : records) reference.Apply(r.message);
        ExportSettings s;
        s.selection = {true, true, true, true, false};
        s.handler = "HFYU";
        const auto avi = Export(records, 100, s);
        ASSERT_FALSE(avi.frames.empty()) << c.name;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(avi.Rgb(avi.frames.size() - 1, x, y), reference.Rgb(x, y)) << c.name << " " << x << "," << y;
        // Removed so that the next case can't read this case's movie.
        std::filesystem::remove(dir / "out.avi");
    }
}

// Writes fail with EFBIG: while the export runs, no file of the process may pass 2 MB.
TEST(RecexportWriteFailure, AFailedWriteRemovesTheTemporaryAndKeepsTheOlderFile) {
    platform::testing::TempDir dir;
    const auto target = dir / "big.avi";
    {
        std::ofstream older(target);
        older << "older";
    }
    struct FailureWatch final : ExportView {
        ExportSettings settings;
        ExportResult result = ExportResult::kStopped;
        bool failed = false;
        bool Open(std::shared_ptr<CRecexportCtrl> c, platform::Event&, std::uint32_t) override {
            result = c->Export(settings);
            return true;
        }
        void ShowProgress(std::uint64_t, int) override {}
        void ShowPreview(QImage) override {}
        void RenderFinished() override {}
        void WriteFailed() override { failed = true; }
        void Close() override {}
    };
    auto watch = std::make_unique<FailureWatch>();
    watch->settings.selection = {true, false, false, false, false};
    watch->settings.handler = "HFYU";
    watch->settings.path = target;
    watch->settings.frameIntervalMs = 200;
    // Taken before the move below, which leaves the unique pointer empty.
    FailureWatch* view = watch.get();
    std::vector<std::uint8_t> replies;
    auto ctrl = std::make_shared<CRecexportCtrl>(std::move(watch), [&](std::uint8_t r) { replies.push_back(r); }, 1000);
    // One picture is 512 * 512 * 3 = 786432 bytes before coding, so a few hard-to-compress frames
    // are enough to pass the limit of 2097152 bytes.
    const Bytes format = Format24(512, 512);
    ctrl->OnExportRecord({EXPORT_SCAN, 3, 0, ""}, format);

    // Passing the file size limit raises SIGXFSZ, whose default action ends the process. Once it
    // is ignored, the write fails with EFBIG instead.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered. The hard limit keeps its value, so the old soft limit can be
    // restored without privileges.
    rlimit limit{2 << 20, saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    ctrl->OnExportRecord({EXPORT_SCAN_END, 0, 100000, ""}, {});
    ctrl->OnExportRecord({EXPORT_RENDER, 3, 0, ""}, format);
    // Ends at the first reported failure; the 100 rounds merely keep the loop finite if none
    // comes.
    for (int i = 0; i < 100 && !view->failed; ++i)
        ctrl->OnExportRecord({EXPORT_RENDER, 3, static_cast<std::uint64_t>(i) * 200 + 10, ""}, Pattern(512, 512, 3));
    // The end of the render after a failure must not add a reply.
    ctrl->OnExportRecord({EXPORT_RENDER_END, 0, 0, ""}, {});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(view->result, ExportResult::kStarted);
    EXPECT_TRUE(view->failed);
    ctrl->FailureShown();  // the dialog's box was dismissed
    EXPECT_EQ(replies, (std::vector<std::uint8_t>{1, 0}));
    ctrl->Shutdown();
    // Only the older file is left, unchanged.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.push_back(entry.path().filename());
    // The temporary must be gone, and the name the user chose still belongs to the earlier file.
    EXPECT_EQ(names, std::vector<std::string>{"big.avi"});
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "older");
}

}  // namespace

namespace {

TEST_F(RecexportExport, KeyFramesEveryNFramesAndTheFrameRateOfTheInterval) {
    struct Case {
        const char* handler;
        int interval;
        int keyEvery;
        AVRational timeBase;
    };
    // The time base is the interval in seconds, reduced: 142 / 1000 = 71 / 500 and 200 / 1000 = 1
    // / 5.
    const Case cases[] = {{"MSVC", 142, 3, {71, 500}}, {"FMP4", 200, 4, {1, 5}}};
    for (const Case& c : cases) {
        replies.clear();
        ExportSettings s;
        s.selection = {true, true, true, true, false};
        s.handler = c.handler;
        s.frameIntervalMs = c.interval;
        s.keyFrameInterval = c.keyEvery;
        // Only part of the picture changes: a frame that changes everywhere is a key frame of
        // its own in msvideo1.
        std::vector<Record> records = {{3, 0, "", Format24(64, 48)}};
        // One change falls into each interval, 1 ms after its start. The grey level grows by 20 a
        // step and ends at 11 * 20 = 220, so it stays within a byte and doesn't spill into the
        // next channel.
        for (int i = 0; i < 12; ++i)
            records.push_back({3, static_cast<std::uint64_t>(i * c.interval + 1), "",
                               Solid24(16, 16, 16, 16, 0x010101u * static_cast<std::uint32_t>(i * 20))});
        const auto avi = Export(records, 12 * c.interval, s);
        ASSERT_TRUE(avi.opened) << c.handler;
        EXPECT_EQ(avi.videoTimeBase.num, c.timeBase.num) << c.handler;
        EXPECT_EQ(avi.videoTimeBase.den, c.timeBase.den) << c.handler;
        EXPECT_EQ(avi.decodeErrors, 0) << c.handler;
        // Checked before the loop, so too short a movie can't pass with just its first key frame.
        ASSERT_GE(avi.keyFlags.size(), 12u) << c.handler;
        for (std::size_t i = 0; i < avi.keyFlags.size(); ++i)
            EXPECT_EQ(avi.keyFlags[i], i % static_cast<std::size_t>(c.keyEvery) == 0) << c.handler << " frame " << i;
        std::filesystem::remove(dir / "out.avi");
    }
}

}  // namespace

namespace {

// libavcodec's own TrueSpeech decoding of a payload, as 16-bit samples.
std::vector<std::int16_t> DecodeTrueSpeech(const Bytes& payload) {
    // Stays empty if the decoder can't be opened, which the caller's size check then catches.
    std::vector<std::int16_t> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_TRUESPEECH);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_rate = 8000;
    av_channel_layout_default(&c->ch_layout, 1);
    c->block_align = 32;
    if (avcodec_open2(c, codec, nullptr) == 0) {
        AVPacket* p = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        // The payload is decoded in blocks of 32 bytes, and a shorter tail is dropped. The 128
        // bytes used below make 4 blocks of 240 samples, 960 in all.
        for (std::size_t at = 0; at + 32 <= payload.size(); at += 32) {
            // The packet gets a buffer of its own, with the padding libavcodec requires after the
            // data; pointing into the payload would not provide it.
            av_new_packet(p, 32);
            std::memcpy(p->data, payload.data() + at, 32);
            avcodec_send_packet(c, p);
            while (avcodec_receive_frame(c, f) == 0) {
                const auto* s = reinterpret_cast<const std::int16_t*>(f->data[0]);
                out.insert(out.end(), s, s + f->nb_samples);
            }
            av_packet_unref(p);
        }
        av_frame_free(&f);
        av_packet_free(&p);
    }
    avcodec_free_context(&c);
    return out;
}

TEST_F(RecexportExport, TrueSpeechBecomesPcmThatEqualsLibavcodecsDecoding) {
    Bytes packet(5 + 128);
    packet[0] = 16;  // first after silence, video channel
    // The payload need not be real speech: both sides decode the same bytes, and any fixed pattern
    // will do.
    for (std::size_t i = 5; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(i * 29 + 3);
    ExportSettings s;
    s.selection = {false, false, true, false, false};
    const auto avi = Export({{10, 0, "v1", packet}}, 200, s);
    ASSERT_EQ(result, ExportResult::kStarted);
    ASSERT_TRUE(avi.opened);
    EXPECT_EQ(avi.audioCodec, "pcm_s16le");
    EXPECT_EQ(avi.audioTag, 1);
    // 960 samples: 120 ms.
    ASSERT_EQ(avi.audioBytes.size(), 960u * 2);
    const auto expected = DecodeTrueSpeech(Bytes(packet.begin() + 5, packet.end()));
    ASSERT_EQ(expected.size(), 960u);
    // Compares the samples in memory with the little-endian stream, so it relies on a
    // little-endian host.
    EXPECT_EQ(std::memcmp(avi.audioBytes.data(), expected.data(), avi.audioBytes.size()), 0);
}

}  // namespace

namespace {

// libavcodec's own G.711 mu-law, both ways.
Bytes MuLawOf(const std::vector<std::int16_t>& pcm) {
    // The input is coded as one frame, which a PCM encoder takes at whatever length it has, and
    // each sample becomes one byte. If the encoder can't be opened, the result is empty.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_MULAW);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = 8000;
    context->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&context->ch_layout, 1);
    Bytes out;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (avcodec_open2(context, codec, nullptr) == 0) {
        frame->format = AV_SAMPLE_FMT_S16;
        frame->nb_samples = static_cast<int>(pcm.size());
        av_channel_layout_default(&frame->ch_layout, 1);
        frame->sample_rate = 8000;
        // The format, the sample count and the channel layout have to be set before this call, as
        // they determine the size of the buffer.
        if (av_frame_get_buffer(frame, 0) == 0) {
            std::memcpy(frame->data[0], pcm.data(), pcm.size() * 2);
            avcodec_send_frame(context, frame);
            while (avcodec_receive_packet(context, packet) == 0) {
                out.insert(out.end(), packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return out;
}

std::vector<std::int16_t> PcmOfMuLaw(const Bytes& coded) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PCM_MULAW);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = 8000;
    av_channel_layout_default(&context->ch_layout, 1);
    std::vector<std::int16_t> out;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // The packet is allocated only once the decoder is open; a failure of either leaves the result
    // empty.
    if (avcodec_open2(context, codec, nullptr) == 0 && av_new_packet(packet, static_cast<int>(coded.size())) == 0) {
        std::memcpy(packet->data, coded.data(), coded.size());
        avcodec_send_packet(context, packet);
        while (avcodec_receive_frame(context, frame) == 0) {
            const auto* s = reinterpret_cast<const std::int16_t*>(frame->data[0]);
            out.insert(out.end(), s, s + frame->nb_samples);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return out;
}

// The mixing rule, plainly: the sums, and a packet whose loudest sum passes 16 bits scaled as a
// whole so that it just fits, truncated toward zero.
std::vector<std::int16_t> PlainMix(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    // Begins as a copy of the first input, so samples of it beyond the end of the second stay
    // unmixed.
    std::vector<std::int16_t> out(a);
    const std::size_t n = std::min(a.size(), b.size());
    int loudest = 0;
    // The sum is formed as an int, so two 16-bit samples can't overflow it.
    for (std::size_t i = 0; i < n; ++i) loudest = std::max(loudest, std::abs(a[i] + b[i]));
    for (std::size_t i = 0; i < n; ++i) {
        const int sum = a[i] + b[i];
        // One factor applies to the whole packet. With a loudest sum of 38000, a sum of 19000
        // becomes 19000 * 32767 / 38000 = 16383.5 and is cut to 16383. If the loudest sum fits,
        // the sums stay as they are.
        out[i] = static_cast<std::int16_t>(loudest > 32767 ? static_cast<int>(sum * (32767.0 / loudest)) : sum);
    }
    return out;
}

// A voice chat packet of mu-law speech: type, 4 zero bytes, 160 coded bytes.
Bytes MuLawSpeech(std::uint8_t type, const Bytes& coded) {
    Bytes b{type, 0, 0, 0, 0};
    b.insert(b.end(), coded.begin(), coded.end());
    return b;
}

std::vector<std::int16_t> Wave(int period, int amplitude) {
    // 160 samples are 20 ms at 8000 Hz. The period is counted in samples, so a period of 16 is a
    // tone of 500 Hz.
    std::vector<std::int16_t> pcm(160);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * static_cast<double>(i) / period));
    return pcm;
}

// Two speakers on mu-law: the first packet after silence writes the pending mix before the
// silence, a packet of another format is skipped and the next one starts a spurt, and the last
// pending packet is written at the end. The stream is compared byte for byte with libavcodec's
// coding of the rule's mix.
TEST_F(RecexportExport, TwoMuLawSpeakersMixByTheRule) {
    // Both waves have the same period, so their peaks coincide at about 20000 + 18000 = 38000,
    // beyond the 16-bit range. The next pair can reach at most about 16000.
    const Bytes p1 = MuLawOf(Wave(16, 20000)), q1 = MuLawOf(Wave(16, 18000));  // sums clip
    const Bytes p2 = MuLawOf(Wave(20, 9000)), q2 = MuLawOf(Wave(40, 7000));    // sums fit
    const Bytes p3 = MuLawOf(Wave(10, 12000));
    ExportSettings s;
    s.selection = {true, true, true, true, false};
    s.handler = "";
    const auto avi = Export({{2, 1000, "u1*", MuLawSpeech(4, p1)},
                             {2, 1000, "u2*", MuLawSpeech(1, q1)},
                             {2, 1020, "u1*", MuLawSpeech(1, p2)},
                             {2, 1020, "u2*", MuLawSpeech(1, q2)},
                             {2, 1040, "u2*", Speech(1, 1536, 0x44)},  // MS ADPCM: skipped
                             {2, 2000, "u1*", MuLawSpeech(1, p3)}},
                            2100, s);
    ASSERT_EQ(result, ExportResult::kStarted);
    ASSERT_TRUE(avi.opened);
    ASSERT_EQ(avi.audioStreams, 1);
    EXPECT_EQ(avi.audioCodec, "pcm_mulaw");
    EXPECT_EQ(avi.audioTag, 7);
    EXPECT_EQ(avi.blockAlign, 1);
    EXPECT_EQ(avi.extraSize, 0);

    // 1000 ms of silence, the two mixes, silence up to 2000 ms, then the last packet alone.
    Bytes expected = MuLawOf(std::vector<std::int16_t>(8000, 0));
    // The mix is made from the decoded packets and not from the original waves, because mu-law is
    // lossy and the exporter sees just the coded bytes.
    const Bytes mix1 = MuLawOf(PlainMix(PcmOfMuLaw(p1), PcmOfMuLaw(q1)));
    const Bytes mix2 = MuLawOf(PlainMix(PcmOfMuLaw(p2), PcmOfMuLaw(q2)));
    expected.insert(expected.end(), mix1.begin(), mix1.end());
    expected.insert(expected.end(), mix2.begin(), mix2.end());
    // The stream already holds 8000 + 2 * 160 = 8320 samples, and the last packet starts at 2000
    // ms, which is sample 16000. The gap is therefore 7680 samples.
    const Bytes gap = MuLawOf(std::vector<std::int16_t>(16000 - 8320, 0));
    expected.insert(expected.end(), gap.begin(), gap.end());
    // With no partner, the packet is expected as its own decoding coded again.
    const Bytes last = MuLawOf(PcmOfMuLaw(p3));
    expected.insert(expected.end(), last.begin(), last.end());
    // Sizes are compared first, so a wrong amount of silence is reported as such and not as
    // differing bytes.
    ASSERT_EQ(avi.audioBytes.size(), expected.size());
    EXPECT_TRUE(avi.audioBytes == expected);
}

// One speaker on mu-law: no mixing, the payloads go unchanged.
TEST_F(RecexportExport, OneMuLawSpeakerGoesUnchanged) {
    const Bytes p1 = MuLawOf(Wave(16, 20000)), p2 = MuLawOf(Wave(30, 5000));
    ExportSettings s;
    s.selection = {true, true, true, true, false};
    s.handler = "";
    const auto avi = Export({{2, 500, "u1", MuLawSpeech(4, p1)}, {2, 520, "u1", MuLawSpeech(1, p2)}}, 600, s);
    ASSERT_TRUE(avi.opened);
    // 500 ms of silence are 4000 samples. The second packet, 20 ms later, follows the first one's
    // 160 samples without a gap.
    Bytes expected = MuLawOf(std::vector<std::int16_t>(4000, 0));
    expected.insert(expected.end(), p1.begin(), p1.end());
    expected.insert(expected.end(), p2.begin(), p2.end());
    EXPECT_TRUE(avi.audioBytes == expected);
}

// A compressor's configured option text reaches its encoder: huffyuv's predictor is stored in
// its extra bytes, and the pictures stay lossless.
TEST_F(RecexportExport, AConfiguredOptionReachesTheEncoder) {
    ExportSettings s;
    s.selection = {true, true, true, true, false};
    s.handler = "HFYU";
    const std::vector<Record> records = {{3, 0, "", Format24(32, 16)}, {3, 10, "", Pattern(32, 16, 3)}};
    const auto plain = Export(records, 300, s);
    ASSERT_FALSE(plain.videoExtra.empty());
    // The mask keeps the low six bits of the first extra byte, where the predictor is stored; the
    // other two bits are not part of this check.
    EXPECT_EQ(plain.videoExtra[0] & 0x3F, 0) << "the left predictor by default";
    std::filesystem::remove(dir / "out.avi");
    s.codecState = "pred=plane";
    const auto configured = Export(records, 300, s);
    ASSERT_FALSE(configured.videoExtra.empty());
    EXPECT_EQ(configured.videoExtra[0] & 0x3F, 1) << "the plane predictor";
    // The predictor changes how pixels are coded, not their values, so both movies must decode to
    // the same last picture.
    ASSERT_EQ(configured.frames.size(), plain.frames.size());
    EXPECT_TRUE(configured.frames.back() == plain.frames.back());
}

// The chat font: a 30-pixel font makes the band's line height that font's height, and the
// lines are that far apart.
TEST(RecexportChatFont, TheFontsHeightIsTheLineHeight) {
    ChatBand band;
    // The line height before a font is set.
    EXPECT_EQ(band.LineHeight(), 20);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(30);
    band.SetFont(font);
    band.Reset(352, 288);
    // Still the font's height after Reset, which must not bring back the initial 20. The height
    // includes ascent and descent, which is why it is more than the 30 pixels asked for.
    EXPECT_EQ(band.LineHeight(), QFontMetrics(font).height());
    EXPECT_GT(band.LineHeight(), 30);
    band.Draw("one");
    band.Draw("two");
    // Two single-line messages from the top leave the next line at twice the line height.
    EXPECT_EQ(band.NextLineY(), 2 * band.LineHeight());
}

// Stop in mid-render: the file is closed with the frames written so far, no reply follows,
// and records after the stop are ignored.
TEST_F(RecexportExport, StopMidRenderClosesTheFileWithTheFramesSoFar) {
    ExportSettings s;
    s.selection = {true, true, true, true, false};
    s.handler = "HFYU";
    s.path = dir / "stopped.avi";
    auto* view = new ExportingView(s, &result);
    ctrl = std::make_shared<CRecexportCtrl>(std::unique_ptr<ExportView>(view),
                                            [this](std::uint8_t r) { replies.push_back(r); }, 1000);
    const Bytes format = Format24(32, 32);
    ctrl->OnExportRecord({EXPORT_SCAN, 3, 0, ""}, format);
    ctrl->OnExportRecord({EXPORT_SCAN_END, 0, 5000, ""}, {});
    ASSERT_EQ(result, ExportResult::kStarted);
    ctrl->OnExportRecord({EXPORT_RENDER, 3, 0, ""}, format);
    ctrl->OnExportRecord({EXPORT_RENDER, 3, 10, ""}, Solid24(0, 0, 32, 32, 0x102030));
    ctrl->OnExportRecord({EXPORT_RENDER, 3, 600, ""}, Solid24(0, 0, 32, 32, 0x405060));
    // Differs from Cancel in the replies: the 1 from the start stays alone and no 0 follows.
    ctrl->RequestStop();
    ctrl->OnExportRecord({EXPORT_RENDER, 3, 3000, ""}, Solid24(0, 0, 32, 32, 0x708090));
    ctrl->OnExportRecord({EXPORT_RENDER_END, 0, 0, ""}, {});
    ctrl->Shutdown();
    EXPECT_EQ(replies, (std::vector<std::uint8_t>{1}));
    EXPECT_FALSE(view->finished);
    const auto avi = recexporttest::ReadAvi((dir / "stopped.avi").string());
    ASSERT_TRUE(avi.opened);
    // The frames rendered before the stop, up to the record of 600 ms; nothing of 3000 ms.
    std::vector<std::uint32_t> shown;
    // The pictures are solid, so the corner pixel is enough to identify each frame.
    for (std::size_t i = 0; i < avi.frames.size(); ++i) shown.push_back(avi.Rgb(i, 0, 0));
    EXPECT_EQ(shown, (std::vector<std::uint32_t>{0x102030, 0x102030, 0x405060}));
    // The movie must already bear its final name, with nothing else left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename(), "stopped.avi") << "no temporary is left";
}

}  // namespace
