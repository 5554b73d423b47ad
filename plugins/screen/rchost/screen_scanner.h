// CScreenScanner: the capture engine of the sharing host. On a thread and an X connection of
// its own it copies the shared area of the screen once per scan period (MIT-SHM), draws the
// cursor into it (XFixes), compares it with the previous picture in 32 x 32 tiles and sends
// the changed areas as RC_RECTS; it sends RC_FORMAT when the area or depth changes, RC_PALETTE
// at 8 bits, RC_INIT when the host's init data change, and the paused picture.
//
// The host owns the scanner and talks to it through the setters below (any thread). The
// scanner sends through the host's ScanSink, which blocks while the previous message is still
// pending; Stop wakes every wait and joins the thread. A lost display ends the thread and is
// reported once through ScanSink::DisplayLost; it never ends the process.
//
// DAMAGE is only a hint: a pass without damage since the last one skips its capture and
// compare, but a full pass runs at least once a second. The screen's rectangle is read at the
// start and again after ScreenChanged (the host's RandR notifications) or a failed capture.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "plugins/screen/common/rc_messages.h"
#include "plugins/screen/rchost/app_sharing.h"
#include "plugins/screen/rchost/tile_compare.h"
#include "plugins/screen/rchost/x_display.h"

namespace rchost {

// A rectangle message whose bytes would pass this size goes out as bands of whole rows.
inline constexpr std::size_t kMaxRectMessageBytes = 4u << 20;
// The longest a pass may be skipped on DAMAGE's word.
inline constexpr std::uint32_t kFullScanIntervalMs = 1000;

// Marks of the host's messages, as SendMsg hands them back.
inline constexpr std::int32_t kMarkMoreRects = 1;
inline constexpr std::int32_t kMarkLastRect = -1;
inline constexpr std::int32_t kMarkOther = 0;

class ScanSink {
  public:
    virtual ~ScanSink() = default;
    // Hands one message over; false when the host is stopping (the message is dropped).
    virtual bool Send(std::vector<std::uint8_t> message, std::int32_t mark) = 0;
    // The host's current init data (RC_INIT).
    virtual rc::HostInitData InitData() = 0;
    // The scanner's display went away; called once, on the scanner's thread.
    virtual void DisplayLost() {}
};

struct CursorHandling {
    bool draw = true;
    bool hideArrow = false;
};

// The cursor handling of a cursor mode (0 to 3; others as 0 without the control link).
CursorHandling CursorHandlingOf(int cursorMode);

class ScreenScanner {
  public:
    ScreenScanner(ScanSink& sink, int bitsPerPixel, int scanPeriodMs, bool sharing,
                  CursorHandling cursor);
    ~ScreenScanner();
    ScreenScanner(const ScreenScanner&) = delete;
    ScreenScanner& operator=(const ScreenScanner&) = delete;

    // Starts the thread; false when it could not be made.
    bool Start();
    // Ends every wait of the thread and joins it. Idempotent.
    void Stop();

    void SetBitsPerPixel(int bits);  // format changed
    void SetScanPeriod(int ms);
    void InitDataChanged();          // RC_INIT at the next pass
    void TakeBack();                 // [14][12] at the next pass
    void SetSharing(bool on);        // sharing on (live pictures) or off (paused picture)
    void SetScanning(bool on);       // the scan event alone: scanning resumes or pauses
    void RequestStop();              // ends every wait; Stop joins
    void Wake();                     // input arrived: scan now
    void SendFormatAndPalette();     // RC_REFRESH_ALL
    void RequestFullFrame();         // RC_REFRESH_PICTURE
    void SetHideArrow(bool on);
    // The display changed (a RandR notification): the screen is read again at the next pass.
    void ScreenChanged();
    // The windows to keep out of the picture and the masking anchor (X window ids); an empty
    // list or anchor 0 masks nothing.
    void SetMasking(std::vector<xcb_window_t> windows, xcb_window_t anchor);
    // The viewport frame's area, measured from the screen's top-left corner (none: the whole
    // screen is captured). The capture area follows at the next pass.
    void SetViewport(std::optional<ScreenRect> area);

