// Drag and drop of file lists between the file manager's computer windows. A drag carries
// the payload of drag_payload.h under a private MIME type, beside a second entry that holds
// this process's own random token: a drag from another process, or one that names a
// computer or a window this file manager does not know, is not accepted. Nothing is offered
// to other programs (no text/uri-list: the paths may lie on the other PC).
//
// CFileDropTarget is what a folder tree or file list uses at both ends: it starts a drag,
// tells whether a drag may be dropped here, and makes the drop record when the user drops.
// Drop records wait in a table of this process, by the id their listings carry, until the
// computer windows have built the job or given the drop up. Everything here belongs to the
// GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QMimeData>
#include <QPoint>

#include "plugins/filexfer/host/ft_client_ctrl.h"
#include "plugins/filexfer/manager/model/drag_payload.h"
#include "plugins/filexfer/manager/model/drop_record.h"

class QMouseEvent;
class QWidget;

namespace ftx {

class CChildWin;
class CAttendeeWin;
struct ManagerSettings;

inline constexpr char kFileListMime[] = "application/x-tandelo-file-list";  // "File Transfer - List of Files"
inline constexpr char kFileListOwnerMime[] = "application/x-tandelo-file-list-owner";

// The live computer windows of this process, by the 4-byte id a drag carries.
namespace computer_windows {
std::uint32_t Register(CChildWin* win);
std::uint32_t Register(CAttendeeWin* win);
void Unregister(std::uint32_t id);
CChildWin* Find(std::uint32_t id);
CAttendeeWin* FindAttendees(std::uint32_t id);
bool Known(std::uint32_t id);
}  // namespace computer_windows

// The drop records that wait for their listings.
namespace pending_drops {
SDropRecord* Find(std::uint32_t id);
// Frees the record (its job description too, unless the job took it).
void Release(std::uint32_t id);
// The ids of the waiting records, oldest first.
std::vector<std::uint32_t> Ids();
}  // namespace pending_drops

// The data a drag carries: the payload and this process's token.
QMimeData* MakeFileListData(const SDragPayload& payload);
// The payload of data offered to this process, or nullopt when it is not ours.
std::optional<SDragPayload> TakeFileList(const QMimeData* data);

class CFileDropTarget {
  public:
    CFileDropTarget(std::shared_ptr<CFTClientCtrl> ctrl, const ManagerSettings& settings);

    // Builds the payload and runs the drag; true when it ended in a drop.
    bool StartDrag(QWidget* source, const std::string& dragComputer, std::uint32_t dragWindow,
                   const std::string& dragFolder, const std::vector<std::string>& selection,
                   std::uint32_t sourceWord);
    bool CanAccept(const QMimeData* data);
    bool SetDestination(const std::string& dropComputer, const std::string& dropFolder);
    // True when a drop record was made (and carried on).
    bool OnDrop(const QMimeData* data, std::uint32_t dropWindow);
    // Carries the pending drop on: the drag window's step, then the drop window's.
    void ContinueDrop();
    SDropRecord* Pending() const { return pending_drops::Find(pending_); }
    // The drop popup's Cancel: the record is released and forgotten.
    void Forget();

    const std::string& DragComputer() const { return dragComputer_; }
    const std::string& DragFolder() const { return dragFolder_; }

  private:
    std::shared_ptr<CFTClientCtrl> ctrl_;
    const ManagerSettings& settings_;
    std::uint32_t pending_ = 0;
    std::string dragComputer_, dragFolder_, dropComputer_, dropFolder_;
};

// A press of the left or the right button that becomes a drag once the pointer has moved
// beyond the start distance with that button held.
class DragGesture {
  public:
    void Press(const QMouseEvent* event);
    // True once, on the move that starts the drag.
    bool Moved(const QMouseEvent* event);
    void Reset() { armed_ = false; }
    QPoint Origin() const { return origin_; }

  private:
    bool armed_ = false;
    Qt::MouseButton button_ = Qt::NoButton;
    QPoint origin_;
};

// Runs the pending drop's steps on its windows (also for the drop popup's commands).
void ContinueDrop(std::uint32_t dropId);

}  // namespace ftx
