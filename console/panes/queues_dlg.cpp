#include "console/panes/queues_dlg.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "console/panes/tree_list_ctrl.h"
#include "platform/qt/balloon_tip.h"
#include "console/shell/qt_text.h"
#include "console/shell/session_settings.h"
#include "platform/qt/gui_executor.h"
#include "platform/qt/widget_window.h"
#include "platform/sound_player.h"
#include "session/delivery/send_request.h"
#include "session/netsession.h"

namespace console {
namespace {

constexpr std::uint32_t kMsgQueueEntriesAll = 4025;
constexpr int kListGroup = 12, kListName = 7, kListId = 9;
constexpr int kEntryGroup = 15;
constexpr int kEntryFirst = 0, kEntryEnable = 4, kEntryName = 5, kEntryEmail = 6,
              kEntryPhone = 7, kEntryQuestion = 8, kEntryQueue = 10, kEntryId = 13,
              kEntryWaited = 14;
constexpr int kImagePerson = 0, kImageQueue = 1, kImageService = 2;
constexpr int kRefreshMs = 5000;
constexpr int kBlinkMs = 500;
constexpr int kDetailsOffset = 30;
constexpr int kSlotServer = 6;
constexpr const char* kService = "-+>SERVICE<+-";
constexpr const char* kQueueSound = "queue.wav";
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

std::string Text(const _CLINK* link, int index) {
    const char* s = GetString(link, index);
    return s ? s : "";
}

std::string Blank(std::string s) { return s == "BLANK" ? std::string() : s; }

QIcon QueueImage(int which) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(50, 50, 50));
    switch (which) {
        case kImagePerson:  // a head and shoulders
            p.setBrush(QColor(250, 200, 120));
            p.drawEllipse(5, 1, 6, 6);
            p.setBrush(QColor(70, 110, 200));
            p.drawRoundedRect(QRectF(2.5, 8.5, 11, 6.5), 3, 3);
            break;
        case kImageQueue:  // three waiting in a row
            p.setBrush(QColor(230, 160, 40));
            for (int i = 0; i < 3; ++i) p.drawRect(1 + 5 * i, 5, 4, 9);
            break;
        default:  // a service request: a wrench-like badge
            p.setBrush(QColor(120, 180, 90));
            p.drawEllipse(1, 1, 14, 14);
            p.setPen(QPen(Qt::white, 2));
            p.drawLine(5, 11, 11, 5);
            break;
    }
    return QIcon(pixmap);
}

// Routes the tree's mouse presses to the pane.
class QueueClicks final : public QObject {
  public:
    QueueClicks(CQueuesDlg* pane, QObject* parent) : QObject(parent), pane_(pane) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress &&
            event->type() != QEvent::MouseButtonDblClick)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const QPoint at = mouse->position().toPoint();
        if (event->type() == QEvent::MouseButtonPress) {
            pane_->OnClick(at);
        } else {
            pane_->OnDoubleClick(at);
        }
        return false;  // the tree still selects and expands
    }

  private:
    CQueuesDlg* pane_;
};

}  // namespace

