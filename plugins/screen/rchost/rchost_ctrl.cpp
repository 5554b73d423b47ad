#include "plugins/screen/rchost/rchost_ctrl.h"

#include <poll.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

#include "console/shell/console_messages.h"
#include "platform/debug.h"
#include "platform/qt/widget_window.h"
#include "plugins/common/send_to_window.h"
#include "plugins/screen/common/host_notices.h"
#include "plugins/screen/common/rc_messages.h"
#include "plugins/screen/apppicker/apppicker.h"
#include "plugins/screen/apppicker/selected_window_list.h"
#include "plugins/screen/viewportkit/viewportkit.h"

namespace rchost {
namespace {

// Hotkeys: the keys of scan codes 0x13 (R) and 0x1F (S); X keycodes are scan codes + 8.
constexpr std::uint8_t kTakeBackKeycode = 0x13 + 8;
constexpr std::uint8_t kSnapshotKeycode = 0x1F + 8;
constexpr std::uint16_t kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                        XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Bound of a notice sent to the console's window.
constexpr unsigned kNoticeWaitMs = 4000;

void Grab(xcb_connection_t* c, xcb_window_t root, std::uint8_t keycode, std::uint16_t mods,
          bool on) {
    for (std::uint16_t lock : kLockMasks) {
        if (on)
            xcb_grab_key(c, 1, root, mods | lock, keycode, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC);
        else
            xcb_ungrab_key(c, keycode, root, mods | lock);
    }
    xcb_flush(c);
}

// The picker's selected-window list, read by the scanner under the list's own lock.
class PickerWindows : public SharedWindowList {
  public:
    explicit PickerWindows(apppicker::SelectedWindowList& list) : list_(list) {}
    bool Compose(const Composer& compose) override {
        auto lock = list_.Acquire();
        if (!lock.owns_lock()) return false;
        for (xcb_window_t gone : compose(list_.Windows())) list_.Remove(gone);
        return true;
    }

  private:
    apppicker::SelectedWindowList& list_;
};

// Bit 2 of VideoAcceleration: application sharing captures the whole screen.
constexpr std::int32_t kAppSharingWholeScreen = 4;

}  // namespace

CRchostCtrl::CRchostCtrl(const HostStart& start)
    : start_(start), sharing_(start.params.broadcast != 0) {
    settings_.scanPeriod = 200;
    settings_.bitsPerPixel = 8;
    settings_.cursorMode = 0;
}

CRchostCtrl::~CRchostCtrl() = default;

void CRchostCtrl::Startup() {
    window_ = platform::CreateMessageWindow(
        [this](platform::WindowHandle, std::uint32_t m, platform::WPARAM w, platform::LPARAM l) {
            return WindowProc(m, w, l);
        });
    injector_ = CInputInjector::Open();
    if (!injector_) platform::DebugLine("rchost: no XTest on the display; input is not injected");
    hotkeys_ = std::thread([this] { HotkeyLoop(); });
    // Called on the GUI thread, which must not wait for the mailbox: the host window sends.
    // Text copied while no viewer holds control stays on this PC.
    clipboard_.Start([this](std::string text) {
        {
            std::lock_guard<std::mutex> lock(holdersLock_);
            if (controlHolders_.empty()) return;
        }
        auto* parcel = new std::string(std::move(text));
        if (!platform::PostMessage(window_, kMsgClipboardCopied, 0,
                                   reinterpret_cast<platform::LPARAM>(parcel),
                                   [parcel] { delete parcel; }))
            delete parcel;
    });
    SwitchScreenSaverOff();
    if (start_.mode == 2 && start_.params.service == 0 && !StartPicker()) {
        // Without its picker application sharing cannot run: the host ends as when the
        // picker is closed, so the console sees it stop.
        platform::DebugLine("rchost: the application picker did not start");
        platform::PostMessage(window_, kMsgClosed, 0, 0);
        return;
    }
    // The start-time settings block is handed over right after Startup; the scanner starts
    // from the loop, after it.
    platform::PostMessage(window_, kMsgStartScanner, 0, 0);
}

bool CRchostCtrl::StartPicker() {
    pickerList_ = ::StartAppSel(platform::WindowHandleToPointer(window_));
    if (!pickerList_) return false;
    pickerWindows_ = std::make_unique<PickerWindows>(*pickerList_);
    sharing_.store(true);
    return true;
}

void CRchostCtrl::StartViewport() {
    if (start_.mode < 0 || viewport_.load() || Stopping()) return;
    // Application sharing runs the frame in whole-screen mode from the screen's corner.
    const bool picker = pickerList_ != nullptr;
    plugin::HostSettings s;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        s = settings_;
    }
    const int rate = s.scanPeriod == s.scanLow ? 1 : s.scanPeriod == s.scanMedium ? 2 : 3;
    // No display acceleration levels on X: the acceleration item is not offered.
    const int started = ::StartZqViewport(
        picker ? 0 : start_.params.left, picker ? 0 : start_.params.top, start_.width, start_.height,
        start_.mode == 1 ? 1 : 0, s.bitsPerPixel, rate, sharing_.load() ? 1 : 0, -1,
        layered_.load() ? 1 : 0, start_.params.service, platform::WindowHandleToPointer(window_));
    if (started == 0) {
        platform::DebugLine("rchost: no viewport frame; the whole screen is shared");
        return;
    }
    viewport_.store(true);
    ::EnableZqViewportCloseBtn();
}

