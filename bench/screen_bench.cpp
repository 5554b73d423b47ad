// The sharing host's costs, each against a reference in the same run:
// - change detection on 1920 x 1080 frames in memory, against memcmp of the same two buffers;
// - one scan's capture of a 1920 x 1080 screen (a private Xvfb) into the picture the scanner
//   compares, against a bare ShmGetImage of the root into a segment of its own;
// - one application-sharing scan (the stacking order read, the areas composed, the chosen
//   windows' bounding box captured, painted and compared) with 30 windows of which 5 are
//   chosen, against one whole-screen scan (capture and compare) of the same display;
// - the wire bytes of the rectangles a scripted session sends (typing, scrolling, dragging a
//   window), compressed by the link's own rule, against pixel-precise boxes of the changes
//   within each changed tile, each compressed by the same rule.
// Besides Google Benchmark's own report, the BENCH lines give the figures as ratios.
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_runs.h"
#include "plugins/screen/common/rc_messages.h"
#include "plugins/screen/rchost/app_sharing.h"
#include "plugins/screen/rchost/tile_compare.h"
#include "plugins/screen/rchost/x_display.h"
#include "plugins/screen/rchost/screen_scanner.h"
#include "session/plugin_host/plugin_routing.h"
#include "session/wire/link_build.h"
#include "session/wire/wire_header.h"
#include "tests/support/virtual_display.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::map<std::string, double>& Times() {
    static std::map<std::string, double> times;
    return times;
}

class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (bench::CountsForFigure(run))
                Times()[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

struct Frames {
    explicit Frames(int bpp) : stride(static_cast<std::size_t>(kWidth) * bpp) {
        std::mt19937 random(1);
        current.resize(stride * kHeight);
        for (auto& b : current) b = static_cast<std::uint8_t>(random());
        previous = current;
        cur = rchost::PictureView{current.data(), stride, bpp, kWidth, kHeight};
        prev = rchost::PictureView{previous.data(), stride, bpp, kWidth, kHeight};
    }
    std::size_t stride;
    std::vector<std::uint8_t> current, previous;
    rchost::PictureView cur, prev;
};

void Compare(benchmark::State& state, int bpp) {
    Frames f(bpp);
    for (auto _ : state) benchmark::DoNotOptimize(rchost::CompareTiles(f.cur, f.prev));
}
void Memcmp(benchmark::State& state, int bpp) {
    Frames f(bpp);
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memcmp(f.current.data(), f.previous.data(), f.current.size()));
}
// 20 changed tiles, copied into the previous picture by the compare; put back each pass.
void CompareChanged(benchmark::State& state) {
    Frames f(3);
    std::vector<std::size_t> spots;
    for (int i = 0; i < 20; ++i)
        spots.push_back(static_cast<std::size_t>((i * 97) % kHeight) * f.stride + (i * 211 % kWidth) * 3);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t at : spots) f.current[at] ^= 0xFF;
        state.ResumeTiming();
        benchmark::DoNotOptimize(rchost::CompareTiles(f.cur, f.prev));
    }
}

void BM_Compare24(benchmark::State& s) { Compare(s, 3); }
void BM_Memcmp24(benchmark::State& s) { Memcmp(s, 3); }
void BM_Compare16(benchmark::State& s) { Compare(s, 2); }
void BM_Memcmp16(benchmark::State& s) { Memcmp(s, 2); }
void BM_Compare24Changed(benchmark::State& s) { CompareChanged(s); }
BENCHMARK(BM_Compare24);
BENCHMARK(BM_Memcmp24);
BENCHMARK(BM_Compare16);
BENCHMARK(BM_Memcmp16);
BENCHMARK(BM_Compare24Changed);

// ---- Capture on a private Xvfb ----

struct CaptureRig {
    std::unique_ptr<testsupport::VirtualDisplay> display;
    std::unique_ptr<rchost::XDisplay> x;
    std::unique_ptr<rchost::ShmCapture> scan;  // the scanner's picture
    // The bare reference: a segment of its own and ShmGetImage of the root.
    int shmId = -1;
    void* bare = nullptr;
    xcb_shm_seg_t seg = 0;
};

