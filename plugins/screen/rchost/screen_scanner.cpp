#include "plugins/screen/rchost/screen_scanner.h"

#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/debug.h"
#include "plugins/screen/rchost/masking.h"
#include "plugins/screen/rchost/paused_picture.h"

namespace rchost {
namespace {

bool IsArrowName(std::string_view name) {
    return name == "left_ptr" || name == "default" || name == "arrow";
}

std::uint32_t EncodeSource(std::uint32_t rgb, const SourceFormat& f) {
    auto put = [](std::uint32_t v8, std::uint32_t mask) -> std::uint32_t {
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        int width = 0;
        while (((mask >> (shift + width)) & 1) != 0) ++width;
        const std::uint32_t v = width >= 8 ? v8 << (width - 8) : v8 >> (8 - width);
        return (v << shift) & mask;
    };
    return put((rgb >> 16) & 0xFF, f.redMask) | put((rgb >> 8) & 0xFF, f.greenMask) |
           put(rgb & 0xFF, f.blueMask);
}

void WritePixel(std::uint8_t* p, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

CursorHandling CursorHandlingOf(int cursorMode) {
    switch (cursorMode) {
        case 2:
            return CursorHandling{false, true};
        case 3:
            return CursorHandling{true, true};
        default:
            return CursorHandling{true, false};
    }
}

ScreenScanner::ScreenScanner(ScanSink& sink, int bitsPerPixel, int scanPeriodMs, bool sharing,
                             CursorHandling cursor)
    : sink_(sink),
      requestedBits_(bitsPerPixel),
      scanPeriodMs_(scanPeriodMs),
      sharing_(sharing),
      hideArrow_(cursor.hideArrow),
      drawCursor_(cursor.draw) {}

ScreenScanner::~ScreenScanner() { Stop(); }

bool ScreenScanner::Start() {
    if (thread_.joinable()) return true;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        return false;
    }
    return true;
}

void ScreenScanner::Stop() {
    stop_.Set();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ScreenScanner::SetBitsPerPixel(int bits) {
    std::lock_guard<std::mutex> lock(lock_);
    requestedBits_ = bits;
    formatChanged_ = true;
}

void ScreenScanner::SetScanPeriod(int ms) {
    scanPeriodMs_.store(ms);
    InitDataChanged();
}

void ScreenScanner::InitDataChanged() {
    std::lock_guard<std::mutex> lock(lock_);
    initChanged_ = true;
}

void ScreenScanner::TakeBack() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        takeBack_ = true;
    }
    wake_.Set();
}

void ScreenScanner::SetSharing(bool on) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        sharing_ = on;
        if (on) formatChanged_ = true;  // resumed: format and a full frame
    }
    if (on) scan_.Set();
}

void ScreenScanner::Wake() { wake_.Set(); }

void ScreenScanner::SetViewport(std::optional<ScreenRect> area) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (viewport_ == area) return;
        viewport_ = area;
        formatChanged_ = true;
    }
    wake_.Set();
}

void ScreenScanner::SetScanning(bool on) {
    if (on)
        scan_.Set();
    else
        scan_.Reset();
}

void ScreenScanner::RequestStop() { stop_.Set(); }

void ScreenScanner::SendFormatAndPalette() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        sendFormat_ = true;
        fullFrame_ = true;
    }
    wake_.Set();
}

void ScreenScanner::RequestFullFrame() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        fullFrame_ = true;
    }
    wake_.Set();
}

void ScreenScanner::SetHideArrow(bool on) { hideArrow_.store(on); }

void ScreenScanner::SetMasking(std::vector<xcb_window_t> windows, xcb_window_t anchor) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        masked_ = std::move(windows);
        maskAnchor_ = anchor;
        maskChanged_ = true;
    }
    wake_.Set();
}

void ScreenScanner::ScreenChanged() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        screenChanged_ = true;
    }
    wake_.Set();
}

void ScreenScanner::SetApplicationSharing(SharedWindowList* list, bool wholeScreen,
                                          std::vector<xcb_window_t> ignored) {
    std::lock_guard<std::mutex> lock(lock_);
    apps_ = list;
    appWholeScreen_ = wholeScreen;
    appIgnored_ = std::move(ignored);
    formatChanged_ = true;
}

std::optional<RectRegion> ScreenScanner::SharedRegion() const {
    std::lock_guard<std::mutex> lock(areaLock_);
    return publishedShared_;
}

