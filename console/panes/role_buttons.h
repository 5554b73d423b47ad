// CRoleButtons: the attendee list pane's role buttons, its "Peer Options" menu and its
// "Transfer to" combo's handler. Through them a host acknowledges answers, lets users use or
// takes from them remote control, whiteboard tools, microphone and camera, locks or encrypts
// the session, views or broadcasts a user's desktop, hands the host role over, terminates
// users, opens private chats, clears the chat history and moves waiting customers to another
// queue; an attendee raises a hand or answers yes or no.
//
// The pane owns it; everything runs on the GUI thread. Requests go to the console's worker in
// order; the state that depends on an answer (the lock, the encrypt picture, the role after a
// hand-over) changes when the answer 0 comes back, and while it is outstanding the same
// command does nothing. An answer that arrives after the pane is gone is dropped.
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QBoxLayout;
class QMenu;
class QToolButton;
class QWidget;

namespace console {

class CAttendeeListDlg;
class PaneHost;

class CRoleButtons {
  public:
    // Buttons and commands.
    static constexpr int kOptions = 306;
    static constexpr int kHand = 282;  // raise hand (role 0) or acknowledge (host roles)
    static constexpr int kYes = 284;
    static constexpr int kNo = 287;
    static constexpr int kControl = 288;
    static constexpr int kMarker = 290;
    static constexpr int kMicrophone = 292;
    static constexpr int kCamera = 294;
    static constexpr int kLock = 296;
    static constexpr int kEncrypt = 298;
    static constexpr int kProperties = 32831;
    static constexpr int kView = 32824;
    static constexpr int kBroadcast = 32828;
    static constexpr int kTransferHosting = 32829;
    static constexpr int kTerminate = 32830;
    static constexpr int kPrivateChat = 32848;
    static constexpr int kClearHistory = 32857;
    static constexpr int kSelectAll = 32832;
    static constexpr int kDeselectAll = 32833;

    // The buttons go into the two rows of the pane: Options, lock and encrypt on top, the
    // others (and the combo, which the pane places) at the bottom.
    CRoleButtons(CAttendeeListDlg& pane, PaneHost& host, QWidget* parent, QBoxLayout* topRow,
                 QBoxLayout* bottomRow);
    ~CRoleButtons();

    // Creates (the first time) or shows the role's buttons and loads the menu anew.
    void Build();
    // Enables the buttons by the ticks and the running features; reason 2 (voice stopped),
    // 3 (screen sharing stopped) and 10 (video stopped) switch their buttons off; -1 none.
    void UpdateButtons(int reason);
    void ShowControlButtons(bool on);
    // The encrypt picture for the cipher state; none asks netsession (on the worker).
    void UpdateEncryptButton(std::optional<bool> cipherOn);
    bool HasGivenHostRoleAway() const;

    // A button's or a menu entry's command; ignored without a connection or while the button
    // is disabled.
    void OnCommand(int id);
    // The "Transfer to" combo's new selection.
    void OnTransferChoice(int index);
    // The menu's texts and enabled entries as they are just before it opens.
    void UpdateMenu();

    // ---- For the pane and for tests ----
    QToolButton* Button(int id) const;  // null when the role has none
    bool IsEnabled(int id) const;
    QMenu* Menu() const { return menu_.get(); }
    // The menu's command ids in order, 0 for a separator.
    std::vector<int> MenuLayout() const;
    bool Locked() const;
    bool EncryptShown() const { return encryptOn_; }

  private:
    bool Connected() const;
    void CreateButton(int id, QBoxLayout* row);
    void SetEnabled(int id, bool on);
    void SetLockLook(bool locked);
    void SetEncryptLook(bool on);
    void BuildMenu();
    void ShowMenu();
    void OnHand();
    void OnAnswer(int id);
    void OnViewOrBroadcast(bool view);
    void OnTransferHosting();
    void OnLock();
    void OnEncrypt();
    void OnClearHistory();
    void OnProperties();
    void SelectAll(bool tick);
    void TogglePermission(int flag, int slot);
    bool HostPresent() const;
    void Warn(QWidget* at, const QString& text, int x, int y, int ms);
    // Sends on the worker; `answered` runs with Send's answer on the GUI thread, unless the
    // pane is gone by then.
    void Request(int slot, int code, std::vector<std::string> strings, int count,
                 bool asText = false, std::function<void(int)> answered = {});

    CAttendeeListDlg& pane_;
    PaneHost& host_;
    QWidget* parent_;
    QBoxLayout* top_;
    QBoxLayout* bottom_;
    std::map<int, QToolButton*> buttons_;
    std::map<int, bool> enabled_;
    std::unique_ptr<QMenu> menu_;
    std::set<int> outstanding_;  // commands whose answer has not come back
    bool encryptOn_ = false;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace console