CaptureRig& Rig() {
    static CaptureRig rig;
    return rig;
}

bool StartRig() {
    CaptureRig& r = Rig();
    r.display = std::make_unique<testsupport::VirtualDisplay>("1920x1080x24");
    if (r.display->Name().empty()) return false;
    r.display->Export();
    r.x = rchost::XDisplay::Open();
    if (!r.x) return false;
    r.scan = rchost::ShmCapture::Create(*r.x, kWidth, kHeight);
    if (!r.scan) return false;
    xcb_connection_t* c = r.x->Connection();
    r.shmId = shmget(IPC_PRIVATE, static_cast<std::size_t>(kWidth) * kHeight * 4, IPC_CREAT | 0600);
    if (r.shmId < 0) return false;
    r.bare = shmat(r.shmId, nullptr, 0);
    shmctl(r.shmId, IPC_RMID, nullptr);
    r.seg = xcb_generate_id(c);
    free(xcb_request_check(c, xcb_shm_attach_checked(c, r.seg, static_cast<std::uint32_t>(r.shmId), 0)));
    return true;
}

void BM_ScanCapture(benchmark::State& state) {
    if (!Rig().scan) return state.SkipWithError("no display");
    for (auto _ : state) benchmark::DoNotOptimize(Rig().scan->Grab(0, 0));
}

void BM_BareShmGetImage(benchmark::State& state) {
    CaptureRig& r = Rig();
    if (!r.x) return state.SkipWithError("no display");
    xcb_connection_t* c = r.x->Connection();
    for (auto _ : state) {
        free(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, r.x->Root(), 0, 0, kWidth, kHeight, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                              r.seg, 0),
            nullptr));
        benchmark::DoNotOptimize(r.bare);
    }
}
BENCHMARK(BM_ScanCapture);
BENCHMARK(BM_BareShmGetImage);

// ---- Application sharing on the same display ----

constexpr int kAppWindows = 30;
constexpr int kChosenWindows = 5;

struct AppRig {
    xcb_connection_t* programs = nullptr;  // the client that owns the test windows
    std::vector<xcb_window_t> chosen;
    rchost::AppSharingAtoms atoms;
    rchost::AppStackReader reader;  // the scanner's, kept from pass to pass
    std::unique_ptr<rchost::ShmCapture> box;  // the chosen windows' bounding box
    rchost::PixelRect bounds;
    std::vector<std::uint8_t> boxPrevious, screenPrevious;
};

AppRig& Apps() {
    static AppRig rig;
    return rig;
}

// 30 windows of assorted sizes over the screen, some overlapping, each of its own program;
// every sixth one is chosen.
bool StartApps() {
    CaptureRig& r = Rig();
    AppRig& a = Apps();
    if (!r.x) return false;
    a.programs = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(a.programs)) return false;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(a.programs)).data;
    const char pidName[] = "_NET_WM_PID";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> pid(
        xcb_intern_atom_reply(a.programs, xcb_intern_atom(a.programs, 0, sizeof pidName - 1, pidName), nullptr),
        &std::free);
    if (!pid) return false;
    std::mt19937 random(30);
    for (int i = 0; i < kAppWindows; ++i) {
        const xcb_window_t w = xcb_generate_id(a.programs);
        const std::uint32_t values[] = {static_cast<std::uint32_t>(random()) & 0xFFFFFF, 1};
        const int width = 200 + static_cast<int>(random() % 500), height = 150 + static_cast<int>(random() % 350);
        const int x = static_cast<int>(random() % (kWidth - width)), y = static_cast<int>(random() % (kHeight - height));
        xcb_create_window(a.programs, XCB_COPY_FROM_PARENT, w, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        const std::uint32_t process = 1000u + static_cast<std::uint32_t>(i);
        xcb_change_property(a.programs, XCB_PROP_MODE_REPLACE, w, pid->atom, XCB_ATOM_CARDINAL, 32, 1, &process);
        xcb_map_window(a.programs, w);
        if (i % (kAppWindows / kChosenWindows) == 0) a.chosen.push_back(w);
    }
    free(xcb_get_input_focus_reply(a.programs, xcb_get_input_focus(a.programs), nullptr));
    xcb_connection_t* c = r.x->Connection();
    a.atoms = rchost::AppSharingAtoms::Intern(c);
    const auto read = a.reader.Read(c, r.x->Root(), a.atoms, a.chosen, {});
    a.bounds = rchost::ComposeAppAreas(read.stack, rchost::PixelRect{0, 0, kWidth, kHeight}).bounds;
    a.box = rchost::ShmCapture::Create(*r.x, a.bounds.width, a.bounds.height);
    if (!a.box) return false;
    a.boxPrevious.assign(a.box->Stride() * static_cast<std::size_t>(a.bounds.height), 0);
    a.screenPrevious.assign(r.scan->Stride() * static_cast<std::size_t>(kHeight), 0);
    std::printf("application sharing: %zu chosen windows, bounding box %d x %d at %d, %d\n",
                a.chosen.size(), a.bounds.width, a.bounds.height, a.bounds.x, a.bounds.y);
    return true;
}

