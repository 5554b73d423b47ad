#include "console/panes/role_buttons.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QCursor>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>

#include "console/panes/attendee_list_dlg.h"
#include "console/panes/attendee_model.h"
#include "platform/qt/balloon_tip.h"
#include "console/shell/console_messages.h"
#include "console/shell/feature_artwork.h"
#include "console/shell/pane_interfaces.h"
#include "console/shell/qt_text.h"
#include "console/shell/session_settings.h"
#include "console/shell/string_table.h"
#include "session/delivery/send_request.h"
#include "session/netsession.h"

namespace console {
namespace {

constexpr QSize kButtonSize(22, 22);
constexpr int kButtonStep = 25;  // the bottom row's buttons, left to left

// Slots.
constexpr int kVoiceSlot = 2;
constexpr int kViewerSlot = 3;
constexpr int kHostSlot = 4;
constexpr int kServerChannel = 6;
constexpr int kVideoSlot = 10;
constexpr int kWhiteboardSlot = 15;
constexpr int kControlChannel = 0;

// Send codes.
constexpr int kAnswer = 5;
constexpr int kLockCode = 15;
constexpr int kEncryptCode = 16;
constexpr int kClearHistoryCode = 17;
constexpr int kClearAnswers = 18;
constexpr int kTerminateCode = 19;
constexpr int kFeatureOn = 22;
constexpr int kFeatureOff = 23;
constexpr int kHandOver = 29;
constexpr int kTakeBack = 30;
constexpr int kShareRequest = 31;
constexpr int kTransferSession = 33;

// Row images.
constexpr int kImageViewing = 3;
constexpr int kImageHand = 17;
constexpr int kImageYes = 18;
constexpr int kImageNo = 19;

constexpr int kFlagBroadcast = 4;
constexpr int kFlagViewing = 5;
constexpr int kDisplayName = 25;
constexpr int kCipherState = 2;  // GetInfo's selector

constexpr int kMenuOrder[] = {32831, 0,     32824, 32828, 0,     32829, 32830,
                              0,     32848, 0,     32857, 0,     32832, 32833};

Glyph GlyphOf(int id) {
    switch (id) {
        case CRoleButtons::kOptions: return Glyph::Options;
        case CRoleButtons::kHand: return Glyph::Hand;
        case CRoleButtons::kYes: return Glyph::ThumbUp;
        case CRoleButtons::kNo: return Glyph::ThumbDown;
        case CRoleButtons::kControl: return Glyph::Mouse;
        case CRoleButtons::kMarker: return Glyph::Marker;
        case CRoleButtons::kMicrophone: return Glyph::Microphone;
        case CRoleButtons::kCamera: return Glyph::Camera;
        case CRoleButtons::kLock: return Glyph::DoorOpen;
        default: return Glyph::PadlockOpen;
    }
}

int TipOf(int id, int role) {
    switch (id) {
        case CRoleButtons::kOptions: return 61235;
        case CRoleButtons::kHand: return role == 0 ? 61225 : 61226;
        case CRoleButtons::kYes: return 61223;
        case CRoleButtons::kNo: return 61224;
        case CRoleButtons::kControl: return 61227;
        case CRoleButtons::kMarker: return 61228;
        case CRoleButtons::kMicrophone: return 61229;
        case CRoleButtons::kCamera: return 61230;
        case CRoleButtons::kLock: return 61231;
        default: return 61232;
    }
}

bool IsHostRole(int role) { return role == 1 || role == 3; }

}  // namespace

CRoleButtons::CRoleButtons(CAttendeeListDlg& pane, PaneHost& host, QWidget* parent,
                           QBoxLayout* topRow, QBoxLayout* bottomRow)
    : pane_(pane), host_(host), parent_(parent), top_(topRow), bottom_(bottomRow) {}

CRoleButtons::~CRoleButtons() = default;

bool CRoleButtons::Connected() const { return host_.ConnectionHandle() != nullptr; }

bool CRoleButtons::HasGivenHostRoleAway() const {
    const int mode = host_.StartMode();
    return (mode == 1 || mode == 3) && host_.Role() != mode;
}

QToolButton* CRoleButtons::Button(int id) const {
    const auto found = buttons_.find(id);
    return found == buttons_.end() || found->second->isHidden() ? nullptr : found->second;
}

bool CRoleButtons::IsEnabled(int id) const {
    const auto found = enabled_.find(id);
    return found != enabled_.end() && found->second && Button(id) != nullptr;
}

bool CRoleButtons::Locked() const { return host_.SessionLocked(); }

void CRoleButtons::CreateButton(int id, QBoxLayout* row) {
    QToolButton*& button = buttons_[id];
    if (!button) {
        button = new QToolButton(parent_);
        button->setObjectName(QStringLiteral("Role%1").arg(id));
        button->setAutoRaise(true);
        button->setIconSize(kButtonSize - QSize(2, 2));
        button->setFixedSize(kButtonSize);
        button->setIcon(FeatureIcon(GlyphOf(id), ButtonLook::Available, kButtonSize));
        QObject::connect(button, &QToolButton::clicked, parent_, [this, id] { OnCommand(id); });
    }
    if (row) {
        row->removeWidget(button);
        row->addWidget(button);
    }
    button->setToolTip(ConsoleString(TipOf(id, host_.Role())));
    button->show();
    enabled_.emplace(id, true);
}

void CRoleButtons::SetEnabled(int id, bool on) {
    enabled_[id] = on;
    if (QToolButton* button = Button(id)) button->setEnabled(on);
}

void CRoleButtons::Build() {
    const int role = host_.Role();
    const int mode = host_.StartMode();
    for (auto& [id, button] : buttons_) {
        top_->removeWidget(button);
        bottom_->removeWidget(button);
        button->hide();
    }
    // The rows are laid out again: Options left, lock and encrypt right; the others from the
    // left, 25 pixels apart, then the combo 22 pixels after the last.
    while (top_->count() > 0) delete top_->takeAt(0);
    while (bottom_->count() > 0) {
        QLayoutItem* item = bottom_->takeAt(0);
        if (!item->widget()) delete item;
    }
    top_->setSpacing(kButtonStep - kButtonSize.width());
    bottom_->setSpacing(kButtonStep - kButtonSize.width());
    const CSessionSettings* settings = host_.Settings();
    const bool conference = role == 0 || role == 1;
    auto on = [&](bool ConferenceSwitches::*c, bool SupportSwitches::*s) {
        if (!settings) return true;
        return conference ? settings->Values().conference.*c : settings->Values().support.*s;
    };
    if (role == 0 || IsHostRole(role)) CreateButton(kOptions, top_);
    top_->addStretch();
    if (IsHostRole(role) && (mode == 1 || mode == 3)) {
        CreateButton(kLock, top_);
        CreateButton(kEncrypt, top_);
        SetLockLook(host_.SessionLocked());
        SetEncryptLook(encryptOn_);
    }
    if (role == 0) {
        CreateButton(kHand, bottom_);
        CreateButton(kYes, bottom_);
        CreateButton(kNo, bottom_);
    } else if (role == 1) {
        CreateButton(kHand, bottom_);
    }
    if (IsHostRole(role)) {
        if (on(&ConferenceSwitches::screenSharing, &SupportSwitches::screenSharing)) {
            CreateButton(kControl, bottom_);
            CreateButton(kMarker, bottom_);
        }
        if (on(&ConferenceSwitches::voiceChat, &SupportSwitches::voiceChat)) {
            CreateButton(kMicrophone, bottom_);
        }
        if (on(&ConferenceSwitches::video, &SupportSwitches::video)) CreateButton(kCamera, bottom_);
    }
    if (QComboBox* combo = pane_.TransferCombo(); combo && role == 3) {
        bottom_->addSpacing(kButtonSize.width() - bottom_->spacing());
        bottom_->addWidget(combo, 1);
    } else {
        bottom_->addStretch();
    }
    BuildMenu();
    UpdateButtons(-1);
}

void CRoleButtons::ShowControlButtons(bool on) {
    if (on) {
        // An attendee's own desktop is shared: the mouse and marker show as disabled.
        CreateButton(kControl, nullptr);
        CreateButton(kMarker, nullptr);
        for (const int id : {kControl, kMarker}) {
            bottom_->insertWidget(bottom_->count() - 1, buttons_[id]);
            SetEnabled(id, false);
        }
    } else {
        for (const int id : {kControl, kMarker}) {
            if (QToolButton* button = Button(id)) button->hide();
        }
    }
    pane_.SetControlColumns(on);
}

void CRoleButtons::UpdateButtons(int reason) {
    const int role = host_.Role();
    const std::size_t ticked = pane_.GetCheckedUsers(-1, false).size();
    const bool sharing = host_.FeatureRunning(kHostSlot) && reason != 3;
    SetEnabled(kHand, IsHostRole(role) ? ticked > 0 : true);
    if (IsHostRole(role)) {
        SetEnabled(kControl, ticked == 1 && sharing);
        SetEnabled(kMarker, ticked > 0 && sharing);
    }
    SetEnabled(kMicrophone, ticked > 0 && host_.FeatureRunning(kVoiceSlot) && reason != 2);
    SetEnabled(kCamera, ticked > 0 && host_.FeatureRunning(kVideoSlot) && reason != 10);
    if (role == 3) {
        if (QComboBox* combo = pane_.TransferCombo()) combo->setEnabled(ticked > 0);
        host_.UpdateSupportButtons(ticked == 1, false);
    }
}

void CRoleButtons::SetLockLook(bool locked) {
    QToolButton* button = buttons_.count(kLock) ? buttons_[kLock] : nullptr;
    if (!button) return;
    const QSize size = kButtonSize;
    button->setIcon(FeatureIcon(locked ? Glyph::DoorClosed : Glyph::DoorOpen,
                                ButtonLook::Available, size));
    button->setToolTip(ConsoleString(locked ? 61233 : 61231));
}

void CRoleButtons::SetEncryptLook(bool on) {
    encryptOn_ = on;
    QToolButton* button = buttons_.count(kEncrypt) ? buttons_[kEncrypt] : nullptr;
    if (!button) return;
    button->setIcon(FeatureIcon(on ? Glyph::PadlockClosed : Glyph::PadlockOpen,
                                ButtonLook::Available, kButtonSize));
    button->setToolTip(ConsoleString(on ? 61234 : 61232));
}

void CRoleButtons::UpdateEncryptButton(std::optional<bool> cipherOn) {
    if (cipherOn) {
        SetEncryptLook(*cipherOn);
        return;
    }
    std::weak_ptr<int> alive = life_;
    host_.RunOnWorker(
        [](void* handle) -> std::intptr_t {
            return handle && GetInfo(handle, kCipherState) != nullptr ? 1 : 0;
        },
        [this, alive](std::intptr_t on) {
            if (alive.lock()) SetEncryptLook(on != 0);
        });
}

// ---- The menu ----

void CRoleButtons::BuildMenu() {
    const int role = host_.Role();
    const CSessionSettings* settings = host_.Settings();
    const ConferenceSwitches conference = settings ? settings->Values().conference
                                                   : ConferenceSwitches{};
    const SupportSwitches support = settings ? settings->Values().support : SupportSwitches{};
    std::set<int> removed;
    const bool givenAway = HasGivenHostRoleAway();
    if (role == 0) {
        removed = {kClearHistory, kView, kBroadcast};
        if (!(conference.keyboardChat && conference.privateChat)) removed.insert(kPrivateChat);
        if (!givenAway) {
            removed.insert(kTerminate);
            removed.insert(kTransferHosting);
        }
    } else if (IsHostRole(role)) {
        const bool chat = role == 3 ? support.keyboardChat : conference.keyboardChat;
        if (!chat) {
            removed = {kPrivateChat, kClearHistory};
        } else if (!conference.privateChat) {
            removed.insert(kPrivateChat);
        }
        if (role == 3) {
            removed.insert(kTransferHosting);
            removed.insert(kView);
            removed.insert(kBroadcast);
        } else if (!conference.screenSharing) {
            removed.insert(kView);
            removed.insert(kBroadcast);
        }
    }
    menu_ = std::make_unique<QMenu>("Peer Options");
    menu_->setObjectName("PeerOptions");
    bool separatorDue = false;
    for (const int id : kMenuOrder) {
        if (id == 0) {
            separatorDue = !menu_->isEmpty();
            continue;
        }
        if (removed.count(id)) continue;
        if (separatorDue) menu_->addSeparator();
        separatorDue = false;
        QAction* action = menu_->addAction(ConsoleString(id));
        action->setData(id);
        QObject::connect(action, &QAction::triggered, parent_, [this, id] { OnCommand(id); });
    }
}

std::vector<int> CRoleButtons::MenuLayout() const {
    std::vector<int> layout;
    if (!menu_) return layout;
    for (QAction* action : menu_->actions()) {
        layout.push_back(action->isSeparator() ? 0 : action->data().toInt());
    }
    return layout;
}

void CRoleButtons::UpdateMenu() {
    if (!menu_) return;
    const int role = host_.Role();
    const bool givenAway = HasGivenHostRoleAway();
    const std::vector<std::string> ticked = pane_.GetCheckedUsers(-1, false);
    const std::size_t n = ticked.size();
    for (QAction* action : menu_->actions()) {
        const int id = action->data().toInt();
        switch (id) {
            case kTransferHosting:
                action->setText(ConsoleString(givenAway ? 61222 : kTransferHosting));
                action->setEnabled(n == 1 || givenAway);
                break;
            case kPrivateChat:
                action->setEnabled(n > 0);
                break;
            case kView:
            case kBroadcast: {
                const int flag = id == kView ? kFlagViewing : kFlagBroadcast;
                const bool stop = n == 1 && pane_.GetUserFlag(flag, ticked.front());
                action->setText(ConsoleString(stop ? (id == kView ? 61221 : 61220) : id));
                action->setEnabled(n == 1 && IsHostRole(role));
                break;
            }
            case kTerminate:
                action->setEnabled(n == 1 ? IsHostRole(role) : n > 1 && !givenAway);
                break;
            case kProperties:
                action->setEnabled(n == 1);
                break;
            default:
                break;
        }
    }
}

void CRoleButtons::ShowMenu() {
    UpdateMenu();
    menu_->popup(QCursor::pos());
}

// ---- Commands ----

void CRoleButtons::OnCommand(int id) {
    if (!Connected()) return;
    if (buttons_.count(id) && !IsEnabled(id) && id != kLock) return;
    switch (id) {
        case kOptions: ShowMenu(); return;
        case kHand: OnHand(); return;
        case kYes:
        case kNo: OnAnswer(id); return;
        case kControl:
            if (pane_.GetCheckedUsers(-1, false).size() == 1) TogglePermission(0, kViewerSlot);
            return;
        case kMarker: TogglePermission(1, kWhiteboardSlot); return;
        case kMicrophone: TogglePermission(2, kVoiceSlot); return;
        case kCamera: TogglePermission(3, kVideoSlot); return;
        case kLock: OnLock(); return;
        case kEncrypt: OnEncrypt(); return;
        case kProperties: OnProperties(); return;
        case kSelectAll: SelectAll(true); return;
        case kDeselectAll: SelectAll(false); return;
        case kTerminate:
            Request(kServerChannel, kTerminateCode, pane_.GetCheckedUsers(-1, false), -1);
            return;
        case kPrivateChat: {
            std::vector<std::string> ids = pane_.GetCheckedUsers(-1, false);
            std::vector<std::string> names;
            for (const std::string& user : ids) {
                std::shared_ptr<CMessage> record = pane_.AttendeeRecord(user);
                const char* name = record ? GetString(record->link, kDisplayName) : nullptr;
                names.push_back(name ? name : "");
            }
            if (!ids.empty()) host_.OpenPrivateChat(ids, names);
            return;
        }
        case kClearHistory: OnClearHistory(); return;
        case kView: OnViewOrBroadcast(true); return;
        case kBroadcast: OnViewOrBroadcast(false); return;
        case kTransferHosting: OnTransferHosting(); return;
        default: return;
    }
}

void CRoleButtons::Request(int slot, int code, std::vector<std::string> strings, int count,
                           bool asText, std::function<void(int)> answered) {
    if (count < 0) {  // a list of users: sent only when it has a first entry
        if (strings.empty()) return;
        count = static_cast<int>(strings.size());
    }
    std::weak_ptr<int> alive = life_;
    std::function<void(std::intptr_t)> done;
    if (answered) {
        done = [alive, answered = std::move(answered)](std::intptr_t result) {
            if (alive.lock()) answered(static_cast<int>(result));
        };
    }
    host_.RunOnWorker(
        [slot, code, strings = std::move(strings), count, asText](void* handle) -> std::intptr_t {
            if (!handle) return -1;
            if (asText) {
                void* text = strings.empty() ? nullptr : const_cast<char*>(strings.front().c_str());
                return ::Send(handle, slot, code, text, count);
            }
            std::vector<const char*> list;
            for (const std::string& s : strings) list.push_back(s.c_str());
            return ::Send(handle, slot, code, list.empty() ? nullptr : list.data(), count);
        },
        std::move(done));
}

bool CRoleButtons::HostPresent() const {
    const AttendeeModel& model = pane_.Model();
    const AttendeeRow* row = model.Row(model.Host());
    return row && row->record;
}

void CRoleButtons::Warn(QWidget* at, const QString& text, int x, int y, int ms) {
    const QPoint global = at->mapToGlobal(QPoint(x, y));
    pane_.WarningTip()->Show(global.x(), global.y(), text, ms);
}

void CRoleButtons::OnHand() {
    if (IsHostRole(host_.Role())) {
        const std::vector<std::string> ticked = pane_.GetCheckedUsers(-1, false);
        Request(kServerChannel, kClearAnswers, ticked, -1);
        for (const std::string& user : ticked) pane_.SetUserImage(user, 0, 0);
        return;
    }
    if (!HostPresent()) {
        Warn(buttons_[kHand], "Your host has not arrived", 0, -20, 1500);
        return;
    }
    pane_.SetUserImage(pane_.Model().OwnUserId(), 0, kImageHand);
    Request(kServerChannel, kAnswer, {}, 2);
}

void CRoleButtons::OnAnswer(int id) {
    if (!HostPresent()) {
        Warn(buttons_[id], "Your host has not arrived", 0, -20, 1500);
        return;
    }
    Request(kServerChannel, kAnswer, {}, id == kYes ? 1 : 0);
    pane_.SetUserImage(pane_.Model().OwnUserId(), 0, id == kYes ? kImageYes : kImageNo);
}

void CRoleButtons::TogglePermission(int flag, int slot) {
    const std::vector<std::string> give = pane_.GetCheckedUsers(flag, false);
    const std::vector<std::string> take = pane_.GetCheckedUsers(flag, true);
    Request(slot, kFeatureOn, give, -1);
    Request(slot, kFeatureOff, take, -1);
    // The flags change when the feature's notice comes in; the picture goes now.
    for (const std::string& user : take) pane_.SetUserImage(user, flag + 2, 0);
}

void CRoleButtons::OnLock() {
    if (outstanding_.count(kLock)) return;
    const bool lock = !host_.SessionLocked();
    outstanding_.insert(kLock);
    Request(kServerChannel, kLockCode, {}, lock ? 1 : 0, false, [this, lock](int answer) {
        outstanding_.erase(kLock);
        if (answer != 0) return;
        host_.SessionLocked() = lock;
        SetLockLook(lock);
    });
}

void CRoleButtons::OnEncrypt() {
    if (outstanding_.count(kEncrypt)) return;
    outstanding_.insert(kEncrypt);
    std::weak_ptr<int> alive = life_;
    auto switchedOn = std::make_shared<bool>(false);
    host_.RunOnWorker(
        [switchedOn](void* handle) -> std::intptr_t {
            if (!handle) return -1;
            *switchedOn = GetInfo(handle, kCipherState) == nullptr;
            return ::Send(handle, kServerChannel, kEncryptCode, nullptr, *switchedOn ? 1 : 0);
        },
        [this, alive, switchedOn](std::intptr_t answer) {
            if (!alive.lock()) return;
            outstanding_.erase(kEncrypt);
            if (answer == 0) SetEncryptLook(*switchedOn);
        });
}

void CRoleButtons::OnClearHistory() {
    Request(kServerChannel, kClearHistoryCode, {}, 0);
    if (pane_.Model().rowCount() <= 1) {
        host_.ClearPublicChat();
        return;
    }
    QWidget* widget = pane_.Widget();
    Warn(widget, "Chat history cleared at the server", 0, widget->height() - 40, 2500);
}

void CRoleButtons::OnProperties() {
    const std::vector<std::string> ticked = pane_.GetCheckedUsers(-1, false);
    if (ticked.size() != 1) return;
    pane_.ShowProperties(ticked.front());
}

void CRoleButtons::SelectAll(bool tick) {
    pane_.TickAll(tick);
    UpdateButtons(-1);
}

void CRoleButtons::OnViewOrBroadcast(bool view) {
    host_.UpdateViewerHook();
    const std::vector<std::string> ticked = pane_.GetCheckedUsers(-1, false);
    if (ticked.size() != 1) return;
    const std::string& user = ticked.front();
    const int flag = view ? kFlagViewing : kFlagBroadcast;
    const bool now = pane_.ToggleUserFlag(flag, user, true);
    const int id = view ? kView : kBroadcast;
    if (now) {
        Request(kControlChannel, kShareRequest, {user}, view ? 1 : 2, true);
        if (view) pane_.SetUserImage(user, 2, kImageViewing);
    } else {
        Request(kControlChannel, kShareRequest, {}, 0, true);
    }
    for (QAction* action : menu_->actions()) {
        if (action->data().toInt() == id) {
            action->setText(ConsoleString(now ? (view ? 61221 : 61220) : id));
        }
    }
}

void CRoleButtons::OnTransferHosting() {
    if (outstanding_.count(kTransferHosting)) return;
    const platform::WindowHandle frame = host_.Window();
    if (HasGivenHostRoleAway()) {
        outstanding_.insert(kTransferHosting);
        Request(kServerChannel, kTakeBack, {}, 0, false, [this, frame](int answer) {
            outstanding_.erase(kTransferHosting);
            if (answer == 0) platform::PostMessage(frame, UM_SET_HOST_ROLE, 1, 0);
        });
        return;
    }
    const std::vector<std::string> ticked = pane_.GetCheckedUsers(-1, false);
    if (ticked.size() != 1) return;
    outstanding_.insert(kTransferHosting);
    Request(kServerChannel, kHandOver, {ticked.front()}, 1, true, [this, frame](int answer) {
        outstanding_.erase(kTransferHosting);
        if (answer == 0) platform::PostMessage(frame, UM_SET_HOST_ROLE, 0, 0);
    });
}

void CRoleButtons::OnTransferChoice(int index) {
    QComboBox* combo = pane_.TransferCombo();
    if (!combo || index <= 0) return;
    const std::string queue = combo->itemData(index).toString().toStdString();
    const std::string session = host_.SessionId();
    if (Connected()) {
        for (const std::string& user : pane_.GetCheckedUsers(-1, false)) {
            Request(kServerChannel, kTransferSession, {user, user, queue, session}, 4);
        }
    }
    combo->setCurrentIndex(0);
}

}  // namespace console
