// The export's threads without widgets: the feed renders on its own thread (the session link's
// dispatch thread) while another thread, in the dialog's place, presses Export and then Cancel
// or stops the plug-in in mid-render. Also built with ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tests/temp_dir.h"
#include "plugins/media/recexport/recexport_ctrl.h"
#include "plugins/media/recexport/tests/avi_read_back.h"
#include "plugins/screen/common/rc_messages.h"

namespace {

using namespace recexport;
using Bytes = std::vector<std::uint8_t>;

Bytes ThreadsFormat(int w, int h) {
    rc::ScreenFormat f;
    f.captureWidth = f.screenWidth = w;
    f.captureHeight = f.screenHeight = h;
    f.bitsPerPixel = 24;
    return rc::WriteFormat(f);
}

Bytes ThreadsRect(int w, int h, std::uint8_t shade) {
    Bytes message;
    rc::AppendRect(message, {0, 0, w, h, w * h * 3}, Bytes(static_cast<std::size_t>(w * h * 3), shade));
    return message;
}

// The dialog's stand-in: Export is pressed on a thread of its own, as the GUI thread would;
// progress and previews arrive from the feed's thread.
class DialogThreadView final : public ExportView {
  public:
    explicit DialogThreadView(ExportSettings settings) : settings_(std::move(settings)) {}
    ~DialogThreadView() override {
        if (gui_.joinable()) gui_.join();
    }
    bool Open(std::shared_ptr<CRecexportCtrl> ctrl, platform::Event&, std::uint32_t) override {
        std::weak_ptr<CRecexportCtrl> weak = ctrl;
        gui_ = std::thread([this, weak] {
            if (auto c = weak.lock()) {
                ExportSettings s = settings_;
                s.frameIntervalMs = c->DefaultFrameInterval();
                exported = c->Export(s) == ExportResult::kStarted;
            }
        });
        return true;
    }
    void ShowProgress(std::uint64_t, int percent) override { lastPercent = percent; }
    void ShowPreview(QImage copy) override {
        std::lock_guard lock(mutex_);
        preview_ = std::move(copy);
        ++previews;
    }
    void RenderFinished() override { finished = true; }
    void WriteFailed() override {}
    void Close() override { closed = true; }

    std::atomic<bool> exported{false};
    std::atomic<int> lastPercent{-1};
    std::atomic<int> previews{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> closed{false};

  private:
    ExportSettings settings_;
    std::thread gui_;
    std::mutex mutex_;
    QImage preview_;
};

class ExportThreads : public ::testing::Test {
  protected:
    // Scans and renders 30 s of a 64 x 48 screen, a picture every 100 ms, on a feed thread that
    // waits for each reply as the session link does; `interrupt` runs on another thread once
    // the render is under way. Answers the frames in the file.
    std::size_t RunAndInterrupt(const std::function<void(CRecexportCtrl&)>& interrupt) {
        ExportSettings s;
        s.path = dir / "threads.avi";
        s.selection = {true, true, true, true, false};
        s.handler = "HFYU";
        auto* view = new DialogThreadView(s);
        ctrl = std::make_shared<CRecexportCtrl>(
            std::unique_ptr<ExportView>(view),
            [this](std::uint8_t r) {
                std::lock_guard lock(mutex);
                replies.push_back(r);
            },
            5000);
        std::vector<std::pair<std::uint64_t, Bytes>> records = {{0, ThreadsFormat(64, 48)}};
        for (int i = 1; i <= 300; ++i) records.push_back({static_cast<std::uint64_t>(i) * 100, ThreadsRect(64, 48, static_cast<std::uint8_t>(i))});
        std::atomic<int> rendered{0};
        std::thread feed([&] {
            for (const auto& [t, m] : records) ctrl->OnExportRecord({EXPORT_SCAN, 3, t, "h"}, m);
            ctrl->OnExportRecord({EXPORT_SCAN_END, 0, 30000, ""}, {});
            // The feed goes on once the reply came.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (ReplyCount() == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (const auto& [t, m] : records) {
                ctrl->OnExportRecord({EXPORT_RENDER, 3, t, "h"}, m);
                ++rendered;
            }
            ctrl->OnExportRecord({EXPORT_RENDER_END, 0, 0, ""}, {});
        });
        std::thread other([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (rendered.load() < 40 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            interrupt(*ctrl);
        });
        other.join();
        feed.join();
        ctrl->Shutdown();
        EXPECT_TRUE(view->exported.load());
        EXPECT_FALSE(view->finished.load());
        const auto avi = recexporttest::ReadAvi((dir / "threads.avi").string());
        EXPECT_TRUE(avi.opened);
        EXPECT_EQ(avi.decodeErrors, 0);
        return avi.frames.size();
    }
    std::size_t ReplyCount() {
        std::lock_guard lock(mutex);
        return replies.size();
    }

    platform::testing::TempDir dir;
    std::shared_ptr<CRecexportCtrl> ctrl;
    std::mutex mutex;
    std::vector<std::uint8_t> replies;
};

TEST_F(ExportThreads, CancelInMidRenderKeepsACompleteFile) {
    const std::size_t frames = RunAndInterrupt([](CRecexportCtrl& c) { c.Cancel(); });
    EXPECT_EQ(replies, (std::vector<std::uint8_t>{1, 0}));
    EXPECT_GE(frames, 1u);
    EXPECT_LT(frames, 150u);  // 30 s at 5 frames a second would be 150
}

TEST_F(ExportThreads, StopInMidRenderKeepsACompleteFile) {
    const std::size_t frames = RunAndInterrupt([](CRecexportCtrl& c) { c.RequestStop(); });
    EXPECT_EQ(replies, (std::vector<std::uint8_t>{1}));
    EXPECT_GE(frames, 1u);
    EXPECT_LT(frames, 150u);
}

}  // namespace
