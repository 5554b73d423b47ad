// A computer window: one drive document of this PC or of the other PC in two panes, the
// folder tree on the left and the file list on the right. It is the one place through
// which the user's operations on files reach the remote-file-operations engine: each sends
// one request through the window's own session, starts the wait of the operation, and the
// reply comes back to the window as a posted message that owns its block and is applied
// to the document. While a request is outstanding the window is busy: a second operation
// only beeps.
//
// The window belongs to the GUI thread; its session is stopped when it goes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <QSplitter>
#include <QWidget>

#include "platform/window_messages.h"
#include "plugins/filexfer/host/ft_client_ctrl.h"
#include "plugins/filexfer/manager/beeper.h"
#include "plugins/filexfer/manager/model/pmx_doc.h"

namespace ftx {

class CListPane;
class CTreePane;

// What the file manager's frame decides for its windows.
struct ManagerSettings {
    bool confirmDelete = true;
    bool confirmRename = false;
    bool showAll = true;
    std::string filter;  // file types hidden while showAll is off ("TMP RO? HD?")
    bool autoSize = true;
    // What a drop takes from the frame: its transfer mode and include-subfolders switch, and
    // whether it is in session-users mode; where it posts its status texts.
    int transferMode = 0;
    bool includeSubfolders = true;
    bool sessionUsers = false;
    platform::WindowHandle frameWindow{};
};

class CChildWin : public QWidget {
  public:
    CChildWin(std::shared_ptr<CFTClientCtrl> ctrl, const ManagerSettings& settings, Beeper& beeper,
              QWidget* parent = nullptr);
    ~CChildWin() override;

    // Shows the document (and starts or keeps the session of its computer).
    bool AttachDocument(CPmxDoc* doc);

    // Each answers 1 when a request went out, else 0 (with a beep, unless the user said No).
    int RetrieveDir(const std::string& path, std::uint32_t folderDepth, std::uint32_t fileDepth,
                    std::uint32_t mode, std::uint32_t dropId = 0, bool quick = false);
    int NewFolder(const std::string& path);
    int Rename(CDir* node, const std::string& newName);
    int Deltree(CDir* node);
    int Delfile(CDir* node, int& confirm, int selectedCount);
    int LaunchFile(CDir* node);
    // 1 yes, 0 no, 2 yes to all.
    int ConfirmDelete(CDir* node, int count);
    // OK (1) or the protected-item warning's answer for a change to the node.
    int ConfirmProtected(CDir* node);

    // One step of a drop that this window takes part in (listings first, then the job).
    void ContinueDrop(SDropRecord& drop);
    // Builds the job's two file lists and starts the job; the drop record is released.
    void CreateConfDlg(SDropRecord& drop);
    // The drop popup's commands (32861 "Transfer - Copy", 32862 "Transfer - Move",
    // 32863 "Syncronize", 32864 "Clone", 32865 "Cancel") on the pending drop of the tree's
    // drop target, else of the list's; nothing without one.
    void DropCommand(int id);
    // The name of the computer the document lies on.
    std::string ComputerName() const;
    // The id a drag from this window carries.
    std::uint32_t Id() const { return id_; }
    // Set by a transfer job for its windows while it runs: the panes refuse drops.
    void SetJobBusy(bool busy) { jobBusy_ = busy; }
    bool JobBusy() const { return jobBusy_; }

    void Refresh();
    void DeleteCommand();
    void GoTo(const std::string& path);

    // The splitter's columns (0 the tree, 1 the list) as a static splitter lays them out: the
    // left column takes its ideal width, the right column the rest.
    void SetIdealWidth(int column, int width);
    int IdealWidth(int column) const { return ideal_[column == 0 ? 0 : 1]; }
    QSplitter* Splitter() const { return splitter_; }
    CFTClientCtrl& Ctrl() const { return *ctrl_; }

    bool Busy() const { return busy_; }
    CPmxDoc* Doc() const { return doc_; }
    CTreePane* Tree() const { return tree_; }
    CListPane* List() const { return list_; }
    const ManagerSettings& Settings() const { return settings_; }
    Beeper& Beep() { return beeper_; }
    platform::WindowHandle Handle() const { return handle_; }
    std::string pendingPath;
    // The confirm state of the running deletion of selected files (0: none).
    int deleteConfirm = 0;

  private:
    platform::LRESULT OnResponse(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
    // Steps 1, 3 to 6 of every operation: `send` builds the request with the session held.
    int Operate(std::uint32_t response, bool quick, const std::function<int(const RfoSlot&, bool local)>& send,
                std::initializer_list<std::string> paths);

    std::shared_ptr<CFTClientCtrl> ctrl_;
    const ManagerSettings& settings_;
    Beeper& beeper_;
    QSplitter* splitter_;
    int ideal_[2];
    CTreePane* tree_;
    CListPane* list_;
    CPmxDoc* doc_ = nullptr;
    std::shared_ptr<SRfo> session_;
    // Drops that waited for this window to be free go on.
    void ResumeDrops();
    // A drop folder's listing; false when no request went out.
    bool ListDropFolder(SDropRecord& drop);
    bool busy_ = false;
    bool jobBusy_ = false;
    std::uint32_t id_ = 0;
    platform::WindowHandle handle_{};
};

}  // namespace ftx