void BM_AppShareScan(benchmark::State& state) {
    CaptureRig& r = Rig();
    AppRig& a = Apps();
    if (!a.box) return state.SkipWithError("no display");
    xcb_connection_t* c = r.x->Connection();
    const rchost::SourceFormat format = r.x->RootFormat();
    for (auto _ : state) {
        const auto read = a.reader.Read(c, r.x->Root(), a.atoms, a.chosen, {});
        const auto areas = rchost::ComposeAppAreas(read.stack, rchost::PixelRect{0, 0, kWidth, kHeight});
        a.box->Grab(a.bounds.x, a.bounds.y);
        const rchost::PictureView current{a.box->Bits(), a.box->Stride(), a.box->PixelBytes(),
                                          a.bounds.width, a.bounds.height};
        rchost::PaintAppSharingAreas(current, format, a.bounds, 0, 0, areas);
        const rchost::PictureView previous{a.boxPrevious.data(), a.box->Stride(), a.box->PixelBytes(),
                                           a.bounds.width, a.bounds.height};
        benchmark::DoNotOptimize(rchost::CompareTiles(current, previous));
    }
}

void BM_WholeScreenScan(benchmark::State& state) {
    CaptureRig& r = Rig();
    AppRig& a = Apps();
    if (!r.scan) return state.SkipWithError("no display");
    for (auto _ : state) {
        r.scan->Grab(0, 0);
        const rchost::PictureView current{r.scan->Bits(), r.scan->Stride(), r.scan->PixelBytes(),
                                          kWidth, kHeight};
        const rchost::PictureView previous{a.screenPrevious.data(), r.scan->Stride(),
                                           r.scan->PixelBytes(), kWidth, kHeight};
        benchmark::DoNotOptimize(rchost::CompareTiles(current, previous));
    }
}
BENCHMARK(BM_AppShareScan);
BENCHMARK(BM_WholeScreenScan);

// ---- Wire bytes of a scripted session ----

constexpr int kBpp = 3;

// A 24-bit screen in memory with the few things the script draws.
struct Screen {
    Screen() : pixels(static_cast<std::size_t>(kWidth) * kHeight * kBpp) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) Set(x, y, 0x3A6EA5 + ((x / 64 + y / 64) % 2) * 0x050505);
    }
    void Set(int x, int y, std::uint32_t rgb) {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
        std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * kWidth + x) * kBpp];
        p[0] = static_cast<std::uint8_t>(rgb);
        p[1] = static_cast<std::uint8_t>(rgb >> 8);
        p[2] = static_cast<std::uint8_t>(rgb >> 16);
    }
    void Fill(int x, int y, int w, int h, std::uint32_t rgb) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) Set(i, j, rgb);
    }
    // An 8 x 14 glyph: a few strokes of dark pixels, shaped by the seed.
    void Glyph(int x, int y, unsigned seed) {
        std::mt19937 r(seed);
        for (int stroke = 0; stroke < 3; ++stroke) {
            const bool down = r() % 2 == 0;
            const int at = static_cast<int>(r() % 7);
            for (int k = 0; k < (down ? 11 : 6); ++k)
                Set(down ? x + at : x + 1 + k, down ? y + 2 + k : y + 2 + at + (int)(r() % 2), 0x101010);
        }
    }
    rchost::PictureView View() {
        return rchost::PictureView{pixels.data(), static_cast<std::size_t>(kWidth) * kBpp, kBpp,
                                   kWidth, kHeight};
    }
    std::vector<std::uint8_t> pixels;
};