ScreenRect ScreenScanner::CaptureRect() const {
    std::lock_guard<std::mutex> lock(areaLock_);
    return publishedCapture_;
}

ScreenRect ScreenScanner::ScreenArea() const {
    std::lock_guard<std::mutex> lock(areaLock_);
    return publishedArea_;
}

void ScreenScanner::Run() {
    auto display = XDisplay::Open();
    if (!display) {
        platform::DebugLine("CScreenScanner: no display");
        sink_.DisplayLost();
        return;
    }
    xcb_connection_t* c = display->Connection();
    // DAMAGE on the root, as a hint of where to look.
    const auto* damageExt = xcb_get_extension_data(c, &xcb_damage_id);
    if (damageExt && damageExt->present) {
        free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        damage_ = xcb_generate_id(c);
        xcb_damage_create(c, damage_, display->Root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        damageEvent_ = damageExt->first_event + XCB_DAMAGE_NOTIFY;
    }
    const auto* fixesExt = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (fixesExt && fixesExt->present)
        free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    xcb_flush(c);

    while (!stop_.IsSet()) {
        bool sharing;
        bool paintPaused;
        {
            std::lock_guard<std::mutex> lock(lock_);
            sharing = sharing_;
            paintPaused = paintPausedOnce_;
            paintPausedOnce_ = false;
        }
        if (!sharing) {
            scan_.Reset();
            if (capture_.width == 0 && !UpdateCaptureArea(*display)) break;
            if (paintPaused) PaintPaused(*display);
            if (!sink_.Send(rc::WriteInit(sink_.InitData()), kMarkOther))
                platform::DebugLine("Init data send message FAILED!!!");
        }
        platform::Event* waits[] = {&stop_, &scan_};
        if (platform::WaitForAny(waits, 0xFFFFFFFFu) == 0) break;

        const std::uint64_t started = platform::SteadyMs();
        if (!Pass(*display)) break;

        const std::int64_t left =
            static_cast<std::int64_t>(started) + scanPeriodMs_.load() -
            static_cast<std::int64_t>(platform::SteadyMs());
        platform::Event* naps[] = {&stop_, &wake_};
        if (platform::WaitForAny(naps, left > 0 ? static_cast<std::uint32_t>(left) : 0) == 0)
            break;
    }
    if (lost_ || display->Lost()) {
        platform::DebugLine("CScreenScanner: the display went away");
        image_.reset();
        sink_.DisplayLost();
        return;
    }
    image_.reset();
}

void ScreenScanner::NoteDamage(const xcb_generic_event_t& event) {
    if (damage_ != 0 && (event.response_type & 0x7F) == damageEvent_) damaged_ = true;
}

bool ScreenScanner::Pass(XDisplay& display) {
    xcb_connection_t* c = display.Connection();
    // Events of our connection: damage notices, and the changes of the windows whose
    // properties application sharing keeps.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        if (!appReader_.Note(*event)) NoteDamage(*event);
        free(event);
    }
    if (display.Lost()) {
        lost_ = true;
        return false;
    }
    bool recompute;
    {
        std::lock_guard<std::mutex> lock(lock_);
        recompute = screenChanged_ || formatChanged_ || takeBack_ || initChanged_ || sendFormat_;
    }
    if (recompute && !UpdateCaptureArea(display)) return false;
    if (!image_) return true;  // nothing to capture into

    bool full, maskChanged;
    std::vector<xcb_window_t> masked;
    xcb_window_t anchor;
    {
        std::lock_guard<std::mutex> lock(lock_);
        full = fullFrame_;
        fullFrame_ = false;
        maskChanged = maskChanged_;
        maskChanged_ = false;
        masked = masked_;
        anchor = maskAnchor_;
    }
    // In application sharing the chosen windows may change without any drawing: every pass
    // composes.
    const std::uint64_t now = platform::SteadyMs();
    if (!full && !maskChanged && apps_ == nullptr && damage_ != 0 && !damaged_ &&
        now - lastFullPassMs_ < kFullScanIntervalMs)
        return true;
    if (damage_ != 0) {
        xcb_damage_subtract(c, damage_, XCB_NONE, XCB_NONE);
        xcb_flush(c);
        damaged_ = false;
    }
    lastFullPassMs_ = now;

    std::optional<AppSharingAreas> apps;
    if (apps_ != nullptr) {
        apps = ComposeApplications(display);
        if (!apps) {
            if (!display.Lost()) return true;
            lost_ = true;
            return false;
        }
        if (!image_) return true;
        std::lock_guard<std::mutex> lock(lock_);
        full = full || fullFrame_;  // a new bounding box size: a new format and a full frame
        fullFrame_ = false;
    }

    if (!image_->Grab(capture_.x, capture_.y)) {
        if (display.Lost()) {
            lost_ = true;
            return false;
        }
        // The area is not on the screen any more: read the screen again at the next pass.
        std::lock_guard<std::mutex> lock(lock_);
        screenChanged_ = true;
        return true;
    }
    const PictureView current{image_->Bits(), image_->Stride(), image_->PixelBytes(),
                              capture_.width, capture_.height};
    if (apps) {
        PaintAppSharingAreas(current, source_,
                             PixelRect{capture_.x, capture_.y, capture_.width, capture_.height},
                             screen_.x, screen_.y, *apps);
    } else if (!masked.empty() && anchor != 0) {
        const PixelRect area{capture_.x, capture_.y, capture_.width, capture_.height};
        for (const PixelRect& r : ReadCoveredAreas(c, display.Root(), anchor, masked, area))
            PaintPattern(current, source_, r, capture_.x - screen_.x, capture_.y - screen_.y);
    }
    if (drawCursor_) DrawCursor(display, apps ? &apps->shared : nullptr);

    const PictureView previous{previous_.data(), image_->Stride(), image_->PixelBytes(),
                               capture_.width, capture_.height};
    std::vector<PixelRect> rects;
    if (full) {
        const PixelRect all{0, 0, capture_.width, capture_.height};
        CopyArea(current, previous, all);
        rects.push_back(all);
    } else {
        rects = MergeTiles(CompareTiles(current, previous));
    }
    return SendRects(rects);
}