void CRchostCtrl::FollowViewport() {
    if (!scanner_ || !viewport_.load()) return;
    ZqViewportState state;
    ::GetZqViewportState(&state);
    if (state.exists != 0 && state.fullScreen == 0)
        scanner_->SetViewport(ScreenRect{state.left, state.top, state.width, state.height});
    else
        scanner_->SetViewport(std::nullopt);
}

void CRchostCtrl::StartScanner() {
    if (scanner_ || Stopping()) return;
    plugin::HostSettings s;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        s = settings_;
    }
    scanner_ = std::make_unique<ScreenScanner>(static_cast<ScanSink&>(*this), s.bitsPerPixel, s.scanPeriod,
                                               sharing_.load(), CursorHandlingOf(s.cursorMode));
    if (pickerWindows_) {
        // The frame's own windows lie over the screen but never hide a shared window.
        std::vector<xcb_window_t> frame;
        ZqViewportState state;
        if (viewport_.load()) ::GetZqViewportState(&state);
        for (std::uint32_t w : {state.dragWindow, state.viewportWindow, state.drawingWindow,
                                state.toolsWindow, state.borderWindows[0], state.borderWindows[1],
                                state.borderWindows[2], state.borderWindows[3]})
            if (w != 0) frame.push_back(w);
        scanner_->SetApplicationSharing(
            pickerWindows_.get(), (start_.params.videoAcceleration & kAppSharingWholeScreen) != 0,
            std::move(frame));
    }
    FollowViewport();
    if (!scanner_->Start()) platform::DebugLine("rchost: the scanner did not start");
}

void CRchostCtrl::Shutdown() {
    clipboard_.Stop();
    // The notice of the stop with the viewport's rectangle (each side 10 larger in whole-screen
    // capture), or zeros without a viewport window.
    ZqViewportState state;
    if (viewport_.load()) ::GetZqViewportState(&state);
    if (const auto notify = NoticeWindow(); notify != platform::WindowHandle{}) {
        const int grow = state.fullScreen != 0 ? 10 : 0;
        auto makeLong = [](int low, int high) {
            return (static_cast<std::uint32_t>(high) << 16) | (static_cast<std::uint32_t>(low) & 0xFFFF);
        };
        const auto wParam = state.exists != 0 ? makeLong(state.left, state.top) : 0u;
        const auto lParam =
            state.exists != 0 ? makeLong(state.width + grow, state.height + grow) : 0u;
        platform::SendMessageTimeout(notify, console::UM_HOST_STOPPED, wParam,
                                     static_cast<platform::LPARAM>(lParam), platform::SMTO_NORMAL,
                                     kNoticeWaitMs, nullptr);
    }
    if (viewport_.exchange(false)) ::StopZqViewport();
    stop_.Set();
    if (scanner_) scanner_->Stop();
    // The scanner no longer reads the picker's list.
    if (pickerList_) {
        ::StopAppSel();
        pickerList_ = nullptr;
        pickerWindow_.store(nullptr);
    }
    hotkeysStop_.store(true);
    if (hotkeys_.joinable()) hotkeys_.join();
    {
        std::lock_guard<std::mutex> lock(injectLock_);
        if (injector_) injector_->ReleaseAll();
        injector_.reset();
    }
    RestoreScreenSaver();
    scanner_.reset();
    pickerWindows_.reset();
    if (window_ != platform::WindowHandle{}) platform::DestroyWindow(window_);
}

