// The main frame's docking panes: the layouts by start mode, the show-window step of each
// pane, the pane handlers (customer present, chat, polling, document manager, tab colours),
// what closing a pane stops, and the frame's size around its panes.
#include <QApplication>

#include <algorithm>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>

#include "console/shell/background_colour.h"
#include "console/shell/client_view.h"
#include "console/shell/console_messages.h"
#include "console/shell/docking_panes.h"
#include "console/shell/main_frame.h"
#include "console/shell/small_windows.h"
#include "platform/debug.h"
#include "platform/qt/widget_window.h"
#include "session/delivery/hook_delivery.h"
#include "session/netsession.h"

namespace console {
namespace {

// The client size that FitFrameToRemovedPane restores when no docked pane is left in view.
constexpr int kFrameWidth = 270;
constexpr int kFrameHeight = 400;

// One row of the pane table. The requested size is what callers hand to NewPane as a starting
// size, whereas the minimum stays on the pane as a limit; a minimum of {0, 0} sets no limit.
struct PaneLook {
    int id;
    const char* title;
    QSize requested;
    QSize minimum;
};

// Titles, requested sizes and minimum sizes of the panes.
constexpr PaneLook kPaneLooks[] = {
    {kPaneChat, "Chat", {220, 120}, {186, 200}},
    {kPaneQueues, "Queues", {220, 120}, {128, 200}},
    {kPaneAttendees, "Attendees", {220, 120}, {128, 200}},
    {kPaneViewer, "Viewer", {350, 240}, {0, 0}},
    {kPaneLocating, "Locating a Representative", {250, 120}, {0, 0}},
    {kPaneVideo, "Video", {261, 416}, {100, 100}},
    {kPanePicker, "Applications", {261, 416}, {100, 100}},
    {kPanePolling, "Polling", {220, 120}, {230, 200}},
    {kPaneDocManager, "Documents", {350, 240}, {230, 200}},
};

// Finds the row by a linear search. An id without a row gets the first one, the chat pane's, so a
// new pane needs its own entry or it appears titled "Chat".
const PaneLook& LookOf(int id) {
    for (const PaneLook& look : kPaneLooks) {
        if (look.id == id) return look;
    }
    return kPaneLooks[0];
}

// What closing a pane stops: the plug-in slot (0: none).
int SlotStoppedByClosing(int id) {
    switch (id) {
        case kPaneViewer:
            return 3;
        case kPanePicker:
            return 4;
        case kPaneVideo:
            return 10;
        case kPanePolling:
            return 14;
        case kPaneDocManager:
            return 16;
        // Zero lets the caller use the result directly as a condition. Chat, queues and attendees
        // end up here because closing them stops no plug-in.
        default:
            return 0;
    }
}

// Tests the stored handle, not the window itself: a plug-in counts as running until the frame
// clears the member that holds its handle.
bool Running(platform::WindowHandle window) { return window != platform::WindowHandle{}; }

// The slots a representative's last customer leaving stops, in order.
constexpr int kCustomerSlots[] = {4, 2, 10, 7, 14, 16, 5, 9, 12};

}  // namespace

QColor CMainFrame::BackgroundColour() const {
    // The console:: prefix selects the free function; without it the name would find this member.
    // The lowest byte is red, so 0x00112233 becomes red 0x33, green 0x22 and blue 0x11.
    const std::uint32_t value = console::BackgroundColour();  // 0x00BBGGRR
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void CMainFrame::BringToFront() { BringWindowToFront(this); }

void CMainFrame::RestoreFrame() {
    // showNormal would also bring up a hidden frame, so one that is hidden, as in start mode 6,
    // stays hidden.
    if (isVisible()) showNormal();
}

// Chat counts as on while there are no settings. Start modes 2, 3 and 4 read the support value,
// all others the conference value.
bool CMainFrame::KeyboardChatOn() const {
    if (!settings_) return true;
    const int mode = StartMode();
    const bool support = mode == 2 || mode == 3 || mode == 4;
    return support ? settings_->Values().support.keyboardChat
                   : settings_->Values().conference.keyboardChat;
}

// Makes the public chat dialog at most once and tells whether it exists afterwards, so callers may
// repeat the call freely. False means there is no factory or the factory returned nothing.
bool CMainFrame::MakeChatDialog() {
    if (chat_) return true;
    if (!factories_.chat) return false;
    // The two empty lists, participants' ids and names, mark this as the public chat;
    // OpenPrivateChat passes filled ones.
    chat_ = factories_.chat(*this, {}, {});
    if (!chat_) return false;
    // The public chat window is slot 1's hook target.
    const platform::WindowHandle chatWindow = chat_->Window();
    // The target is recorded in the frame's own table here and then passed to the session by the
    // worker. Without a connection the worker's handle is null and just the table is changed.
    hooks_[1].target = platform::WindowHandleToPointer(chatWindow);
    // The window handle is captured by value, so the worker does not touch chat_, which belongs to
    // the GUI thread.
    RunOnWorker([chatWindow](void* handle) -> std::intptr_t {
        if (handle) {
            UpdateHook(handle, 1, platform::WindowHandleToPointer(chatWindow),
                       netsession::kUpdateTarget);
        }
        return 0;
    });
    return true;
}

// Creates the pane or brings back the existing one, sizes it, and lets ShowPane put its content
// in. On return the pane is the active one, so with several calls in a row the last pane wins.
CDockingPane* CMainFrame::NewPane(int id, QSize requested, bool closable) {
    // Asked before Create, after which the pane would be found in any case. The answer keeps the
    // signal below from being connected a second time, which would run its handler twice per
    // change.
    const bool existed = panes_->Find(id) != nullptr;
    CDockingPane* pane = panes_->Create(id, LookOf(id).title);
    // Applied on each call, not just at creation, so the same pane can change: LayoutPanes makes
    // the chat pane unclosable, OnCustomerPresent makes it closable.
    pane->SetClosable(closable);
    pane->setMinimumSize(LookOf(id).minimum);
    if (!existed) {
        pane->onUserClose = [this](CDockingPane* closing) { OnPaneUserClose(closing); };
        connect(pane, &QDockWidget::topLevelChanged, this, [this, id](bool floating) {
            // The viewer and video windows learn whether they are docked (once per change).
            bool* docked = id == kPaneViewer ? &viewerDocked_ : id == kPaneVideo ? &videoDocked_
                                                                                : nullptr;
            const platform::WindowHandle plugin = id == kPaneViewer  ? viewerWindow_
                                                  : id == kPaneVideo ? videoWindow_
                                                                     : platform::WindowHandle{};
            if (floating) {
                // A floating pane gives up its place as the active one; 0 stands for no active
                // pane.
                if (panes_->ActivePane() == id) panes_->SetActivePane(0);
                // The flag is compared before posting because ShowPane sets it too. If the state
                // is already known, or the plug-in has no window, nothing is sent.
                if (docked && *docked && Running(plugin)) {
                    *docked = false;
                    platform::PostMessage(plugin, UM_DOCKED_STATE, 0, 0);
                }
            } else {
                if (docked && !*docked && Running(plugin)) {
                    *docked = true;
                    platform::PostMessage(plugin, UM_DOCKED_STATE, 1, 0);
                }
                platform::PostMessage(window_, UM_COLOR_PANES, 0, 0);
            }
        });
    }
    pane->show();
    resizeDocks({pane}, {requested.width()}, Qt::Horizontal);
    resizeDocks({pane}, {requested.height()}, Qt::Vertical);
    // Comes last because it attaches the content, which may first have to be made, and then
    // activates the frame.
    ShowPane(id);
    return pane;
}

// Creates the pane's dialog if it is not there yet, attaches it and makes the pane active. Without
// a pane it returns before any dialog is made, so NewPane must have created the pane first.
void CMainFrame::ShowPane(int id) {
    CDockingPane* pane = panes_->Find(id);
    if (!pane) return;
    // Null without settings; each "hide &&" below then yields false and nothing is kept out of the
    // shared picture.
    const ScreenSharingValues* hide = settings_ ? &settings_->Values().screen : nullptr;
    // A missing dialog leaves the pane empty. Hiding is requested only while the host window
    // exists, since that window receives the request.
    auto attach = [&](PaneDialog* dialog, bool hideIt) {
        if (!dialog) return;
        pane->Attach(dialog->Widget());
        if (Running(hostWindow_) && hideIt) HideFromSharing(dialog->WindowsToHide(), true);
    };
    switch (id) {
        case kPaneChat:
            if (MakeChatDialog()) attach(chat_.get(), hide && hide->hideKeyboardChat);
            break;
        case kPaneQueues:
            if (!queues_ && factories_.queues) queues_ = factories_.queues(*this);
            // Set after the attempt to create, so the flag reports the dialog that really exists,
            // not the pane.
            control_.queuesPane = queues_ != nullptr;
            attach(queues_.get(), hide && hide->hideQueues);
            break;
        case kPaneAttendees:
            if (!attendees_ && factories_.attendeeList) attendees_ = factories_.attendeeList(*this);
            control_.attendeePane = attendees_ != nullptr;
            attach(attendees_.get(), hide && hide->hideAttendees);
            break;
        case kPanePolling:
            if (!polling_ && factories_.polling) polling_ = factories_.polling(*this);
            attach(polling_.get(), hide && hide->hidePolling);
            break;
        case kPaneDocManager:
            if (!docManager_ && factories_.docManager) docManager_ = factories_.docManager(*this);
            attach(docManager_.get(), hide && hide->hideDocManager);
            break;
        case kPaneViewer:
            // The viewer's window belongs to its plug-in, so there is no factory to fall back on.
            // When the handle yields no widget the pane stays empty and the docked state is not
            // reported.
            if (QWidget* widget = platform::qt::WidgetFromHandle(viewerWindow_)) {
                pane->Attach(widget);
                // Showing the pane again while it is docked sends nothing; the first attachment
                // and a return from floating each send one message.
                if (!viewerDocked_) {
                    viewerDocked_ = true;
                    platform::PostMessage(viewerWindow_, UM_DOCKED_STATE, 1, 0);
                }
                setFocus();
            }
            break;
        case kPaneVideo:
            if (QWidget* widget = platform::qt::WidgetFromHandle(videoWindow_)) {
                pane->Attach(widget);
                if (!videoDocked_) {
                    videoDocked_ = true;
                    platform::PostMessage(videoWindow_, UM_DOCKED_STATE, 1, 0);
                }
                setFocus();
            }
            break;
        // The picker is attached without a docked notice; that message goes to the viewer and the
        // video window alone.
        case kPanePicker:
            if (QWidget* widget = platform::qt::WidgetFromHandle(pickerWindow_)) {
                pane->Attach(widget);
            }
            break;
        default:
            break;
    }
    // The tabs need new colours only when the active pane changes, so repeated calls for the same
    // pane post no message.
    if (panes_->ActivePane() != id) {
        panes_->SetActivePane(id);
        platform::PostMessage(window_, UM_COLOR_PANES, 0, 0);
    }
    activateWindow();
}

// Posts one request per window to the host window, with 1 to hide it and 0 to show it again. While
// no host window exists the call has no effect.
void CMainFrame::HideFromSharing(const std::vector<QWidget*>& windows, bool hide) {
    if (!Running(hostWindow_)) return;
    for (QWidget* widget : windows) {
        if (!widget) continue;
        // winId() makes a native window for the widget if it has none yet, so the host receives a
        // usable id.
        const auto id = static_cast<platform::WPARAM>(widget->winId());
        platform::PostMessage(hostWindow_, UM_HIDE_FROM_PARTICIPANTS, id, hide ? 1 : 0);
    }
}

void CMainFrame::StopPlugin(int slot) {
    // The slot is captured by value because the job runs later on the worker. A null handle means
    // there is no session, and so nothing to stop.
    RunOnWorker([slot](void* handle) -> std::intptr_t {
        return handle ? StartDll(handle, slot, 0) : 0;
    });
}

void CMainFrame::OnPaneUserClose(CDockingPane* pane) {
    const int id = pane->Id();
    // The place is saved before anything else changes: OnShowChat reads the chat pane's saved
    // entry to decide whether the frame shrinks.
    panes_->Save(id);
    platform::PostMessage(window_, UM_COLOR_PANES, 0, 0);
    // Chat has no plug-in to stop. It is closed through the show-chat message, which keeps one
    // route for both the user's close and a requested one.
    if (id == kPaneChat) {
        platform::PostMessage(window_, UM_SHOW_CHAT, 0, 0);
        return;
    }
    if (!pane->Content()) return;  // each only while the pane's window exists
    if (const int slot = SlotStoppedByClosing(id)) StopPlugin(slot);
    // The handles are forgotten at once, without waiting for the worker to stop the plug-in, so no
    // further docked-state message is posted to a window that is going away.
    if (id == kPaneViewer) viewerWindow_ = {};
    if (id == kPanePicker) pickerWindow_ = {};
    if (id == kPaneVideo) videoWindow_ = {};
}

// Start modes 0 and 1 get chat and attendees as tabs, 6 and 7 get the dialogs alone, and 3 starts
// with the queues. Other modes make no pane here and just ask for the colours to be refreshed.
void CMainFrame::LayoutPanes() {
    const int mode = StartMode();
    if (mode == 0 || mode == 1 || mode == 6 || mode == 7) {
        // Made here although ShowPane could do it, because modes 6 and 7 leave before any pane
        // exists and still need the dialog to receive user notices.
        if (!attendees_ && factories_.attendeeList) attendees_ = factories_.attendeeList(*this);
        if (KeyboardChatOn()) MakeChatDialog();
        if (mode == 6 || mode == 7) return;  // the dialogs exist without panes
        CDockingPane* attendeePane = nullptr;
        CDockingPane* chatPane = nullptr;
        if (chat_) chatPane = NewPane(kPaneChat, LookOf(kPaneChat).requested, false);
        if (attendees_) {
            attendeePane = NewPane(kPaneAttendees, LookOf(kPaneAttendees).requested, false);
        }
        if (chatPane && attendeePane) {
            // The chat pane joins the attendee pane's tab group. Raising the attendees afterwards
            // decides which tab is in front, and the active pane is set to match.
            tabifyDockWidget(attendeePane, chatPane);
            attendeePane->raise();
            panes_->SetActivePane(kPaneAttendees);
        }
        control_.attendeePane = attendees_ != nullptr;
    } else if (mode == 3) {
        // The attendee pane is left out in this mode: OnCustomerPresent adds it when a customer
        // arrives and removes it when the customer leaves.
        if (factories_.queues) NewPane(kPaneQueues, LookOf(kPaneQueues).requested, false);
        if (KeyboardChatOn()) MakeChatDialog();
    }
    platform::PostMessage(window_, UM_COLOR_PANES, 0, 0);
}

void CMainFrame::OnColorPanes() {
    // The background view shows while no pane is docked; docked panes fill the frame.
    if (view_) view_->setVisible(panes_->DockedVisibleCount() == 0);
    panes_->ColourTabs();
}

void CMainFrame::RequestChatPane() {
    if (!connection_.load()) return;
    // A pane that is already open is left alone, so the request does not raise it or take the
    // focus again.
    if (!panes_->IsOpen(kPaneChat)) platform::PostMessage(window_, UM_SHOW_CHAT, 1, 0);
}

// Builds the customer's panes when one is present and takes them down when none is. Both branches
// end by placing the window and refreshing the tab colours.
void CMainFrame::OnCustomerPresent(bool present) {
    if (present) {
        // Must be read before NewPane creates the pane. It keeps a second "present" notice from
        // adding another own row.
        const bool hadAttendees = panes_->Find(kPaneAttendees) != nullptr;
        CDockingPane* attendeePane = nullptr;
        if (factories_.attendeeList) {
            attendeePane = NewPane(kPaneAttendees, LookOf(kPaneAttendees).requested, false);
        }
        if (attendees_) {
            // Sent, not posted, so the own row is in the list before the transfer box is filled.
            if (!hadAttendees) platform::SendMessage(attendees_->Window(), UM_ADD_OWN_ROW, 0, 0);
            if (queues_) attendees_->FillTransferCombo();
        }
        if (KeyboardChatOn()) MakeChatDialog();
        CDockingPane* chatPane =
            chat_ ? NewPane(kPaneChat, LookOf(kPaneChat).requested, true) : nullptr;
        CDockingPane* queuesPane = panes_->Find(kPaneQueues);
        // The order of the calls gives the order of the tabs: queues, chat, attendees. Without a
        // queues pane the two others stay where NewPane put them.
        if (queuesPane) {
            if (chatPane) tabifyDockWidget(queuesPane, chatPane);
            if (attendeePane) tabifyDockWidget(queuesPane, attendeePane);
        }
        if (attendeePane) {
            attendeePane->raise();
            panes_->SetActivePane(kPaneAttendees);
        }
        if (supportBar_) supportBar_->show();
        control_.customerPresent = true;
    } else {
        // Has to be sent while the attendee window still exists; the dialog is destroyed further
        // down in this branch.
        if (sessionLocked_ && attendees_) {
            platform::SendMessage(attendees_->Window(), WM_COMMAND, 296, 0);
        }
        // Each running plug-in stops, in this order, on the worker.
        RunOnWorker([](void* handle) -> std::intptr_t {
            if (!handle) return 0;
            for (const int slot : kCustomerSlots) {
                // Asking DllActive first keeps idle slots from receiving a stop call.
                if (DllActive(handle, slot)) StartDll(handle, slot, 0);
            }
            return 0;
        });
        if (recorderBar_) recorderBar_->hide();
        if (supportBar_) supportBar_->hide();
        // The panes go before the attendee dialog that was attached to one of them. The chat
        // dialog itself is kept, so for the next customer MakeChatDialog returns at once and the
        // hook target does not change.
        panes_->Remove(kPaneChat);
        panes_->Remove(kPaneAttendees);
        if (attendees_) attendees_->RemoveAllUsers();
        attendees_.reset();
        control_.attendeePane = false;
        if (settings_ && settings_->Values().clearHistoryOnExit) {
            RunOnWorker([](void* handle) -> std::intptr_t {
                return handle ? Send(handle, 6, 17, nullptr, 0) : 0;
            });
        }
        // With the customer gone the queues are needed again, so a queues pane that had been
        // hidden comes back.
        if (CDockingPane* queuesPane = panes_->Find(kPaneQueues); queuesPane && queuesPane->isHidden()) {
            queuesPane->show();
        }
        control_.customerPresent = false;
    }
    PlaceWindow();
    platform::PostMessage(window_, UM_COLOR_PANES, 0, 0);
}

void CMainFrame::OnShowChat(bool show) {
    if (show) {
        // Read before NewPane opens the pane. The frame then grows on the change from closed to
        // open, but not each time an open pane is shown again.
        const bool wasOpen = panes_->IsOpen(kPaneChat);
        NewPane(kPaneChat, LookOf(kPaneChat).requested, StartMode() == 4 || Role() == 3);
        if (!wasOpen && panes_->IsOpen(kPaneChat)) FitFrameToPanes({261, 400}, false);
    } else {
        // Undoes the request made when the pane was shown, under the same setting and for the same
        // windows.
        if (chat_ && Running(hostWindow_) && settings_ && settings_->Values().screen.hideKeyboardChat) {
            HideFromSharing(chat_->WindowsToHide(), false);
        }
        CDockingPane* pane = panes_->Find(kPaneChat);
        if (pane && !pane->isFloating()) {
            const bool wasVisible = !pane->isHidden();
            if (wasVisible) panes_->Close(kPaneChat);
            const SavedPane* saved = panes_->Saved(kPaneChat);
            // The frame gives back space only if the pane last took some, which means it was
            // visible and docked when its place was saved.
            if (saved && saved->visible && !saved->floating) FitFrameToRemovedPane(*saved);
        }
    }
    if (StartMode() == 7 && Running(mainBarWindow_)) {
        // The main bar's button gets 2 while the pane is shown and 1 otherwise; the polling and
        // document buttons use the same two values.
        platform::PostMessage(mainBarWindow_, UM_BUTTON_STATE, 32820, show ? 2 : 1);
    }
    platform::PostMessage(window_, UM_COLOR_PANES, 0, 0);
}

void CMainFrame::OnPollingPane(bool show) {
    const bool closable = Role() == 1 || Role() == 3;
    if (show) {
        // Made before the pane, so that without a polling dialog the function leaves with no empty
        // pane behind.
        if (!polling_ && factories_.polling) polling_ = factories_.polling(*this);
        if (!polling_) return;
        const bool wasOpen = panes_->IsOpen(kPanePolling);
        CDockingPane* pane = NewPane(kPanePolling, LookOf(kPanePolling).requested, closable);
        // Attached to the first docked, visible pane among chat, attendees, picker, video.
        bool attached = false;
        // The order of the list is the order of preference. With both chat and video docked,
        // polling joins chat and the loop stops there.
        for (const int other : {kPaneChat, kPaneAttendees, kPanePicker, kPaneVideo}) {
            if (panes_->IsDockedAndVisible(other)) {
                tabifyDockWidget(panes_->Find(other), pane);
                pane->raise();
                attached = true;
                break;
            }
        }
        // As a tab the pane shares space that is already there; on its own it needs a larger
        // frame.
        if (!wasOpen && !attached) FitFrameToPanes({261, 400}, false);
        if (Role() == 1 && Running(mainBarWindow_)) {
            platform::PostMessage(mainBarWindow_, UM_BUTTON_STATE, 32787, 2);
        }
        return;
    }
    if (polling_ && Running(hostWindow_)) HideFromSharing(polling_->WindowsToHide(), false);
    if (CDockingPane* pane = panes_->Find(kPanePolling)) {
        // Pane state must be read before Remove, after which the pointer may no longer be used.
        const bool docked = !pane->isHidden() && !pane->isFloating();
        panes_->Save(kPanePolling);
        // A copy by value, so the rectangle needed below does not depend on what Remove does with
        // the saved entry.
        const SavedPane saved = *panes_->Saved(kPanePolling);
        panes_->Remove(kPanePolling);
        // Called after the removal because it measures the panes that remain.
        if (docked) FitFrameToRemovedPane(saved);
    }
    if (Role() == 1 && Running(mainBarWindow_)) {
        platform::PostMessage(mainBarWindow_, UM_BUTTON_STATE, 32787, 1);
    }
    // The dialog goes together with its pane, so the next request to show polling starts with a
    // new one.
    polling_.reset();
    platform::PostMessage(window_, UM_COLOR_PANES, 0, 0);
}

void CMainFrame::OnDocManagerPane(bool show) {
    const bool closable = Role() == 1 || Role() == 3;
    if (show) {
        // An existing dialog is enough to go on even when there is no factory.
        if (!factories_.docManager && !docManager_) return;
        const bool wasOpen = panes_->IsOpen(kPaneDocManager);
        CDockingPane* pane =
            NewPane(kPaneDocManager, LookOf(kPaneDocManager).requested, closable);
        // NewPane has already tried the factory through ShowPane, so a null pointer at this point
        // means that the attempt failed.
        if (!docManager_) {  // its dialog could not be made: the pane stays empty
            panes_->Remove(kPaneDocManager);
            return;
        }
        // Below the chat pane when that is visible; attached to the viewer while it runs.
        bool attached = false;
        if (panes_->IsDockedAndVisible(kPaneViewer)) {
            tabifyDockWidget(panes_->Find(kPaneViewer), pane);
            attached = true;
        } else if (panes_->IsDockedAndVisible(kPaneChat) && !wasOpen) {
            // A row of its own in the chat pane's dock area, below it.
            removeDockWidget(pane);
            // removeDockWidget also hides the pane, which is why it is shown again below, and the
            // height is requested anew for its new position.
            addDockWidget(dockWidgetArea(panes_->Find(kPaneChat)), pane, Qt::Vertical);
            pane->show();
            resizeDocks({pane}, {LookOf(kPaneDocManager).requested.height()}, Qt::Vertical);
        }
        if (!wasOpen && !attached) FitFrameToPanes({400, 400}, false);
        if (Role() == 1 && Running(mainBarWindow_)) {
            platform::PostMessage(mainBarWindow_, UM_BUTTON_STATE, 32776, 2);
        }
        // The frame is otherwise hidden in this mode. It appears for the documents and is hidden
        // again when their pane is removed.
        if (StartMode() == 6) {
            this->show();
            BringWindowToFront(this);
        }
        return;
    }
    if (docManager_ && Running(hostWindow_)) HideFromSharing(docManager_->WindowsToHide(), false);
    if (CDockingPane* pane = panes_->Find(kPaneDocManager)) {
        const bool docked = !pane->isHidden() && !pane->isFloating();
        panes_->Save(kPaneDocManager);
        const SavedPane saved = *panes_->Saved(kPaneDocManager);
        panes_->Remove(kPaneDocManager);
        if (docked) FitFrameToRemovedPane(saved);
    }
    if (Role() == 1 && Running(mainBarWindow_)) {
        platform::PostMessage(mainBarWindow_, UM_BUTTON_STATE, 32776, 1);
    }
    docManager_.reset();
    if (StartMode() == 6) hide();
    platform::PostMessage(window_, UM_COLOR_PANES, 0, 0);
}

// Adds up what the bars take from the client height, counting visible ones only. A floating
// recorder bar takes none. A 30 high main bar and a 20 high menu give 50.
int CMainFrame::BarHeight() const {
    int height = 0;
    if (recorderBar_ && recorderBar_->isVisible() && !recorderBar_->isFloating()) {
        height += recorderBar_->height();
    }
    if (mainBar_ && mainBar_->isVisible()) height += mainBar_->height();
    if (supportBar_ && supportBar_->isVisible()) height += supportBar_->height();
    if (QWidget* menu = menuWidget(); menu && menu->isVisible()) height += menu->height();
    return height;
}

// Enlarges the frame for a newly opened pane, so it must be called once that pane is visible and
// counted. With a 270 x 400 client, a request of 261 x 400 and 50 of bars, a second docked pane
// gives 531 x 450; a lone one keeps the width of 270.
void CMainFrame::FitFrameToPanes(QSize requested, bool attachedAsTab) {
    // In these states the window system sets the size, so the frame is left as it is.
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    const QSize client = size();
    int width = client.width();
    if (!attachedAsTab) {
        // Beside other docked panes the frame widens by the new one; alone it only grows.
        width = panes_->DockedVisibleCount() > 1 ? client.width() + requested.width()
                                                 : std::max(client.width(), requested.width());
    }
    const int height = std::max(BarHeight() + requested.height(), client.height());
    // The outer frame minus the client area. The limits below apply to the outer size, while
    // resize() takes the client size, so this is added first and subtracted again later.
    const QSize decoration = frameGeometry().size() - geometry().size();
    QSize window = QSize(width, height) + decoration;

    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // With no screen to measure against, the wanted size is applied without limits.
    if (!screen) {
        resize(window - decoration);
        return;
    }
    const QRect area = screen->availableGeometry();
    bool limited = false;
    // An outer width of 547 on a 500 wide area is cut to 500; with 16 of decoration the client
    // then becomes 484 wide.
    if (window.width() > area.width()) {
        window.setWidth(area.width());
        limited = true;
    }
    if (window.height() > area.height()) {
        window.setHeight(area.height());
        limited = true;
    }
    resize(window - decoration);
    const QRect frame = frameGeometry();
    // Read after the resize. A frame that was cut, or that now passes the right or bottom edge, is
    // centred; otherwise it keeps its position. On a 1920 wide area starting at 0, a 547 wide
    // frame moves to x 686.
    if (limited || frame.right() > area.right() || frame.bottom() > area.bottom()) {
        move(area.x() + (area.width() - frame.width()) / 2,
             area.y() + (area.height() - frame.height()) / 2);
    }
}

// Takes back the space of a pane that is already gone from the layout, judging from its saved
// rectangle whether it was a column or a row.
void CMainFrame::FitFrameToRemovedPane(const SavedPane& removed) {
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    if (panes_->DockedVisibleCount() == 0) {
        resize(kFrameWidth, kFrameHeight);
        return;
    }
    // The docking area: the background view and the docked panes.
    QRect area = centralWidget() ? centralWidget()->geometry() : QRect();
    for (const auto& [id, pane] : panes_->Panes()) {
        if (pane && !pane->isHidden() && !pane->isFloating()) area |= pane->geometry();
    }
    QSize next = size();
    // A pane at least as tall as the remaining area was a column, so its width is given back. In a
    // 531 x 450 frame, with 270 x 400 remaining, a removed 261 x 400 pane leaves a width of 270;
    // being narrower than 270, it does not change the height.
    if (removed.rect.height() >= area.height()) next.setWidth(next.width() - removed.rect.width());
    if (removed.rect.width() >= area.width()) next.setHeight(next.height() - removed.rect.height());
    // Keeps the subtraction from taking the frame below its minimum size.
    resize(next.expandedTo(minimumSize()));
}

// Panes are removed before the dialogs attached to them, and the control flags are cleared last,
// so they agree with the pointers when this returns.
void CMainFrame::RemovePaneDialogs() {
    panes_->RemoveAll();
    privateChats_.clear();
    chat_.reset();
    attendees_.reset();
    queues_.reset();
    polling_.reset();
    docManager_.reset();
    control_.attendeePane = false;
    control_.queuesPane = false;
}

void CMainFrame::UpdateViewerHook() {
    // All the work is done by the settings object; without one the call has no effect.
    if (settings_) settings_->RestoreViewerWhiteboard();
}

namespace {

// Takes its list by value, so the caller's order is kept. Comparing sorted lists makes {"b", "a"}
// and {"a", "b"} the same conversation; duplicates are not removed, so {"a", "a"} differs from
// {"a"}.
std::vector<std::string> Sorted(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The display name in a private line's label "<name> ". A label of another form (a peer's
// name can make it anything) names the sender by its user id.
std::string NameOfLabel(const std::string& label, const std::string& senderId) {
    // Traced with "<Ann> ": trimming gives "<Ann>" and the result is "Ann". A plain "Ann" or a
    // blank label gives the sender's id, and "<>" gives an empty name.
    const auto first = label.find_first_not_of(" \t\r\n");
    const auto last = label.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) return senderId;
    const std::string trimmed = label.substr(first, last - first + 1);
    // The length test comes first, so the subtraction of 2 in the next line cannot wrap around.
    if (trimmed.size() < 2 || trimmed.front() != '<' || trimmed.back() != '>') return senderId;
    return trimmed.substr(1, trimmed.size() - 2);
}

}  // namespace

void CMainFrame::RouteChatMessage(const std::string& label, const std::string& text,
                                  const std::string& senderId) {
    // Every window whose participants include the sender shows the line.
    bool taken = false;
    for (const auto& window : privateChats_) {
        // AppendMessage stands to the left of the || on purpose: the other way round, the first
        // window to accept the line would keep the later ones from being asked.
        taken = window->AppendMessage(label, text, true, senderId) || taken;
    }
    if (taken) return;
    const std::string name = NameOfLabel(label, senderId);
    OpenPrivateChat({senderId}, {name});
    // OpenPrivateChat returns nothing, so the new window is looked up by its participants. If it
    // could not be made, no window matches and the loop ends without showing the line.
    const std::vector<std::string> set = Sorted({senderId});
    for (const auto& window : privateChats_) {
        if (Sorted(window->Participants()) == set) {
            // The label is rebuilt from the extracted name, so a malformed label appears as "<user
            // id> " in the new window.
            window->AppendMessage("<" + name + "> ", text, true, senderId);
            return;
        }
    }
}

void CMainFrame::OpenPrivateChat(const std::vector<std::string>& userIds,
                                 const std::vector<std::string>& names) {
    const std::vector<std::string> set = Sorted(userIds);
    // There is one window per set of participants: an existing one is brought to the front, and
    // the names passed in are not used.
    for (const auto& window : privateChats_) {
        if (Sorted(window->Participants()) != set) continue;
        QWidget* widget = window->Widget();
        // show() alone would leave a minimised window minimised.
        if (widget->isMinimized()) widget->showNormal();
        widget->show();
        widget->activateWindow();
        widget->setFocus();
        return;
    }
    if (!factories_.chat) return;
    std::unique_ptr<ChatPane> window = factories_.chat(*this, userIds, names);
    if (!window) return;
    QWidget* widget = window->Widget();
    widget->show();
    widget->activateWindow();
    widget->setFocus();
    // Private windows are always kept out of the shared picture.
    if (Running(hostWindow_)) HideFromSharing(window->WindowsToHide(), true);
    // Done last, because the move leaves the local pointer empty.
    privateChats_.push_back(std::move(window));
}

void CMainFrame::ClosePrivateChat(const std::vector<std::string>& userIds) {
    const std::vector<std::string> set = Sorted(userIds);
    for (auto it = privateChats_.begin(); it != privateChats_.end(); ++it) {
        if (Sorted((*it)->Participants()) == set) {
            // Erasing destroys the window and invalidates the iterator, so the function returns at
            // once. A set without a window is ignored.
            privateChats_.erase(it);
            return;
        }
    }
}

void CMainFrame::FlashAttention(std::uint32_t) {
    // A duration of 0 keeps the alert going until the window becomes active.
    QApplication::alert(this, 0);
    // The tab is marked only when the chat pane is open behind another tab; a closed pane has no
    // tab to mark, and a selected one is already in view.
    if (!panes_->IsOpen(kPaneChat) || panes_->IsSelectedInGroup(kPaneChat)) return;
    panes_->SetAttention(true);
    panes_->ColourTabs();
}

}  // namespace console