bool ScreenScanner::UpdateCaptureArea(XDisplay& display) {
    bool takeBack, initChanged, formatChanged, sendFormat, reread;
    int bits;
    std::optional<ScreenRect> viewport;
    {
        std::lock_guard<std::mutex> lock(lock_);
        takeBack = takeBack_;
        initChanged = initChanged_;
        formatChanged = formatChanged_;
        sendFormat = sendFormat_;
        reread = screenChanged_;
        bits = requestedBits_;
        viewport = viewport_;
        takeBack_ = initChanged_ = formatChanged_ = sendFormat_ = screenChanged_ = false;
    }
    const ScreenRect screen = reread ? display.TheScreen() : screen_;
    const bool screenChanged = screen != screen_;
    screen_ = screen;
    if (takeBack && !sink_.Send(rc::WriteTakeBack(), kMarkOther))
        platform::DebugLine("Disable Keyboard and mouse send message FAILED!!!");
    if ((initChanged || formatChanged) && !sink_.Send(rc::WriteInit(sink_.InitData()), kMarkOther))
        platform::DebugLine("Init data send message FAILED!!!");
    if (!(formatChanged || screenChanged || sendFormat) && image_) return true;

    // In application sharing without the whole screen, the shared windows' bounding box.
    if (apps_ != nullptr && !appWholeScreen_) viewport = appBounds_;
    // The viewport's rectangle, else the whole screen. An area that hangs over the screen's
    // right or bottom edge is moved back onto it with its size kept (within the screen).
    ScreenRect capture{screen.x, screen.y, std::max(screen.width, 0), std::max(screen.height, 0)};
    if (viewport && viewport->width > 0 && viewport->height > 0) {
        const int w = std::min(viewport->width, capture.width);
        const int h = std::min(viewport->height, capture.height);
        const int x = std::clamp(viewport->x, 0, std::max(capture.width - w, 0));
        const int y = std::clamp(viewport->y, 0, std::max(capture.height - h, 0));
        capture = ScreenRect{screen.x + x, screen.y + y, w, h};
    }
    source_ = display.RootFormat();
    const int wireBits = WireBitsFor(bits, source_.depth);
    const bool rebuild = !image_ || capture.width != capture_.width ||
                         capture.height != capture_.height || wireBits != wire_.bitsPerPixel ||
                         screenChanged;
    capture_ = capture;
    wire_ = MakeWireFormat(wireBits, source_);
    {
        std::lock_guard<std::mutex> lock(areaLock_);
        publishedCapture_ = capture_;
        publishedArea_ = ScreenRect{capture_.x - screen.x, capture_.y - screen.y, screen.width,
                                    screen.height};
    }
    if (rebuild && !RebuildBuffers(display)) return !display.Lost();

    rc::ScreenFormat format{capture_.width, capture_.height, screen.width, screen.height,
                            wire_.bitsPerPixel, wire_.redMask, wire_.greenMask, wire_.blueMask};
    if (!sink_.Send(rc::WriteFormat(format), kMarkOther))
        platform::DebugLine("Viewport host data send message FAILED!!!");
    if (wire_.bitsPerPixel == 8) {
        if (sink_.Send(rc::WritePalette(wire_.palette), kMarkOther))
            platform::DebugLine("-------> sent color palette!!!");
        else
            platform::DebugLine("Palette message FAILED!!!");
    }
    std::lock_guard<std::mutex> lock(lock_);
    fullFrame_ = true;
    return true;
}