// The text area: 60 lines of 16 pixels at (200, 150), 800 wide.
constexpr int kTextX = 200, kTextY = 150, kTextW = 800, kLine = 16, kLines = 36;

void DrawTextArea(Screen& s, int firstLine) {
    s.Fill(kTextX, kTextY, kTextW, kLines * kLine, 0xFFFFFF);
    for (int line = 0; line < kLines; ++line)
        for (int col = 0; col < 80; ++col)
            if ((line + firstLine) * 31 % 7 + col % 13 != 0)
                s.Glyph(kTextX + 4 + col * 9, kTextY + line * kLine,
                        static_cast<unsigned>((line + firstLine) * 101 + col));
}

void DrawWindow(Screen& s, int x, int y) {
    s.Fill(x, y, 400, 24, 0x1F3F7F);
    s.Fill(x, y + 24, 400, 276, 0xECECEC);
    for (int i = 0; i < 20; ++i) s.Glyph(x + 10 + i * 9, y + 6, 900u + static_cast<unsigned>(i));
    s.Fill(x + 20, y + 60, 360, 200, 0xFFFFFF);
}

// The wire bytes of one rectangle message from `picture`: the link's header and body, the body
// deflated when the message is a large rectangle and deflating halves it.
std::size_t WireBytes(const rchost::PictureView& picture, const rchost::PixelRect& r) {
    std::vector<std::uint8_t> rows;
    rows.reserve(static_cast<std::size_t>(r.width) * r.height * kBpp);
    for (int y = r.y; y < r.y + r.height; ++y) {
        const std::uint8_t* p = picture.bits + y * picture.stride + static_cast<std::size_t>(r.x) * kBpp;
        rows.insert(rows.end(), p, p + static_cast<std::size_t>(r.width) * kBpp);
    }
    std::vector<std::uint8_t> message;
    rc::AppendRect(message, rc::RectHeader{r.x, r.y, r.width, r.height, 0}, rows);
    netsession::LinkContext link;
    const std::uint32_t flags =
        message.size() > netsession::kCompressAbove ? netsession::kLinkCompressed : 0;
    std::vector<std::uint8_t> out;
    netsession::BuildLinkMessage(link, 3, 0, message, nullptr, flags, false, false, out);
    return out.size();
}