std::string FormatWait(std::uint64_t w) {
    if (w >= 28'800'000) return "--:--:--";
    char part[24];
    std::string text;
    if (w >= 3'600'000) {
        std::snprintf(part, sizeof part, "%.2d:", static_cast<int>(w / 3'600'000));
        text += part;
        w %= 3'600'000;
    }
    if (w < 60'000) {
        text += "00:";
    } else {
        std::snprintf(part, sizeof part, "%.2d:", static_cast<int>(w / 60'000));
        text += part;
        w %= 60'000;
    }
    if (w < 1'000) {
        text += "00";
    } else {
        std::snprintf(part, sizeof part, "%.2d", static_cast<int>(w / 1'000));
        text += part;
    }
    return text;
}

std::uint64_t ParseWait(const char* text) {
    if (!text) return 0;
    std::int64_t value = 0;
    const char* end = text + std::char_traits<char>::length(text);
    const auto [ptr, error] = std::from_chars(text, end, value);
    if (error != std::errc() || value < 0) return 0;
    return static_cast<std::uint64_t>(value);
}

void CQueuesDlg::RequireGuiThread() {
    if (!platform::qt::OnGuiThread()) {
        std::fprintf(stderr, "queues: called off the GUI thread\n");
        std::abort();
    }
}

CQueuesDlg::CQueuesDlg(PaneHost& host, std::shared_ptr<platform::SoundPlayer> player,
                       std::function<std::uint64_t()> clockMs)
    : host_(host), player_(std::move(player)), clock_(std::move(clockMs)) {
    RequireGuiThread();
    widget_ = std::make_unique<QWidget>();
    widget_->setObjectName("Queues");
    auto* layout = new QVBoxLayout(widget_.get());
    layout->setContentsMargins(2, 2, 2, 2);
    tree_ = new CTreeListCtrl(widget_.get());
    tree_->setObjectName("QueueList");
    tree_->SetImageList({QueueImage(kImagePerson), QueueImage(kImageQueue),
                         QueueImage(kImageService)});
    tree_->InsertColumn(0, QStringLiteral("Queue/Name"), CTreeListCtrl::kLeft, 181);
    tree_->InsertColumn(1, QStringLiteral("Wait"), CTreeListCtrl::kRight, 62);
    tree_->viewport()->installEventFilter(new QueueClicks(this, widget_.get()));
    layout->addWidget(tree_);

    details_ = new platform::qt::CBalloonTip(widget_.get(), QStringLiteral("lead info"), true, true);
    refresh_ = new QTimer(widget_.get());
    refresh_->setInterval(kRefreshMs);
    QObject::connect(refresh_, &QTimer::timeout, widget_.get(), [this] { Refresh(); });
    refresh_->start();
    singleClick_ = new QTimer(widget_.get());
    singleClick_->setSingleShot(true);
    QObject::connect(singleClick_, &QTimer::timeout, widget_.get(), [this] {
        if (doubleClicked_) {
            doubleClicked_ = false;
            return;
        }
        ShowDetails(clickedItem_, clickedAt_);
    });
    window_ = platform::qt::BindWidget(
        widget_.get(), [](platform::WindowHandle, std::uint32_t, platform::WPARAM,
                          platform::LPARAM) -> platform::LRESULT { return 0; });
}

CQueuesDlg::~CQueuesDlg() {
    refresh_->stop();
    singleClick_->stop();
    for (auto& queue : queues_) StopBlinking(*queue);
}

QWidget* CQueuesDlg::Widget() { return widget_.get(); }

std::vector<QWidget*> CQueuesDlg::WindowsToHide() const { return {widget_.get(), details_}; }

void CQueuesDlg::HideBalloonTip() { details_->Hide(); }

void CQueuesDlg::RefillTransferCombo() {
    if (AttendeeListPane* attendees = host_.AttendeeList()) attendees->FillTransferCombo();
}

void CQueuesDlg::QueueList(const CMessage& list) {
    RequireGuiThread();
    const _CLINK* link = list.link;
    const std::string served = host_.ServedQueueList();
    for (int k = 0;; ++k) {
        const char* name = GetString(link, kListGroup * k + kListName);
        if (!name) break;
        auto queue = std::make_unique<Queue>();
        queue->name = name;
        queue->id = Text(link, kListGroup * k + kListId);
        // A queue counts as served when its id occurs anywhere in the command line's list.
        queue->served = served.find(queue->id) != std::string::npos;
        if (queue->served) {
            queue->item = tree_->InsertItem(FromCp1252(queue->name), kImageQueue, kImageQueue);
            tree_->SetItemData(queue->item, queue.get());
            tree_->SetItemBold(queue->item, true);
            tree_->SetItemColor(queue->item, kRed);
            tree_->Expand(queue->item, CTreeListCtrl::kExpand);
        }
        queues_.push_back(std::move(queue));
    }
    RefillTransferCombo();
}

CQueuesDlg::Queue* CQueuesDlg::ServedQueue(const std::string& id) {
    for (auto& queue : queues_) {
        if (queue->item && queue->id == id) return queue.get();
    }
    return nullptr;
}

const CQueuesDlg::Entry* CQueuesDlg::EntryOf(QTreeWidgetItem* item) const {
    if (!item || !item->parent()) return nullptr;
    for (const auto& entry : entries_) {
        if (entry->item == item) return entry.get();
    }
    return nullptr;
}

void CQueuesDlg::AddEntry(Queue& queue, const _CLINK* link, int e) {
    auto entry = std::make_unique<Entry>();
    entry->first = Text(link, e + kEntryFirst);
    entry->name = Blank(Text(link, e + kEntryName));
    entry->email = Blank(Text(link, e + kEntryEmail));
    entry->phone = Blank(Text(link, e + kEntryPhone));
    entry->question = Blank(Text(link, e + kEntryQuestion));
    entry->queueId = Text(link, e + kEntryQueue);
    entry->entryId = Text(link, e + kEntryId);
    entry->waited = ParseWait(GetString(link, e + kEntryWaited));
    entry->lastUpdate = clock_();
    entry->service = entry->email == kService && entry->phone == kService;
    const int image = entry->service ? kImageService : kImagePerson;
    entry->item = tree_->InsertItem(FromCp1252(entry->name), image, image, queue.item);
    tree_->SetItemData(entry->item, entry.get());
    tree_->SetItemText(entry->item, 1, QString::fromStdString(FormatWait(entry->waited)));
    QTreeWidgetItem* item = entry->item;
    entries_.push_back(std::move(entry));
    if (queue.item->isExpanded() || queue.blinking) {
        tree_->scrollToItem(item);
        const CSessionSettings* settings = host_.Settings();
        if (!settings || settings->Values().queues.bringToFront) host_.BringToFront();
        return;
    }
    if (!queue.blink) {
        queue.blink = std::make_unique<QTimer>();
        queue.blink->setInterval(kBlinkMs);
        Queue* blinking = &queue;
        QObject::connect(queue.blink.get(), &QTimer::timeout, widget_.get(),
                         [this, blinking] { Blink(*blinking); });
    }
    queue.blink->start();
    queue.blinking = true;
    queue.item->setSelected(false);
}

void CQueuesDlg::StopBlinking(Queue& queue) {
    if (queue.blink) queue.blink->stop();
    queue.blinking = false;
    queue.green = false;
    if (queue.item) tree_->SetItemColor(queue.item, kRed);
}

void CQueuesDlg::RemoveEntry(Queue& queue, const std::string& entryId) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        Entry& entry = **it;
        if (entry.item->parent() != queue.item || entry.entryId != entryId) continue;
        if (clickedItem_ == entry.item) {
            clickedItem_ = nullptr;
            singleClick_->stop();
        }
        tree_->DeleteItem(entry.item);
        entries_.erase(it);
        if (queue.item->childCount() == 0) StopBlinking(queue);
        details_->Hide();
        return;
    }
}

void CQueuesDlg::QueueEntries(const CMessage& message) {
    RequireGuiThread();
    const _CLINK* link = message.link;
    bool added = false;
    for (int e = 0;; e += kEntryGroup) {
        if (!GetString(link, e + kEntryName)) break;
        Queue* queue = ServedQueue(Text(link, e + kEntryQueue));
        if (!queue) continue;
        if (link->messageId == kMsgQueueEntriesAll || Text(link, e + kEntryEnable) == "Enable") {
            AddEntry(*queue, link, e);
            added = true;
        } else {
            RemoveEntry(*queue, Text(link, e + kEntryId));
        }
    }
    if (!added) return;
    const CSessionSettings* settings = host_.Settings();
    const QueueReactions reactions = settings ? settings->Values().queues : QueueReactions{};
    if (reactions.restore) host_.RestoreFrame();
    if (reactions.sound && player_)
        player_->PlayAsync(std::filesystem::current_path() / kQueueSound);
}

void CQueuesDlg::Refresh() {
    RequireGuiThread();
    const std::uint64_t now = clock_();
    for (auto& entry : entries_) {
        entry->waited += now - entry->lastUpdate;
        entry->lastUpdate = now;
        tree_->SetItemText(entry->item, 1, QString::fromStdString(FormatWait(entry->waited)));
    }
}

void CQueuesDlg::Blink(Queue& queue) {
    RequireGuiThread();
    if (!queue.item) return;
    if (queue.item->isExpanded()) {
        StopBlinking(queue);
        return;
    }
    queue.green = !queue.green;
    tree_->SetItemColor(queue.item, queue.green ? kGreen : kRed);
}

void CQueuesDlg::RemoveAllQueues() {
    RequireGuiThread();
    singleClick_->stop();
    clickedItem_ = nullptr;
    details_->Hide();
    for (auto& queue : queues_) {
        StopBlinking(*queue);
        if (queue->item) tree_->DeleteItem(queue->item);  // and its entries' items
    }
    entries_.clear();
    queues_.clear();
    RefillTransferCombo();
}

std::vector<std::pair<std::string, std::string>> CQueuesDlg::Queues() const {
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& queue : queues_) list.emplace_back(queue->name, queue->id);
    return list;
}

QString CQueuesDlg::DetailsText(const Entry& entry) {
    std::string text = "\nName : " + entry.name;
    if (!entry.service) {
        text += "\n\nPhone: " + entry.phone + "\n\nE-mail : " + entry.email +
                "\n\nQuestion: " + entry.question;
    }
    return FromCp1252(text);
}

void CQueuesDlg::ShowDetails(QTreeWidgetItem* item, QPoint global) {
    const Entry* entry = EntryOf(item);
    if (!entry) return;
    details_->Show(global.x() + kDetailsOffset, global.y(), DetailsText(*entry), 0, true);
}

void CQueuesDlg::OnClick(const QPoint& pos) {
    RequireGuiThread();
    QTreeWidgetItem* item = tree_->itemAt(pos);
    if (!item) return;
    if (!item->parent()) {
        details_->Hide();
        tree_->clearSelection();
        return;
    }
    clickedItem_ = item;
    clickedAt_ = tree_->viewport()->mapToGlobal(pos);
    // The details wait for half the double-click time: a double click inside it cancels them.
    singleClick_->start(QApplication::doubleClickInterval() / 2);
}

void CQueuesDlg::OnDoubleClick(const QPoint& pos) {
    RequireGuiThread();
    doubleClicked_ = true;
    details_->Hide();
    if (!host_.ConnectionHandle()) return;
    const Entry* entry = EntryOf(tree_->itemAt(pos));
    if (!entry) return;
    host_.RunOnWorker([strings = std::vector<std::string>{entry->entryId, entry->entryId,
                                                          entry->queueId, host_.SessionId()}](
                          void* connection) -> std::intptr_t {
        if (!connection) return 0;
        std::vector<const char*> list;
        for (const std::string& s : strings) list.push_back(s.c_str());
        return ::Send(connection, kSlotServer, netsession::kSendTransferSession, list.data(),
                      static_cast<int>(list.size()));
    });
}

}  // namespace console