void CRchostCtrl::OnStopRequested() {
    stop_.Set();
    hotkeysStop_.store(true);
    if (scanner_) scanner_->RequestStop();
}

bool CRchostCtrl::Send(std::vector<std::uint8_t> message, std::int32_t mark) {
    if (Stopping()) return false;
    const int result = PostOutbound(message, mark);
    if (result != 0 || Stopping()) {
        platform::DebugLine("CRchostCtrl::SendMsg() FAILED!!!");
        return false;
    }
    return true;
}

rc::HostInitData CRchostCtrl::InitData() {
    // The viewport window's position, 0 without a frame.
    ZqViewportState state;
    if (viewport_.load()) ::GetZqViewportState(&state);
    std::lock_guard<std::mutex> lock(settingsLock_);
    return rc::HostInitData{settings_.scanPeriod, state.left, state.top, sharing_.load() ? 1 : 0,
                            layered_.load() ? 1 : 0};
}

void CRchostCtrl::DisplayLost() {
    // The plug-in stops, the process goes on.
    platform::PostMessage(window_, kMsgDisplayLost, 0, 0);
}

platform::LRESULT CRchostCtrl::WindowProc(std::uint32_t message, platform::WPARAM wParam,
                                          platform::LPARAM lParam) {
    if (message == kMsgClipboardCopied) {
        const std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
        if (!Stopping()) SendClipboard(*text);
        return 0;
    }
    if (Stopping() && message != kMsgPickerWindow && message != kMsgGetAppPicker) return 0;
    switch (message) {
        case kMsgStartScanner:
            StartViewport();
            StartScanner();
            // The picker shows once everything stands, unless it is to stay hidden.
            if (void* picker = pickerWindow_.load(); picker && start_.params.hidePicker == 0)
                platform::PostMessage(platform::WindowHandleFromPointer(picker), kAppPickerShow, 0, 0);
            return 0;
        case kMsgDisplayChanged:
            platform::DebugLine("------------------- DISPLAY CHANGED!!!!");
            if (scanner_) scanner_->ScreenChanged();
            return 0;
        case kMsgDisplayLost:
            platform::DebugLine("rchost: the display went away; stopping");
            platform::PostQuitMessage(0);
            return 0;
        case kMsgBitsPerPixel: {
            std::lock_guard<std::mutex> lock(settingsLock_);
            settings_.bitsPerPixel = static_cast<std::int32_t>(wParam);
            if (scanner_) scanner_->SetBitsPerPixel(settings_.bitsPerPixel);
            return 0;
        }
        case kMsgWholeScreen:
        case kMsgViewportMoved:
            // The frame's area (or the whole screen) is read again.
            FollowViewport();
            if (scanner_) scanner_->SetBitsPerPixel(settings_.bitsPerPixel);
            return 0;
        case kMsgClosed:
            Send(rc::WriteInit(InitData()), kMarkOther);
            platform::PostQuitMessage(0);
            return 0;
        case kMsgResume:
            FollowViewport();
            sharing_.store(true);
            if (scanner_) scanner_->SetSharing(true);
            return 0;
        case kMsgPause:
        case kMsgPauseToo:
            sharing_.store(false);
            if (scanner_) scanner_->SetSharing(false);
            {
                std::lock_guard<std::mutex> lock(injectLock_);
                if (injector_) injector_->ReleaseAll();
            }
            return 0;
        case kMsgRate: {
            std::lock_guard<std::mutex> lock(settingsLock_);
            const auto rate = static_cast<int>(wParam);
            settings_.scanPeriod = rate == 2   ? settings_.scanMedium
                                   : rate == 3 ? settings_.scanHigh
                                               : settings_.scanLow;
            if (scanner_) scanner_->SetScanPeriod(settings_.scanPeriod);
            return 0;
        }
        case kMsgAcceleration:
            return 0;  // no acceleration levels on X: stored only
        case kMsgLayered:
            layered_.store(!layered_.load());
            if (scanner_) scanner_->InitDataChanged();
            return 0;
        case kMsgSnapshotHotkey:
            snapshotRegistered_.store(wParam != 0);
            return 0;
        case kMsgHotkey:
            if (wParam == kHotkeyTakeBack) {
                if (const auto notify = NoticeWindow(); notify != platform::WindowHandle{})
                    platform::SendMessageTimeout(notify, console::UM_TAKE_CONTROL_BACK, 1, 0,
                                                 platform::SMTO_NORMAL, kNoticeWaitMs, nullptr);
                if (scanner_) {
                    scanner_->TakeBack();
                    if (CursorMode() == 0) scanner_->SetHideArrow(false);
                }
            } else if (wParam == kHotkeySnapshot && snapshotRegistered_.load()) {
                if (Send({rc::RC_SNAPSHOT}, kMarkOther))
                    platform::DebugLine("-- Recorder snapshot taken");
                else
                    platform::DebugLine("Recorder Snapshot message FAILED!!!");
            }
            return 0;
        case kMsgHideFromParticipants:
            HideFromParticipants(static_cast<xcb_window_t>(wParam), lParam != 0);
            return 0;
        case kMsgPickerWindow:
            pickerWindow_.store(reinterpret_cast<void*>(static_cast<std::uintptr_t>(wParam)));
            return 0;
        case kMsgGetAppPicker:
            return static_cast<platform::LRESULT>(reinterpret_cast<std::uintptr_t>(pickerWindow_.load()));
        default:
            return 0;
    }
}

