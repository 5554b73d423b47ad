// CQueuesDlg: the support queues pane of a support host (mode 3). It shows the queues the host
// serves as top-level items of a tree list, each with the customers waiting in it and how long
// each has waited. A new customer makes a collapsed queue blink and, as the settings and
// preferences say, plays "queue.wav", restores and raises the console. A single click on a
// customer shows the contact details; a double click asks the server to bring the customer
// into this session.
//
// Threads: everything runs on the GUI thread and checks that it does; the control callback's
// queue messages reach it through the frame's ordered channel. The transfer request goes out
// as Send through the console's worker. The pane owns its queue and entry records; the tree
// items only point at them.
#pragma once

#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/shell/pane_interfaces.h"

class QTimer;
class QTreeWidgetItem;

namespace platform {
class SoundPlayer;
}
namespace platform::qt {
class CBalloonTip;
}

namespace console {

class CTreeListCtrl;

// The wait column's text for a wait in milliseconds.
std::string FormatWait(std::uint64_t ms);
// A waited time from the wire: its leading decimal digits; 0 when there are none, or when it
// is negative or does not fit 63 bits.
std::uint64_t ParseWait(const char* text);

class CQueuesDlg final : public QueuesPane {
  public:
    struct Queue {
        std::string name;
        std::string id;
        bool served = false;
        bool blinking = false;
        bool green = false;  // the blink's current colour
        QTreeWidgetItem* item = nullptr;  // served queues only
        std::unique_ptr<QTimer> blink;
    };
    struct Entry {
        std::string name, email, phone, question;
        std::string first;  // kept, never shown or sent
        std::string entryId;
        std::string queueId;
        std::uint64_t waited = 0;      // ms
        std::uint64_t lastUpdate = 0;  // clock ms
        bool service = false;
        QTreeWidgetItem* item = nullptr;
    };

    // The clock gives milliseconds of a steady count.
    CQueuesDlg(PaneHost& host, std::shared_ptr<platform::SoundPlayer> player,
               std::function<std::uint64_t()> clockMs);
    ~CQueuesDlg() override;

    // ---- PaneDialog ----
    QWidget* Widget() override;
    platform::WindowHandle Window() const override { return window_; }
    std::vector<QWidget*> WindowsToHide() const override;

    // ---- QueuesPane ----
    void QueueList(const CMessage& list) override;
    void QueueEntries(const CMessage& entries) override;
    void RemoveAllQueues() override;
    std::vector<std::pair<std::string, std::string>> Queues() const override;
    void ClearDoubleClick() override { doubleClicked_ = false; }
    void HideBalloonTip() override;

    // ---- For tests ----
    CTreeListCtrl* Tree() const { return tree_; }
    platform::qt::CBalloonTip* DetailsTip() const { return details_; }
    QTimer* RefreshTimer() const { return refresh_; }
    const std::vector<std::unique_ptr<Queue>>& QueueRecords() const { return queues_; }
    const Entry* EntryOf(QTreeWidgetItem* item) const;
    // The refresh and blink steps, as their timers run them.
    void Refresh();
    void Blink(Queue& queue);
    // Clicks at a point of the tree's viewport, as the mouse gives them.
    void OnClick(const QPoint& viewportPos);
    void OnDoubleClick(const QPoint& viewportPos);
    static QString DetailsText(const Entry& entry);

  private:
    Queue* ServedQueue(const std::string& id);
    void AddEntry(Queue& queue, const _CLINK* link, int e);
    void RemoveEntry(Queue& queue, const std::string& entryId);
    void StopBlinking(Queue& queue);
    void ShowDetails(QTreeWidgetItem* item, QPoint global);
    void RefillTransferCombo();
    static void RequireGuiThread();

    PaneHost& host_;
    std::shared_ptr<platform::SoundPlayer> player_;
    std::function<std::uint64_t()> clock_;
    std::unique_ptr<QWidget> widget_;
    CTreeListCtrl* tree_ = nullptr;
    platform::qt::CBalloonTip* details_ = nullptr;
    QTimer* refresh_ = nullptr;
    QTimer* singleClick_ = nullptr;
    QTreeWidgetItem* clickedItem_ = nullptr;
    QPoint clickedAt_;
    bool doubleClicked_ = false;
    std::vector<std::unique_ptr<Queue>> queues_;
    std::vector<std::unique_ptr<Entry>> entries_;
    platform::WindowHandle window_{};
};

}  // namespace console