// The box of the pixels that differ within one tile.
rchost::PixelRect ChangedBox(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                             const rchost::PixelRect& tile) {
    int left = kWidth, top = kHeight, right = -1, bottom = -1;
    for (int y = tile.y; y < tile.y + tile.height; ++y)
        for (int x = tile.x; x < tile.x + tile.width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x) * kBpp;
            if (std::memcmp(&a[at], &b[at], kBpp) != 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

struct WireTotals {
    std::size_t ours = 0;
    std::size_t boxes = 0;
};

// One scan after the screen changed: our rectangles against the precise boxes.
void Scan(Screen& screen, std::vector<std::uint8_t>& previous, WireTotals& totals) {
    const std::vector<std::uint8_t> before = previous;
    rchost::PictureView prev{previous.data(), static_cast<std::size_t>(kWidth) * kBpp, kBpp,
                             kWidth, kHeight};
    const auto tiles = rchost::CompareTiles(screen.View(), prev);
    for (const auto& r : rchost::MergeTiles(tiles)) totals.ours += WireBytes(screen.View(), r);
    for (const auto& tile : tiles) {
        const auto box = ChangedBox(screen.pixels, before, tile);
        if (box.width > 0) totals.boxes += WireBytes(screen.View(), box);
    }
}

struct WireFigures {
    double all = 0;
    double typing = 0;
};

WireFigures ScriptedWireBytes() {
    Screen screen;
    DrawTextArea(screen, 0);
    std::vector<std::uint8_t> previous = screen.pixels;
    WireTotals typing, all;
    // Typing 60 glyphs on a fresh line at the bottom of the text area.
    const int typeY = kTextY + (kLines - 1) * kLine;
    screen.Fill(kTextX, typeY, kTextW, kLine, 0xFFFFFF);
    Scan(screen, previous, all);
    for (int i = 0; i < 60; ++i) {
        screen.Glyph(kTextX + 4 + i * 9, typeY, 5000u + static_cast<unsigned>(i));
        Scan(screen, previous, typing);
    }
    all.ours += typing.ours;
    all.boxes += typing.boxes;
    // Scrolling the text area by a line, 10 times.
    for (int i = 1; i <= 10; ++i) {
        DrawTextArea(screen, i);
        Scan(screen, previous, all);
    }
    // Dragging a 400 x 300 window in 15 steps over the desktop.
    Screen desktop;
    const std::vector<std::uint8_t> behind = desktop.pixels;
    int wx = 1100, wy = 300;
    for (int i = 0; i < 15; ++i) {
        // Put back what the window covered, then draw it at its next place.
        for (int y = wy; y < wy + 300; ++y)
            std::memcpy(&screen.pixels[(static_cast<std::size_t>(y) * kWidth + wx) * kBpp],
                        &behind[(static_cast<std::size_t>(y) * kWidth + wx) * kBpp], 400 * kBpp);
        wx += 23;
        wy += 17;
        DrawWindow(screen, wx, wy);
        Scan(screen, previous, all);
    }
    WireFigures f;
    f.all = all.boxes ? static_cast<double>(all.ours) / all.boxes : 0;
    f.typing = typing.boxes ? static_cast<double>(typing.ours) / typing.boxes : 0;
    std::printf("wire bytes: all %zu vs %zu boxes, typing %zu vs %zu boxes\n", all.ours,
                all.boxes, typing.ours, typing.boxes);
    return f;
}

double Ratio(const std::string& a, const std::string& b) {
    const auto& t = Times();
    auto x = t.find(a), y = t.find(b);
    return x == t.end() || y == t.end() || y->second <= 0 ? 0 : x->second / y->second;
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::DisplayVariable savedDisplay;
    if (!StartRig()) std::fprintf(stderr, "no private Xvfb: the capture figure is 0\n");
    else if (!StartApps()) std::fprintf(stderr, "no test windows: the application-sharing figure is 0\n");
    auto args = bench::WithDefaultRuns(argc, argv);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    std::printf("BENCH screen_change_detect_1080p24 ratio=%.3f goal=<=2.0\n",
                Ratio("BM_Compare24", "BM_Memcmp24"));
    std::printf("BENCH screen_change_detect_1080p16 ratio=%.3f goal=<=2.0\n",
                Ratio("BM_Compare16", "BM_Memcmp16"));
    std::printf("BENCH screen_change_detect_1080p24_changed ratio=%.3f goal=<=2.5\n",
                Ratio("BM_Compare24Changed", "BM_Memcmp24"));
    std::printf("BENCH screen_capture_1080p ratio=%.3f goal=<=2.5\n",
                Ratio("BM_ScanCapture", "BM_BareShmGetImage"));
    std::printf("BENCH appshare_scan ratio=%.3f goal=<=2.0\n",
                Ratio("BM_AppShareScan", "BM_WholeScreenScan"));
    const WireFigures wire = ScriptedWireBytes();
    std::printf("BENCH screen_wire_bytes ratio=%.3f goal=<=1.2\n", wire.all);
    std::printf("BENCH screen_wire_bytes_typing ratio=%.3f goal=<=2.0\n", wire.typing);
    return 0;
}
