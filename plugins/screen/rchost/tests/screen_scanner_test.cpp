// The scanner against real X servers: what it sends for a screen, its changes, its depths, the
// primary monitor, mode changes, refreshes, the paused picture and the cursor. Every picture
// goes through the headless picture model and is compared with the root read by GetImage.
#include "plugins/screen/rchost/screen_scanner.h"

#include <gtest/gtest.h>
#include <xcb/xfixes.h>

#include <memory>
#include <optional>
#include <random>
#include <cstring>
#include <thread>

#include "plugins/screen/rchost/masking.h"
#include "plugins/screen/rchost/paused_picture.h"
#include "plugins/screen/rchost/tests/scan_sink.h"
#include "plugins/screen/rchost/tests/x_test_client.h"
#include "tests/support/virtual_display.h"

namespace rchost {
namespace {

using rchosttest::CollectingSink;
using rchosttest::PictureRgb;
using rchosttest::RectsOf;
using rchosttest::XTestClient;

// Scan period in milliseconds handed to the scanners here. The waits for silence are derived from
// it: 3 x 100 + 200 = 500 ms leaves room for several scans even when one starts late.
constexpr int kPeriodMs = 100;

// One Xvfb for the program, with a screen of each depth the tests need.
class ScannerTest : public ::testing::Test {
  protected:
    // The server is started once and shared by the fixture's tests. The position in this list is
    // the screen number the tests use: Screen(2) is the 8 bit one and Screen(4) the 1366 wide one
    // of depth 30, so a new entry belongs at the end.
    static void SetUpTestSuite() {
        display_ = new testsupport::VirtualDisplay(std::vector<std::string>{
            "1024x768x24", "1024x768x16", "1024x768x8", "1024x768x15", "1366x768x30"});
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to connect to an
    // empty display name.
    void SetUp() override { ASSERT_FALSE(display_->Name().empty()) << "Xvfb did not start"; }

    // Builds the X notation display.screen: with the server at ":5", Screen(2) gives ":5.2".
    static std::string Screen(int n) { return display_->Name() + "." + std::to_string(n); }

    // The scanner gets no display name as an argument, so DISPLAY is set before it is made and
    // started. It is given the fixture's sink_; the returned pointer lives in the test body and is
    // therefore destroyed before that sink.
    std::unique_ptr<ScreenScanner> StartScanner(const std::string& display, int bits,
                                                bool sharing = true, int cursorMode = 2) {
        ::setenv("DISPLAY", display.c_str(), 1);
        auto scanner = std::make_unique<ScreenScanner>(sink_, bits, kPeriodMs, sharing,
                                                       CursorHandlingOf(cursorMode));
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and is allowed
        // in void functions only.
        EXPECT_TRUE(scanner->Start());
        return scanner;
    }

    // Later formats overwrite earlier ones, so the result is the format in force at the end of the
    // log. Without a format message it is a default-constructed ScreenFormat, which the comparison
    // in the test then reports.
    static rc::ScreenFormat LastFormat(const std::vector<rchosttest::SentMessage>& m) {
        rc::ScreenFormat f;
        for (const auto& s : m)
            if (auto read = rc::ReadFormat(s.bytes)) f = *read;
        return f;
    }

    testsupport::DisplayVariable savedDisplay_;
    CollectingSink sink_;
    static testsupport::VirtualDisplay* display_;
};
testsupport::VirtualDisplay* ScannerTest::display_ = nullptr;

TEST_F(ScannerTest, FirstFrameThenOnlyTheChangedTiles) {
    XTestClient x(Screen(0));
    ASSERT_TRUE(x.Ok());
    std::mt19937 random(7);
    // Drawn before the scanner starts, so the first frame already holds this picture. The fixed
    // seed makes a failing run repeatable.
    x.DrawRandom(0, 0, 1024, 768, random);
    auto scanner = StartScanner(Screen(0), 24);

    // The index just after the message marked last. As long as nothing else arrives it also equals
    // the number of messages, which the silence check below relies on.
    std::size_t end = sink_.WaitForScanEnd(0);
    ASSERT_GT(end, 0u);
    auto messages = sink_.Messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0].bytes[0], rc::RC_INIT);
    EXPECT_EQ(LastFormat(messages), (rc::ScreenFormat{1024, 768, 1024, 768, 24, rc::kMask555Red,
                                                       rc::kMask555Green, rc::kMask555Blue}));
    EXPECT_EQ(PictureRgb(sink_.Model()), x.ReadRgb(0, 0, 1024, 768));

