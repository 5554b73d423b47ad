#include "plugins/filexfer/manager/ole_control_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include "platform/codepage.h"
#include "platform/qt/widget_window.h"
#include "plugins/common/debug_trace.h"
#include "plugins/filexfer/host/host_texts.h"
#include "plugins/filexfer/manager/attendee_win.h"
#include "plugins/filexfer/manager/drive_combo.h"
#include "plugins/filexfer/manager/frame_messages.h"
#include "plugins/filexfer/manager/list_pane.h"
#include "plugins/filexfer/manager/manager_front_end.h"
#include "plugins/filexfer/manager/manager_dialogs.h"
#include "plugins/filexfer/manager/pane_stack.h"
#include "plugins/filexfer/manager/response_messages.h"
#include "plugins/filexfer/manager/tree_pane.h"
#include "plugins/filexfer/manager/wait_thread.h"
#include "plugins/filexfer/manager/wb_panel.h"

namespace ftx {
namespace {

constexpr int kPanelWidth = 385;
constexpr int kModeSeparatorWidth = 24;
constexpr int kStatusSpacing = 6;

QString Qt8(const std::string& t) { return QString::fromStdString(platform::Cp1252ToUtf8(t)); }

// Menu 101: the entries, their accelerators and their help strings (the status bar shows a
// help string up to its line break; the tool tip is the part after it).
struct MenuEntry {
    int id;
    const char* text;
    const char* shortcut;
    const char* help;
};
struct MenuPopup {
    const char* title;
    std::vector<MenuEntry> entries;  // id 0: a separator
};

const std::vector<MenuPopup>& Menu101() {
    static const std::vector<MenuPopup> menu = {
        {"&File",
         {{kCmdNewFolder, "&New Folder", "Ins", "Create a new folder in the selected folder\nNew Folder"},
          {kCmdDelete, "&Delete", "Del", "Delete the selected files or folder\nDelete"},
          {kCmdExecute, "&Execute", nullptr, "Open the focused file on its own computer\nExecute"},
          {0, nullptr, nullptr, nullptr},
          {kCmdLabel, "&Label...", "Ctrl+B", "Change the label of the selected drive\nLabel"},
          {kCmdGoTo, "&Go To...", nullptr, "Go directly to a drive and directory\nGo To"},
          {kCmdRefresh, "&Refresh", "Ctrl+R", "Read the shown folder again\nRefresh"},
          {0, nullptr, nullptr, nullptr},
          {kCmdExit, "E&xit", nullptr, "Close the file manager\nExit"}}},
        {"&Edit",
         {{kCmdTag, "&Tag...", "F11", "Select or unselect the files that match a pattern\nTag"},
          {kCmdSelectAll, "Select &All", nullptr, "Select every file of the list\nSelect All"},
          {kCmdInvert, "&Invert Selection", nullptr, "Invert the selection of the list\nInvert Selection"}}},
        {"&View",
         {{kCmdSingleUser, "Single User Mode", nullptr, "Work with one attendee's computer\nSingle User Mode"},
          {kCmdSessionUsers, "Session Users Mode", nullptr, "Send files to the ticked attendees\nSession Users Mode"}}},
        {"&Window",
         {{kCmdCloseWindow, "&Close Window", nullptr, "Close the active window\nClose Window"},
          {kCmdCloseAll, "Close &All", nullptr, "Close every window\nClose All"}}},
        {"&Help", {{kCmdAbout, "&About File Transfer...", nullptr, "Show the program's version\nAbout"}}},
    };
    return menu;
}

QString HelpLine(const char* help) {
    const QString text = QString::fromLatin1(help ? help : "");
    const int cut = text.indexOf('\n');
    return cut < 0 ? text : text.left(cut);
}
QString ToolTip(const char* help) {
    const QString text = QString::fromLatin1(help ? help : "");
    const int cut = text.indexOf('\n');
    return cut < 0 ? text : text.mid(cut + 1);
}

}  // namespace

OleControlFrame::OleControlFrame(std::shared_ptr<CFTClientCtrl> ctrl, std::shared_ptr<const CLocaleFormat> locale,
                                 platform::WindowHandle controlWindow, Beeper* beeper)
    : ctrl_(std::move(ctrl)),
      locale_(locale ? std::move(locale) : std::make_shared<CLocaleFormat>()),
      controlWindow_(controlWindow),
      ownBeeper_(beeper ? nullptr : std::make_unique<Beeper>()),
      beeper_(beeper ? *beeper : *ownBeeper_) {
    setObjectName(QStringLiteral("fileManagerFrame"));
    setWindowTitle(QStringLiteral("File Transfer"));
    setDockNestingEnabled(false);
    for (int i = 0; i < 3; ++i) {
        status_[i] = new QLabel(this);
        status_[i]->setTextFormat(Qt::PlainText);
        statusBar()->addWidget(status_[i]);
    }
    BuildMenu();
    BuildToolBar();
    driveList_ = std::make_unique<CDriveList>(ctrl_, *combo_, *this, beeper_);
    combo_->Attach(driveList_.get(), [this](CPmxDoc* doc) { ShowDriveWindow(doc); });
    handle_ = platform::qt::BindWidget(this, [this](platform::WindowHandle, std::uint32_t m, platform::WPARAM w,
                                                    platform::LPARAM l) -> platform::LRESULT {
        if (m == platform::WM_DESTROY) return 0;
        return OnMessage(m, w, l);
    });
    windowSettings_.frameWindow = handle_;
    resize(1000, 640);
    BuildPanels();
    for (CWBPanelGen* p : {singlePanel_, sessionPanel_, leftPanel_}) p->onResized = [this] { PanelResized(); };
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusChanged(now); });
    ShowStatusText(QStringLiteral("Ready"));
}

