// The Attendees window of a conference: on the left its tree with the one "Attendees" item
// (the place files are dropped to reach the ticked attendees), on the right one row per
// attendee with a tick box image: ticked (image 0) attendees take part in the next transfer.
// The rows mirror the control object's attendee list, which keeps the ticks.
#pragma once

#include <QIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "plugins/filexfer/host/ft_client_ctrl.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace ftx {

class CFileDropTarget;
class CPmxDoc;
struct ManagerSettings;

// The two images of bitmap 249: 0 the ticked box, 1 the empty box.
QIcon AttendeeTickImage(int image);

// The attendee tree: one item, "Attendees", whose data is the document's attendee root.
class CZqTreePane;

class CAttendeeWin : public QWidget {
  public:
    CAttendeeWin(std::shared_ptr<CFTClientCtrl> ctrl, CPmxDoc& doc, QWidget* parent = nullptr);
    ~CAttendeeWin() override;

    // Rows again from the control object's list (attendees that left are not shown).
    void Refresh();
    int RowCount() const;
    std::string RowUser(int row) const;
    // 0 ticked, 1 not.
    int RowImage(int row) const;
    // A click on a row's tick box: flips it; `onTicked` runs when it is now ticked.
    void ClickTick(int row);
    void SelectAll();
    void InvertSelection();
    void SetJobBusy(bool busy) { jobBusy_ = busy; }
    bool JobBusy() const { return jobBusy_; }
    CPmxDoc& Doc() const { return doc_; }
    QTreeWidget* Tree() const { return tree_; }
    QTreeWidget* List() const { return list_; }
    // The id a drop on this window carries, and what a drop takes from the frame.
    std::uint32_t Id() const { return id_; }
    void SetDropSettings(const ManagerSettings* settings) { dropSettings_ = settings; }
    CFileDropTarget* DropTarget() const { return target_.get(); }

    std::function<void(const std::string& userId)> onTicked;

  private:
    std::shared_ptr<CFTClientCtrl> ctrl_;
    CPmxDoc& doc_;
    QTreeWidget* tree_;
    QTreeWidget* list_;
    bool jobBusy_ = false;
    std::uint32_t id_ = 0;
    const ManagerSettings* dropSettings_ = nullptr;
    std::unique_ptr<CFileDropTarget> target_;

  protected:
    // The "Attendees" item takes drops (to the ticked attendees) while attendees are listed.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace ftx