    // An unchanged screen sends nothing over three periods.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kPeriodMs + 200));
    EXPECT_EQ(sink_.Count(), end);

    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> pixels;  // flipped pixels, or none for the drawing
        std::vector<rc::RectHeader> expected;
    };
    // 50 x 40 at (333, 201) covers the tiles of x 320..383 and y 192..255.
    x.DrawRandom(333, 201, 50, 40, random);
    std::size_t next = sink_.WaitForScanEnd(end);
    ASSERT_GT(next, 0u);
    auto rects = RectsOf(sink_.Messages(), end, next);
    // Those tiles are 2 x 2 squares of 32 pixels, and they must arrive joined as one rectangle of
    // 64 x 64, not as four.
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].x, 320);
    EXPECT_EQ(rects[0].y, 192);
    EXPECT_EQ(rects[0].width, 64);
    EXPECT_EQ(rects[0].height, 64);
    EXPECT_EQ(PictureRgb(sink_.Model()), x.ReadRgb(0, 0, 1024, 768));

    // The expected corners are the pixels rounded down to a multiple of 32: 500 gives 480, while
    // 100 and 140 give 96 and 128, two neighbouring tiles joined to a width of 64. The trailing 0
    // of an expected rectangle is not compared.
    for (const Case& c : {Case{"one pixel", {{500, 500}}, {{480, 480, 32, 32, 0}}},
                          Case{"two tiles side by side", {{100, 100}, {140, 100}},
                               {{96, 96, 64, 32, 0}}}}) {
        // The search moves on to the messages after the previous case; from the old index it would
        // find that case's scan again.
        end = next;
        // Under a server grab, so that no scan falls between the pixels of one case.
        xcb_grab_server(x.Connection());
        for (auto [px, py] : c.pixels) x.FlipPixel(px, py);
        xcb_ungrab_server(x.Connection());
        // The requests may still be in the client's buffer. While the server is grabbed it does
        // not serve the scanner's connection, so an ungrab left unsent could hold up the very scan
        // that is awaited next.
        xcb_flush(x.Connection());
        next = sink_.WaitForScanEnd(end);
        ASSERT_GT(next, 0u) << c.name;
        rects = RectsOf(sink_.Messages(), end, next);
        ASSERT_EQ(rects.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            EXPECT_EQ(rects[i].x, c.expected[i].x) << c.name;
            EXPECT_EQ(rects[i].y, c.expected[i].y) << c.name;
            EXPECT_EQ(rects[i].width, c.expected[i].width) << c.name;
            EXPECT_EQ(rects[i].height, c.expected[i].height) << c.name;
        }
        EXPECT_EQ(PictureRgb(sink_.Model()), x.ReadRgb(0, 0, 1024, 768)) << c.name;
    }
    scanner->Stop();
}

// What a 24 bit colour becomes after a trip through 5 bits a channel: the low three bits are
// dropped and the rest is stretched back to 0..255 with integer division. 0x80 gives 16, then 16 *
// 255 / 31 = 131, which is 0x83; 0xFF stays 0xFF. The shift binds weaker than the arithmetic, so
// it comes last.
std::uint32_t Reduce555(std::uint32_t rgb) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) out |= (((rgb >> shift) & 0xFF) >> 3) * 255 / 31 << shift;
    return out;
}

TEST_F(ScannerTest, DepthsAndTheirPictures) {
    struct Case {
        const char* name;
        int screen;
        // The depth asked of the scanner. With 0 the picture follows the screen: depths 24 and 30
        // go out at 24 bits, 15 at 16 bits and 8 at 8 bits.
        int requested;
        rc::ScreenFormat format;
        // Set where the picture holds fewer colour bits than the screen, so that the pixels read
        // from the screen are reduced in the same way before the comparison.
        bool reduce555;
    };
    const int w = 1024, h = 768;
    // The two requests for 16 bits differ in their masks. From depth 24 the picture is made in
    // 5-5-5 and loses colour; on the depth 16 screen it keeps that screen's 5-6-5 masks, where
    // green has six bits, and must match without any reduction.
    for (const Case& c : {
             Case{"0 on depth 24", 0, 0, {w, h, w, h, 24, 0x7C00, 0x03E0, 0x001F}, false},
             Case{"0 on depth 15", 3, 0, {w, h, w, h, 16, 0x7C00, 0x03E0, 0x001F}, false},
             Case{"0 on depth 8", 2, 0, {w, h, w, h, 8, 0x7C00, 0x03E0, 0x001F}, false},
             Case{"0 on depth 30", 4, 0, {1366, h, 1366, h, 24, 0x7C00, 0x03E0, 0x001F}, false},
             Case{"16 on depth 24", 0, 16, {w, h, w, h, 16, 0x7C00, 0x03E0, 0x001F}, true},
             Case{"16 on depth 16", 1, 16, {w, h, w, h, 16, 0xF800, 0x07E0, 0x001F}, false},
             Case{"24 on 1366 wide", 4, 24, {1366, h, 1366, h, 24, 0x7C00, 0x03E0, 0x001F}, false},
         }) {
        SCOPED_TRACE(c.name);
        // A sink for each case, so that indices start at 0 and no format of an earlier case is
        // found. It is declared before the scanner that sends to it, so it is destroyed after it,
        // also when an assertion leaves the test early.
        CollectingSink sink;
        XTestClient x(Screen(c.screen));
        ASSERT_TRUE(x.Ok());
        std::mt19937 random(c.screen + 11);
        x.DrawRandom(0, 0, c.format.captureWidth, c.format.captureHeight, random);
        ::setenv("DISPLAY", Screen(c.screen).c_str(), 1);
        ScreenScanner scanner(sink, c.requested, kPeriodMs, true, CursorHandlingOf(2));
        ASSERT_TRUE(scanner.Start());
        std::size_t end = sink.WaitForScanEnd(0);
        ASSERT_GT(end, 0u);
        auto messages = sink.Messages();
        EXPECT_EQ(LastFormat(messages), c.format);
        auto screen = x.ReadRgb(0, 0, c.format.captureWidth, c.format.captureHeight);
        if (c.reduce555)
            for (auto& p : screen) p = Reduce555(p);
        EXPECT_EQ(PictureRgb(sink.Model()), screen);
        if (c.format.bitsPerPixel == 8) {
            // The colormap went out as the palette, and the indices are the screen's own.
            bool palette = false;
            for (const auto& m : messages) palette = palette || rc::ReadPalette(m.bytes).has_value();
            EXPECT_TRUE(palette);
            // Compares raw values besides colours: two entries of a colormap can hold the same
            // colour, so equal colours alone would not prove that the indices went out unchanged.
            const auto raw = x.ReadPixels(0, 0, 64, 1);
            const auto model = sink.Model();
            const auto row = model.Row(0);
            for (int i = 0; i < 64; ++i) EXPECT_EQ(row[i], raw[i] & 0xFF);
        }
        // 1366 is 42 x 32 + 22, so the last column of tiles begins at 1344 and is 22 pixels wide.
        // A row then takes 22 x 3 = 66 bytes, which padding to four bytes would raise to 68; the
        // byte count of 22 * 32 * 3 = 2112 rules that out. The other case of this width asks for 0
        // and skips this part.
        if (c.format.captureWidth == 1366 && c.requested == 24) {
            // At the right edge: a tile 22 pixels wide, rows unpadded.
            x.FlipPixel(1365, 10);
            std::size_t next = sink.WaitForScanEnd(end);
            ASSERT_GT(next, 0u);
            auto rects = RectsOf(sink.Messages(), end, next);
            ASSERT_EQ(rects.size(), 1u);
            EXPECT_EQ(rects[0].x, 1344);
            EXPECT_EQ(rects[0].width, 22);
            EXPECT_EQ(rects[0].byteCount, 22 * 32 * 3);
            EXPECT_EQ(PictureRgb(sink.Model()), x.ReadRgb(0, 0, 1366, 768));
        }
        scanner.Stop();
    }
}

