// CInputInjector: replays a viewer's mouse and key records on the shared display through
// XTest, on a connection of its own. Points are measured from the capture rectangle's corner
// and land on the very root pixel (no absolute scaling on X). Buttons follow the X pointer
// mapping; keys go from virtual-key codes through the shared keysym table to the keycodes of
// the current XKB keymap, whose levels tell which of Shift and AltGr (ISO_Level3_Shift) a
// character needs.
//
// Every key and button it presses is remembered until released; ReleaseAll lets go of all of
// them (control switched off, pause, stop), so nothing stays pressed on the shared PC.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "plugins/screen/common/rc_messages.h"
#include "plugins/screen/rchost/x_display.h"

struct xkb_context;
struct xkb_keymap;

namespace rchost {

class CInputInjector {
  public:
    // Null without a display or without XTest.
    static std::unique_ptr<CInputInjector> Open();
    ~CInputInjector();
    CInputInjector(const CInputInjector&) = delete;
    CInputInjector& operator=(const CInputInjector&) = delete;

    // `capture` is the capture rectangle in root coordinates. A double click waits 200 ms
    // afterwards through `sleep` (the stop event ends it early).
    void InjectMouse(const rc::MouseRecord& record, const ScreenRect& capture,
                     const std::function<void(unsigned)>& sleep);
    // A virtual-key record (type 5); refuses Ctrl-Alt-Del when `ctrlAltDelAllowed` is false.
    void InjectKey(const rc::KeyRecord& record, bool ctrlAltDelAllowed);
    // A character record (type 8).
    void InjectChar(const rc::KeyRecord& record, bool ctrlAltDelAllowed);
    // Releases every key and button this injector pressed and did not release.
    void ReleaseAll();

    // Where a character sits on the current keymap: its keycode and the Shift and AltGr it
    // needs. None when no key of the first layout gives it.
    struct KeyPlace {
        std::uint8_t keycode = 0;
        bool shift = false;
        bool altGr = false;
    };
    std::optional<KeyPlace> PlaceOfKeysym(std::uint32_t keysym);

  private:
    explicit CInputInjector(std::unique_ptr<XDisplay> display);
    void Key(std::uint8_t keycode, bool down);
    void Button(std::uint8_t button, bool down);
    void Flush();
    void ReloadKeymap();
    std::uint8_t KeycodeOfVirtualKey(std::int32_t vk);
    std::uint8_t PhysicalButton(int logical);
    void PressModifiers(std::int32_t modifiers, bool down);
    void TypeDeadKey(std::uint32_t deadKeysym);
    void CtrlAltDel();
    // Replaces an accented character by its base letter after typing its dead key.
    bool Compose(std::uint8_t& character);

    std::unique_ptr<XDisplay> display_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    std::int32_t keyboardId_ = -1;
    std::optional<std::pair<std::int32_t, std::int32_t>> lastPoint_;
    std::set<std::uint8_t> keysDown_;
    std::set<std::uint8_t> buttonsDown_;
    std::optional<std::uint32_t> pendingDead_;
};

}  // namespace rchost
