// CRchostCtrl: the one control object of the sharing host plug-in. It lives on the session
// link's start thread, which runs its host window "Rchost" (a platform message window that
// takes every private message of the host) until Stop. It owns the scanner (its own thread
// and X connection), the input injector, and the hotkey thread, whose X connection grabs the
// take-back (Ctrl+Alt+R) and snapshot (Ctrl+S) keys and listens to RandR's change
// notifications, and posts both to the host window.
//
// The session link's threads call in through the frame: ReceiveMsg and DispatchMsg on the
// dispatch thread, SendMsg (the mailbox with its marks) on the send thread. Stop only sets
// events; everything is joined and restored on the start thread in Shutdown.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "plugins/common/control_object.h"
#include "plugins/common/plugin_blocks.h"
#include "plugins/screen/rchost/host_clipboard.h"
#include "plugins/screen/rchost/input_injector.h"
#include "plugins/screen/rchost/screen_scanner.h"

namespace apppicker {
class SelectedWindowList;
}

namespace rchost {

// Private messages of the host window.
inline constexpr std::uint32_t kMsgBitsPerPixel = 1135;
inline constexpr std::uint32_t kMsgWholeScreen = 1136;
inline constexpr std::uint32_t kMsgClosed = 1137;
inline constexpr std::uint32_t kMsgViewportMoved = 1138;
inline constexpr std::uint32_t kMsgResume = 1139;
inline constexpr std::uint32_t kMsgPause = 1140;
inline constexpr std::uint32_t kMsgRate = 1141;
inline constexpr std::uint32_t kMsgPauseToo = 1143;
inline constexpr std::uint32_t kMsgAcceleration = 1144;
inline constexpr std::uint32_t kMsgLayered = 1145;
inline constexpr std::uint32_t kMsgSnapshotHotkey = 1154;
inline constexpr std::uint32_t kMsgPickerWindow = 1155;
inline constexpr std::uint32_t kMsgHideFromParticipants = 1234;
inline constexpr std::uint32_t kMsgGetAppPicker = 1235;
// Our own: the scanner starts once the start-time settings are in; a hotkey was pressed; the
// display went away.
inline constexpr std::uint32_t kMsgStartScanner = platform::WM_APP + 1;
inline constexpr std::uint32_t kMsgHotkey = platform::WM_APP + 2;
inline constexpr std::uint32_t kMsgDisplayLost = platform::WM_APP + 3;
// RandR reported a change of the display (in place of the display-change message).
inline constexpr std::uint32_t kMsgDisplayChanged = platform::WM_APP + 5;
// Text copied on this PC (lParam: a std::string of Windows-1252 text, owned by the message).
inline constexpr std::uint32_t kMsgClipboardCopied = platform::WM_APP + 4;

// Hotkey ids in kMsgHotkey's wParam.
inline constexpr platform::WPARAM kHotkeyTakeBack = 1;
inline constexpr platform::WPARAM kHotkeySnapshot = 2;

// The start values from Init.
struct HostStart {
    std::int32_t mode = 0;  // 0 whole screen, 1 region, 2 application sharing, < 0 no viewport
    std::int32_t width = 0;
    std::int32_t height = 0;
    plugin::HostStartParams params;
};

class CRchostCtrl : public plugin::ControlObject, private ScanSink {
  public:
    explicit CRchostCtrl(const HostStart& start);
    ~CRchostCtrl() override;

    void Startup() override;
    void Shutdown() override;
    void OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) override;
    void OnDispatch(std::int32_t kind, std::span<const std::uint8_t> data) override;
    platform::WindowHandle MainWindow() override { return window_; }
    void OnStopRequested() override;

  private:
    // ScanSink
    bool Send(std::vector<std::uint8_t> message, std::int32_t mark) override;
    rc::HostInitData InitData() override;
    void DisplayLost() override;

    platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam);
    void StartScanner();
    // The viewport frame (mode 0 or more): started from the loop, once the settings are in.
    void StartViewport();
    // Application sharing (mode 2 outside the service): the picker; false when it failed.
    bool StartPicker();
    // Hands the frame's area (or the whole screen in full screen) to the scanner.
    void FollowViewport();
    void HotkeyLoop();
    void HandleInput(std::span<const std::uint8_t> data);
    void SetInputAllowed(bool on);
    int CursorMode();
    // In application sharing: a viewer's stroke measured from the screen's corner, or none
    // when it lies outside the shared windows; otherwise the stroke as it came.
    std::optional<rc::StrokeRecord> PlaceStroke(rc::StrokeRecord stroke) const;
    // Hands one stroke record of a viewer to the viewport frame's overlay.
    void PassStroke(const std::string& sender, const rc::StrokeRecord& stroke);
    void SendNotice(std::uint32_t message, const std::string& sender, std::int32_t value);
    void SetControlHolder(const std::string& viewer, bool holds);
    // 1234: adds a window to the masked list or removes it (start thread).
    void HideFromParticipants(xcb_window_t window, bool add);
    void SendClipboard(const std::string& text);
    void SwitchScreenSaverOff();
    void RestoreScreenSaver();
    bool Stopping() const { return stop_.IsSet(); }

    const HostStart start_;
    platform::Event stop_{platform::ResetMode::Manual, false};
    platform::WindowHandle window_{};

    std::mutex settingsLock_;
    plugin::HostSettings settings_;
    std::atomic<bool> sharing_;
    std::atomic<bool> inputAllowed_{true};
    std::atomic<bool> layered_{false};
    std::atomic<bool> snapshotRegistered_{false};
    std::atomic<bool> viewport_{false};  // the frame stands
    // Application sharing: the picker's list (null without a picker) and its window; the
    // viewport frame then runs in whole-screen mode.
    apppicker::SelectedWindowList* pickerList_ = nullptr;
    std::atomic<void*> pickerWindow_{nullptr};
    // The picker's list as the scanner reads it.
    std::unique_ptr<SharedWindowList> pickerWindows_;

    std::unique_ptr<ScreenScanner> scanner_;
    std::mutex injectLock_;  // the key-injection lock; mouse records take it too (one injector)
    std::unique_ptr<CInputInjector> injector_;
    AppSharingPointerGate pointerGate_;  // under injectLock_
    std::thread hotkeys_;
    std::atomic<bool> hotkeysStop_{false};

    // The viewers whose remote control is on (their RC_CONTROL_STATE): this PC's copied text
    // goes out only while there is one.
    std::mutex holdersLock_;
    std::set<std::string, std::less<>> controlHolders_;
    HostClipboard clipboard_;

    // The masked windows and the anchor (X ids); start thread only.
    std::vector<xcb_window_t> masked_;
    xcb_window_t maskAnchor_ = 0;

    // The screen saver's timeout before we switched it off (-1: we did not).
    int savedScreenSaverTimeout_ = -1;
    int savedInterval_ = 0, savedBlanking_ = 0, savedExposures_ = 0;
};

}  // namespace rchost