TEST_F(ScannerTest, RefreshAllSendsTheFormatAndPaletteThenAFullFrame) {
    XTestClient x(Screen(2));
    // The 8 bit screen is used because its pictures need a palette, so the refresh has all its
    // message types to show.
    auto scanner = StartScanner(Screen(2), 8);
    std::size_t end = sink_.WaitForScanEnd(0);
    ASSERT_GT(end, 0u);

    // This one call must bring a full frame as well: the wait below ends at a rectangle marked
    // last, though no frame is asked for separately.
    scanner->SendFormatAndPalette();
    std::size_t next = sink_.WaitForScanEnd(end);
    ASSERT_GT(next, 0u);
    auto m = sink_.Messages();
    std::vector<std::uint8_t> types;
    // Takes each message between the two scan ends, so a surplus or misplaced message fails the
    // comparison just as a missing one does.
    for (std::size_t i = end; i < next; ++i) types.push_back(m[i].bytes[0]);
    EXPECT_EQ(types, (std::vector<std::uint8_t>{rc::RC_FORMAT, rc::RC_PALETTE, rc::RC_RECTS}));
    auto rects = RectsOf(m, end, next);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].width, 1024);
    EXPECT_EQ(rects[0].height, 768);

    end = next;
    // The lighter request: the full frame comes without repeating the format or the palette.
    scanner->RequestFullFrame();
    next = sink_.WaitForScanEnd(end);
    ASSERT_GT(next, 0u);
    m = sink_.Messages();
    types.clear();
    for (std::size_t i = end; i < next; ++i) types.push_back(m[i].bytes[0]);
    EXPECT_EQ(types, (std::vector<std::uint8_t>{rc::RC_RECTS}));
    scanner->Stop();
}

TEST_F(ScannerTest, APausedStartSendsThePausedPictureOnceThenLivePicturesOnResume) {
    XTestClient x(Screen(0));
    std::mt19937 random(3);
    x.DrawRandom(0, 0, 1024, 768, random);
    // Started with sharing off, so the first picture is the paused one although the screen holds
    // random pixels.
    auto scanner = StartScanner(Screen(0), 24, false);
    std::size_t end = sink_.WaitForScanEnd(0);
    ASSERT_GT(end, 0u);
    const auto model = sink_.Model();
    EXPECT_EQ(model.Rgb(5, 7), PatternRgb(5, 7));
    EXPECT_EQ(model.Rgb(1000, 20), PatternRgb(1000, 20));
    // The text: dark pixels on the middle row of the picture and none far above it.
    int dark = 0;
    // Counts the pure black pixels in rows 380 to 389, a band around the middle row 384 of the
    // 768; each comparison adds 0 or 1.
    for (int xx = 0; xx < 1024; ++xx)
        for (int yy = 380; yy < 390; ++yy) dark += model.Rgb(xx, yy) == 0;
    EXPECT_GT(dark, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kPeriodMs + 200));
    auto m = sink_.Messages();
    // Messages of other types may still arrive during the pause. Rectangles may not, since they
    // would mean that the paused picture was sent again or that live pixels got out.
    for (std::size_t i = end; i < m.size(); ++i) EXPECT_NE(m[i].bytes[0], rc::RC_RECTS);

    scanner->SetSharing(true);
    // The search begins at the size of the log copied before sharing was switched on, so a frame
    // that arrives before the wait starts is still found.
    ASSERT_GT(sink_.WaitForScanEnd(m.size()), 0u);
    EXPECT_EQ(PictureRgb(sink_.Model()), x.ReadRgb(0, 0, 1024, 768));
    scanner->Stop();
}


