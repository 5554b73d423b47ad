/*
 * Runs the attendee list pane: one model row per participant, shown in a tree view with a tick
 * box, picture columns and a block of flags. Record messages enter through UserJoined, UserUpdated
 * and UserRemoved, which change the row and let the model announce it. The own row is the one
 * without a record, and counts, bulk ticks and audience lists leave it out for that reason. Ticks
 * decide whom GetCheckedUsers returns and what the buttons offer. Network sends leave through Send
 * on a worker; the rows themselves belong to the GUI thread, and many methods abort when called
 * off it.
 */
#include "console/panes/attendee_list_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QVBoxLayout>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "console/panes/attendee_images.h"
#include "console/panes/attendee_model.h"
#include "console/panes/role_buttons.h"
#include "platform/qt/balloon_tip.h"
#include "console/shell/console_messages.h"
#include "console/shell/qt_text.h"
#include "console/shell/session_settings.h"
#include "console/shell/small_windows.h"
#include "platform/qt/gui_executor.h"
#include "platform/qt/widget_window.h"
#include "session/delivery/send_request.h"
#include "session/netsession.h"

namespace console {

namespace {

// Attendee record strings.
constexpr int kUserId = 0;
constexpr int kEmail = 3;
constexpr int kFirstName = 7;
constexpr int kLastName = 8;
constexpr int kPhone = 9;
// One record string with two uses: PropertiesText prints it as the question for role 3 and as the
// fax number for the other roles.
constexpr int kQuestionOrFax = 10;
constexpr int kDisplayName = 25;
constexpr int kRoleString = 33;
constexpr int kScreenWidth = 40;
constexpr int kScreenHeight = 41;
constexpr int kVersion = 43;
constexpr int kOs1 = 45, kOs2 = 46, kOs3 = 47;
constexpr int kCapabilities = 49;

// Row images.
constexpr int kImageChatLine = 1;
// These numbers index the vector built by AttendeeRowImages, so a picture moved there must move
// here too. 25 and 26 also act as markers: SetUserImage tests for them before it clears a cell.
constexpr int kImageChatActivity = 2;
constexpr int kImageHand = 17, kImageYes = 18, kImageNo = 19;
constexpr int kImageNoVoice = 25;
constexpr int kImageNoChat = 26;

// Columns.
constexpr int kColumnChat = 1;
constexpr int kColumnControl = 2;
constexpr int kColumnVoice = 4;
constexpr int kPictureWidth = 18;
constexpr int kNameWidth = 156;

// Flags: 0 to 3 are shown in columns 2 to 5; 4 and 5 exclude each other; 7 + slot marks a
// flushed-data notice already shown.
constexpr int kFlagBroadcast = 4;
constexpr int kFlagViewing = 5;
// The slot is added to this base: slot 9 marks flag 16, and the last slot, 16, marks flag 23. A
// row's flag block therefore needs at least 24 entries.
constexpr int kFlagFlushed = 7;
constexpr int kLastSlot = 16;

constexpr int kSlotViewer = 3;
constexpr const char* kService = "-+>SERVICE<+-";

// A null message and an absent string both come back as an empty string, so callers can join and
// compare without checks of their own.
std::string Text(const CMessage* message, int index) {
    if (!message) return {};
    const char* s = GetString(message->link, index);
    return s ? s : "";
}

bool Present(const CMessage* message, int index) {
    return message && GetString(message->link, index) != nullptr;
}

std::string Blank(const std::string& s) { return s == "BLANK" ? std::string() : s; }

}  // namespace

// The rows have no lock here; staying on one thread is what keeps them consistent, so a call from
// another thread ends the process at once.
void CAttendeeListDlg::RequireGuiThread() {
    if (!platform::qt::OnGuiThread()) {
        std::fprintf(stderr, "attendee list: called off the GUI thread\n");
        std::abort();
    }
}

CAttendeeListDlg::CAttendeeListDlg(PaneHost& host) : host_(host) {
    RequireGuiThread();
    widget_ = std::make_unique<QWidget>();
    widget_->setObjectName("AttendeeList");
    auto* layout = new QVBoxLayout(widget_.get());
    layout->setContentsMargins(2, 2, 2, 2);
    // The model, the view and the combo get widget_ as their Qt parent, which deletes them;
    // nothing else may do so.
    model_ = new AttendeeModel(widget_.get());
    model_->SetImages(AttendeeRowImages(), AttendeeHeaderImages());
    list_ = new QTreeView(widget_.get());
    list_->setObjectName("AttendeeRows");
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setUniformRowHeights(true);
    list_->setIconSize(QSize(16, 16));
    list_->viewport()->installEventFilter(widget_.get());
    auto* topRow = new QHBoxLayout;
    topRow->setContentsMargins(2, 5, 2, 0);
    layout->addLayout(topRow);
    layout->addWidget(list_, 1);
    transfer_ = new QComboBox(widget_.get());
    transfer_->setObjectName("TransferTo");
    transfer_->addItem(QStringLiteral("Transfer to"));
    transfer_->setVisible(host_.Role() == 3);
    transfer_->setEnabled(false);
    // roleButtons_ is created further down. The lambda can still use it, because activated is
    // emitted for a user's choice and not for items added by code.
    QObject::connect(transfer_, &QComboBox::activated, widget_.get(),
                     [this](int index) { roleButtons_->OnTransferChoice(index); });
    auto* bottomRow = new QHBoxLayout;
    bottomRow->setContentsMargins(2, 0, 2, 2);
    layout->addLayout(bottomRow);
    BuildColumns();
    roleButtons_ = std::make_unique<CRoleButtons>(*this, host_, widget_.get(), topRow, bottomRow);

    QObject::connect(list_->header(), &QHeaderView::sectionPressed, widget_.get(),
                     [this](int column) { OnHeaderPressed(column); });
    // The list's clicks: a filter on its viewport so that the click rule is ours alone.
    struct ClickFilter : QObject {
        CAttendeeListDlg* pane;
        explicit ClickFilter(CAttendeeListDlg* p, QObject* parent) : QObject(parent), pane(p) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonRelease) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                // The filter sits on the viewport, so the position is already in the coordinates
                // that indexAt and visualRect use in OnListClick.
                if (mouse->button() == Qt::LeftButton) pane->OnListClick(mouse->position().toPoint());
                return true;
            }
            // Presses are swallowed so that the view never acts on them itself. A double click
            // arrives as press, release, double click, release, so OnListClick runs twice and a
            // tick box clicked that way ends up as it was.
            if (event->type() == QEvent::MouseButtonPress ||
                event->type() == QEvent::MouseButtonDblClick)
                return true;
            return false;
        }
    };
    list_->viewport()->removeEventFilter(widget_.get());
    list_->viewport()->installEventFilter(new ClickFilter(this, widget_.get()));

    warning_ = new platform::qt::CBalloonTip(widget_.get(), QStringLiteral("warning"), false, false);
    properties_ = new platform::qt::CBalloonTip(widget_.get(), QStringLiteral("properties"), true, true);
    // This balloon has no Qt parent, so the unique_ptr owns it, unlike the two above.
    // FlushedNotice also shows it while the frame is minimized.
    flushed_ = std::make_unique<platform::qt::CBalloonTip>(nullptr, QStringLiteral("flushed"), true, true);

    roleButtons_->Build();

    window_ = platform::qt::BindWidget(
        widget_.get(), [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM w,
                              platform::LPARAM l) -> platform::LRESULT {
            if (message == UM_ADD_OWN_ROW) AddOwnRow();
            if (message == UM_BUTTON_STATE) {
                OnButtonState(static_cast<int>(w), static_cast<int>(l));
            }
            if (message == WM_COMMAND) {
                // The command id is the low 16 bits of the parameter: 0x00010128 gives 0x128,
                // which is 296. Higher bits are ignored.
                const int id = static_cast<int>(w & 0xFFFF);
                // The frame unlocks a locked session, selects all users or terminates them.
                if (id == 296 || id == ID_SELECT_ALL_USERS || id == ID_TERMINATE_USERS) {
                    roleButtons_->OnCommand(id);
                }
            }
            return 0;
        });
}