void CRchostCtrl::HotkeyLoop() {
    auto display = XDisplay::Open();
    if (!display) return;
    xcb_connection_t* c = display->Connection();
    Grab(c, display->Root(), kTakeBackKeycode, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, true);
    // RandR's notifications stand for the display-change message: mode, size and monitors.
    std::uint8_t randrEvent = 0;
    const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr && randr->present) {
        free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        randrEvent = randr->first_event;
        xcb_randr_select_input(c, display->Root(),
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        xcb_flush(c);
    }
    bool snapshot = false;
    const int fd = xcb_get_file_descriptor(c);
    while (!hotkeysStop_.load() && !display->Lost()) {
        if (snapshotRegistered_.load() != snapshot) {
            snapshot = !snapshot;
            Grab(c, display->Root(), kSnapshotKeycode, XCB_MOD_MASK_CONTROL, snapshot);
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const std::uint8_t type = event->response_type & 0x7F;
            if (randrEvent != 0 && (type == randrEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                    type == randrEvent + XCB_RANDR_NOTIFY)) {
                platform::PostMessage(window_, kMsgDisplayChanged, 0, 0);
            } else if (type == XCB_KEY_PRESS) {
                const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                if (key->detail == kTakeBackKeycode)
                    platform::PostMessage(window_, kMsgHotkey, kHotkeyTakeBack, 0);
                else if (key->detail == kSnapshotKeycode)
                    platform::PostMessage(window_, kMsgHotkey, kHotkeySnapshot, 0);
            }
            std::free(event);
        }
    }
    // Closing the connection releases every grab it holds.
}

