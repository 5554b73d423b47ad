// The recording export against the ffmpeg program encoding the same frames. A 60-second
// recording is built by hand (a 1024 x 768 x 24 screen: one full frame, then 5 scans a second
// that change 8 tiles and move a 300 x 200 window; 1541-byte MS ADPCM voice packets every
// 375 ms from one speaker; a chat line every 5 s) and fed to the control object twice, as the
// session link feeds it: the scan, then the render, with the real dialog on Qt's offscreen
// platform driven through its widgets. The time counted is the export from the first record to
// the closed and renamed file, less the time the dialog waits for the Export click.
//
// The reference: the recording exported once with HFYU, its frames decoded into a raw BGR24
// file, and ffmpeg encoding that file at 5 frames/second with the export's encoder, GOP and
// quantiser, the export's audio stream copied. Prints BENCH lines.
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugins/media/recexport/compressor_table.h"
#include "plugins/media/recexport/export_dlg.h"
#include "plugins/media/recexport/recexport_ctrl.h"
#include "plugins/media/recexport/tests/widget_lookup.h"
#include "plugins/screen/common/rc_messages.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace recexport;
using recexporttest::FindShown;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr std::uint64_t kDurationMs = 60000;
constexpr int kIntervalMs = 200;
constexpr int kKeyEvery = 500;
constexpr int kQuality = 7000;

struct Record {
    std::uint8_t channel;
    std::uint64_t time;
    std::string sender;
    Bytes message;
};

// Rows of BGR pixels: a texture that differs with the seed, so that the encoders have work.
Bytes Texture(int w, int h, std::uint32_t seed) {
    Bytes rows(static_cast<std::size_t>(w) * h * 3);
    std::mt19937 rng(seed);
    const std::uint8_t base = static_cast<std::uint8_t>(rng());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 3;
            rows[at] = static_cast<std::uint8_t>(base + x * 3 + (rng() & 15));
            rows[at + 1] = static_cast<std::uint8_t>(base + y * 2 + ((x / 8 + y / 8) & 1) * 60);
            rows[at + 2] = static_cast<std::uint8_t>(base ^ (x + y));
        }
    return rows;
}

Bytes Solid(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    Bytes rows(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < rows.size(); i += 3) {
        rows[i] = b;
        rows[i + 1] = g;
        rows[i + 2] = r;
    }
    return rows;
}

void Rect(Bytes& message, int x, int y, int w, int h, const Bytes& rows) {
    rc::AppendRect(message, {x, y, w, h, static_cast<std::int32_t>(rows.size())}, rows);
}

std::vector<Record> Recording() {
    std::vector<Record> records;
    rc::ScreenFormat f;
    f.captureWidth = f.screenWidth = kWidth;
    f.captureHeight = f.screenHeight = kHeight;
    f.bitsPerPixel = 24;
    records.push_back({3, 0, "", rc::WriteFormat(f)});
    {
        Bytes full;
        Rect(full, 0, 0, kWidth, kHeight, Texture(kWidth, kHeight, 1));
        records.push_back({3, 10, "", std::move(full)});
    }
    constexpr int kTile = 64, kWinW = 300, kWinH = 200;
    const Bytes window = Texture(kWinW, kWinH, 2);
    const Bytes desktop = Solid(kWinW, kWinH, 0x70, 0x40, 0x20);
    std::mt19937 rng(34);
    int wx = 100, wy = 100;
    for (std::uint64_t t = 200; t < kDurationMs; t += 200) {
        Bytes scan;
        for (int i = 0; i < 8; ++i) {
            const int tx = static_cast<int>(rng() % (kWidth / kTile)) * kTile;
            const int ty = static_cast<int>(rng() % (kHeight / kTile)) * kTile;
            Rect(scan, tx, ty, kTile, kTile, Texture(kTile, kTile, static_cast<std::uint32_t>(rng())));
        }
        // The window moves: the place it left, then the window at its new place.
        Rect(scan, wx, wy, kWinW, kWinH, desktop);
        wx = (wx + 17) % (kWidth - kWinW);
        wy = (wy + 9) % (kHeight - kWinH);
        Rect(scan, wx, wy, kWinW, kWinH, window);
        records.push_back({3, t, "", std::move(scan)});
    }
    for (std::uint64_t t = 375; t < kDurationMs; t += 375) {
        Bytes speech(5 + 1536);
        speech[0] = 4;  // MS ADPCM
        for (std::size_t i = 5; i < speech.size(); ++i) speech[i] = static_cast<std::uint8_t>(rng());
        records.push_back({2, t, "u1", std::move(speech)});
    }
    for (std::uint64_t t = 2500; t < kDurationMs; t += 5000) {
        const std::string who = "ann";
        const std::string text = "line at " + std::to_string(t / 1000) + " s: the figures are on the next slide";
        Bytes chat(who.begin(), who.end());
        chat.push_back(0);
        chat.insert(chat.end(), text.begin(), text.end());
        chat.push_back(0);
        records.push_back({1, t, "", std::move(chat)});
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.time < b.time; });
    return records;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Polls the condition with the event loop running; false after ms milliseconds.