CAttendeeListDlg::~CAttendeeListDlg() = default;

QWidget* CAttendeeListDlg::Widget() { return widget_.get(); }

std::vector<QWidget*> CAttendeeListDlg::WindowsToHide() const {
    return {widget_.get(), properties_, flushed_.get()};
}

// Tells whether the session settings allow a column's feature. Roles 0, 1 and 6 read the
// conference block, roles 2 to 4 the support block, and any other role gets nothing. Column 0, the
// name, falls to the default and is on for the known roles.
bool CAttendeeListDlg::FeatureOn(int column) const {
    const CSessionSettings* settings = host_.Settings();
    const int role = host_.Role();
    bool conference = role == 0 || role == 1 || role == 6;
    bool support = role >= 2 && role <= 4;
    if (!conference && !support) return false;
    // Until settings exist, every column counts as allowed for a known role.
    if (!settings) return true;
    const auto& values = settings->Values();
    switch (column) {
        case 1: return conference ? values.conference.keyboardChat : values.support.keyboardChat;
        case 2:
        case 3: return conference ? values.conference.screenSharing : values.support.screenSharing;
        case 4: return conference ? values.conference.voiceChat : values.support.voiceChat;
        case 5: return conference ? values.conference.video : values.support.video;
        default: return true;
    }
}

