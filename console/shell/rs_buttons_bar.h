// CRSButtonsBar: the "Remote Support Controls" bar of a support session. Its first five
// buttons act on session-wide features; the other five act on the one user whose box is
// ticked in the attendee list, send that user the feature's start request and, where the
// session's prompts ask for consent, mark the request pending until the user answers (the
// control callback clears the mark and starts the host's plug-in on an accept).
//
// The frame owns the bar; every handler runs on the GUI thread and only netsession's calls go
// to the console's worker. Copies of the support switches and the hide-disabled flag are taken
// when the bar is built.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "console/shell/feature_bar.h"
#include "console/shell/session_values.h"

namespace console {

class CMainFrame;

class CRSButtonsBar final : public CFeatureBar {
  public:
    static constexpr int kShowDesktop = 32838;
    static constexpr int kVoice = 32839;
    static constexpr int kVideo = 32840;
    static constexpr int kCoBrowsing = 32841;
    static constexpr int kRecorder = 32842;
    static constexpr int kRemoteControl = 32843;
    static constexpr int kFileTransfer = 32844;
    static constexpr int kRecovery = 32845;
    static constexpr int kSystemInfo = 32846;
    static constexpr int kReboot = 32847;

    explicit CRSButtonsBar(CMainFrame& frame);

    // 1 available, 2 running, 3 unavailable (hidden with HideDisabledButtons), and for the
    // user buttons 0 (no single user chosen); the session buttons take 0 as 1.
    void SetButtonState(int command, int state);
    int State(int command) const;
    // The user buttons that are not running (all when forced) become available or "no user"
    // when their switch is on, else unavailable; forced, the session buttons too.
    void UpdateButtonStates(bool oneUserChosen, bool force);
    // Marks the frame's request pending, unless the user is the unattended agent.
    void MarkRequestPending(const std::string& userId);

    // The command handlers, as a click runs them.
    void OnShowDesktop();
    void OnVoice();
    void OnVideo();
    void OnCoBrowsing();
    void OnRecorder();
    void OnRemoteControl();
    void OnFileTransfer();
    void OnRecovery();
    void OnSystemInfo();
    void OnReboot();

  private:
    bool Ignored(int command) const;
    // The one ticked user; "" with none or several.
    std::string ChosenUser() const;
    // True (after the warning) when another request is pending.
    bool RefusedAsPending();
    // Asks the chosen user's PC to start the feature of the slot (code 35), after limiting
    // the slot's audience to that user.
    void RequestFeature(int slot, const std::string& userId, bool askConsent);
    void SwitchSlot(int slot, bool start);
    // A button that starts a feature on the chosen user's PC: a running feature is stopped;
    // otherwise, once the worker found the slot idle and no other request is pending,
    // `request` runs on the GUI thread with the chosen user.
    void OnUserFeature(int command, int slot,
                       std::function<void(CRSButtonsBar&, const std::string&)> request);

    CMainFrame& frame_;
    SupportSwitches switches_;
    bool hideDisabled_ = true;
    std::map<int, int> states_;
};

}  // namespace console