int CRchostCtrl::CursorMode() {
    std::lock_guard<std::mutex> lock(settingsLock_);
    return settings_.cursorMode;
}

void CRchostCtrl::SetInputAllowed(bool on) {
    inputAllowed_.store(on);
    if (!on) {
        std::lock_guard<std::mutex> lock(injectLock_);
        if (injector_) injector_->ReleaseAll();
    }
    if (scanner_ && CursorMode() == 0) scanner_->SetHideArrow(on);
}

void CRchostCtrl::HandleInput(std::span<const std::uint8_t> data) {
    if (!sharing_.load()) return;  // paused: nothing injected, the scanner not woken
    if (inputAllowed_.load() && scanner_) {
        bool wrongType = false;
        const auto records = rc::ReadInput(data, &wrongType);
        const ScreenRect capture = scanner_->CaptureRect();
        // In application sharing the pointer acts on the shared windows only.
        const auto shared = scanner_->SharedRegion();
        const ScreenRect area = scanner_->ScreenArea();
        std::lock_guard<std::mutex> lock(injectLock_);
        for (const auto& record : records) {
            if (!injector_ || Stopping()) break;
            if (const auto* mouse = std::get_if<rc::MouseRecord>(&record)) {
                if (shared && !pointerGate_.Pass(mouse->event, shared->Contains(area.x + mouse->x,
                                                                                area.y + mouse->y)))
                    continue;
                injector_->InjectMouse(*mouse, capture,
                                       [this](unsigned ms) { stop_.Wait(ms); });
            } else {
                const auto& key = std::get<rc::KeyRecord>(record);
                const bool cad = start_.params.service != 0 && start_.mode != 2;
                if (key.type == rc::RC_KEY)
                    injector_->InjectKey(key, cad);
                else
                    injector_->InjectChar(key, cad);
            }
        }
        if (wrongType) platform::DebugLine("---> invalid kbd or mouse event");
    }
    if (scanner_) scanner_->Wake();
}

std::optional<rc::StrokeRecord> CRchostCtrl::PlaceStroke(rc::StrokeRecord stroke) const {
    if (!scanner_) return stroke;
    const auto shared = scanner_->SharedRegion();
    if (!shared) return stroke;
    const ScreenRect origin = scanner_->ScreenArea();
    stroke.x += origin.x;
    stroke.y += origin.y;
    if (!shared->Contains(stroke.x, stroke.y)) return std::nullopt;
    return stroke;
}

void CRchostCtrl::PassStroke(const std::string& sender, const rc::StrokeRecord& stroke) {
    if (!stroke.IsText()) {
        ::ProcessMouseMsg(sender.c_str(), stroke.tool, stroke.colour, stroke.thickness,
                          static_cast<std::uint32_t>(stroke.message),
                          static_cast<std::uint32_t>(stroke.keyFlags), stroke.x, stroke.y,
                          nullptr, nullptr, 0);
        return;
    }
    tagLOGFONTA font;
    const rc::StrokeFont& f = stroke.font;
    font.lfHeight = f.height;
    font.lfWidth = f.width;
    font.lfEscapement = f.escapement;
    font.lfOrientation = f.orientation;
    font.lfWeight = f.weight;
    font.lfItalic = f.italic;
    font.lfUnderline = f.underline;
    font.lfStrikeOut = f.strikeOut;
    font.lfCharSet = f.charSet;
    font.lfOutPrecision = f.outPrecision;
    font.lfClipPrecision = f.clipPrecision;
    font.lfQuality = f.quality;
    font.lfPitchAndFamily = f.pitchAndFamily;
    f.faceName.copy(font.lfFaceName, std::min(f.faceName.size(), sizeof font.lfFaceName - 1));
    // The text with its NUL, as the record carried it.
    const std::string text = stroke.text + '\0';
    ::ProcessMouseMsg(sender.c_str(), stroke.tool, stroke.colour, stroke.thickness,
                      static_cast<std::uint32_t>(stroke.message),
                      static_cast<std::uint32_t>(stroke.keyFlags), stroke.x, stroke.y, &font,
                      text.c_str(), static_cast<std::int32_t>(text.size()));
}