// Sets the first layout from the start mode, not from the role. The chat column needs only its
// feature to be on; the other picture columns also need start mode 1 or 3. ApplyRoleLayout later
// redoes columns 2 and up by role.
void CAttendeeListDlg::BuildColumns() {
    QHeaderView* header = list_->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    // The default minimum comes from the style and may be wider than an 18 pixel picture column.
    header->setMinimumSectionSize(0);
    header->setSectionsClickable(true);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    const int mode = host_.StartMode();
    const bool hostMode = mode == 1 || mode == 3;
    for (int column = 1; column < kAttendeeColumns; ++column) {
        const bool on = FeatureOn(column) && (column == kColumnChat || hostMode);
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, on ? kPictureWidth : 0);
        list_->setColumnHidden(column, !on);
    }
    list_->setColumnWidth(0, kNameWidth);
}

int CAttendeeListDlg::ColumnWidth(int column) const {
    if (list_->isColumnHidden(column)) return 0;
    return list_->columnWidth(column);
}

void CAttendeeListDlg::MakeHostRow(const std::string& userId) { model_->SetHost(userId); }

// Adds the row for this participant, taking id and name from the connection because no record
// message describes it. The record stays null, and that is how other methods recognise the own
// row. Without a connection nothing is added.
void CAttendeeListDlg::AddOwnRow() {
    RequireGuiThread();
    void* connection = host_.ConnectionHandle();
    if (!connection) return;
    const char* own = GetProperty(connection, kUserId);
    const char* name = GetProperty(connection, kDisplayName);
    AttendeeRow row;
    row.userId = own ? own : "";
    row.name = name ? name : "";
    row.checkable = false;  // the own row never has a check box
    model_->SetOwnUserId(row.userId);
    // Copied first, because the row is moved into the model on the next line and its id is needed
    // afterwards.
    const std::string id = row.userId;
    model_->Append(std::move(row));
    const int role = host_.Role();
    if (role == 1 || role == 3) MakeHostRow(id);
}

// Reads the capability string by position: index 1 is chat, index 2 is voice, and only '1' counts
// as present. A string too short to reach a position counts as lacking it, so "01" keeps chat and
// marks voice as missing, while an empty string marks both.
void CAttendeeListDlg::SetCapabilityImages(AttendeeRow& row, const CMessage& record) {
    const std::string caps = Text(&record, kCapabilities);
    if (caps.size() < 2 || caps[1] != '1') row.images[kColumnChat] = kImageNoChat;
    if (caps.size() < 3 || caps[2] != '1') row.images[kColumnVoice] = kImageNoVoice;
}

// Builds the whole row before appending it. The role string and capabilities are read while the
// record is still held here, since it is then moved into the row and the row into the model.
void CAttendeeListDlg::UserJoined(std::shared_ptr<CMessage> record) {
    RequireGuiThread();
    if (!record) return;
    AttendeeRow row;
    row.userId = Text(record.get(), kUserId);
    row.name = Text(record.get(), kDisplayName);
    row.checkable = host_.Role() != 2;
    const bool isHost = Text(record.get(), kRoleString) == "Host";
    SetCapabilityImages(row, *record);
    row.record = std::move(record);
    const std::string id = row.userId;
    const bool first = !anyUserJoined_;
    anyUserJoined_ = true;
    // In role 3 the first attendee ever to join starts ticked. anyUserJoined_ is not reset on
    // removal here, so later arrivals start unticked even if the list has emptied in between.
    if (host_.Role() == 3 && first) row.checked = true;
    model_->Append(std::move(row));
    if (isHost) MakeHostRow(id);
    if (host_.Role() == 3) {
        void* connection = host_.ConnectionHandle();
        // A newcomer must not receive data from a module already running for someone else, so each
        // active one among these slots is told to forbid this user.
        for (int slot : {7, 9, 12}) {
            if (connection && DllActive(connection, slot)) SetModuleAudience(slot, id, false);
        }
        UpdateButtons();  // the ticks changed: the combo and the support bar follow
    }
}

