/*
 * Carries a file selection between windows of this process and keeps the drops whose folders are
 * still being listed. StartDrag packs the selection; on the target side CanAccept comes first,
 * then SetDestination, which compares with what CanAccept stored, then OnDrop, which uses what
 * SetDestination stored. OnDrop files a record under an id, and ContinueDrop moves it on through
 * the windows concerned. Windows and records are looked up by id in two static tables, so one that
 * is gone is found missing. The tables have no lock and need a single thread.
 */
#include "plugins/filexfer/manager/file_drop_target.h"

#include <array>
#include <map>
#include <random>

#include <QApplication>
#include <QDrag>
#include <QMouseEvent>
#include <QWidget>

#include "platform/window_messages.h"
#include "plugins/common/debug_trace.h"
#include "plugins/filexfer/manager/attendee_win.h"
#include "plugins/filexfer/manager/child_win.h"
#include "plugins/filexfer/manager/frame_messages.h"

namespace ftx {
namespace {

// An entry has one of its two pointers set, depending on which Register made it. Both kinds of
// window share one series of ids, so an id names one window of either kind.
struct WindowEntry {
    CChildWin* win = nullptr;
    CAttendeeWin* attendees = nullptr;
};

std::map<std::uint32_t, WindowEntry>& Windows() {
    static std::map<std::uint32_t, WindowEntry> windows;
    return windows;
}

// 0 stands for no window or no drop, so after 4294967295 the counter goes on at 1.
std::uint32_t NextId(std::uint32_t& counter) {
    if (++counter == 0) counter = 1;
    return counter;
}

std::uint32_t NewWindowId() {
    static std::uint32_t counter = 0;
    std::uint32_t id;
    do id = NextId(counter);
    while (Windows().count(id));
    return id;
}

// Records are held by pointer, so one that a caller has found keeps its address while others are
// added or released.
std::map<std::uint32_t, std::unique_ptr<SDropRecord>>& Drops() {
    static std::map<std::uint32_t, std::unique_ptr<SDropRecord>> drops;
    return drops;
}

// This process's token: a drag made elsewhere cannot know it.
const QByteArray& ProcessToken() {
    // Made once, at first use: four 32-bit values give 16 random bytes that stay the same while
    // the process runs.
    static const QByteArray token = [] {
        std::random_device device;
        QByteArray bytes;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t v = device();
            bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
        return bytes;
    }();
    return token;
}

std::string Cut(const std::string& text) { return text.substr(0, std::min(text.size(), kJobTextMax)); }

// The drive part's texts are compared as this file manager keeps them: exactly.
bool NameKnown(CFTClientCtrl& ctrl, const std::string& name) {
    if (name.empty()) return false;
    return name == ctrl.Computer(1).name || name == ctrl.Computer(0).name;
}

void PostStatus(const ManagerSettings& settings, std::uintptr_t id, const char* text) {
    // The text travels as a heap string whose address is the message's parameter; when the post is
    // refused it is freed here.
    auto* parcel = new std::string(text);
    if (!platform::PostMessage(settings.frameWindow, kMsgStatusMessage, id, reinterpret_cast<platform::LPARAM>(parcel),
                               [parcel] { delete parcel; }))
        delete parcel;
}

}  // namespace

namespace computer_windows {
std::uint32_t Register(CChildWin* win) {
    const std::uint32_t id = NewWindowId();
    Windows()[id].win = win;
    return id;
}
std::uint32_t Register(CAttendeeWin* win) {
    const std::uint32_t id = NewWindowId();
    Windows()[id].attendees = win;
    return id;
}
void Unregister(std::uint32_t id) { Windows().erase(id); }
// Null for an unknown id and also for one that belongs to an attendee window.
CChildWin* Find(std::uint32_t id) {
    auto it = Windows().find(id);
    return it == Windows().end() ? nullptr : it->second.win;
}
CAttendeeWin* FindAttendees(std::uint32_t id) {
    auto it = Windows().find(id);
    return it == Windows().end() ? nullptr : it->second.attendees;
}
bool Known(std::uint32_t id) { return id != 0 && Windows().count(id) > 0; }
}  // namespace computer_windows

namespace pending_drops {
SDropRecord* Find(std::uint32_t id) {
    auto it = Drops().find(id);
    return it == Drops().end() ? nullptr : it->second.get();
}
void Release(std::uint32_t id) { Drops().erase(id); }
std::vector<std::uint32_t> Ids() {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, record] : Drops()) ids.push_back(id);
    return ids;
}
std::uint32_t Add(std::unique_ptr<SDropRecord> record) {
    static std::uint32_t counter = 0;
    std::uint32_t id;
    do id = NextId(counter);
    while (Drops().count(id));
    record->id = id;
    Drops()[id] = std::move(record);
    return id;
}
}  // namespace pending_drops

