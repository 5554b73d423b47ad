// CAttendeeListDlg: the docked pane that lists the session's participants, one row per user,
// with per-user state pictures, the answers of attendees and, for the support host, the
// "Transfer to" combo. The main frame makes it through PaneFactories, hands it the attendee
// records the control callback receives, and calls the per-user operations.
//
// Threads: every operation runs on the GUI thread and checks that it does. Requests go to the
// server as Send on the frame's connection, through the console's worker, in the order made;
// nothing here waits for them or depends on their answers. The pane owns each row's record
// from the moment it is handed in until the row goes or the record is replaced.
#pragma once

#include <QPoint>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "console/shell/pane_interfaces.h"

class QComboBox;
class QTreeView;
class QWidget;

namespace platform::qt {
class CBalloonTip;
}

namespace console {

class AttendeeModel;
class CRoleButtons;

class CAttendeeListDlg final : public AttendeeListPane {
  public:
    explicit CAttendeeListDlg(PaneHost& host);
    ~CAttendeeListDlg() override;

    // ---- PaneDialog ----
    QWidget* Widget() override;
    platform::WindowHandle Window() const override { return window_; }
    std::vector<QWidget*> WindowsToHide() const override;

    // ---- AttendeeListPane ----
    void UserJoined(std::shared_ptr<CMessage> record) override;
    void UserUpdated(std::shared_ptr<CMessage> record) override;
    void FlushedNotice(std::shared_ptr<CMessage> notice) override;
    void UserRemoved(const std::string& userId) override;
    int FindUser(const std::string& userId) const override;
    int RowCount() const override;
    void SetUserImage(const std::string& userId, int column, int image) override;
    void SetChatIcon(const std::string& userId, bool activity) override;
    void OnUserAnswer(const CMessage& answer) override;
    bool GetUserFlag(int flag, const std::string& userId) const override;
    void SetUserFlag(int flag, const std::string& userId, bool value) override;
    bool ToggleUserFlag(int flag, const std::string& userId, bool exclusive) override;
    std::vector<std::string> GetCheckedUsers(int flag, bool value) const override;
    void SetModuleAudience(int slot, const std::string& userId, bool exclusive) override;
    void RevokeRemoteControl() override;
    void FillTransferCombo() override;
    void RemoveAllUsers() override;
    // The role buttons, their menu and the role layout (CRoleButtons).
    void UpdateButtons() override;
    void UpdateButtonsFor(int reason) override;
    void ApplyRoleLayout() override;
    void ShowControlButtons(bool on) override;
    void UpdateEncryptButton() override;
    void ShowEncryptState(bool cipherOn) override;
    bool HasGivenHostRoleAway() const override;
    void ClearHostControl() override;
    std::string AttendeeRecordString(const std::string& userId) const override;
    std::shared_ptr<CMessage> AttendeeRecord(const std::string& userId) const override;
    void HideBalloonTips() override;

    // ---- For the frame's queues pane and for tests ----
    // UM_ADD_OWN_ROW.
    void AddOwnRow();
    // The properties text of a row (the own row's from the session information).
    QString PropertiesText(const std::string& userId) const;
    // The flushed-data text for a notice.
    static QString FlushedText(const std::string& name, const std::string& where,
                               const std::string& slotName);
    QTreeView* List() const { return list_; }
    QComboBox* TransferCombo() const { return transfer_; }
    AttendeeModel& Model() const { return *model_; }
    platform::qt::CBalloonTip* PropertiesTip() const { return properties_; }
    platform::qt::CBalloonTip* FlushedTip() const { return flushed_.get(); }
    // The width a column shows (0 when hidden).
    int ColumnWidth(int column) const;
    // A click at a point of the list's viewport, as the mouse gives it.
    void OnListClick(const QPoint& viewportPos);
    CRoleButtons& RoleButtons() const { return *roleButtons_; }
    platform::qt::CBalloonTip* WarningTip() const { return warning_; }
    // The properties text of a ticked user, shown at the user's row.
    void ShowProperties(const std::string& userId);
    // Ticks or unticks every row that has a record.
    void TickAll(bool tick);
    // Columns 2 and 3 at width 18 (on) or 0, fixed.
    void SetControlColumns(bool on);

  private:
    void BuildColumns();
    void SetColumnWidth(int column, int width);
    bool FeatureOn(int feature) const;
    void SetCapabilityImages(struct AttendeeRow& row, const CMessage& record);
    void MakeHostRow(const std::string& userId);
    void Send(int slot, int code, std::vector<std::string> userIds);
    int CheckedCount() const;
    void OnHeaderPressed(int column);
    // UM_BUTTON_STATE for the support command bar: running, or what the ticks allow.
    void OnButtonState(int command, int state);
    static void RequireGuiThread();

    PaneHost& host_;
    std::unique_ptr<QWidget> widget_;
    QTreeView* list_ = nullptr;
    QComboBox* transfer_ = nullptr;
    AttendeeModel* model_ = nullptr;
    platform::qt::CBalloonTip* warning_ = nullptr;
    platform::qt::CBalloonTip* properties_ = nullptr;
    std::unique_ptr<platform::qt::CBalloonTip> flushed_;  // has no owner window
    platform::WindowHandle window_{};
    bool anyUserJoined_ = false;
    std::unique_ptr<CRoleButtons> roleButtons_;
};

}  // namespace console