// Replaces the record and name of a known attendee. The own row has no record and is left alone,
// as is an unknown id.
void CAttendeeListDlg::UserUpdated(std::shared_ptr<CMessage> record) {
    RequireGuiThread();
    if (!record) return;
    const std::string id = Text(record.get(), kUserId);
    AttendeeRow* row = model_->Row(id);
    if (!row || !row->record) return;  // flags and images stay with the row
    const bool isHost = Text(record.get(), kRoleString) == "Host";
    row->record = std::move(record);
    row->name = Text(row->record.get(), kDisplayName);
    if (isHost) {
        MakeHostRow(id);
        return;
    }
    // The record no longer says "Host", but this row is still marked as host. If it stood first
    // and this side has role 1, the own row takes the mark; otherwise nobody holds it.
    if (model_->Host() == id) {
        const bool wasFirst = model_->Find(id) == 0;
        model_->SetHost(wasFirst && host_.Role() == 1 ? model_->OwnUserId() : std::string());
    }
    model_->Changed(id);
}

// Removes an attendee's row; the own row has no record and cannot be removed this way. The host
// mark is cleared first so that it does not name a row that is gone.
void CAttendeeListDlg::UserRemoved(const std::string& userId) {
    RequireGuiThread();
    const AttendeeRow* row = model_->Row(userId);
    if (!row || !row->record) return;
    if (model_->Host() == userId) model_->SetHost({});
    model_->Remove(userId);
    if (host_.Role() == 3) {
        UpdateButtons();
        // The removed user may have been the last one ticked. With no one left to transfer, the
        // combo is disabled and the focus moves to the pane.
        if (CheckedCount() == 0) {
            transfer_->setEnabled(false);
            widget_->setFocus();
        }
    }
}

void CAttendeeListDlg::RemoveAllUsers() {
    RequireGuiThread();
    // Must be worked out before RemoveRecords, after which a host with a record could no longer be
    // looked up. A host mark on the own row survives, since that row has no record.
    const bool hostHadRecord = [&] {
        const AttendeeRow* h = model_->Row(model_->Host());
        return h && h->record;
    }();
    model_->RemoveRecords();
    if (hostHadRecord) model_->SetHost({});
}

int CAttendeeListDlg::RowCount() const { return static_cast<int>(model_->Rows().size()); }

int CAttendeeListDlg::FindUser(const std::string& userId) const {
    RequireGuiThread();
    return model_->Find(userId);
}

void CAttendeeListDlg::SetUserImage(const std::string& userId, int column, int image) {
    RequireGuiThread();
    AttendeeRow* row = model_->Row(userId);
    if (!row || column < 0 || column >= kAttendeeColumns) return;
    int& current = row->images[static_cast<std::size_t>(column)];
    // Clearing leaves the pictures of what the user's client cannot do.
    if (image == 0 && (current == kImageNoVoice || current == kImageNoChat)) return;
    current = image;
    model_->Changed(userId);
}

void CAttendeeListDlg::SetChatIcon(const std::string& userId, bool activity) {
    SetUserImage(userId, kColumnChat, activity ? kImageChatActivity : kImageChatLine);
}

// Puts a hand, yes or no picture beside a name. Roles 1 and 3 mark the row of the message's
// sender; the other roles mark their own row. Any other answer text leaves the image at 0, which
// clears the picture.
void CAttendeeListDlg::OnUserAnswer(const CMessage& answer) {
    RequireGuiThread();
    const int role = host_.Role();
    std::string userId;
    if (role == 1 || role == 3) {
        userId = answer.link && answer.link->sender ? answer.link->sender : "";
    } else {
        userId = model_->OwnUserId();
    }
    AttendeeRow* row = model_->Row(userId);
    if (!row) return;
    const std::string text = Text(&answer, 1);
    int image = 0;
    if (text == "Hand") image = kImageHand;
    else if (text == "Yes") image = kImageYes;
    else if (text == "No") image = kImageNo;
    row->images[0] = image;
    model_->Changed(userId);
}

// An unknown user or a flag out of range reads as false, so a caller cannot tell those cases from
// a flag that is off.
bool CAttendeeListDlg::GetUserFlag(int flag, const std::string& userId) const {
    RequireGuiThread();
    const AttendeeRow* row = model_->Row(userId);
    if (!row || flag < 0 || flag >= kAttendeeFlags) return false;
    return row->flags[static_cast<std::size_t>(flag)] != 0;
}