QMimeData* MakeFileListData(const SDragPayload& payload) {
    const auto bytes = BuildDragPayload(payload);
    if (!bytes) return nullptr;
    auto* data = new QMimeData;
    data->setData(kFileListMime, QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())));
    data->setData(kFileListOwnerMime, ProcessToken());
    return data;
}

std::optional<SDragPayload> TakeFileList(const QMimeData* data) {
    // The token is compared before the content is read. Data from another instance of the program
    // carries different bytes and is refused; the window ids inside it would mean nothing in this
    // process.
    if (!data || !data->hasFormat(kFileListMime) || data->data(kFileListOwnerMime) != ProcessToken())
        return std::nullopt;
    // The span below points into this array, which therefore has to live until the payload has
    // been read.
    const QByteArray bytes = data->data(kFileListMime);
    return ReadDragPayload(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                         std::size_t(bytes.size())));
}

CFileDropTarget::CFileDropTarget(std::shared_ptr<CFTClientCtrl> ctrl, const ManagerSettings& settings)
    : ctrl_(std::move(ctrl)), settings_(settings) {}

bool CFileDropTarget::StartDrag(QWidget* source, const std::string& dragComputer, std::uint32_t dragWindow,
                                const std::string& dragFolder, const std::vector<std::string>& selection,
                                std::uint32_t sourceWord) {
    QMimeData* data = MakeFileListData({dragComputer, dragWindow, dragFolder, sourceWord, selection});
    if (!data) return false;
    auto* drag = new QDrag(source);  // the drag and its data go with the source
    drag->setMimeData(data);
    return drag->exec(Qt::CopyAction, Qt::CopyAction) != Qt::IgnoreAction;
}

bool CFileDropTarget::CanAccept(const QMimeData* data) {
    const auto payload = TakeFileList(data);
    if (!payload || !NameKnown(*ctrl_, payload->dragComputer) || !computer_windows::Known(payload->dragWindow))
        return false;
    dragComputer_ = payload->dragComputer;
    dragFolder_ = payload->dragFolder;
    return true;
}

bool CFileDropTarget::SetDestination(const std::string& dropComputer, const std::string& dropFolder) {
    if (dropComputer == dragComputer_ && dropFolder == dragFolder_) return false;  // the same place
    if (settings_.sessionUsers && dropComputer == dragComputer_) return false;
    // Kept for OnDrop, which is told the drop window but takes the computer and folder from here.
    dropComputer_ = dropComputer;
    dropFolder_ = dropFolder;
    return true;
}

