// CMainFrame: the console's main window and its session controller. It owns the connection
// (through its handle), the settings object, the command bars, the settings sheet and the
// connection dialogs, and runs the road from start-up to a joined session and back to close.
//
// Threads: the frame lives on the GUI thread and never waits for netsession. The connect
// thread runs Connect and posts its outcome; the join and every other netsession call that
// can wait run on the console worker, in order; the connection is destroyed on the
// disconnect thread. Everything those threads hand back arrives as a message posted to the
// frame's window handle. The frame is the console's one frame: the control callback finds
// it through Instance().
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSize>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "console/shell/command_line.h"
#include "console/shell/connection_dialogs.h"
#include "console/shell/console_hooks.h"
#include "console/shell/console_worker.h"
#include "console/shell/control_callback.h"
#include "console/shell/pane_interfaces.h"
#include "console/shell/proxy_values.h"
#include "console/shell/server_page_launch.h"
#include "console/shell/session_settings.h"
#include "platform/window_messages.h"

class QDockWidget;
class QLabel;
class QMenuBar;
class QMoveEvent;
class QAction;
class QResizeEvent;
class QToolBar;

namespace console {

class ConsentRequests;
class CClientView;
class CDlgBar;
class CDockingPane;
class CMainButtonsBar;
class CRSButtonsBar;
class CPreferencePage;
class CRecorderBar;
class RecorderHost;
struct RecorderPageContext;
class CVoiceChatBar;
class DockingPanes;
struct SavedPane;
class CLocatingDlg;
class CSettingsPropertySheet;
class CWebPageDlg;
class ProxyPrompts;

// The three shared fonts: the system's sans-serif at 12 pixels, normal and bold, and a
// condensed sans-serif at 14 pixels.
struct SharedFonts {
    QFont normal;
    QFont bold;
    QFont narrow;
};

class CMainFrame final : public QMainWindow,
                         public SettingsOwner,
                         public ControlSink,
                         public PaneHost {
  public:
    CMainFrame(CommandLine commandLine);
    ~CMainFrame() override;

    static CMainFrame* Instance();

    platform::WindowHandle Window() const override { return window_; }
    int StartMode() const override { return control_.startMode.load(); }
    int Role() const override { return control_.role.load(); }
    const SessionMode& Mode() const { return mode_; }
    const CommandLine& Line() const { return line_; }
    ProxyValues& Proxy() { return proxy_; }

    // ---- SettingsOwner ----
    std::string WebServer() const override;
    bool Https() const override { return mode_.https; }
    int OemVariant() const override { return oemVariant_; }
    void SetOemVariant(int variant) override { oemVariant_ = variant; }
    void SetStartVoiceWithVideo(bool on) override { startVoiceWithVideo_ = on; }
    // Fetches the mode's banner into the client folder on the worker; a picture that
    // arrives and decodes replaces the bar's.
    void DownloadBanner(const std::string& clientFolder) override;

    // ---- ControlSink (the control callback's side; any thread) ----
    ControlState& State() override { return control_; }
    bool Hand(HandOver item) override;
    int SendRequest(int slot, int code, void* data, int count) override;
    int StartPlugin(int slot) override;
    // A recording runs (the recorder's query; any thread).
    bool RecordingActive() override;
    std::string Scheme() const override { return mode_.scheme; }

    // ---- Start-up ----
    // UM_START_CONNECT: (re)creates the connection and starts connecting.
    void OnStartConnect();
    // UM_BUILD_UI: menus, bars and layout for the start mode, then the frame shows.
    void OnBuildUI();
    // The settings object, created on first use and loaded for the current role.
    void EnsureSettings();

    // ---- Close ----
    // WM_CLOSE: mode 6 only stops the recording and hides; otherwise saves the role's
    // preferences, closes the panes and destroys the connection on the disconnect thread.
    // Once a close runs, later ones do nothing.
    void OnClose();
    bool Closing() const { return closing_; }

    // ---- Pieces, for the handlers of later features and for tests ----
    QMenuBar* HostMenuBar() const { return menuBar1_; }
    QMenuBar* HelpMenuBar() const { return menuBar2_; }
    QToolBar* MainButtonsBar() const { return mainBar_; }
    QToolBar* SupportBar() const { return supportBar_; }
    CMainButtonsBar* MainButtons() const { return mainButtons_; }
    CRSButtonsBar* RSButtons() const { return rsButtons_; }
    QToolBar* VoiceBar() const { return voiceBar_; }
    QToolBar* RecorderBar() const { return recorderBar_; }
    CRecorderBar* RecorderBarObject() const { return recorder_; }
    QAction* ShowRecorderAction() const { return showRecorder_; }
    // The Options popup's commands and the bar's close (1049, 1050, 1051, 1074).
    void OnRecorderCommand(int id);
    // 32826 Show Recorder.
    void ToggleRecorder();
    // The hold button muted voice playback and has not released it.
    bool RecorderSpeakerMuted() const;
    QToolBar* BannerBar() const { return bannerBar_; }
    QLabel* StatusPane() const { return statusPane_; }
    CSettingsPropertySheet* Sheet() const { return sheet_; }
    CConnectingDlg* ConnectingDialog() const { return connecting_; }
    const SharedFonts& Fonts() const override { return fonts_; }
    CSessionSettings* Settings() const override { return settings_.get(); }
    const char* ProfileSection() const { return profileSection_; }
    HookTable& Hooks() { return hooks_; }
    ConsoleWorker& Worker() { return *worker_; }
    ConsentRequests& Consent() { return *consent_; }

    // Runs `work` on the GUI thread in order with the frame's other posted messages; dropped
    // when the frame is gone.
    bool PostToFrame(std::function<void()> work);

    // Runs a netsession call on the console worker with the current connection handle; the
    // result goes to `done` on the GUI thread.
    void RunOnWorker(std::function<std::intptr_t(void* handle)> call,
                     std::function<void(std::intptr_t)> done = {}) override;

    // The waiting support user's layout (UM_CUSTOMER_WAITING): only the locating pane, in a
    // fixed 400 x 300 frame without menu bar or status bar, centred.
    void OnCustomerWaiting();
    // The support user's layout once a representative took the session
    // (UM_CUSTOMER_CONNECTED): the locating pane goes, the frame is resizable again.
    void OnCustomerConnected();
    QDockWidget* LocatingPane() const { return locatingPane_; }
    CLocatingDlg* Locating() const { return locating_; }

    // ---- Docking panes ----
    // The pane dialogs' makers (console/panes); set before the user interface is built.
    // Sets hooks 14 and 16 to the factories' callbacks, with the frame's window as parameter.
    void SetPaneFactories(PaneFactories factories);
    DockingPanes& Panes() { return *panes_; }
    AttendeeListPane* AttendeeList() const override { return attendees_.get(); }
    ChatPane* Chat() const { return chat_.get(); }
    QueuesPane* Queues() const override { return queues_.get(); }
    void SupportButtonState(int command, int state) override;
    void UpdateSupportButtons(bool oneUserChosen, bool force) override;
    bool FeatureRunning(int slot) const override;
    void ClearPublicChat() override;
    std::string SessionId() const override;
    PollingPane* Polling() const override { return polling_.get(); }
    DocManagerPane* DocManager() const override { return docManager_.get(); }
    const std::vector<std::unique_ptr<ChatPane>>& PrivateChats() const { return privateChats_; }
    // The window that takes the main buttons bar's UM_BUTTON_STATE (the bar's, once it
    // exists).
    void SetMainBarWindow(platform::WindowHandle window) { mainBarWindow_ = window; }
    // The screen-sharing host plug-in's window while it runs.
    platform::WindowHandle ScreenHostWindow() const { return hostWindow_; }
    // The show-window step of a pane: makes its dialog when missing, attaches it, keeps it
    // out of the shared picture, makes it the active pane.
    void ShowPane(int id);
    // UM_CUSTOMER_PRESENT: 1 the representative's first customer, 0 the last one gone.
    void OnCustomerPresent(bool present);
    // UM_SHOW_CHAT, UM_POLLING_PANE, UM_DOCMGR_PANE: 1 show, 0 hide or remove.
    void OnShowChat(bool show);
    void OnPollingPane(bool show);
    void OnDocManagerPane(bool show);
    // UM_COLOR_PANES.
    void OnColorPanes();
    // The chat button: shows the chat pane when a connection exists and it is not open.
    void RequestChatPane();
    // The frame's size after a pane came (its requested size; as a tab the width stays) or
    // went (its saved rectangle).
    void FitFrameToPanes(QSize requested, bool attachedAsTab);
    void FitFrameToRemovedPane(const SavedPane& removed);

    // ---- Feature windows and plug-in notices ----
    void OnViewerStarted();
    void OnViewerStopped();
    void OnVideoStarted();
    void OnVideoStopped();
    void OnHostStarted();
    // UM_HOST_STOPPED (and 0xD5): left and top in wParam, width and height in lParam.
    void OnHostStopped(platform::WPARAM w, platform::LPARAM l);
    // UM_VOICE_STARTED: 1 the voice plug-in, 0 voice through the video plug-in.
    void OnVoiceStarted(bool voicePlugin);
    void OnVoiceStopped();
    // Start and stop notices of file transfer, co-browsing, recovery and system information.
    void OnPluginNotice(std::uint32_t message);
    // The per-user notices; the text in wParam is the sender's, read during the call only.
    platform::LRESULT OnUserNotice(std::uint32_t message, platform::WPARAM w, platform::LPARAM l);
    void OnTakeControlBack(bool everyone);
    void OnApplicationDeactivated();
    // The starts the bars call.
    void StartScreenSharing(int kind);
    void StartVoice() { StartSlot(2); }
    void StartVideo();
    void StartCobrowsing() { StartSlot(5); }
    void StartFileTransfer() { StartSlot(7); }
    void MuteVideoSound();
    void DisableViewerWhiteboard();
    // UM_HIDE_FROM_PARTICIPANTS to the screen-sharing host for every console window its
    // Viewport Hide preference names, and for the private chat windows.
    void HidePanesFromParticipants();
    void PlaceVoiceBar();
    CVoiceChatBar* VoiceChatBar() const { return voiceChatBar_; }
    platform::WindowHandle ViewerWindow() const { return viewerWindow_; }
    platform::WindowHandle VideoWindow() const { return videoWindow_; }
    platform::WindowHandle PickerWindow() const { return pickerWindow_; }
    platform::WindowHandle VoiceWindow() const { return voiceWindow_; }

    // ---- PaneHost ----
    QColor BackgroundColour() const override;
    void* ConnectionHandle() const override { return connection_.load(); }
    bool& SessionLocked() override { return sessionLocked_; }
    void BringToFront() override;
    void UpdateViewerHook() override;
    void RouteChatMessage(const std::string& label, const std::string& text,
                          const std::string& senderId) override;
    void OpenPrivateChat(const std::vector<std::string>& userIds,
                         const std::vector<std::string>& names) override;
    void ClosePrivateChat(const std::vector<std::string>& userIds) override;
    void FlashAttention(std::uint32_t flags) override;
    std::string ServedQueueList() const override { return mode_.queueList; }
    void RestoreFrame() override;

    // Role change (UM_SET_HOST_ROLE): 1 host, 0 attendee.
    void OnSetHostRole(bool host);
    // Help Contents: the help page's address, or "" when the mode has none.
    std::string HelpAddress() const;

    // ---- Server pages ----
    // Opens a page in a new web page dialog, which replaces the given one, or else the
    // current one; without a dialog to replace the new one becomes the current one.
    CWebPageDlg* OpenServerPage(const PageLaunch& launch, CWebPageDlg* replace = nullptr);
    CWebPageDlg* PageDialog() const;
    PageBase Base() const;
    // The page of a mode word that names no mode; closing it ends the program.
    void OpenBadModePage();
    void OnConnectError(bool buttons);
    void OnLocateTimeout();
    void OnSupportEmail();
    void OnOpenRedirect(const std::string& address);
    void OnInvite();
    void OnAddressBook();
    // The help page of the page dialog's button, for the OEM variant.
    std::string PageHelpAddress() const;
    bool ProxyReconnectMarked() const { return proxyReconnect_; }

    // ---- Background, banner and About ----
    CClientView* View() const { return view_; }
    CDlgBar* Banner() const { return banner_; }
    // Runs the About dialog; its hidden sequences switch the view to the pattern or ask
    // the video panel for its other look.
    void OnAbout();
    // Handlers of the frame's window messages (GUI thread).
    platform::LRESULT HandleMessage(std::uint32_t message, platform::WPARAM, platform::LPARAM);
    void HandleHandOver(HandOver& item);
    const std::string& AlertText() const { return alertText_; }
    const std::string& RedirectAddress() const { return redirectAddress_; }
    const std::string& HostUserId() const { return hostUserId_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM, platform::LPARAM);
    void BuildMenus();
    void BuildBars();
    void ApplyVisibility();
    void PlaceWindow();
    void ConnectThread(void* oldConnection, std::uint64_t generation);
    int AskAndConnectAgain(void* handle, int result);
    void CancelStart();
    void OnConnectOutcome(int outcome, int error, std::string kind, std::string speed,
                          std::uint64_t generation);
    void AfterConnected();
    void OnJoined(int result);
    void ShowProxyCredentials();
    void SetTitleForMode();
    void OnFinalClose();
    void SaveLayout();
    void RestoreLayout();
    void OnHelpContents();
    // The settings sheet, modally; `over` is the page whose button opened it.
    void ShowPreferences(const QWidget* over = nullptr);
    // The preferences sheet's pages for the current role, made anew.
    void RebuildSheetPages();
    // The recorder bar's stop.
    void StopRecording();
    // The recorder (frame_recorder.cpp).
    void BuildRecorderBar();
    // Makes the frame at least as tall as its layout needs (a bar docked below the panes).
    void GrowForLayout();
    bool RecorderAvailable() const;
    void ConnectRecorder();
    void PlayGivenRecording();
    bool ShowRecorderEnabled() const;
    RecorderPageContext RecorderContext();
    void ShowRecorderPreferences();
    bool RecorderPagesWanted() const;
    void AddRecorderPages(std::vector<std::pair<QString, CPreferencePage*>>& pages);
    void ShowBox(const QString& caption, const QString& text, std::uint32_t style, bool owned);
    void FillParameters();
    void ShowBannerFile(const std::string& file);
    // Panes (frame_panes.cpp).
    void LayoutPanes();
    CDockingPane* NewPane(int id, QSize requested, bool closable);
    void OnPaneUserClose(CDockingPane* pane);
    void StopPlugin(int slot);
    void HideFromSharing(const std::vector<QWidget*>& windows, bool hide);
    bool KeyboardChatOn() const;
    bool MakeChatDialog();
    int BarHeight() const;
    void RemovePaneDialogs();
    // Feature windows (frame_features.cpp).
    void QueryPluginWindow(int slot, std::function<void(platform::WindowHandle, bool)> done);
    void ToAttendees(int command, int state);
    void ToMainBar(int command, int state);
    std::string OwnUserId() const;
    void RemoveFeaturePane(int id);
    void HideWindowFromSharing(platform::WindowHandle window, bool hide);
    void StartSlot(int slot);
    void RouteSourceButton(int id);
    const std::string* SessionIdForPages() const;

    mutable ControlState control_;
    std::string alertText_;
    std::string redirectAddress_;
    std::string hostUserId_;
    std::string viewerStarter_;
    CommandLine line_;
    SessionMode mode_;
    int oemVariant_ = 1;
    bool startVoiceWithVideo_ = false;
    ProxyValues proxy_;
    HookTable hooks_;
    // The parameter block handed to netsession, kept for the connection's life.
    std::array<std::string, 12> parameterText_;
    std::array<const char*, 12> parameters_{};

    platform::WindowHandle window_{};
    std::atomic<void*> connection_{nullptr};
    std::atomic<bool> cancelled_{false};
    // Set first thing in the destructor: a sent hand-over stops waiting for the GUI thread.
    std::atomic<bool> destroying_{false};
    std::uint64_t connectGeneration_ = 0;
    std::thread connectThread_;
    std::thread disconnectThread_;
    std::unique_ptr<ConsoleWorker> worker_;
    std::unique_ptr<ProxyPrompts> prompts_;
    std::unique_ptr<ConsentRequests> consent_;
    bool closing_ = false;
    bool uiBuilt_ = false;
    bool linkUp_ = false;  // Connect succeeded (or the player's off-line connection exists)

    SharedFonts fonts_;
    QMenuBar* menuBar1_ = nullptr;
    QMenuBar* menuBar2_ = nullptr;
    QToolBar* mainBar_ = nullptr;
    QToolBar* supportBar_ = nullptr;
    CMainButtonsBar* mainButtons_ = nullptr;  // mainBar_ as what it is
    CRSButtonsBar* rsButtons_ = nullptr;      // supportBar_ as what it is
    QToolBar* voiceBar_ = nullptr;
    QToolBar* recorderBar_ = nullptr;
    CRecorderBar* recorder_ = nullptr;  // recorderBar_ as what it is
    std::unique_ptr<RecorderHost> recorderHost_;
    QAction* showRecorder_ = nullptr;
    QToolBar* bannerBar_ = nullptr;
    QLabel* statusPane_ = nullptr;
    std::unique_ptr<DockingPanes> panes_;
    PaneFactories factories_;
    std::unique_ptr<AttendeeListPane> attendees_;
    std::unique_ptr<ChatPane> chat_;
    std::unique_ptr<QueuesPane> queues_;
    std::unique_ptr<PollingPane> polling_;
    std::unique_ptr<DocManagerPane> docManager_;
    std::vector<std::unique_ptr<ChatPane>> privateChats_;
    bool sessionLocked_ = false;
    platform::WindowHandle mainBarWindow_{};
    platform::WindowHandle hostWindow_{};
    platform::WindowHandle viewerWindow_{};
    platform::WindowHandle videoWindow_{};
    platform::WindowHandle pickerWindow_{};
    platform::WindowHandle voiceWindow_{};
    bool viewerDocked_ = false;
    bool videoDocked_ = false;
    bool starterFlag5_ = false;  // the viewer starter's flags when the viewer started
    bool starterFlag4_ = false;
    bool voiceWasRunning_ = false;
    CVoiceChatBar* voiceChatBar_ = nullptr;
    // The voice control record handed to the voice window; valid while the bar exists.
    std::array<std::intptr_t, 13> voiceRecord_{};
    QDockWidget* locatingPane_ = nullptr;  // pane 1005
    CLocatingDlg* locating_ = nullptr;
    CSettingsPropertySheet* sheet_ = nullptr;
    QPointer<CConnectingDlg> connecting_;
    QPointer<CWebPageDlg> page_;
    bool proxyReconnect_ = false;  // a proxy change made from a page connects again
    bool emailPage_ = false;       // the support e-mail page was opened
    CClientView* view_ = nullptr;
    CDlgBar* banner_ = nullptr;
    std::unique_ptr<CSessionSettings> settings_;
    const char* profileSection_ = "CommandBarsWCU";
};

}  // namespace console