void CRchostCtrl::SendNotice(std::uint32_t message, const std::string& sender,
                             std::int32_t value) {
    const auto notify = NoticeWindow();
    if (notify == platform::WindowHandle{}) return;
    plugin::SendToWindow(notify, message, 0,
                         std::make_unique<rc::UserStateNotice>(rc::UserStateNotice{sender, value}),
                         &stop_);
}

void CRchostCtrl::HideFromParticipants(xcb_window_t window, bool add) {
    if (!scanner_ || window == 0) return;
    const auto at = std::find(masked_.begin(), masked_.end(), window);
    if (add && at == masked_.end()) {
        masked_.push_back(window);
        // The first addition makes the console's window (its X id) the masking anchor.
        if (maskAnchor_ == 0) {
            if (const auto notify = NoticeWindow(); notify != platform::WindowHandle{})
                maskAnchor_ = platform::qt::NativeWindowId(notify, kNoticeWaitMs);
            if (maskAnchor_ == 0)
                platform::DebugLine("rchost: the console's window has no X id; nothing masked");
        }
    } else if (!add && at != masked_.end()) {
        masked_.erase(at);
    } else {
        return;
    }
    scanner_->SetMasking(masked_, maskAnchor_);
}

void CRchostCtrl::SetControlHolder(const std::string& viewer, bool holds) {
    std::lock_guard<std::mutex> lock(holdersLock_);
    if (holds)
        controlHolders_.insert(viewer);
    else
        controlHolders_.erase(viewer);
}

void CRchostCtrl::SendClipboard(const std::string& text) {
    {
        // Copied text (a password, say) goes out only while a viewer holds control.
        std::lock_guard<std::mutex> lock(holdersLock_);
        if (controlHolders_.empty()) return;
    }
    if (!Send(rc::WriteClipboard(text), kMarkOther))
        platform::DebugLine("rchost: clipboard message FAILED!!!");
}

void CRchostCtrl::OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) {
    if (data.empty() || Stopping()) return;
    switch (data[0]) {
        case rc::RC_MOUSE:
        case rc::RC_KEY:
        case rc::RC_CHAR_KEY:
            HandleInput(data);
            return;
        case rc::RC_CONTROL:
            if (data.size() >= 2) SetInputAllowed(data[1] != 0);
            return;
        case rc::RC_SIDE: {
            if (data.size() < 2) return;
            const std::uint8_t sub = data[1];
            if (sub == rc::kSideCtrlAltDel) {
                if (start_.params.service != 0) Send(rc::WriteCtrlAltDel(), kMarkOther);
                return;
            }
            if (sub == rc::kSideControl) {
                // Only the 3-byte form carries the switch.
                if (data.size() == 3) SetInputAllowed(data[2] != 0);
                return;
            }
            if (!sharing_.load()) return;
            if (sub == rc::kSideClipboard) {
                clipboard_.Put(rc::ClipboardText(std::span(data).subspan(2)));
                return;
            }
            // A chain of strokes, drawn by the viewport frame's overlay.
            const auto strokes = rc::ReadStrokes(data);
            if (viewport_.load())
                for (const rc::StrokeRecord& s : strokes)
                    if (const auto placed = PlaceStroke(s)) PassStroke(sender, *placed);
            if (!strokes.empty() && scanner_) scanner_->Wake();
            return;
        }
        case rc::RC_CONTROL_STATE:
        case rc::RC_WHITEBOARD_STATE: {
            const auto value = rc::ReadState(data);
            if (!value) return;
            const bool control = data[0] == rc::RC_CONTROL_STATE;
            if (control ? (*value < 0 || *value > 1) : (*value < -1 || *value > 7)) return;
            if (control) SetControlHolder(sender, *value == 1);
            SendNotice(control ? console::UM_USER_CONTROL_STATE : console::UM_USER_WHITEBOARD_STATE,
                       sender, *value);
            return;
        }
        case rc::RC_CLIPBOARD:
            clipboard_.Put(rc::ClipboardText(std::span(data).subspan(1)));
            return;
        case rc::RC_REFRESH_ALL:
            if (scanner_) scanner_->SendFormatAndPalette();
            return;
        case rc::RC_REFRESH_PICTURE:
            if (scanner_) scanner_->RequestFullFrame();
            return;
        default:
            return;
    }
}