TEST_F(ScannerTest, CursorModeThreeHidesOnlyTheArrow) {
    XTestClient x(Screen(0));
    std::mt19937 random(5);
    x.DrawRandom(0, 0, 1024, 768, random);
    struct Case {
        const char* name;
        std::uint16_t glyph;
        // Whether the cursor must show up in the picture under mode 3.
        bool drawn;
    };
    for (const Case& c : {Case{"left_ptr", 68, false}, Case{"xterm", 152, true}}) {
        SCOPED_TRACE(c.name);
        x.SetRootCursor(c.glyph, c.name);
        CollectingSink sink;
        ::setenv("DISPLAY", Screen(0).c_str(), 1);
        ScreenScanner scanner(sink, 24, kPeriodMs, true, CursorHandlingOf(3));
        ASSERT_TRUE(scanner.Start());
        ASSERT_GT(sink.WaitForScanEnd(0), 0u);
        const auto picture = PictureRgb(sink.Model());
        const auto screen = x.ReadRgb(0, 0, 1024, 768);
        xcb_connection_t* xc = x.Connection();
        // xcb replies are allocated with malloc and belong to the caller, hence the deleter. The
        // reply carries the cursor's size, its hotspot and the pointer's position.
        std::unique_ptr<xcb_xfixes_get_cursor_image_reply_t, decltype(&std::free)> image(
            xcb_xfixes_get_cursor_image_reply(xc, xcb_xfixes_get_cursor_image(xc), nullptr),
            &std::free);
        ASSERT_TRUE(image);
        // The reported position is that of the hotspot, so the hotspot's offset is taken off to
        // get the image's corner: a pointer at (512, 384) with hotspot (4, 4) puts the corner at
        // (508, 380).
        const int left = image->x - image->xhot, top = image->y - image->yhot;
        int inside = 0, outside = 0;
        for (int yy = 0; yy < 768; ++yy)
            for (int xx = 0; xx < 1024; ++xx) {
                // GetImage leaves the cursor out, so a pixel that differs from the screen can be
                // put down to a drawn cursor. Sorting the differences by the cursor's rectangle
                // also catches one drawn in the wrong place.
                if (picture[yy * 1024 + xx] == screen[yy * 1024 + xx]) continue;
                const bool in = xx >= left && xx < left + image->width && yy >= top &&
                                yy < top + image->height;
                (in ? inside : outside)++;
            }
        EXPECT_EQ(outside, 0);
        if (c.drawn)
            EXPECT_GT(inside, 10);
        else
            EXPECT_EQ(inside, 0);
        scanner.Stop();
    }
}

// Own servers: the tests below change the server's screen.
// The masking read from a real stacking order: a window that the anchor owns lies over a
// masked one; it shows, except for a masked window inside it.
TEST_F(ScannerTest, AnOwnedWindowShowsButTheMaskedWindowsInsideItStayCovered) {
    XTestClient x(Screen(0));
    xcb_connection_t* c = x.Connection();
    const xcb_window_t root = x.Screen()->root;
    std::vector<xcb_window_t> made;
    // Makes an unmapped window without a border, so its position is the exact corner of its
    // contents, and notes it in `made` for the mapping and the removal. Override-redirect keeps a
    // window manager from moving or framing it.
    auto window = [&](xcb_window_t parent, int left, int top, int w, int h) {
        const xcb_window_t id = xcb_generate_id(c);
        const std::uint32_t overrideRedirect = 1;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent, static_cast<std::int16_t>(left),
                          static_cast<std::int16_t>(top), static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          x.Screen()->root_visual, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        made.push_back(id);
        return id;
    };
    // Created in stacking order, bottom first.
    const xcb_window_t anchor = window(root, 0, 0, 50, 50);
    // In root coordinates this spans x 100..299 and y 100..199. The owned window takes x 150..199
    // over the full height and its client fills it; the secret child lies at (160, 120) and the
    // plain child at (160, 160), 20 x 20 each.
    const xcb_window_t masked = window(root, 100, 100, 200, 100);
    const xcb_window_t owned = window(root, 150, 100, 50, 100);
    const xcb_window_t client = window(owned, 0, 0, 50, 100);
    const xcb_window_t secret = window(client, 10, 20, 20, 20);
    window(client, 10, 60, 20, 20);
    // WM_TRANSIENT_FOR names the anchor as the owner. Without it this would be an ordinary window
    // above the masked one.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, owned, XCB_ATOM_WM_TRANSIENT_FOR,
                        XCB_ATOM_WINDOW, 32, 1, &anchor);
    for (xcb_window_t w : made) xcb_map_window(c, w);
    // The focus itself is of no interest. A reply comes after the server has dealt with the
    // earlier requests of this connection, so once it is here the windows exist and are mapped.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // Adds up the overlap of each covered rectangle with `within`. Overlapping rectangles would be
    // counted twice, so the exact totals below also show that the covered areas are disjoint.
    auto coveredPixels = [&](const PixelRect& within) {
        long n = 0;
        for (const PixelRect& r :
             ReadCoveredAreas(c, root, anchor, {masked, secret}, PixelRect{0, 0, 1024, 768})) {
            const int w = std::min(r.x + r.width, within.x + within.width) - std::max(r.x, within.x);
            const int h = std::min(r.y + r.height, within.y + within.height) - std::max(r.y, within.y);
            if (w > 0 && h > 0) n += static_cast<long>(w) * h;
        }
        return n;
    };
    const PixelRect everything{0, 0, 1024, 768};
    // The masked 20000 pixels, less the 5000 under the owned window, plus the 400 of the secret
    // inside it: 15400. The next two lines check that the 400 lie at the secret child and not at
    // the plain one.
    EXPECT_EQ(coveredPixels(everything), 200 * 100 - 50 * 100 + 20 * 20);
    EXPECT_EQ(coveredPixels(PixelRect{160, 120, 20, 20}), 20 * 20);
    EXPECT_EQ(coveredPixels(PixelRect{160, 160, 20, 20}), 0);

    // Without child windows the owned window changes nothing: the masked area stays covered.
    xcb_destroy_window(c, client);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_EQ(coveredPixels(everything), 200 * 100);
    // The list still holds the client and its children, which are gone already. For an unchecked
    // request xcb queues the resulting error as an event, so the loop runs on. The later tests
    // share this server, so no window may stay on its screen.
    for (xcb_window_t w : made) xcb_destroy_window(c, w);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