    // Application sharing, set before Start: the picture is made of the windows of `list` (the
    // caller keeps it until the scanner has stopped); the capture is their bounding box, or the
    // whole screen with `wholeScreen`. `ignored` windows (the viewport frame's) never cover.
    void SetApplicationSharing(SharedWindowList* list, bool wholeScreen,
                               std::vector<xcb_window_t> ignored);
    // In application sharing, the shared windows' area measured from the screen's top-left
    // corner (as ScreenArea's origin); none otherwise, or while no window is shared.
    std::optional<RectRegion> SharedRegion() const;

    // The capture rectangle in root coordinates (empty before the first pass).
    ScreenRect CaptureRect() const;
    // The capture rectangle's origin relative to the screen, and the screen's size.
    ScreenRect ScreenArea() const;

  private:
    void Run();
    bool Pass(XDisplay& display);
    // A damage notice of the connection marks the screen as drawn on.
    void NoteDamage(const xcb_generic_event_t& event);
    bool UpdateCaptureArea(XDisplay& display);
    bool RebuildBuffers(XDisplay& display);
    // Reads the chosen windows' areas and moves the capture to their bounding box; none when
    // the list's lock could not be had or the display failed.
    std::optional<AppSharingAreas> ComposeApplications(XDisplay& display);
    void DrawCursor(XDisplay& display, const RectRegion* shared);
    void PaintPaused(XDisplay& display);
    bool SendRects(const std::vector<PixelRect>& rects);
    bool SendRect(const PixelRect& rect, bool last);

    ScanSink& sink_;
    std::thread thread_;
    platform::Event stop_{platform::ResetMode::Manual, false};
    platform::Event scan_{platform::ResetMode::Manual, true};
    platform::Event wake_{platform::ResetMode::Auto, false};

    // Set by the host, read and cleared by the thread.
    mutable std::mutex lock_;
    int requestedBits_;
    std::atomic<int> scanPeriodMs_;
    bool formatChanged_ = true;
    bool screenChanged_ = true;
    bool initChanged_ = true;
    bool takeBack_ = false;
    bool sendFormat_ = false;
    bool fullFrame_ = true;
    bool sharing_;
    bool paintPausedOnce_ = true;
    std::atomic<bool> hideArrow_;
    std::vector<xcb_window_t> masked_;  // under lock_
    xcb_window_t maskAnchor_ = 0;       // under lock_
    std::optional<ScreenRect> viewport_;  // under lock_
    bool maskChanged_ = false;          // under lock_: the next pass captures
    const bool drawCursor_;
    SharedWindowList* apps_ = nullptr;
    bool appWholeScreen_ = false;
    std::vector<xcb_window_t> appIgnored_;
    // The shared windows' bounding box, measured from the screen's corner.
    ScreenRect appBounds_{0, 0, 500, 300};
    AppSharingAtoms appAtoms_;
    AppStackReader appReader_;

    // The thread's own state.
    ScreenRect screen_;         // the screen in root coordinates
    ScreenRect capture_;        // in root coordinates
    mutable std::mutex areaLock_;
    ScreenRect publishedCapture_;
    ScreenRect publishedArea_;
    std::optional<RectRegion> publishedShared_;
    SourceFormat source_;
    WireFormat wire_;
    std::unique_ptr<ShmCapture> image_;
    std::vector<std::uint8_t> previous_;
    std::vector<std::uint8_t> rowScratch_;
    std::uint32_t damage_ = 0;
    std::uint8_t damageEvent_ = 0;
    bool damaged_ = true;
    std::uint64_t lastFullPassMs_ = 0;
    bool lost_ = false;
};

}  // namespace rchost