void CRchostCtrl::OnDispatch(std::int32_t kind, std::span<const std::uint8_t> data) {
    platform::DebugLine("JavaInterface - DispatchMsg(): Start");
    if (Stopping()) return;
    switch (kind) {
        case plugin::kHostSettingsKind: {
            if (data.size() > plugin::HostSettings::kSize) {
                platform::DebugLine("JavaInterface - DispatchMsg() - Invalid data size");
                return;
            }
            // Only the whole fields within the length.
            const auto whole = data.first(data.size() - data.size() % 4);
            std::lock_guard<std::mutex> lock(settingsLock_);
            auto read = plugin::HostSettings::Decode(whole, settings_);
            if (!read) return;
            settings_ = *read;
            if (scanner_) {
                scanner_->SetBitsPerPixel(settings_.bitsPerPixel);
                scanner_->SetScanPeriod(settings_.scanPeriod);
            }
            return;
        }
        case 1: {
            if (data.size() < 12) return;
            auto word = [&](std::size_t at) {
                return static_cast<std::int32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
                                                 (std::uint32_t{data[at + 3]} << 24));
            };
            const std::int32_t bits = word(8);
            // The recording's viewport: the frame takes its size and depth and freezes.
            if (viewport_.load()) ::SetVPSizeAndColorAndFreeze(word(0), word(4), bits);
            if (bits > 0) platform::PostMessage(window_, kMsgBitsPerPixel, static_cast<platform::WPARAM>(bits), 0);
            if (!snapshotRegistered_.load()) platform::PostMessage(window_, kMsgSnapshotHotkey, 1, 0);
            return;
        }
        case 2:
            if (viewport_.load()) ::SetVPSizeAndColorAndFreeze(-1, -1, -1);
            if (snapshotRegistered_.load()) platform::PostMessage(window_, kMsgSnapshotHotkey, 0, 0);
            return;
        case 3:
            if (scanner_) scanner_->SetScanning(true);
            return;
        case 4:
            if (scanner_) scanner_->SetScanning(false);
            return;
        default:
            return;
    }
}

void CRchostCtrl::SwitchScreenSaverOff() {
    auto display = XDisplay::Open();
    if (!display) return;
    xcb_connection_t* c = display->Connection();
    std::unique_ptr<xcb_get_screen_saver_reply_t, decltype(&std::free)> saver(
        xcb_get_screen_saver_reply(c, xcb_get_screen_saver(c), nullptr), &std::free);
    if (!saver || saver->timeout == 0) return;
    savedScreenSaverTimeout_ = saver->timeout;
    savedInterval_ = saver->interval;
    savedBlanking_ = saver->prefer_blanking;
    savedExposures_ = saver->allow_exposures;
    xcb_set_screen_saver(c, 0, static_cast<std::int16_t>(savedInterval_),
                         static_cast<std::uint8_t>(savedBlanking_),
                         static_cast<std::uint8_t>(savedExposures_));
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void CRchostCtrl::RestoreScreenSaver() {
    if (savedScreenSaverTimeout_ < 0) return;
    auto display = XDisplay::Open();
    if (!display) return;
    xcb_connection_t* c = display->Connection();
    xcb_set_screen_saver(c, static_cast<std::int16_t>(savedScreenSaverTimeout_),
                         static_cast<std::int16_t>(savedInterval_),
                         static_cast<std::uint8_t>(savedBlanking_),
                         static_cast<std::uint8_t>(savedExposures_));
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    savedScreenSaverTimeout_ = -1;
}

}  // namespace rchost