TEST(ScannerScreenTest, ThePrimaryMonitorIsTheScreen) {
    testsupport::DisplayVariable saved;
    testsupport::VirtualDisplay display("1920x1080x24");
    ASSERT_FALSE(display.Name().empty());
    XTestClient x(display.Name());
    std::mt19937 random(9);
    x.DrawRandom(0, 0, 1920, 1080, random);
    // The leading star makes the monitor primary. The geometry reads pixels/millimetres: 800 x 600
    // pixels at (300, 200), well inside the 1920 x 1080 root.
    ASSERT_EQ(rchosttest::RunTool(display.Name(), {"xrandr", "--setmonitor", "*part",
                                                   "800/200x600/150+300+200", "screen"}),
              0);
    CollectingSink sink;
    ::setenv("DISPLAY", display.Name().c_str(), 1);
    ScreenScanner scanner(sink, 24, kPeriodMs, true, CursorHandlingOf(2));
    ASSERT_TRUE(scanner.Start());
    ASSERT_GT(sink.WaitForScanEnd(0), 0u);
    rc::ScreenFormat f;
    for (const auto& m : sink.Messages())
        if (auto r = rc::ReadFormat(m.bytes)) f = *r;
    EXPECT_EQ(f.captureWidth, 800);
    EXPECT_EQ(f.captureHeight, 600);
    EXPECT_EQ(f.screenWidth, 800);
    EXPECT_EQ(f.screenHeight, 600);
    // Picture pixel (0, 0) is root pixel (300, 200). The format above gives the monitor's size as
    // the screen size too, so the root's larger size does not show.
    EXPECT_EQ(PictureRgb(sink.Model()), x.ReadRgb(300, 200, 800, 600));
    EXPECT_EQ(scanner.CaptureRect(), (ScreenRect{300, 200, 800, 600}));
    scanner.Stop();
}

TEST(ScannerScreenTest, ALargeFrameGoesOutInBandsAndAModeChangeBringsANewFormat) {
    testsupport::DisplayVariable saved;
    testsupport::VirtualDisplay display("1920x1080x24");
    ASSERT_FALSE(display.Name().empty());
    XTestClient x(display.Name());
    std::mt19937 random(10);
    x.DrawRandom(0, 0, 1920, 1080, random);
    CollectingSink sink;
    ::setenv("DISPLAY", display.Name().c_str(), 1);
    ScreenScanner scanner(sink, 24, kPeriodMs, true, CursorHandlingOf(2));
    ASSERT_TRUE(scanner.Start());
    std::size_t end = sink.WaitForScanEnd(0);
    ASSERT_GT(end, 0u);
    // 1920 x 1080 x 3 bytes is over 4 MiB: consecutive bands of whole rows, the last marked.
    auto m = sink.Messages();
    // A frame of 6220800 bytes has to be split. The first band carries mark 1 and the closing one
    // -1, and the heights must add up to 1080; a gap or a misplaced band would show in the picture
    // comparison.
    std::vector<std::int32_t> marks;
    int rows = 0;
    for (const auto& s : m)
        if (s.bytes[0] == rc::RC_RECTS) {
            marks.push_back(s.mark);
            EXPECT_LE(s.bytes.size(), kMaxRectMessageBytes);
            for (const auto& r : s.rects) rows += r.height;
        }
    EXPECT_EQ(marks, (std::vector<std::int32_t>{1, -1}));
    EXPECT_EQ(rows, 1080);
    EXPECT_EQ(PictureRgb(sink.Model()), x.ReadRgb(0, 0, 1920, 1080));

    const std::string d = display.Name();
    // The order is fixed: the mode must be known to the server before the output can list it, and
    // listed there before the output can switch to it. The arguments after the name are the pixel
    // clock in MHz and the horizontal and vertical timings.
    ASSERT_EQ(rchosttest::RunTool(d, {"xrandr", "--newmode", "1280x720t", "74.25", "1280", "1390",
                                      "1430", "1650", "720", "725", "730", "750"}),
              0);
    ASSERT_EQ(rchosttest::RunTool(d, {"xrandr", "--addmode", "screen", "1280x720t"}), 0);
    ASSERT_EQ(rchosttest::RunTool(d, {"xrandr", "--output", "screen", "--mode", "1280x720t"}), 0);
    scanner.ScreenChanged();  // what the host does on RandR's notification
    ASSERT_TRUE(sink.WaitFor([&](const std::vector<rchosttest::SentMessage>& all) {
        for (std::size_t i = end; i < all.size(); ++i)
            if (auto f = rc::ReadFormat(all[i].bytes))
                return f->screenWidth == 1280 && f->screenHeight == 720;
        return false;
    }));
    std::size_t formatAt = sink.Count();
    // The full frame of the smaller screen follows.
    ASSERT_GT(sink.WaitForScanEnd(formatAt - 1), 0u);
    EXPECT_EQ(PictureRgb(sink.Model()), x.ReadRgb(0, 0, 1280, 720));
    scanner.Stop();
}

TEST(ScannerScreenTest, ALostDisplayEndsTheScannerNotTheProcess) {
    testsupport::DisplayVariable saved;
    CollectingSink sink;
    // Held by pointer so that the server can be taken away in the middle of the test, while the
    // scanner is still running.
    auto display = std::make_unique<testsupport::VirtualDisplay>("640x480x24");
    ::setenv("DISPLAY", display->Name().c_str(), 1);
    ScreenScanner scanner(sink, 24, kPeriodMs, true, CursorHandlingOf(2));
    ASSERT_TRUE(scanner.Start());
    ASSERT_GT(sink.WaitForScanEnd(0), 0u);
    display.reset();
    EXPECT_TRUE(sink.WaitLost());
    // Stop must also return when the loss of the display has already ended the scanning.
    scanner.Stop();
}

}  // namespace
}  // namespace rchost

