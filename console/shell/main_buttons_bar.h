// CMainButtonsBar: the "Web Conferencing Controls" bar, one button per conference feature. A
// click starts or stops the feature's plug-in through netsession (on the console's worker), or
// shows a pane; the frame tells the bar when a feature starts (2) or stops (1) with
// UM_BUTTON_STATE through the bar's window, and the bar shows each button available, running
// or unavailable.
//
// The frame owns the bar (GUI thread). The bar copies the conference switches and the
// hide-disabled flag when it is built, after the settings were loaded.
#pragma once

#include <map>

#include "console/shell/feature_bar.h"
#include "console/shell/session_values.h"
#include "platform/window_messages.h"

namespace console {

class CMainFrame;

class CMainButtonsBar final : public CFeatureBar {
  public:
    // Commands of the bar.
    static constexpr int kSharing = 32775;
    static constexpr int kVoice = 32784;
    static constexpr int kVideo = 32785;
    static constexpr int kPolling = 32787;
    static constexpr int kFiles = 32776;
    static constexpr int kCoBrowsing = 32781;
    static constexpr int kChat = 32820;

    // The player's bar has sharing, voice, video and keyboard chat; the others the first six.
    CMainButtonsBar(CMainFrame& frame, bool player);
    ~CMainButtonsBar() override;

    platform::WindowHandle Window() const { return window_; }

    // 0 unavailable (or hidden with HideDisabledButtons), 1 available, 2 running.
    void SetButtonState(int command, int state);
    int State(int command) const;
    // After the frame laid out its panes: a button whose switch is off becomes unavailable;
    // the files button only when file transfer and the document manager are both off.
    void RefreshAfterLayout();

    // The command handlers, as a click runs them.
    void OnSharing();
    void OnVoice();
    void OnVideo();
    void OnPolling();
    void OnFiles();
    void OnCoBrowsing();
    void OnChat();

  private:
    bool Usable(int command) const;

    CMainFrame& frame_;
    ConferenceSwitches switches_;
    bool hideDisabled_ = true;
    std::map<int, int> states_;
    platform::WindowHandle window_{};
};

}  // namespace console