bool ScreenScanner::RebuildBuffers(XDisplay& display) {
    platform::DebugLine("_______> CScreenScanner::SetBuffersAndDibHeader Started!");
    image_.reset();
    previous_.clear();
    if (capture_.width <= 0 || capture_.height <= 0) return true;  // nothing to share
    image_ = ShmCapture::Create(display, capture_.width, capture_.height);
    if (!image_) {
        platform::DebugLine("CScreenScanner: no shared-memory image; no pictures");
        return false;
    }
    previous_.assign(image_->Stride() * static_cast<std::size_t>(capture_.height), 0);
    return true;
}

void ScreenScanner::DrawCursor(XDisplay& display, const RectRegion* shared) {
    xcb_connection_t* c = display.Connection();
    auto* reply = xcb_xfixes_get_cursor_image_and_name_reply(
        c, xcb_xfixes_get_cursor_image_and_name(c), nullptr);
    if (!reply) return;
    std::unique_ptr<xcb_xfixes_get_cursor_image_and_name_reply_t, decltype(&std::free)> hold(
        reply, &std::free);
    const std::string_view name(xcb_xfixes_get_cursor_image_and_name_name(reply),
                                static_cast<std::size_t>(
                                    xcb_xfixes_get_cursor_image_and_name_name_length(reply)));
    if (hideArrow_.load() && IsArrowName(name)) return;
    // In application sharing only over the shared windows.
    if (shared != nullptr && !shared->Contains(reply->x, reply->y)) return;
    if (source_.indexed) return;  // no blending into colormap indices
    const std::uint32_t* argb = xcb_xfixes_get_cursor_image_and_name_cursor_image(reply);
    const int left = reply->x - reply->xhot - capture_.x;
    const int top = reply->y - reply->yhot - capture_.y;
    const int pixelBytes = image_->PixelBytes();
    for (int cy = 0; cy < reply->height; ++cy) {
        const int y = top + cy;
        if (y < 0 || y >= capture_.height) continue;
        for (int cx = 0; cx < reply->width; ++cx) {
            const int x = left + cx;
            if (x < 0 || x >= capture_.width) continue;
            const std::uint32_t p = argb[cy * reply->width + cx];
            const std::uint32_t alpha = p >> 24;
            if (alpha == 0) continue;
            std::uint8_t* dst = image_->Bits() + static_cast<std::size_t>(y) * image_->Stride() +
                                static_cast<std::size_t>(x) * pixelBytes;
            const std::uint32_t under = SourceRgb(dst, source_);
            std::uint32_t out = 0;
            for (int shift : {16, 8, 0}) {
                // Premultiplied source over the captured pixel.
                const std::uint32_t s = (p >> shift) & 0xFF;
                const std::uint32_t d = (under >> shift) & 0xFF;
                out |= std::min<std::uint32_t>(255, s + d * (255 - alpha) / 255) << shift;
            }
            WritePixel(dst, EncodeSource(out, source_), pixelBytes);
        }
    }
}

