// The library's exports: calls from rchost's threads reach the one frame on the GUI thread.
#include <QGuiApplication>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "platform/qt/gui_executor.h"
#include "plugins/screen/viewportkit/desktop_control.h"
#include "plugins/screen/viewportkit/viewportkit.h"

namespace viewportkit {
namespace {

// The bound of a call that waits for the GUI thread.
constexpr unsigned kGuiWaitMs = 10000;

// The one frame; touched on the GUI thread only.
std::unique_ptr<CDesktopControl>& Frame() {
    static std::unique_ptr<CDesktopControl> frame;
    return frame;
}

std::mutex& StateLock() {
    static std::mutex lock;
    return lock;
}

ZqViewportState& SharedState() {
    static ZqViewportState state;
    return state;
}

bool GuiPresent() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app && QGuiApplication::platformName() == "xcb";
}

// Queues work for the GUI thread without waiting.
void PostToGui(std::function<void()> work) {
    auto executor = platform::qt::GuiExecutor();
    if (!executor) return;
    executor->PostTask(platform::ExecutorTask{std::move(work), [] {}});
}

}  // namespace

void PublishFrameState(const ZqViewportState& state) {
    std::lock_guard<std::mutex> lock(StateLock());
    SharedState() = state;
}

}  // namespace viewportkit

using viewportkit::Frame;

VIEWPORTKIT_API int StartZqViewport(std::int32_t left, std::int32_t top, std::int32_t width,
                                    std::int32_t height, std::int32_t regionMode,
                                    std::int32_t bitsPerPixel, std::int32_t scanRate,
                                    std::int32_t broadcasting, std::int32_t acceleration,
                                    std::int32_t layered, std::int32_t serviceMode,
                                    void* hostWindow) {
    if (!viewportkit::GuiPresent()) return 0;
    viewportkit::FrameStart start;
    start.left = left;
    start.top = top;
    start.width = width;
    start.height = height;
    start.regionMode = regionMode != 0;
    start.bitsPerPixel = bitsPerPixel;
    start.scanRate = scanRate;
    start.broadcasting = broadcasting != 0;
    start.acceleration = acceleration;
    start.layered = layered;
    start.serviceMode = serviceMode != 0;
    start.host = platform::WindowHandleFromPointer(hostWindow);
    auto built = std::make_shared<bool>(false);
    const auto status = platform::qt::RunOnGuiThread(
        [start, built] {
            Frame().reset();
            Frame() = std::make_unique<viewportkit::CDesktopControl>(start);
            *built = true;
        },
        viewportkit::kGuiWaitMs);
    return status == platform::qt::GuiCallStatus::Done && *built ? 1 : 0;
}

VIEWPORTKIT_API void StopZqViewport() {
    platform::qt::RunOnGuiThread([] { Frame().reset(); }, viewportkit::kGuiWaitMs);
}

VIEWPORTKIT_API void EnableZqViewportCloseBtn() {
    platform::qt::RunOnGuiThread(
        [] {
            if (Frame()) Frame()->EnableCloseBtn();
        },
        viewportkit::kGuiWaitMs);
}

VIEWPORTKIT_API void SetVPSizeAndColorAndFreeze(std::int32_t width, std::int32_t height,
                                                std::int32_t bitsPerPixel) {
    viewportkit::PostToGui([width, height, bitsPerPixel] {
        if (Frame()) Frame()->SetSizeAndColorAndFreeze(width, height, bitsPerPixel);
    });
}

VIEWPORTKIT_API void ProcessMouseMsg(const char* sender, std::int32_t tool, std::int32_t colour,
                                     std::int32_t thickness, std::uint32_t message,
                                     std::uint32_t keyFlags, std::int32_t x, std::int32_t y,
                                     const tagLOGFONTA* font, const char* text,
                                     std::int32_t textLength) {
    (void)keyFlags;
    // Copies: the caller's buffers live only during the call.
    std::string who = sender ? sender : "";
    viewportkit::RemoteRecord record{tool, colour, thickness, message, QPoint(x, y), {}, {}};
    if (font) {
        rc::StrokeFont& f = record.font;
        f.height = font->lfHeight;
        f.width = font->lfWidth;
        f.escapement = font->lfEscapement;
        f.orientation = font->lfOrientation;
        f.weight = font->lfWeight;
        f.italic = font->lfItalic;
        f.underline = font->lfUnderline;
        f.strikeOut = font->lfStrikeOut;
        f.charSet = font->lfCharSet;
        f.outPrecision = font->lfOutPrecision;
        f.clipPrecision = font->lfClipPrecision;
        f.quality = font->lfQuality;
        f.pitchAndFamily = font->lfPitchAndFamily;
        const char* face = font->lfFaceName;
        f.faceName.assign(face, std::find(face, face + sizeof font->lfFaceName - 1, '\0'));
    }
    // The text is bounded by its length, and ends at its NUL within it.
    if (text && textLength > 0) {
        const char* end = text + textLength;
        record.text.assign(text, std::find(text, end, '\0'));
    }
    viewportkit::PostToGui([who, record = std::move(record)] {
        if (Frame()) Frame()->RemoteStroke(who, record);
    });
}

VIEWPORTKIT_API std::int32_t RNIGetCompatibleVersion() { return 0x20000; }

VIEWPORTKIT_API void GetZqViewportState(ZqViewportState* state) {
    if (!state) return;
    std::lock_guard<std::mutex> lock(viewportkit::StateLock());
    *state = viewportkit::SharedState();
}