template <typename Condition>
bool WaitFor(Condition condition, int ms = 30000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// One export through the control object and the real dialog, the feed on a thread of its own
// as the session link's dispatch thread. The seconds from the first record to the closed file,
// less the time the dialog waits for the user; negative on failure.
double Export(const std::vector<Record>& records, const fs::path& path, const std::string& handler) {
    fs::remove(path);
    std::mutex mutex;
    std::vector<std::uint8_t> replies;
    auto repliesAre = [&](std::vector<std::uint8_t> expected) {
        std::lock_guard lock(mutex);
        return replies == expected;
    };
    auto view = MakeQtExportView();
    if (view == nullptr) return -1;
    const auto start = std::chrono::steady_clock::now();
    auto ctrl = std::make_shared<CRecexportCtrl>(
        std::move(view),
        [&](std::uint8_t r) {
            std::lock_guard lock(mutex);
            replies.push_back(r);
        },
        10000);
    std::thread feed([&] {
        for (const Record& r : records) ctrl->OnExportRecord({EXPORT_SCAN, r.channel, r.time, r.sender}, r.message);
        ctrl->OnExportRecord({EXPORT_SCAN_END, 0, kDurationMs, ""}, {});
    });
    double seconds = -1;
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "export with %s: %s\n", handler.c_str(), what);
        ctrl->RequestStop();
        WaitFor([] { return false; }, 200);
        if (feed.joinable()) feed.join();
        ctrl->Shutdown();
        return -1.0;
    };

    // The user's part: the file name, the compressor, then Export.
    QFileDialog* save = nullptr;
    if (!WaitFor([&] { return (save = FindShown<QFileDialog>("saveAs")) != nullptr; })) return fail("no save dialog");
    const auto asked = std::chrono::steady_clock::now();
    auto* name = save->findChild<QLineEdit*>("fileNameEdit");
    if (name == nullptr) return fail("no file name field");
    name->setText(QString::fromStdString(path.string()));
    QTest::keyClick(name, Qt::Key_Return);
    QPushButton* exportButton = nullptr;
    if (!WaitFor([&] {
            exportButton = FindShown<QPushButton>("id1018");
            return exportButton != nullptr && FindShown<QFileDialog>("saveAs") == nullptr;
        }))
        return fail("no Export button");
    feed.join();
    auto* codec = FindShown<QComboBox>("id1002");
    const int index = codec != nullptr ? codec->findData(QString::fromStdString(handler)) : -1;
    if (index < 0) return fail("compressor not listed");
    codec->setCurrentIndex(index);
    auto* quality = FindShown<QSlider>("id1022");
    auto* rate = FindShown<QLineEdit>("id1010");
    auto* keyFrames = FindShown<QLineEdit>("id1014");
    if (quality == nullptr || rate == nullptr || keyFrames == nullptr) return fail("no quality, rate or key frames");
    quality->setValue(kQuality / 1000);
    rate->setText(QString::number(1000 / kIntervalMs));
    keyFrames->setText(QString::number(kKeyEvery));
    const auto pressed = std::chrono::steady_clock::now();
    QTest::mouseClick(exportButton, Qt::LeftButton);
    if (!WaitFor([&] { return repliesAre({1}); })) return fail("no reply 1 to Export");

    // The render, as the link sends it on the reply.
    feed = std::thread([&] {
        for (const Record& r : records) ctrl->OnExportRecord({EXPORT_RENDER, r.channel, r.time, r.sender}, r.message);
        ctrl->OnExportRecord({EXPORT_RENDER_END, 0, 0, ""}, {});
    });
    QPushButton* done = nullptr;
    if (!WaitFor([&] { return (done = FindShown<QPushButton>("id1023")) != nullptr; }, 600000))
        return fail("no Done button");
    const auto finished = std::chrono::steady_clock::now();
    seconds = std::chrono::duration<double>(asked - start).count() +
              std::chrono::duration<double>(finished - pressed).count();
    feed.join();
    QTest::mouseClick(done, Qt::LeftButton);
    if (!WaitFor([&] { return repliesAre({1, 2}); })) return fail("no reply 2 to Done");
    ctrl->Shutdown();
    if (!fs::exists(path) || fs::file_size(path) == 0) {
        std::fprintf(stderr, "export with %s: no file\n", handler.c_str());
        return -1;
    }
    return seconds;
}

