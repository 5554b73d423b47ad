// The file manager's main window: its menu, the drive toolbar with the drive list, a status
// bar of three panes, and three dockable panels that hold the computer windows (This PC on
// the left; on the right the Other PC in single-user mode, or the Attendees window in
// session-users mode). It forwards the user's commands to the active computer window or to
// the drive list, keeps the settings the control object hands it, tiles its panels, and
// leaves its own closing to the control object: closing it asks the plug-in to stop.
//
// The frame, its documents and windows live on the GUI thread; other threads reach it only
// through its private messages (posted to Handle()).
#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_messages.h"
#include "plugins/filexfer/host/ft_client_ctrl.h"
#include "plugins/filexfer/manager/beeper.h"
#include "plugins/filexfer/manager/child_win.h"
#include "plugins/filexfer/manager/drive_list.h"
#include "plugins/filexfer/manager/frame_settings.h"
#include "plugins/filexfer/manager/model/locale_format.h"

class QAction;
class QLabel;
class QToolBar;

namespace ftx {

class CAttendeeWin;
class CDriveCombo;
class CWBPanelGen;
struct ListStatus;

class OleControlFrame : public QMainWindow, public DriveListOwner {
  public:
    // `controlWindow` is the control object's window (the target of the stop request).
    OleControlFrame(std::shared_ptr<CFTClientCtrl> ctrl, std::shared_ptr<const CLocaleFormat> locale,
                    platform::WindowHandle controlWindow, Beeper* beeper = nullptr);
    ~OleControlFrame() override;

    platform::WindowHandle Handle() const { return handle_; }
    void OnCommand(int id);

    void AddPcEntry(int computer);
    void ApplySettings();
    void SetStatusFigures(int selected, int items, double selectedBytes, double driveBytes, double freeBytes);
    // The status bar's single-text form.
    void ShowStatusText(const QString& text);
    void OpenComputerWindow(CPmxDoc* doc);
    void ShowDriveWindow(CPmxDoc* doc);
    void ChooseAttendee(bool reposition);
    // The attendee list changed (joined or left).
    void AttendeesChanged();
    // Goes to a path on a computer, as after Go To's OK.
    void GoToLocation(const std::string& path, int isLocal);
    void Tile();

    // Modes as plumbing: an invalid value leaves the mode as it was.
    void SetViewMode(int mode);
    void SetTransferMode(int mode);
    int ViewMode() const { return viewMode_; }
    int TransferMode() const { return transferMode_; }
    bool SingleUser() const { return singleUser_; }

    // DriveListOwner
    std::string StartFolder(int computer) const override { return settings_.startFolders[computer & 1]; }
    std::string SkipLetters() const override { return settings_.driveLetters; }
    platform::WindowHandle ReplyWindow() const override { return handle_; }
    CPmxDoc* NewDocument(bool attendeeDocument) override;
    void ShowDocument(CPmxDoc* doc, bool open) override;
    bool HasAttendeeWindow() const override { return attendeeWin_ != nullptr; }
    void OpenAttendeeWindow(CPmxDoc* doc) override { OpenComputerWindow(doc); }
    void SetRightCaption(const std::string& text) override;

    // What the tests look at.
    CDriveList* DriveList() const { return driveList_.get(); }
    CDriveCombo* Combo() const { return combo_; }
    QToolBar* DriveToolBar() const { return toolbar_; }
    CWBPanelGen* LeftPanel() const { return leftPanel_; }
    CWBPanelGen* RightPanel() const { return rightInUse_; }
    CWBPanelGen* SingleUserPanel() const { return singlePanel_; }
    CWBPanelGen* SessionUsersPanel() const { return sessionPanel_; }
    CChildWin* ThisPcWindow() const { return thisPcWin_.get(); }
    CChildWin* OtherPcWindow() const { return otherPcWin_.get(); }
    CAttendeeWin* AttendeeWindow() const { return attendeeWin_.get(); }
    CChildWin* ActiveWindow() const { return active_; }
    void SetActiveWindow(CChildWin* win) { active_ = win; }
    const FrameSettings& Settings() const { return settings_; }
    QAction* Action(int id) const;
    QLabel* StatusPane(int i) const { return status_[i]; }
    bool StatusSimple() const { return simple_; }
    QString StatusText() const;
    const std::string& PendingGoToPath() const { return pendingGoTo_; }
    // Told when the mode changes (true: session-users mode).
    std::function<void(bool)> onModeChanged;

  protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    platform::LRESULT OnMessage(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
    void BuildMenu();
    void BuildToolBar();
    void BuildPanels();
    void SingleUserMode();
    void SessionUsersMode();
    void CloseOtherPc();
    void FitStatus();
    void TileFrom(int right, int left);
    void MenuHelp(QAction* action);
    void MenuClosed();
    void OnReport(const ListStatus& s);
    void FocusChanged(QWidget* now);
    void GoToCommand();
    void LabelCommand();
    void TagCommand();
    std::unique_ptr<CChildWin> MakeWindow(CPmxDoc* doc);
    CChildWin* WindowOf(const CPmxDoc* doc) const;
    // The active window when it is a drive's window.
    CChildWin* FileWindow() const;
    std::string ComputerName(int computer) const;

    std::shared_ptr<CFTClientCtrl> ctrl_;
    std::shared_ptr<const CLocaleFormat> locale_;
    platform::WindowHandle controlWindow_;
    std::unique_ptr<Beeper> ownBeeper_;
    Beeper& beeper_;
    platform::WindowHandle handle_{};

    FrameSettings settings_;
    ManagerSettings windowSettings_;
    int viewMode_ = kViewDetails;
    int transferMode_ = kModeTransfer;
    bool singleUser_ = false;

    std::vector<std::unique_ptr<CPmxDoc>> docs_;
    std::unique_ptr<CChildWin> thisPcWin_, otherPcWin_;
    std::unique_ptr<CAttendeeWin> attendeeWin_;
    CChildWin* active_ = nullptr;

    CWBPanelGen* singlePanel_ = nullptr;
    CWBPanelGen* sessionPanel_ = nullptr;
    CWBPanelGen* leftPanel_ = nullptr;
    CWBPanelGen* rightInUse_ = nullptr;

    QToolBar* toolbar_ = nullptr;
    CDriveCombo* combo_ = nullptr;
    std::unique_ptr<CDriveList> driveList_;
    std::array<QLabel*, 3> status_{};
    bool simple_ = false;
    std::string pendingGoTo_;
    // The panels' widths as last tiled or stretched, and the frame's width then.
    int lastRight_ = 0, lastLeft_ = 0, lastWidth_ = 0;
    void PanelResized();
};

}  // namespace ftx