void CAttendeeListDlg::SetUserFlag(int flag, const std::string& userId, bool value) {
    RequireGuiThread();
    AttendeeRow* row = model_->Row(userId);
    if (!row || flag < 0 || flag >= kAttendeeFlags) return;
    row->flags[static_cast<std::size_t>(flag)] = value ? 1 : 0;
}

// Returns the flag's new state. With exclusive set it flips the user's flag and clears it for
// everyone else, even when the flip turned it off or the user is unknown. Without exclusive it can
// only clear: a value of 0 stays 0.
bool CAttendeeListDlg::ToggleUserFlag(int flag, const std::string& userId, bool exclusive) {
    RequireGuiThread();
    if (flag < 0 || flag >= kAttendeeFlags) return false;
    bool result = false;
    if (AttendeeRow* row = model_->Row(userId)) {
        auto& value = row->flags[static_cast<std::size_t>(flag)];
        value = exclusive && value == 0 ? 1 : 0;
        result = value != 0;
        // Broadcast and viewing may not both be set on one row, so switching one on drops the
        // other.
        if (result && flag == kFlagBroadcast) row->flags[kFlagViewing] = 0;
        if (result && flag == kFlagViewing) row->flags[kFlagBroadcast] = 0;
    }
    if (!exclusive) return result;
    for (const AttendeeRow& other : model_->Rows()) {
        if (other.userId == userId) continue;
        AttendeeRow* row = model_->Row(other.userId);
        // The two flags are also exclusive across users: if one user is broadcasting and another
        // starts viewing, the first loses the broadcast flag too.
        if (flag == kFlagBroadcast || flag == kFlagViewing) {
            row->flags[kFlagBroadcast] = 0;
            row->flags[kFlagViewing] = 0;
        } else if (flag <= 3) {
            row->flags[static_cast<std::size_t>(flag)] = 0;
            // Flags 0 to 3 have their pictures two columns further on, so clearing flag 2 also
            // clears the picture in column 4.
            row->images[static_cast<std::size_t>(flag + 2)] = 0;
            model_->Changed(row->userId);
        } else {
            row->flags[static_cast<std::size_t>(flag)] = 0;
        }
    }
    return result;
}

// Lists the ticked attendees, optionally only those whose flag equals value. A flag outside the
// range, such as -1, switches the filter off. For example, flag 5 with false returns the ticked
// users who are not viewing.
std::vector<std::string> CAttendeeListDlg::GetCheckedUsers(int flag, bool value) const {
    RequireGuiThread();
    std::vector<std::string> users;
    for (const AttendeeRow& row : model_->Rows()) {
        if (!row.record || !row.checked) continue;
        if (flag >= 0 && flag < kAttendeeFlags &&
            (row.flags[static_cast<std::size_t>(flag)] != 0) != value)
            continue;
        users.push_back(row.userId);
    }
    return users;
}

int CAttendeeListDlg::CheckedCount() const {
    int n = 0;
    for (const AttendeeRow& row : model_->Rows()) n += row.record && row.checked ? 1 : 0;
    return n;
}

// Hands a send with a list of users to the worker, so the GUI thread does not wait for it. An
// empty list or a missing connection drops the request silently.
void CAttendeeListDlg::Send(int slot, int code, std::vector<std::string> userIds) {
    if (userIds.empty() || !host_.ConnectionHandle()) return;
    // The closure owns the ids, and the pointer list is built on the worker from those copies.
    // Pointers taken here from the model's rows could dangle by the time the worker runs.
    host_.RunOnWorker([slot, code, ids = std::move(userIds)](void* connection) -> std::intptr_t {
        if (!connection) return 0;
        std::vector<const char*> list;
        for (const std::string& id : ids) list.push_back(id.c_str());
        // The leading colons matter: without them the member of the same name would hide the
        // global function.
        return ::Send(connection, slot, code, list.data(), static_cast<int>(list.size()));
    });
}

// Exclusive gives the module's audience to one user: the others are forbidden first, then this one
// is allowed. If there are no others, Send drops the empty list and only the allow goes out.
// Without exclusive the call only forbids this user.
void CAttendeeListDlg::SetModuleAudience(int slot, const std::string& userId, bool exclusive) {
    RequireGuiThread();
    if (exclusive) {
        std::vector<std::string> others;
        for (const AttendeeRow& row : model_->Rows()) {
            if (row.record && row.userId != userId) others.push_back(row.userId);
        }
        Send(slot, netsession::kSendForbidAudience, std::move(others));
        Send(slot, netsession::kSendAllowAudience, {userId});
    } else {
        Send(slot, netsession::kSendForbidAudience, {userId});
    }
}