int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status != 0) std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
    return status;
}

// The seconds ffmpeg takes to encode the raw frames with the encoder's options.
double Ffmpeg(const fs::path& raw, const std::string& size, const fs::path& audioFrom, const std::string& options,
              const fs::path& out) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt bgr24 -video_size " +
                                size + " -framerate 5 -i '" + raw.string() + "' -i '" + audioFrom.string() +
                                "' -map 0:v -map 1:a -c:a copy " + options + " '" + out.string() + "'";
    const auto start = std::chrono::steady_clock::now();
    if (Run(command) != 0) return -1;
    return Seconds(start);
}

std::string Probe(const fs::path& file, const std::string& entries) {
    const std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=" + entries +
                                " -of csv=s=x:p=0 '" + file.string() + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == 'x')) out.pop_back();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const fs::path dir = fs::temp_directory_path() / ("tandelo-recexport-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    int failures = 0;

    const std::vector<Record> records = Recording();
    const fs::path lossless = dir / "hfyu.avi";
    const fs::path raw = dir / "frames.bgr";
    if (Export(records, lossless, "HFYU") < 0 ||
        Run("ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + lossless.string() +
            "' -map 0:v -f rawvideo -pix_fmt bgr24 '" + raw.string() + "'") != 0) {
        fs::remove_all(dir);
        return 1;
    }
    const std::string size = Probe(lossless, "width,height");
    std::printf("picture %s, %s frames\n", size.c_str(), Probe(lossless, "nb_frames").c_str());

    const std::string q = std::to_string(QuantiserForIcmQuality(kQuality));
    const std::string gop = std::to_string(kKeyEvery);
    struct Case {
        const char* name;
        const char* handler;
        std::string options;
        const char* goal;
        int runs;
    };
    const Case cases[] = {
        {"export_fmp4_vs_ffmpeg", "FMP4",
         "-c:v mpeg4 -vtag FMP4 -bf 0 -g " + gop + " -keyint_min " + gop + " -sc_threshold 1000000000 -q:v " + q,
         "<=1.5", 3},
        {"export_msvc_vs_ffmpeg", "MSVC",
         "-c:v msvideo1 -g " + gop + " -keyint_min " + std::to_string(kKeyEvery - 1), "<=1.2", 1},
    };
    for (const Case& c : cases) {
        // Taken in turn; the best of each counts.
        double ours = 1e9, theirs = 1e9;
        for (int run = 0; run < c.runs; ++run) {
            const double o = Export(records, dir / "ours.avi", c.handler);
            const double t = Ffmpeg(raw, size, lossless, c.options, dir / "ffmpeg.avi");
            if (o < 0 || t < 0) {
                ++failures;
                continue;
            }
            ours = std::min(ours, o);
            theirs = std::min(theirs, t);
        }
        if (ours >= 1e9 || theirs >= 1e9) continue;
        std::printf("%s: export %.2f s (%s frames, %ju bytes), ffmpeg %.2f s (%s frames, %ju bytes)\n", c.handler,
                    ours, Probe(dir / "ours.avi", "nb_frames").c_str(),
                    static_cast<std::uintmax_t>(fs::file_size(dir / "ours.avi")), theirs,
                    Probe(dir / "ffmpeg.avi", "nb_frames").c_str(),
                    static_cast<std::uintmax_t>(fs::file_size(dir / "ffmpeg.avi")));
        std::printf("BENCH %s ratio=%.3f goal=%s\n", c.name, ours / theirs, c.goal);
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