namespace rchost {
namespace {

// The picker's list as a test holds it.
class ChosenWindows : public SharedWindowList {
  public:
    explicit ChosenWindows(std::vector<xcb_window_t> windows) : windows_(std::move(windows)) {}
    // Hands the current list to the composer and drops the ids it returns as gone. The lock is
    // held during the call, so the composer must not come back to this list: the mutex is not
    // recursive and it would wait for itself.
    bool Compose(const Composer& compose) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (xcb_window_t gone : compose(windows_)) std::erase(windows_, gone);
        return true;
    }
    std::vector<xcb_window_t> Windows() {
        std::lock_guard<std::mutex> lock(mutex_);
        return windows_;
    }

  private:
    std::mutex mutex_;
    std::vector<xcb_window_t> windows_;
};

// Plain windows of one colour each, made by a test client, with a program's properties.
class AppWindows {
  public:
    explicit AppWindows(XTestClient& x) : x_(x) {}
    // Works through the client's connection, so the XTestClient must outlive this object; the
    // tests declare it first for that reason.
    ~AppWindows() {
        for (xcb_window_t w : made_) xcb_destroy_window(x_.Connection(), w);
        Sync();
    }
    // Creates and maps a window and returns once the server has it. A pid of 0 or a null type
    // leaves that property off the window.
    xcb_window_t Make(const PixelRect& r, std::uint32_t rgb, std::uint32_t pid,
                      const char* type = nullptr) {
        xcb_connection_t* c = x_.Connection();
        const xcb_window_t w = xcb_generate_id(c);
        // X reads the values in the order of the mask's bits, lowest first: the background pixel
        // comes before override-redirect, whatever the order in the mask expression.
        const std::uint32_t values[] = {rgb, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, x_.Screen()->root,
                          static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                          static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height),
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, x_.Screen()->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (pid != 0)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, AtomOf("_NET_WM_PID"),
                                XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (type != nullptr) {
            const xcb_atom_t t = AtomOf(type);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, AtomOf("_NET_WM_WINDOW_TYPE"),
                                XCB_ATOM_ATOM, 32, 1, &t);
        }
        // Mapped last, so a scan that finds the window on the screen also finds its process and
        // type.
        xcb_map_window(c, w);
        made_.push_back(w);
        Sync();
        return w;
    }
    // Sends no flush and waits for nothing, so that several moves can be put under one server
    // grab. The caller ends the group with Sync.
    void Move(xcb_window_t w, int x, int y) {
        const std::uint32_t at[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
        xcb_configure_window(x_.Connection(), w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    }
    // Taken off the list as well, so the destructor does not destroy the id a second time.
    void Destroy(xcb_window_t w) {
        xcb_destroy_window(x_.Connection(), w);
        std::erase(made_, w);
        Sync();
    }
    // A round trip: the reply proves that the earlier requests of this connection have been
    // carried out, so other clients see their effect. A null reply from a broken connection is
    // harmless to free.
    void Sync() {
        xcb_connection_t* c = x_.Connection();
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

  private:
    // The 0 lets the server create the atom if it does not exist yet. A failed request gives 0,
    // which X reserves for no atom.
    xcb_atom_t AtomOf(const char* name) {
        xcb_connection_t* c = x_.Connection();
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
            xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return r ? r->atom : 0;
    }
    XTestClient& x_;
    std::vector<xcb_window_t> made_;
};

// Tests every 20 ms and once more after the last sleep, so a condition met during that sleep still
// counts. The time spent in pred is not counted, so a slow one stretches the bound.
template <typename Pred>
bool PollUntil(Pred pred, int ms = 15000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

TEST(AppSharingAreas, SharedCoveredAndTheBoundingBox) {
    // Stacks bottom to top; each case checks points of the screen.
    struct Point {
        int x, y;
        bool shared, covered;
    };
    struct Case {
        const char* name;
        std::vector<AppStackWindow> stack;
        PixelRect bounds;
        std::vector<Point> points;
    };
    const PixelRect screen{0, 0, 1000, 800};
    // Mind the order: the lambda takes `ignored` before `viewable`, the struct has them the other
    // way round. A trailing false, false, false means not shared, not ignored and hidden. The
    // windows all share the id 1, as the areas follow from position and flags.
    auto win = [](int x, int y, int w, int h, bool shared, bool ignored = false, bool viewable = true) {
        return AppStackWindow{1, PixelRect{x, y, w, h}, viewable, shared, ignored};
    };
    // In the first case the foreign window spans x 250..349 over a shared one that ends at 299:
    // (260, 160) is covered, while (320, 160) is over no shared window and so neither. Covering
    // does not shrink the bounds. In the last case they run from (10, 20) to (510, 610), hence 500
    // x 590.
    const Case cases[] = {
        {"a foreign window over a shared one",
         {win(100, 100, 200, 100, true), win(250, 150, 100, 100, false)},
         {100, 100, 200, 100},
         {{120, 120, true, false}, {260, 160, false, true}, {320, 160, false, false}}},
        {"a shared window over the foreign one over a shared one",
         {win(100, 100, 200, 100, true), win(150, 100, 100, 100, false), win(200, 100, 20, 20, true)},
         {100, 100, 200, 100},
         {{160, 150, false, true}, {210, 110, true, false}, {120, 110, true, false}}},
        {"the frame's windows and hidden ones never cover",
         {win(100, 100, 200, 100, true), win(0, 0, 1000, 800, false, true),
          win(100, 100, 50, 50, false, false, false)},
         {100, 100, 200, 100},
         {{120, 120, true, false}}},
        {"clipped to the screen; a hidden shared window adds nothing",
         {win(900, 700, 300, 300, true), win(10, 10, 40, 40, true, false, false)},
         {900, 700, 100, 100},
         {{950, 750, true, false}, {20, 20, false, false}}},
        {"two shared windows apart",
         {win(10, 20, 30, 40, true), win(500, 600, 10, 10, true)},
         {10, 20, 500, 590},
         {{100, 100, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppSharingAreas areas = ComposeAppAreas(c.stack, screen);
        EXPECT_EQ(areas.bounds, c.bounds);
        for (const Point& p : c.points) {
            EXPECT_EQ(areas.shared.Contains(p.x, p.y), p.shared) << p.x << "," << p.y;
            EXPECT_EQ(areas.covered.Contains(p.x, p.y), p.covered) << p.x << "," << p.y;
        }
    }
}

TEST(AppSharingAreas, ThePointerActsOnTheSharedWindowsOnly) {
    struct Step {
        std::int32_t event;
        bool inside;
        bool passes;
    };
    AppSharingPointerGate gate;
    // The gate remembers a press, so the order matters. After the press inside at step 4 the drag
    // and the release outside pass, so that a drag can end properly; once released, the same drag
    // at step 8 is dropped. A double click outside is refused even while the button is held.
    const Step steps[] = {
        {rc::kMouseMove, false, false},       {rc::kMousePress, false, false},
        {rc::kMouseDoubleClick, true, true},  {rc::kMouseDoubleClick, false, false},
        {rc::kMousePress, true, true},        {rc::kMouseDrag, false, true},
        {rc::kMouseDoubleClick, false, false}, {rc::kMouseRelease, false, true},
        {rc::kMouseDrag, false, false},       {rc::kMouseMove, true, true},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(gate.Pass(steps[i].event, steps[i].inside), steps[i].passes) << "step " << i;
}

// The reader keeps each window's properties from one pass to the next: a change of them, or a
// window gone and its id taken by the next client's window, is read afresh.
TEST(AppSharingScreenTest, KeptPropertiesFollowChangesAndAReusedIdIsReadAfresh) {
    testsupport::VirtualDisplay display("640x480x24");
    ASSERT_FALSE(display.Name().empty());
    // Two connections: one changes the windows, the other reads them as a scanner would. X keeps
    // no order between connections, so each change is followed by a Sync before the next read.
    XTestClient x(display.Name()), scanning(display.Name());
    ASSERT_TRUE(x.Ok() && scanning.Ok());
    xcb_connection_t* c = scanning.Connection();
    const xcb_window_t root = scanning.Screen()->root;
    const AppSharingAtoms atoms = AppSharingAtoms::Intern(c);
    AppWindows windows(x);
    const xcb_window_t chosen = windows.Make({10, 10, 100, 100}, 0xC02020, 4242);
    const xcb_window_t other = windows.Make({200, 10, 100, 100}, 0x20C020, 5151);
    AppStackReader reader;
    // One reader serves all the calls, so what it kept from earlier passes is put to the test. A
    // window absent from the stack gives no value, which equals neither true nor false and so
    // fails either check.
    const auto sharedOf = [&](xcb_window_t w) -> std::optional<bool> {
        const AppStackRead read = reader.Read(c, root, atoms, {chosen}, {});
        for (const AppStackWindow& s : read.stack)
            if (s.id == w) return s.shared;
        return std::nullopt;
    };
    EXPECT_EQ(sharedOf(other), false);
    EXPECT_GE(reader.Kept(), 2u);
    EXPECT_EQ(sharedOf(chosen), true);
    // Another process, then a dock of the chosen one's process, then no type at all.
    const std::uint32_t same = 4242;
    xcb_change_property(x.Connection(), XCB_PROP_MODE_REPLACE, other, atoms.pid, XCB_ATOM_CARDINAL, 32, 1, &same);
    windows.Sync();
    EXPECT_EQ(sharedOf(other), true);
    // The dock type outweighs the process: the window still has the chosen one's pid and is not
    // shared.
    xcb_change_property(x.Connection(), XCB_PROP_MODE_REPLACE, other, atoms.windowType, XCB_ATOM_ATOM, 32, 1,
                        &atoms.typeDock);
    windows.Sync();
    EXPECT_EQ(sharedOf(other), false);
    xcb_delete_property(x.Connection(), other, atoms.windowType);
    windows.Sync();
    EXPECT_EQ(sharedOf(other), true);

    // A window of the chosen one's process, from a program that ends; the next program's
    // first window gets its id at once and belongs to another process.
    xcb_window_t first = 0;
    {
        XTestClient program(display.Name());
        AppWindows its(program);
        first = its.Make({10, 200, 100, 100}, 0x2020C0, 4242);
        // This read also makes the reader keep the window's properties, which is what the reuse of
        // its id is tested against.
        EXPECT_EQ(sharedOf(first), true);
    }
    XTestClient next(display.Name());
    AppWindows nextWindows(next);
    // No read takes place between the end of the old window and this one, so the reader never
    // meets a stack without the id. It has to notice by other means that the kept properties
    // belong to a window that is gone.
    const xcb_window_t reused = nextWindows.Make({10, 200, 100, 100}, 0x2020C0, 7777);
    ASSERT_EQ(reused, first) << "the X server gave the next program another id";
    EXPECT_EQ(sharedOf(reused), false);
}

TEST(AppSharingScreenTest, OnlyTheChosenWindowsAreSharedInTheirBoundingBox) {
    testsupport::DisplayVariable saved;
    testsupport::VirtualDisplay display("1024x768x24");
    ASSERT_FALSE(display.Name().empty());
    XTestClient x(display.Name());
    ASSERT_TRUE(x.Ok());
    std::mt19937 random(12);
    // A random background makes desktop pixels that slip into the picture stand out from the grey
    // and the pattern.
    x.DrawRandom(0, 0, 1024, 768, random);
    AppWindows windows(x);
    constexpr std::uint32_t kRed = 0xC02020, kGreen = 0x20C020, kBlue = 0x2020C0;
    // A chosen window; a foreign one over its right part; another window of the chosen one's
    // process; a panel of that process (never shared).
    const xcb_window_t chosen = windows.Make({100, 100, 200, 150}, kRed, 4242);
    const xcb_window_t foreign = windows.Make({250, 150, 100, 80}, kGreen, 5151);
    const xcb_window_t sibling = windows.Make({400, 300, 100, 50}, kBlue, 4242);
    // The panel reaches down to y 768. The box checked below ends at 350, so it also proves that
    // the panel was left out.
    windows.Make({0, 700, 1024, 68}, 0x101010, 4242, "_NET_WM_WINDOW_TYPE_DOCK");
    (void)foreign;

    // Holds the chosen window alone; the sibling has to be found through its process. The scanner
    // is given a pointer to the list, so the list is declared first and outlives it.
    ChosenWindows list({chosen});
    CollectingSink sink;
    ::setenv("DISPLAY", display.Name().c_str(), 1);
    ScreenScanner scanner(sink, 24, kPeriodMs, true, CursorHandlingOf(2));
    scanner.SetApplicationSharing(&list, false, {});
    ASSERT_TRUE(scanner.Start());
    // Goes through the whole log and compares the newest format, so one that came before the call
    // counts and an outdated one does not.
    auto formatIs = [&](int w, int h) {
        return sink.WaitFor([&](const std::vector<rchosttest::SentMessage>& all) {
            rc::ScreenFormat f;
            for (const auto& m : all)
                if (auto r = rc::ReadFormat(m.bytes)) f = *r;
            return f.captureWidth == w && f.captureHeight == h;
        });
    };
    // The bounding box of the chosen window and its sibling: (100, 100) to (500, 350).
    ASSERT_TRUE(formatIs(400, 250));
    struct Expect {
        int rootX, rootY;
        std::uint32_t rgb;
    };
    // Points are given in root coordinates and moved into the picture by the origin of the
    // capture. An empty string means that they all matched; otherwise it lists the misses of the
    // last of 100 tries, about ten seconds in all.
    auto check = [&](int originX, int originY, const std::vector<Expect>& expects) {
        // Polls until a scan shows every point as expected; answers the points that did not.
        std::string last;
        for (int tries = 0; tries < 100; ++tries) {
            const auto model = sink.Model();
            bool all = true;
            last.clear();
            for (const Expect& e : expects) {
                const std::uint32_t got = model.Rgb(e.rootX - originX, e.rootY - originY);
                if (got != e.rgb) {
                    all = false;
                    last += std::to_string(e.rootX) + "," + std::to_string(e.rootY) + " ";
                }
            }
            if (all) return std::string();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return last;
    };
    // The foreign window hides x 250..299, y 150..229 of the chosen one, and there the pattern
    // shows, computed from root coordinates and not from the picture's corner. Its part at (320,
    // 200) and the gap at (350, 280) lie over no shared window and are grey.
    EXPECT_EQ(check(100, 100,
                    {{100, 100, kRed},
                     {240, 200, kRed},
                     {260, 160, PatternRgb(260, 160)},
                     {299, 229, PatternRgb(299, 229)},
                     {320, 200, kAppSharingGrey},
                     {350, 280, kAppSharingGrey},
                     {450, 320, kBlue},
                     {499, 349, kBlue}}),
              "");
    EXPECT_EQ(scanner.CaptureRect(), (ScreenRect{100, 100, 400, 250}));
    auto shared = scanner.SharedRegion();
    ASSERT_TRUE(shared.has_value());
    EXPECT_TRUE(shared->Contains(150, 150));
    EXPECT_FALSE(shared->Contains(260, 160));  // under the foreign window
    EXPECT_FALSE(shared->Contains(50, 720));   // the panel

    // Both moved by the same amount: the same size, no new format, the picture from there.
    const std::size_t formats = sink.Model().Formats();
    // Grabbed so that no scan sees half of the moves. With the chosen window at 110 and the
    // sibling still ending at 500 the box would be 390 wide and bring a new format, which the
    // count below would report.
    xcb_grab_server(x.Connection());
    windows.Move(chosen, 110, 100);
    windows.Move(sibling, 410, 300);
    windows.Move(foreign, 260, 150);
    xcb_ungrab_server(x.Connection());
    windows.Sync();
    // With an unchanged size no format message announces the move, so the scanner itself is asked.
    ASSERT_TRUE(PollUntil([&] { return scanner.CaptureRect() == ScreenRect{110, 100, 400, 250}; }));
    EXPECT_EQ(check(110, 100, {{110, 100, kRed}, {270, 160, PatternRgb(270, 160)}, {460, 320, kBlue}}),
              "");
    EXPECT_EQ(sink.Model().Formats(), formats);

    // The sibling moved down: another size, a new format.
    windows.Move(sibling, 410, 400);
    windows.Sync();
    ASSERT_TRUE(formatIs(400, 350));
    EXPECT_EQ(check(110, 100, {{460, 420, kBlue}, {460, 320, kAppSharingGrey}}), "");

    // The chosen window closed: it leaves the list and nothing is shared any more.
    windows.Destroy(chosen);
    ASSERT_TRUE(PollUntil([&] { return list.Windows().empty(); }));
    ASSERT_TRUE(PollUntil([&] { return !scanner.SharedRegion().has_value(); }));
    // The sibling is still on the screen, but it was shared through the chosen window's process
    // alone, so its place turns grey too. The capture origin of (110, 100) still applies to the
    // picture.
    EXPECT_EQ(check(110, 100, {{120, 110, kAppSharingGrey}, {460, 420, kAppSharingGrey}}), "");
    scanner.Stop();
}

}  // namespace
}  // namespace rchost