// Clears the control picture of all attendees and sends them one feature-off request for the
// viewer slot. The connection is checked first, so the pictures stay as they are when nothing
// could be sent.
void CAttendeeListDlg::RevokeRemoteControl() {
    RequireGuiThread();
    if (!host_.ConnectionHandle()) return;
    std::vector<std::string> users;
    for (const AttendeeRow& row : model_->Rows()) {
        if (row.userId == model_->OwnUserId() || !row.record) continue;
        users.push_back(row.userId);
        model_->Row(row.userId)->images[kColumnControl] = 0;
        model_->Changed(row.userId);
    }
    Send(kSlotViewer, netsession::kSendFeatureOff, std::move(users));
}

void CAttendeeListDlg::ClearHostControl() {
    RequireGuiThread();
    SetUserImage(model_->Host(), kColumnControl, 0);
}

void CAttendeeListDlg::FillTransferCombo() {
    RequireGuiThread();
    // Item data: copies of the queue ids, so nothing in the combo outlives the queue list.
    transfer_->clear();
    transfer_->addItem(QStringLiteral("Transfer to"));
    if (const QueuesPane* queues = host_.Queues()) {
        for (const auto& [name, id] : queues->Queues())
            transfer_->addItem(FromCp1252(name), QString::fromStdString(id));
    }
    // Item 0 is a caption without a queue id. Selecting it from code does not emit activated, so a
    // refill cannot start a transfer.
    transfer_->setCurrentIndex(0);
}

// Null means either an unknown user or the own row.
std::shared_ptr<CMessage> CAttendeeListDlg::AttendeeRecord(const std::string& userId) const {
    RequireGuiThread();
    const AttendeeRow* row = model_->Row(userId);
    return row ? row->record : nullptr;
}

void CAttendeeListDlg::OnButtonState(int command, int state) {
    // A non-zero state always gives 2. Otherwise the result depends on the ticks: exactly one
    // ticked attendee gives 1, none or several give 0.
    host_.SupportButtonState(command, state != 0 ? 2 : CheckedCount() == 1 ? 1 : 0);
}

void CAttendeeListDlg::UpdateButtons() { UpdateButtonsFor(-1); }

void CAttendeeListDlg::UpdateButtonsFor(int reason) {
    RequireGuiThread();
    roleButtons_->UpdateButtons(reason);
}

void CAttendeeListDlg::ShowControlButtons(bool on) {
    RequireGuiThread();
    roleButtons_->ShowControlButtons(on);
}

void CAttendeeListDlg::UpdateEncryptButton() { roleButtons_->UpdateEncryptButton(std::nullopt); }

void CAttendeeListDlg::ShowEncryptState(bool cipherOn) {
    roleButtons_->UpdateEncryptButton(cipherOn);
}

bool CAttendeeListDlg::HasGivenHostRoleAway() const { return roleButtons_->HasGivenHostRoleAway(); }

// Width 0 also hides the column. Qt remembers a size set on a hidden section and applies it when
// the section is shown, so resizing before unhiding works.
void CAttendeeListDlg::SetColumnWidth(int column, int width) {
    QHeaderView* header = list_->header();
    header->setSectionResizeMode(column, QHeaderView::Fixed);
    header->resizeSection(column, width);
    list_->setColumnHidden(column, width == 0);
}

void CAttendeeListDlg::SetControlColumns(bool on) {
    // Columns 2 and 3 go together because both belong to screen sharing, as in FeatureOn.
    for (const int column : {2, 3}) SetColumnWidth(column, on ? kPictureWidth : 0);
}