bool CFileDropTarget::OnDrop(const QMimeData* data, std::uint32_t dropWindow) {
    const auto payload = TakeFileList(data);
    if (!payload || !computer_windows::Known(payload->dragWindow) || !computer_windows::Known(dropWindow))
        return false;
    auto record = std::make_unique<SDropRecord>();
    auto job = std::make_unique<SJobDescription>();
    job->dragComputer = Cut(payload->dragComputer);
    job->dragFolder = Cut(payload->dragFolder);
    job->move = 0;
    job->dragCount = static_cast<std::uint32_t>(payload->selection.size());
    job->kind = static_cast<std::uint32_t>(settings_.transferMode);
    job->subfolders = settings_.includeSubfolders ? 1 : 0;
    job->dropComputer = Cut(dropComputer_);
    job->dropFolder = Cut(dropFolder_);
    record->job = std::move(job);
    record->dragWindow = payload->dragWindow;
    record->dropWindow = dropWindow;
    record->selection = payload->selection;
    record->dropOnAttendees = computer_windows::FindAttendees(dropWindow) != nullptr;

    CChildWin* dragWin = computer_windows::Find(payload->dragWindow);
    // The folder is looked up in the drag window's own document. A window without a document and a
    // path that is not in its tree both end in the status message below.
    record->dragFolder = dragWin && dragWin->Doc() ? dragWin->Doc()->FindNode(record->job->dragFolder) : nullptr;
    if (!record->dragFolder) {
        PostStatus(settings_, 144, "Aborting Operation:  Unable to find the drag directory.");
        return false;
    }
    if (record->dropOnAttendees) {
        record->dropFolder = computer_windows::FindAttendees(dropWindow)->Doc().Root();
    } else {
        CChildWin* dropWin = computer_windows::Find(dropWindow);
        record->dropFolder = dropWin && dropWin->Doc() ? dropWin->Doc()->FindNode(record->job->dropFolder) : nullptr;
    }
    if (!record->dropFolder) {
        PostStatus(settings_, 145, "Aborting Operation:  Unable to find the drop directory.");
        return false;
    }
    // A target has one pending drop at a time, so a new one replaces a drop still waiting for its
    // listing. The record has to be in the table before ContinueDrop runs, which finds it by id.
    if (pending_) pending_drops::Release(pending_);
    pending_ = pending_drops::Add(std::move(record));
    ContinueDrop();
    return true;
}

void CFileDropTarget::ContinueDrop() { ftx::ContinueDrop(pending_); }

void CFileDropTarget::Forget() {
    // With nothing pending the id is 0, which no record has, and the release does nothing.
    pending_drops::Release(pending_);
    pending_ = 0;
}

void DragGesture::Press(const QMouseEvent* event) {
    armed_ = event->button() == Qt::LeftButton || event->button() == Qt::RightButton;
    button_ = event->button();
    origin_ = event->position().toPoint();
}

bool DragGesture::Moved(const QMouseEvent* event) {
    if (!armed_ || !(event->buttons() & button_)) return false;
    // The distance is the sum of both offsets: with a start distance of 10, a move by 6 and 5
    // pixels makes 11 and starts the drag.
    if ((event->position().toPoint() - origin_).manhattanLength() < QApplication::startDragDistance()) return false;
    // One press starts at most one drag; the next needs a new Press.
    armed_ = false;
    return true;
}

void ContinueDrop(std::uint32_t dropId) {
    SDropRecord* record = pending_drops::Find(dropId);
    if (!record) return;
    // Both values are copied out now, since the drag window's step can release the record they
    // come from.
    const std::uint32_t dropWindow = record->dropWindow;
    const bool other = record->dragWindow != dropWindow;
    if (CChildWin* drag = computer_windows::Find(record->dragWindow)) drag->ContinueDrop(*record);
    // The drag window's step may have built the job (and released the record).
    record = pending_drops::Find(dropId);
    // A drop within one window has been served by the step above; going on would run that window's
    // step twice.
    if (!record || !other) return;
    if (CChildWin* drop = computer_windows::Find(dropWindow)) {
        drop->ContinueDrop(*record);
    } else if (record->dropOnAttendees) {
        // Nothing is listed for the attendees: the drop folder counts as listed.
        record->dropAsked = record->dropListed = true;
        // With the drop side counted as listed, a drag folder already listed leaves nothing to
        // wait for, so the drag window gets a second step that sees the new flags. Otherwise the
        // record stays pending.
        if (record->dragListed)
            if (CChildWin* drag = computer_windows::Find(record->dragWindow)) drag->ContinueDrop(*record);
    }
}

}  // namespace ftx