std::optional<AppSharingAreas> ScreenScanner::ComposeApplications(XDisplay& display) {
    xcb_connection_t* c = display.Connection();
    if (appAtoms_.pid == XCB_ATOM_NONE) appAtoms_ = AppSharingAtoms::Intern(c);
    std::vector<xcb_window_t> ignored;
    {
        std::lock_guard<std::mutex> lock(lock_);
        ignored = appIgnored_;
    }
    const PixelRect screen{screen_.x, screen_.y, screen_.width, screen_.height};
    AppSharingAreas areas;
    bool chosen = false;
    const bool locked = apps_->Compose([&](const std::vector<xcb_window_t>& windows) {
        chosen = !windows.empty();
        if (!chosen) return std::vector<xcb_window_t>{};
        AppStackRead read = appReader_.Read(c, display.Root(), appAtoms_, windows, ignored,
                                            [this](const xcb_generic_event_t& e) { NoteDamage(e); });
        areas = ComposeAppAreas(read.stack, screen);
        if (!read.gone.empty())
            platform::DebugLine("CScreenScanner: a shared window is gone; it leaves the list");
        return std::move(read.gone);
    });
    if (!locked) {
        platform::DebugLine("----> m_hAppSelListMutex Wait failed!!!!");
        return std::nullopt;
    }
    if (display.Lost()) return std::nullopt;
    {
        std::lock_guard<std::mutex> lock(areaLock_);
        publishedShared_.reset();
        if (chosen && !areas.shared.Empty()) {
            RectRegion relative;
            for (const PixelRect& r : areas.shared.Rects())
                relative.Add(PixelRect{r.x - screen_.x, r.y - screen_.y, r.width, r.height});
            publishedShared_ = std::move(relative);
        }
    }
    if (!chosen || appWholeScreen_ || areas.shared.Empty()) return areas;
    const ScreenRect box{areas.bounds.x - screen_.x, areas.bounds.y - screen_.y, areas.bounds.width,
                         areas.bounds.height};
    if (box.width != appBounds_.width || box.height != appBounds_.height) {
        // Another size: a new format and a full frame.
        appBounds_ = box;
        {
            std::lock_guard<std::mutex> lock(lock_);
            formatChanged_ = true;
        }
        if (!UpdateCaptureArea(display)) return std::nullopt;
    } else if (box != appBounds_) {
        // Only moved: the same picture from another place.
        appBounds_ = box;
        capture_.x = screen_.x + box.x;
        capture_.y = screen_.y + box.y;
        std::lock_guard<std::mutex> lock(areaLock_);
        publishedCapture_ = capture_;
        publishedArea_ = ScreenRect{box.x, box.y, screen_.width, screen_.height};
    }
    return areas;
}

void ScreenScanner::PaintPaused(XDisplay& display) {
    if (!image_) return;
    const PictureView current{image_->Bits(), image_->Stride(), image_->PixelBytes(),
                              capture_.width, capture_.height};
    PaintPausedPicture(display, current, source_);
    const PictureView previous{previous_.data(), image_->Stride(), image_->PixelBytes(),
                               capture_.width, capture_.height};
    const PixelRect all{0, 0, capture_.width, capture_.height};
    CopyArea(current, previous, all);
    {
        std::lock_guard<std::mutex> lock(lock_);
        fullFrame_ = false;
    }
    SendRects({all});
}

bool ScreenScanner::SendRects(const std::vector<PixelRect>& rects) {
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (!SendRect(rects[i], i + 1 == rects.size())) {
            platform::DebugLine("Host rectangle message FAILED!!!");
            return !stop_.IsSet();
        }
    }
    return true;
}

bool ScreenScanner::SendRect(const PixelRect& rect, bool last) {
    const std::size_t rowBytes = static_cast<std::size_t>(rect.width) * wire_.pixelBytes;
    // Bands of whole rows, each message within the bound.
    const std::size_t maxRows =
        std::max<std::size_t>(1, (kMaxRectMessageBytes - rc::kRectMessageHeadSize) /
                                     std::max<std::size_t>(rowBytes, 1));
    int y = rect.y;
    const int bottom = rect.y + rect.height;
    while (y < bottom) {
        const int rows = static_cast<int>(std::min<std::size_t>(maxRows, bottom - y));
        rowScratch_.resize(rowBytes * static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* src = image_->Bits() +
                                      static_cast<std::size_t>(y + r) * image_->Stride() +
                                      static_cast<std::size_t>(rect.x) * image_->PixelBytes();
            ConvertRow(src, rowScratch_.data() + rowBytes * static_cast<std::size_t>(r),
                       rect.width, source_, wire_);
        }
        std::vector<std::uint8_t> message;
        message.reserve(rc::kRectMessageHeadSize + rowScratch_.size());
        rc::AppendRect(message, rc::RectHeader{rect.x, y, rect.width, rows, 0}, rowScratch_);
        y += rows;
        const bool lastBand = last && y >= bottom;
        if (!sink_.Send(std::move(message), lastBand ? kMarkLastRect : kMarkMoreRects))
            return false;
    }
    return true;
}

}  // namespace rchost