// Brings rows, columns and buttons in line with the current role. Roles 1 and 3 get the host mark,
// tick boxes and the picture columns their settings allow; of the rest, only role 0 keeps boxes,
// and columns 2 and up are hidden. The chat column is left as it is in both cases.
void CAttendeeListDlg::ApplyRoleLayout() {
    RequireGuiThread();
    const int role = host_.Role();
    const std::string own = model_->OwnUserId();
    if (role == 1 || role == 3) {
        // The own row becomes the host row (the old one is drawn as any other) without a
        // check box; the others get theirs.
        model_->SetHost(own);
        for (const AttendeeRow& row : model_->Rows()) {
            AttendeeRow* changed = model_->Row(row.userId);
            changed->checkable = row.userId != own && row.record != nullptr;
            // A tick without a visible box would still count in CheckedCount and GetCheckedUsers,
            // and the user could not remove it.
            if (!changed->checkable) changed->checked = false;
            model_->Changed(row.userId);
        }
        for (int column = 2; column < kAttendeeColumns; ++column) {
            SetColumnWidth(column, FeatureOn(column) ? kPictureWidth : 0);
        }
    } else {
        const bool boxes = role == 0;
        for (const AttendeeRow& row : model_->Rows()) {
            AttendeeRow* changed = model_->Row(row.userId);
            changed->checkable = boxes && row.record != nullptr;
            if (!changed->checkable) changed->checked = false;
            model_->Changed(row.userId);
        }
        for (int column = 2; column < kAttendeeColumns; ++column) SetColumnWidth(column, 0);
    }
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    roleButtons_->Build();
}

void CAttendeeListDlg::ShowProperties(const std::string& userId) {
    const int row = model_->Find(userId);
    if (row < 0) return;
    const QRect at = list_->visualRect(model_->index(row, 0));
    const QPoint global = list_->viewport()->mapToGlobal(at.topLeft());
    properties_->Show(global.x() + 5, global.y(), PropertiesText(userId), 0, true);
}

void CAttendeeListDlg::TickAll(bool tick) {
    for (const AttendeeRow& row : model_->Rows()) {
        if (!row.record) continue;
        AttendeeRow* changed = model_->Row(row.userId);
        // Ticking all reaches only rows that have a box; unticking reaches every row with a
        // record.
        changed->checked = tick && changed->checkable;
        model_->Changed(row.userId);
    }
}

std::string CAttendeeListDlg::AttendeeRecordString(const std::string& userId) const {
    RequireGuiThread();
    const AttendeeRow* row = model_->Row(userId);
    // The own row has no record, so it gives an empty string, just as an unknown user does.
    return row ? Text(row->record.get(), 38) : std::string();
}

void CAttendeeListDlg::HideBalloonTips() {
    warning_->Hide();
    properties_->Hide();
    flushed_->Hide();
}

// Builds the balloon text from the attendee's record or, for the own row, from the session
// information of the connection. Missing strings print as blanks. OEM variant 4 leaves out the
// name and the contact part and starts with the screen size.
QString CAttendeeListDlg::PropertiesText(const std::string& userId) const {
    const AttendeeRow* row = model_->Row(userId);
    if (!row) return {};
    std::unique_ptr<CMessage> session;
    const CMessage* r = row->record.get();
    const bool own = !row->record;
    if (own) {
        void* connection = host_.ConnectionHandle();
        if (!connection) return {};
        // The message returned here is owned by session, which must live as long as r is read.
        session.reset(static_cast<CMessage*>(GetInfo(connection, CONN_INFO_SESSION)));
        r = session.get();
    }
    std::string text = "\n";
    if (host_.OemVariant() != 4) {
        std::string name = Text(r, kFirstName) + " " + Text(r, kLastName);
        // The display name steps in only when both first and last name are empty.
        if (Text(r, kFirstName).empty() && Text(r, kLastName).empty()) name = Text(r, kDisplayName);
        text += "Name : " + name + "\n\n";
        // The contact lines are dropped only when e-mail and phone both hold the service marker;
        // one of them alone is printed as it is.
        if (!(Text(r, kEmail) == kService && Text(r, kPhone) == kService)) {
            const bool support = host_.Role() == 3;
            if (support && !own) text += "Question: " + Blank(Text(r, kQuestionOrFax)) + "\n\n";
            text += "Phone: " + Blank(Text(r, kPhone));
            if (!support) text += "\nFax    : " + Text(r, kQuestionOrFax);
            text += "\n\n";
            text += "E-mail : " + Text(r, kEmail) + "\n\n";
        }
    }
    text += "Screen: " + Text(r, kScreenWidth) + "x" + Text(r, kScreenHeight) + "\n";
    text += "OS: " + Text(r, kOs1) + " " + Text(r, kOs2) + " " + Text(r, kOs3) + "\n";
    text += "Version: " + Text(r, kVersion);
    return FromCp1252(text);
}

// A where value of "1" names the server; any other value, including an empty one, names the user's
// PC.
QString CAttendeeListDlg::FlushedText(const std::string& name, const std::string& where,
                                      const std::string& slotName) {
    const std::string text = where == "1"
                                 ? "\nFlushed " + name + "'s " + slotName + " data at the Server   "
                                 : "\nFlushed " + slotName + " at " + name + "'s PC   ";
    return FromCp1252(text);
}