OleControlFrame::~OleControlFrame() {
    // The windows go before the panels that hold them, the documents after both.
    active_ = nullptr;
    driveList_.reset();
    attendeeWin_.reset();
    otherPcWin_.reset();
    thisPcWin_.reset();
    docs_.clear();
}

// ---------------------------------------------------------------- building

void OleControlFrame::BuildMenu() {
    for (const auto& popup : Menu101()) {
        QMenu* menu = menuBar()->addMenu(QString::fromLatin1(popup.title));
        menu->setObjectName(QString::fromLatin1(popup.title).remove('&'));
        for (const auto& e : popup.entries) {
            if (e.id == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(QString::fromLatin1(e.text));
            a->setData(e.id);
            a->setObjectName(QString::number(e.id));
            if (e.shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(e.shortcut)));
            a->setStatusTip(HelpLine(e.help));
            a->setToolTip(ToolTip(e.help));
            connect(a, &QAction::triggered, this, [this, id = e.id] { OnCommand(id); });
            connect(a, &QAction::hovered, this, [this, a] { MenuHelp(a); });
        }
        connect(menu, &QMenu::aboutToHide, this, [this] { MenuClosed(); });
    }
}

void OleControlFrame::BuildToolBar() {
    toolbar_ = addToolBar(QStringLiteral("View Tool Bar"));
    toolbar_->setObjectName(QStringLiteral("driveToolBar"));
    toolbar_->setMovable(false);
    combo_ = new CDriveCombo(toolbar_);
    combo_->setToolTip(QStringLiteral("Drive List"));
    toolbar_->addWidget(combo_);
    toolbar_->addSeparator();
    QStyle* style = QApplication::style();
    for (int id : {kCmdSingleUser, kCmdSessionUsers}) {
        QAction* menuAction = Action(id);
        QAction* a = toolbar_->addAction(style->standardIcon(id == kCmdSingleUser ? QStyle::SP_ComputerIcon
                                                                                  : QStyle::SP_DirHomeIcon),
                                         menuAction ? menuAction->text() : QString());
        a->setData(id);
        a->setObjectName(QStringLiteral("tool%1").arg(id));
        a->setCheckable(true);
        a->setToolTip(menuAction ? menuAction->toolTip() : QString());
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
}

void OleControlFrame::BuildPanels() {
    singlePanel_ = new CWBPanelGen(this, false, QStringLiteral("singleUserPanel"));
    sessionPanel_ = new CWBPanelGen(this, false, QStringLiteral("sessionUsersPanel"));
    leftPanel_ = new CWBPanelGen(this, true, QStringLiteral("leftPanel"));
    addDockWidget(Qt::RightDockWidgetArea, singlePanel_);
    addDockWidget(Qt::RightDockWidgetArea, sessionPanel_);
    addDockWidget(Qt::LeftDockWidgetArea, leftPanel_);
    if (ctrl_->Mode() == 2) {
        rightInUse_ = singlePanel_;
        sessionPanel_->hide();
        OnCommand(kCmdSingleUser);
    } else {
        rightInUse_ = sessionPanel_;
        singlePanel_->hide();
        OnCommand(kCmdSessionUsers);
    }
    resizeDocks({rightInUse_, leftPanel_}, {kPanelWidth, kPanelWidth}, Qt::Horizontal);
    if (ctrl_->Mode() != 0) {
        // Outside a conference there is no View menu, and no mode to switch on the toolbar.
        const auto menus = menuBar()->actions();
        if (menus.size() > 2) menuBar()->removeAction(menus[2]);
        for (QAction* a : toolbar_->actions()) {
            const int id = a->data().toInt();
            if (id != kCmdSingleUser && id != kCmdSessionUsers) continue;
            auto* gap = new QWidget(toolbar_);
            gap->setFixedWidth(kModeSeparatorWidth);
            toolbar_->insertWidget(a, gap);
            toolbar_->removeAction(a);
        }
    }
}

QAction* OleControlFrame::Action(int id) const {
    for (QAction* a : findChildren<QAction*>())
        if (a->data().toInt() == id && a->objectName() == QString::number(id)) return a;
    return nullptr;
}

// ---------------------------------------------------------------- messages and commands

platform::LRESULT OleControlFrame::OnMessage(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
    switch (message) {
        case kMsgFindDriveResp:
            if (wParam == kWaitReply)
                driveList_->FindDriveResp(TakePostedReply(lParam));
            else
                driveList_->ClearBusy(static_cast<int>(lParam));
            return kResponseHandled;
        case kMsgSetVolLabelResp:
            if (wParam == kWaitReply)
                driveList_->LabelDriveResp(TakePostedReply(lParam));
            else
                driveList_->ClearBusy(static_cast<int>(lParam));
            return kResponseHandled;
        case kMsgAddPcEntry:
            AddPcEntry(static_cast<int>(wParam));
            return kResponseHandled;
        case kMsgApplySettings:
            ApplySettings();
            return kResponseHandled;
        case kMsgToolbarState:
            if (wParam == 0) toolbar_->setVisible(lParam != 0);
            return kResponseHandled;
        case kMsgStatusMessage: {
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            if (text) ShowStatusText(Qt8(*text));
            return kResponseHandled;
        }
        case kMsgAttendeesChanged:
            AttendeesChanged();
            return kResponseHandled;
        case kWmCommand:
            OnCommand(static_cast<int>(wParam));
            return kResponseHandled;
        case kWmClose:
            close();
            return 0;
        default:
            return 0;
    }
}

CChildWin* OleControlFrame::FileWindow() const {
    return active_ && (active_ == thisPcWin_.get() || active_ == otherPcWin_.get()) ? active_ : nullptr;
}

void OleControlFrame::OnCommand(int id) {
    CChildWin* file = FileWindow();
    switch (id) {
        case kCmdLabel:
            LabelCommand();
            break;
        case kCmdNewFolder:
            if (file) file->Tree()->NewFolder();
            break;
        case kCmdDelete:
            if (file) file->DeleteCommand();
            break;
        case kCmdExecute:
            if (file) file->List()->LaunchFocused();
            break;
        case kCmdExit:
            close();
            break;
        case kCmdGoTo:
            GoToCommand();
            break;
        case kCmdTag:
            TagCommand();
            break;
        case kCmdSelectAll:
            if (file)
                file->List()->SelectAll();
            else if (attendeeWin_ && attendeeWin_->hasFocus())
                attendeeWin_->SelectAll();
            break;
        case kCmdInvert:
            if (file)
                file->List()->InvertSelection();
            else if (attendeeWin_ && attendeeWin_->hasFocus())
                attendeeWin_->InvertSelection();
            break;
        case kCmdListView:
            SetViewMode(kViewList);
            break;
        case kCmdDetailsView:
            SetViewMode(kViewDetails);
            break;
        case kCmdRefresh:
            if (file) file->Refresh();
            break;
        case kCmdTransferMode:
        case kCmdSyncMode:
        case kCmdCloneMode:
            SetTransferMode(id - kCmdTransferMode);
            break;
        case kCmdCloseWindow:
            if (file == otherPcWin_.get() && file) CloseOtherPc();
            break;
        case kCmdCloseAll:
            CloseOtherPc();
            break;
        case kCmdAbout:
            QMessageBox::about(this, QStringLiteral("About File Transfer"), QStringLiteral("Tandelo File Transfer"));
            break;
        case kCmdToggleToolBars:
            toolbar_->show();
            break;
        case kCmdSingleUser:
            SingleUserMode();
            break;
        case kCmdSessionUsers:
            SessionUsersMode();
            break;
        case kMsgApplySettings:
            ApplySettings();
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- modes

void OleControlFrame::SingleUserMode() {
    if (ctrl_->Mode() == 0) {
        if (!attendeeWin_ || attendeeWin_->RowCount() == 0) return;
        if (QAction* a = toolbar_->findChild<QAction*>(QStringLiteral("tool%1").arg(kCmdSingleUser))) a->setChecked(true);
        if (QAction* a = toolbar_->findChild<QAction*>(QStringLiteral("tool%1").arg(kCmdSessionUsers))) a->setChecked(false);
    }
    singleUser_ = true;
    windowSettings_.sessionUsers = false;
    if (onModeChanged) onModeChanged(false);
    if (attendeeWin_) attendeeWin_->SetJobBusy(true);
    rightInUse_->SetCaption(QStringLiteral("Other PC:  ") + Qt8(ComputerName(0)));
    ctrl_->SelectAllAttendees(false);
    if (attendeeWin_) attendeeWin_->Refresh();
}

void OleControlFrame::SessionUsersMode() {
    if (ctrl_->Mode() == 0) {
        if (QAction* a = toolbar_->findChild<QAction*>(QStringLiteral("tool%1").arg(kCmdSessionUsers))) a->setChecked(true);
        if (QAction* a = toolbar_->findChild<QAction*>(QStringLiteral("tool%1").arg(kCmdSingleUser))) a->setChecked(false);
    }
    singleUser_ = false;
    windowSettings_.sessionUsers = true;
    if (onModeChanged) onModeChanged(true);
    singlePanel_->hide();
    sessionPanel_->show();
    rightInUse_ = sessionPanel_;
    Tile();
    CloseOtherPc();
    singlePanel_->SetCaption(QStringLiteral("Other PC:  Disconnected"));
    rightInUse_->SetCaption(QStringLiteral("Attendees"));
    if (attendeeWin_) attendeeWin_->SetJobBusy(false);
    ctrl_->SelectAllAttendees(true);
    if (attendeeWin_) attendeeWin_->Refresh();
}

void OleControlFrame::CloseOtherPc() {
    driveList_->RemoveOtherPc();
    if (!otherPcWin_) return;
    for (CWBPanelGen* p : {singlePanel_, sessionPanel_})
        if (int i = p->IndexOf(otherPcWin_.get()); i >= 0) p->RemovePane(i);
    if (active_ == otherPcWin_.get()) active_ = nullptr;
    otherPcWin_.reset();
}

void OleControlFrame::ChooseAttendee(bool reposition) {
    ctrl_->KeepOneAttendee();
    if (ctrl_->Mode() != 2) ctrl_->SendAttendeeSelection();
    if (reposition) {
        sessionPanel_->hide();
        singlePanel_->show();
        rightInUse_ = singlePanel_;
        singlePanel_->SetCaption(QString());
        Tile();
    }
    if (attendeeWin_) attendeeWin_->Refresh();
    // The chosen PC's system information opens its window.
    platform::PostMessage(controlWindow_, kWmCommand, kMsgGetSystemInfo, 0);
}

void OleControlFrame::AttendeesChanged() {
    if (!attendeeWin_) return;
    attendeeWin_->Refresh();
    if (singleUser_ && !otherPcWin_ && attendeeWin_->RowCount() > 0) {
        bool anyTicked = false;
        for (int r = 0; r < attendeeWin_->RowCount(); ++r) anyTicked = anyTicked || attendeeWin_->RowImage(r) == 0;
        if (anyTicked) ChooseAttendee(true);
    }
}

void OleControlFrame::SetViewMode(int mode) {
    if (!ValidViewMode(mode)) return;
    viewMode_ = mode;
}

void OleControlFrame::SetTransferMode(int mode) {
    if (!ValidTransferMode(mode)) return;
    transferMode_ = mode;
    windowSettings_.transferMode = mode;
}

// ---------------------------------------------------------------- settings

void OleControlFrame::ApplySettings() {
    SetViewMode(viewMode_);
    SetTransferMode(transferMode_);
    settings_ = ClampSettings(ctrl_->Settings());
    windowSettings_.confirmDelete = settings_.switches[0] != 0;
    windowSettings_.confirmRename = settings_.switches[1] != 0;
    windowSettings_.showAll = settings_.showAll;
    windowSettings_.filter = settings_.flagString;
    windowSettings_.autoSize = settings_.autoSizeColumns;
    windowSettings_.includeSubfolders = settings_.switches[4] != 0;
    if (CChildWin* file = FileWindow()) file->List()->ShowDir(file->List()->ShownFolder(), true);
}

// ---------------------------------------------------------------- documents and windows

CPmxDoc* OleControlFrame::NewDocument(bool attendeeDocument) {
    docs_.push_back(std::make_unique<CPmxDoc>(locale_, attendeeDocument));
    return docs_.back().get();
}

std::string OleControlFrame::ComputerName(int computer) const { return ctrl_->Computer(computer).name; }

void OleControlFrame::SetRightCaption(const std::string& text) {
    if (rightInUse_) rightInUse_->SetCaption(Qt8(text));
}

std::unique_ptr<CChildWin> OleControlFrame::MakeWindow(CPmxDoc* doc) {
    auto win = std::make_unique<CChildWin>(ctrl_, windowSettings_, beeper_);
    win->List()->onReport = [this](const ListStatus& s) { OnReport(s); };
    win->AttachDocument(doc);
    return win;
}

CChildWin* OleControlFrame::WindowOf(const CPmxDoc* doc) const {
    if (!doc) return nullptr;
    return doc->IsLocal() == 1 ? thisPcWin_.get() : otherPcWin_.get();
}

void OleControlFrame::OpenComputerWindow(CPmxDoc* doc) {
    if (!doc) return;
    if (doc->IsAttendeeDocument()) {
        if (attendeeWin_) return;
        attendeeWin_ = std::make_unique<CAttendeeWin>(ctrl_, *doc);
        attendeeWin_->SetDropSettings(&windowSettings_);
        attendeeWin_->onTicked = [this](const std::string&) {
            if (singleUser_) ChooseAttendee(true);
        };
        if (ctrl_->Mode() != 2) sessionPanel_->AddPane(attendeeWin_.get(), QStringLiteral("Attendees"));
        // Attendees may have joined before the window was there (the plug-in hands its list
        // over as it starts): they are taken now.
        AttendeesChanged();
    } else if (doc->IsLocal() == 1) {
        if (thisPcWin_) {
            thisPcWin_->AttachDocument(doc);
            return;
        }
        thisPcWin_ = MakeWindow(doc);
        leftPanel_->AddPane(thisPcWin_.get(), QStringLiteral("This PC:  ") + Qt8(ComputerName(1)));
        active_ = thisPcWin_.get();
    } else {
        if (otherPcWin_) {
            otherPcWin_->AttachDocument(doc);
            return;
        }
        otherPcWin_ = MakeWindow(doc);
        rightInUse_->AddPane(otherPcWin_.get(), QStringLiteral("Other PC:  ") + Qt8(ComputerName(0)));
    }
    CChildWin* win = WindowOf(doc);
    if (win && !pendingGoTo_.empty()) {
        win->pendingPath = pendingGoTo_;
        pendingGoTo_.clear();
    }
    Tile();
}

void OleControlFrame::ShowDocument(CPmxDoc* doc, bool open) {
    if (!doc) return;
    CChildWin* win = WindowOf(doc);
    if (!win) {
        if (open) OpenComputerWindow(doc);
        return;
    }
    ShowDriveWindow(doc);
}

void OleControlFrame::ShowDriveWindow(CPmxDoc* doc) {
    if (!doc || doc->IsAttendeeDocument()) return;
    CChildWin* win = WindowOf(doc);
    if (!win) {
        OpenComputerWindow(doc);
        return;
    }
    if (!pendingGoTo_.empty()) {
        win->pendingPath = pendingGoTo_;
        pendingGoTo_.clear();
    }
    if (win->Doc() != doc) win->AttachDocument(doc);
    if (!win->pendingPath.empty()) win->Tree()->GoToPendingPath();
}

void OleControlFrame::AddPcEntry(int computer) { driveList_->AddPcEntry(computer); }

void OleControlFrame::FocusChanged(QWidget* now) {
    for (CChildWin* w : {thisPcWin_.get(), otherPcWin_.get()})
        if (w && now && w->isAncestorOf(now)) {
            active_ = w;
            if (w->Doc()) driveList_->SelectDriveItem(w->Doc()->Drive().Letter(), w->Doc()->IsLocal() == 1 ? 1 : 0);
            return;
        }
    if (attendeeWin_ && now && attendeeWin_->isAncestorOf(now)) active_ = nullptr;
}

// ---------------------------------------------------------------- dialogs

void OleControlFrame::GoToCommand() {
    const int isLocal = FileWindow() && FileWindow()->Doc() ? (FileWindow()->Doc()->IsLocal() == 1 ? 1 : 0) : 1;
    CGoToDlg dlg(this, isLocal, settings_.startFolders);
    if (dlg.exec() != QDialog::Accepted) return;
    GoToLocation(dlg.Path(), dlg.IsLocal());
}

void OleControlFrame::GoToLocation(const std::string& typed, int isLocal) {
    if (typed.empty()) return;
    std::string path = typed;
    const char first = path[0] >= 'a' && path[0] <= 'z' ? static_cast<char>(path[0] - 32) : path[0];
    // "c:\..." names drive C: as well; the windows look the path up from "C:".
    if (path.size() >= 2 && path[1] == ':') path[0] = first;
    CPmxDoc* doc = first >= 'A' && first <= 'Z' ? driveList_->FindDriveItem(first, isLocal)
                                                : driveList_->GetSelectedDoc(false);
    if (!doc) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Unable to Goto Location"),
                        QStringLiteral("The specified drive is invalid."), QMessageBox::Ok, this);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    CChildWin* win = WindowOf(doc);
    if (win && win->Doc() == doc) {
        win->pendingPath = path;
        win->Tree()->GoToPendingPath();
        return;
    }
    pendingGoTo_ = path;
    if (doc->TotalBytes() == 0 || doc->Drive().type == kDriveRemovable) {
        // Its drive's facts first: the window opens when they are in.
        driveList_->GetDrives(doc->IsLocal() == 1 ? 1 : 0, doc->Drive().Letter(), &path, 0);
    } else {
        ShowDocument(doc, true);
    }
}

void OleControlFrame::LabelCommand() {
    if (active_ == nullptr && attendeeWin_ && attendeeWin_->hasFocus()) return;
    CPmxDoc* doc = driveList_->GetSelectedDoc(false);
    if (!doc || doc->IsAttendeeDocument()) {
        beeper_.Beep();
        return;
    }
    const int computer = doc->IsLocal() == 1 ? 1 : 0;
    CLabelDriveDlg dlg(this, *doc, driveList_->HeaderText(computer));
    if (dlg.exec() != QDialog::Accepted) return;
    driveList_->LabelDrive(doc->Root() ? doc->Root()->GetFullPath() : std::string(1, doc->Drive().Letter()) + ":\\",
                           dlg.Label(), computer);
}

void OleControlFrame::TagCommand() {
    CChildWin* file = FileWindow();
    if (!file) return;
    CTagFilesDlg dlg(this);
    if (dlg.exec() != QDialog::Accepted) return;
    file->List()->setFocus();
    file->List()->Tag(dlg.Pattern(), dlg.Select(), dlg.CaseSensitive());
}

// ---------------------------------------------------------------- status bar

void OleControlFrame::ShowStatusText(const QString& text) {
    simple_ = true;
    statusBar()->showMessage(text);
}

QString OleControlFrame::StatusText() const {
    if (simple_) return statusBar()->currentMessage();
    return status_[0]->text() + "|" + status_[1]->text() + "|" + status_[2]->text();
}

void OleControlFrame::SetStatusFigures(int selected, int items, double selectedBytes, double driveBytes,
                                       double freeBytes) {
    simple_ = false;
    statusBar()->clearMessage();
    status_[0]->setText(QStringLiteral("%1 of %2 File(s) Selected %3")
                            .arg(selected)
                            .arg(items)
                            .arg(Qt8(FormatSize(selectedBytes, false, 2))));
    status_[1]->setText(QStringLiteral("Size %1").arg(Qt8(FormatSize(driveBytes, false, 2))));
    status_[2]->setText(QStringLiteral("Free %1").arg(Qt8(FormatSize(freeBytes, false, 2))));
    FitStatus();
}

void OleControlFrame::OnReport(const ListStatus& s) {
    SetStatusFigures(s.selected, s.rows, s.selectedBytes, s.totalBytes, s.freeBytes);
}

void OleControlFrame::FitStatus() {
    if (simple_) return;
    std::vector<int> texts;
    for (QLabel* l : status_) texts.push_back(l->fontMetrics().horizontalAdvance(l->text()));
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int available = width() - 2 * frame - 2 * kStatusSpacing - 3 * kStatusSpacing - 16;
    const auto widths = panes::FitStatusPanes(texts, available);
    for (int i = 0; i < 3; ++i) status_[i]->setFixedWidth(widths[i]);
}

void OleControlFrame::MenuHelp(QAction* action) {
    if (!action || action->menu() || action->isSeparator()) {
        MenuClosed();
        return;
    }
    ShowStatusText(action->statusTip());
}

void OleControlFrame::MenuClosed() {
    if (CChildWin* file = FileWindow()) {
        file->List()->Report();
        return;
    }
    ShowStatusText(QStringLiteral("Ready"));
}

// ---------------------------------------------------------------- tiling and closing

void OleControlFrame::Tile() {
    if (!rightInUse_ || !leftPanel_) return;
    TileFrom(rightInUse_->width(), leftPanel_->width());
}

void OleControlFrame::TileFrom(int right, int left) {
    const auto shares = panes::Tile(right, left, width());
    resizeDocks({rightInUse_, leftPanel_}, {shares.right, shares.left}, Qt::Horizontal);
    lastRight_ = shares.right;
    lastLeft_ = shares.left;
    lastWidth_ = width();
}

void OleControlFrame::PanelResized() {
    // A panel resized while the frame kept its width: the user stretched an edge, and the
    // dock layout gave the other panel the rest. Tiling keeps that ratio from now on.
    if (!rightInUse_ || !leftPanel_ || width() != lastWidth_) return;
    lastRight_ = rightInUse_->width();
    lastLeft_ = leftPanel_->width();
}

void OleControlFrame::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    const QSize old = e->oldSize();
    if (!(windowState() & Qt::WindowMinimized) && old.isValid() && old.width() > 0 && rightInUse_ && leftPanel_) {
        // Shared out in the ratio the panels had before the resize.
        if (lastRight_ + lastLeft_ > 0)
            TileFrom(lastRight_, lastLeft_);
        else
            Tile();
    } else {
        lastWidth_ = width();  // not tiled; a stretch from here on still counts
    }
    FitStatus();
}

void OleControlFrame::closeEvent(QCloseEvent* e) {
    // The control object ends the file manager: it stops the plug-in, which destroys the frame.
    e->ignore();
    if (controlWindow_ == platform::WindowHandle{} ||
        !platform::PostMessage(controlWindow_, kMsgStopPlugin, 0, 0))
        plugin::DebugLog(plugin::kTraceImportant, "OleControlFrame::OnClose(), No group control to post close to.\n");
}

}  // namespace ftx