// Shows a balloon when a user's data for a slot was flushed, once per row and slot. The sender
// picks the row, string 2 the slot and string 1 the place.
void CAttendeeListDlg::FlushedNotice(std::shared_ptr<CMessage> notice) {
    RequireGuiThread();
    if (!notice || !notice->link || !notice->link->sender) return;
    const std::string userId = notice->link->sender;
    AttendeeRow* row = model_->Row(userId);
    if (!row) return;
    // The slot comes from the wire: only slots whose mark fits the flag block count.
    const std::string slotText = Text(notice.get(), 2);
    char* end = nullptr;
    const long slot = std::strtol(slotText.c_str(), &end, 10);
    // The empty text needs its own test, because strtol would turn it into slot 0 with end on the
    // terminator. Text such as "9x" stops at the x and is refused, and a number too large for long
    // is clamped and fails the range check.
    if (slotText.empty() || *end != '\0' || slot < 0 || slot > kLastSlot) return;
    auto& shown = row->flags[static_cast<std::size_t>(kFlagFlushed + slot)];
    if (shown) return;
    shown = 1;
    const char* slotName = GetControlString(static_cast<int>(slot));
    const QString text = FlushedText(row->name, Text(notice.get(), 1), slotName ? slotName : "");
    const int at = model_->Find(userId);
    const QModelIndex index = model_->index(at, 0);
    // The row may be scrolled out of view; visualRect below gives a usable place only once it is
    // visible.
    list_->scrollTo(index);
    QWidget* frame = widget_->window();
    QPoint point;
    if (frame && frame->isMinimized()) {
        const QRect screen = QApplication::primaryScreen()->geometry();
        // A minimized frame has no row to point at, so the balloon goes near the bottom right
        // corner. On a 1920 x 1080 screen at the origin, right() is 1919 and bottom() is 1079,
        // which gives (1899, 1019).
        point = QPoint(screen.right() - 20, screen.bottom() - 60);
    } else {
        host_.BringToFront();
        const QRect rect = list_->visualRect(index);
        point = list_->viewport()->mapToGlobal(QPoint(rect.left(), rect.bottom() + 8));
    }
    flushed_->Show(point.x(), point.y(), text, 0, true);
}

void CAttendeeListDlg::OnHeaderPressed(int column) {
    if (column != 0) return;  // only the name column sorts
    model_->SetAscending(!model_->Ascending());
    list_->header()->setSortIndicatorShown(true);
    list_->header()->setSortIndicator(0, model_->Ascending() ? Qt::AscendingOrder
                                                             : Qt::DescendingOrder);
}

// Handles a left click passed on by the viewport filter. A click on the tick box toggles it, a
// click elsewhere on a row opens the properties balloon, and a click below the rows only closes
// the open balloon.
void CAttendeeListDlg::OnListClick(const QPoint& pos) {
    RequireGuiThread();
    properties_->Hide();
    const QModelIndex index = list_->indexAt(pos);
    if (!index.isValid()) return;
    const AttendeeRow& row = model_->Rows()[static_cast<std::size_t>(index.row())];
    if (index.column() == 0 && row.checkable) {
        // The view does not see the mouse itself, so the box's place is asked from the style. The
        // option must describe the cell as it is drawn, including an answer picture and the text,
        // or the rectangle could be off.
        QStyleOptionViewItem option;
        option.initFrom(list_);
        option.rect = list_->visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        option.checkState = row.checked ? Qt::Checked : Qt::Unchecked;
        option.decorationSize = list_->iconSize();
        if (row.images[0] != 0) option.features |= QStyleOptionViewItem::HasDecoration;
        option.features |= QStyleOptionViewItem::HasDisplay;
        option.text = FromCp1252(row.name);
        const QRect check =
            list_->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list_);
        if (check.contains(pos)) {
            AttendeeRow* changed = model_->Row(row.userId);
            changed->checked = !changed->checked;
            model_->Changed(row.userId);
            UpdateButtons();
            // The combo follows the ticks in role 3: it is usable as long as at least one attendee
            // is ticked.
            if (host_.Role() == 3) transfer_->setEnabled(CheckedCount() > 0);
            return;
        }
    }
    const QPoint global = list_->viewport()->mapToGlobal(pos);
    properties_->Show(global.x() + 5, global.y(), PropertiesText(row.userId), 0, true);
}

}  // namespace console
