/*
 * Shows the video dialog's state in Qt widgets and turns the user's actions into messages for the
 * dialog, whose window handle is dialog_. Messages come in through Proc: a new state goes to
 * Apply, which matches panel widgets to it by id, updates the hidden-videos list and the status
 * picture, and lays everything out again if needed. LayOutPanels computes the tiles and, while the
 * window floats, lets FitHostFrame resize the host to the size they need. Choices made in modal
 * boxes are posted back as heap objects, with null for a cancelled one. Snapshots, the snapshot
 * folder and the background are handled here without asking the dialog. The code runs on the GUI
 * thread and posts to the dialog without waiting for a result.
 */
#include "plugins/media/videoconf/video_conf_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/qt/balloon_tip.h"
#include "platform/qt/widget_window.h"
#include "plugins/common/bmp_writer.h"
#include "plugins/media/videoconf/broadcast_status_picture.h"
#include "plugins/media/videoconf/camera_dialogs.h"
#include "plugins/media/videoconf/hidden_videos_list.h"
#include "plugins/media/videoconf/video_conf_dlg.h"
#include "plugins/media/videoconf/video_messages_ui.h"
#include "plugins/media/videoconf/video_options_menu.h"
#include "plugins/media/videoconf/video_panel.h"
#include "plugins/common/snapshot_file.h"

namespace videoconf {

namespace {

constexpr const char* kTitle = "Halvern Video Conferencing";
constexpr int kMinimumWidth = 200;
constexpr int kMinimumHeight = 400;
// Both texts start with a space, as the status line and the WM_GETTEXT answer do. The first stands
// until a panel has been shown, the second after the last one has gone.
constexpr const char* kHasNotStarted = " Broadcast hasn't started";
constexpr const char* kHasStopped = " Broadcast has stopped";
constexpr int kBalloonMs = 1500;
constexpr const char* kFolderQuestion =
    "You don't have permission to save in this location.\nContact the administrator to obtain "
    "permission.\n\nWould you like to save in the Documents folder instead?\n(If you choose 'No' "
    "you will need to select a different directory)";

// The lowest byte is red and the third is blue, the reverse of the usual RRGGBB order: 0x00FF8040
// gives red 64, green 128, blue 255.
QColor ColourOf(std::uint32_t windowsColour) {
    return QColor(windowsColour & 0xFF, (windowsColour >> 8) & 0xFF, (windowsColour >> 16) & 0xFF);
}

}  // namespace

VideoConfWindow::VideoConfWindow(platform::WindowHandle dialog, CQxVideoCtrl* controller)
    : QWidget(nullptr), dialog_(dialog), consoleAudio_(dialog, controller) {
    setObjectName(QStringLiteral("videoConfDialog"));
    setWindowTitle(QString::fromLatin1(kTitle));
    setWindowIcon(QIcon(VideoBitmap(134)));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kMinimumWidth + 80, kMinimumHeight);
    statusLine_ = new QLabel(this);
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    statusLine_->setTextFormat(Qt::PlainText);
    statusLine_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusLine_->setLineWidth(1);
    statusLine_->setWordWrap(false);
    statusLine_->setFont(DialogFont());
    statusLine_->hide();
    menu_ = new VideoOptionsMenu(false, [this](int command) { OnMenuCommand(command); }, this);
    balloon_ = new platform::qt::CBalloonTip(this, QStringLiteral("snapshot"), false, false);
    balloon_->setObjectName(QStringLiteral("videoBalloon"));
    // This only creates the picture; its place comes with the next LayOutPanels.
    SetStatusPicture(kHasNotStarted);
    // Bound last, because from here on Proc can be called and it uses the status line, the menu
    // and the balloon without checking that they exist.
    handle_ = platform::qt::BindWidget(
        this, [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM wParam,
                     platform::LPARAM lParam) { return Proc(message, wParam, lParam); });
}

// The panels are deleted in the body, while the members their callbacks reach through this are
// still alive. Left to QWidget's destructor, they would go only after those members. Deleting a
// child also takes it off its parent's list, so none is deleted twice.
VideoConfWindow::~VideoConfWindow() {
    // The panels' displays drop their repaint hooks as they go.
    qDeleteAll(panels_);
    panels_.clear();
}

// The point is in screen coordinates, so callers map it first. The three properties keep the last
// balloon's text, place and time readable from outside the class.
void VideoConfWindow::ShowBalloon(const QPoint& point, const QString& text, int timeMs) {
    setProperty("balloonText", text);
    setProperty("balloonPoint", point);
    setProperty("balloonMs", timeMs);
    balloon_->Show(point.x(), point.y(), text, timeMs);
}

// The vector's address travels as lParam, so it lives on the heap and outlasts this call. A post
// that returns false leaves it with the caller, who deletes it here; otherwise the message carries
// the deleter. The other answers posted to the dialog follow the same pattern.
void VideoConfWindow::ShowHiddenVideos(std::vector<HiddenEntry> chosen) {
    auto* entries = new std::vector<HiddenEntry>(std::move(chosen));
    if (!platform::PostMessage(dialog_, UM_SHOW_HIDDEN_VIDEO, 0,
                               reinterpret_cast<platform::LPARAM>(entries), [entries] { delete entries; }))
        delete entries;
}

// The list widget is made when the first hidden entry arrives and is then kept, even when it
// becomes empty. Until then hiddenList_ is null, which is why its other users test it.
void VideoConfWindow::ApplyHidden() {
    if (!hiddenList_ && !state_.hidden.empty()) {
        CHiddenVideosList::Actions actions;
        actions.show = [this](std::vector<HiddenEntry> chosen) { ShowHiddenVideos(std::move(chosen)); };
        actions.collapse = [this] { CollapseHiddenList(); };
        hiddenList_ = new CHiddenVideosList(std::move(actions), this);
        hiddenList_->SetBackground(background_ ? &*background_ : nullptr);
    }
    if (!hiddenList_) return;
    hiddenList_->SetEntries(state_.hidden);
    // An empty list would still take up a tile, so losing its last entry collapses it.
    if (hiddenList_->Count() == 0 && !hiddenList_->Collapsed()) CollapseHiddenList();
}

// This is the one state in which the list can be opened again; the layout gets it as an input for
// the show button.
bool VideoConfWindow::ListCollapsedWithEntries() const {
    return hiddenList_ && hiddenList_->Collapsed() && hiddenList_->Count() > 0;
}

void VideoConfWindow::ShowHiddenList() {
    if (!hiddenList_ || !hiddenList_->Collapsed() || hiddenList_->Count() == 0) return;
    hiddenList_->SetCollapsed(false);
    hiddenList_->show();
    // Set before the layout, because LayOutPanels reads the flag as its last step and resizes the
    // host there.
    if (!docked_) resizePending_ = true;
    LayOutPanels(true);
}

// A list that is already collapsed is still laid out again, so the window refits in that case too.
void VideoConfWindow::CollapseHiddenList() {
    if (!hiddenList_) return;
    if (!hiddenList_->Collapsed()) {
        hiddenList_->hide();
        hiddenList_->SetCollapsed(true);
    }
    // The show button follows in the layout: shown while entries remain.
    if (!docked_) resizePending_ = true;
    LayOutPanels(true);
}

// The message is posted, so the dialog's result never comes back; Proc answers 0 for whatever it
// forwards.
void VideoConfWindow::Forward(std::uint32_t message, platform::WPARAM wParam,
                              platform::LPARAM lParam) {
    platform::PostMessage(dialog_, message, wParam, lParam);
}

// A view message with an object in lParam hands over ownership: the case puts it in a unique_ptr
// at once, so each return frees it, and a null pointer is ignored. WM_DESTROY is answered here so
// that it doesn't fall to the default case and reach the dialog.
platform::LRESULT VideoConfWindow::Proc(std::uint32_t message, platform::WPARAM wParam,
                                        platform::LPARAM lParam) {
    switch (message) {
        case platform::WM_DESTROY:
            return 0;
        case UM_VIEW_STATE: {
            std::unique_ptr<DialogState> state(reinterpret_cast<DialogState*>(lParam));
            if (state) Apply(std::move(*state));
            return 0;
        }
        case UM_VIEW_CHOOSE_FORMAT: {
            std::unique_ptr<FormatChoice> choice(reinterpret_cast<FormatChoice*>(lParam));
            // The choice dialog runs its own event loop inside this call, so further messages, new
            // states included, can be handled before it returns. The unique_ptr keeps the choice
            // alive until then.
            if (choice) ChooseFormat(*choice);
            return 0;
        }
        case UM_VIEW_CHOOSE_SOURCE: {
            std::unique_ptr<SourceChoice> choice(reinterpret_cast<SourceChoice*>(lParam));
            if (choice) ChooseSource(*choice);
            return 0;
        }
        case UM_VIEW_WARN: {
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            if (!text) return 0;
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Video Conferencing"),
                            QString::fromStdString(*text), QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("videoWarning"));
            box.exec();
            return 0;
        }
        case UM_VIEW_CHOOSE_AVI:
            ChooseAviFile();
            return 0;
        case UM_VIEW_SHOW:
            // With a parent, the window's visibility is left to its host; only a window on its own
            // is shown here.
            if (!parentWidget()) {
                show();
                raise();
            }
            return 0;
        case UM_DOCKED_STATE:
            docked_ = wParam != 0;
            // Leaving the dock asks for a refit, since the size the pane had there need not suit
            // the tiles.
            if (!docked_) {
                resizePending_ = true;
                LayOutPanels(true);
            }
            return 1;
        case UM_SET_BACKGROUND:
            SetBackground(static_cast<std::uint32_t>(wParam));
            return 0;
        case WM_GETTEXT: {
            // wParam is the buffer's size with its terminator. A size of 0 must be turned away
            // before the subtraction below, which would wrap round to a huge count.
            if (lParam == 0 || wParam == 0) return 0;
            const std::string text = " " + state_.status;
            // With the status "Ready" the text is " Ready", six characters; a buffer of 4 gets "
            // Re" and the terminator, and the answer is 3.
            const std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
            std::memcpy(reinterpret_cast<char*>(lParam), text.data(), n);
            reinterpret_cast<char*>(lParam)[n] = '\0';
            return static_cast<platform::LRESULT>(n);
        }
        case UM_GET_PANEL_VIEW:
            return FillPanelView(wParam, reinterpret_cast<PanelView*>(lParam));
        case UM_VOICE_COMMAND:
            return consoleAudio_.OnVoiceCommand(wParam);
        case UM_VIEW_MICROPHONE:
            consoleAudio_.ShowMicrophone(static_cast<VideoConfView::Microphone>(wParam), lParam);
            return 0;
        case WM_VSCROLL:
            consoleAudio_.OnScroll(lParam);
            return 0;
        case WM_COMMAND: {
            // The command is the low 16 bits of wParam. Those that concern this window's own
            // widgets or the audio controls are handled here and the rest go to the dialog.
            const int command = static_cast<int>(wParam & 0xFFFF);
            if (command == kCommandMicrophoneMute || command == kCommandSpeakerMute) {
                consoleAudio_.OnMuteCommand(command);
                return 0;
            }
            if (command == kCommandSnapshotDir || command == kCommandOptions) {
                OnMenuCommand(command);
                return 0;
            }
            if (command == kCommandShowHidden) {
                ShowHiddenList();
                return 0;
            }
            if (command == kCommandSnapshot) {
                // A command names no panel, so the first in layout order is taken; with no panels
                // nothing happens.
                if (!panels_.empty()) Snapshot(*panels_.front());
                return 0;
            }
            Forward(message, wParam, lParam);
            return 0;
        }
        default:
            // Every other message is the dialog's.
            Forward(message, wParam, lParam);
            return 0;
    }
}

// The order matters: the old state is compared before it is replaced, the widgets are matched
// before the list and status picture are checked, and the layout comes last because it reads them
// all.
void VideoConfWindow::Apply(DialogState state) {
    // Ids are compared by position, so a mere change of order, 1,2 to 2,1, counts as a change. A
    // new name or picture-off flag does not; the panel's own Apply deals with those without a new
    // layout.
    const bool listChanged = [&] {
        if (state.panels.size() != state_.panels.size()) return true;
        for (std::size_t i = 0; i < state.panels.size(); ++i)
            if (state.panels[i].id != state_.panels[i].id) return true;
        return state.hidden != state_.hidden;
    }();
    // The role is given to the menu when it is built, so a change of role needs a new menu. It
    // must exist before its Apply below.
    if (state.broadcaster != state_.broadcaster || !menu_) {
        delete menu_;
        menu_ = new VideoOptionsMenu(state.broadcaster, [this](int command) { OnMenuCommand(command); },
                                     this);
    }
    state_ = std::move(state);
    menu_->Apply(state_);

    // Panels: the dialog's order; new ones made, gone ones deleted.
    std::vector<CVideoPanel*> ordered;
    // Each widget found is moved out of panels_, so what remains there after the loop belongs to
    // panels that have gone. With widgets 1,2,3 and a state of 3,1, the new order is 3,1 and
    // widget 2 is deleted. Keeping the widgets spares continuing videos from being rebuilt.
    for (const PanelState& panel : state_.panels) {
        auto it = std::find_if(panels_.begin(), panels_.end(),
                               [&](CVideoPanel* p) { return p->Id() == panel.id; });
        CVideoPanel* widget = nullptr;
        if (it != panels_.end()) {
            widget = *it;
            panels_.erase(it);
        } else {
            widget = MakePanel(panel);
        }
        widget->Apply(panel, state_);
        ordered.push_back(widget);
    }
    qDeleteAll(panels_);
    panels_ = std::move(ordered);

    statusLine_->setText(QString::fromStdString(" " + state_.status));
    ApplyHidden();
    CheckBroadcastStatus();
    // Measured only now, because the width depends on the new text and on whether
    // CheckBroadcastStatus has shown or hidden the line. A text too wide for the window forces a
    // refit even when the panels are unchanged.
    const bool statusCut = StatusLineNeededWidth() > width();
    if (listChanged || statusCut) {
        if (!docked_) resizePending_ = true;
        LayOutPanels(true);
    }
}

// The new panel has no geometry yet. Its id is not in the previous state, so Apply sees a changed
// list and lays it out.
CVideoPanel* VideoConfWindow::MakePanel(const PanelState& state) {
    PanelActions actions;
    actions.command = [this](int command) { Forward(WM_COMMAND, command, 0); };
    actions.hide = [this](std::uint64_t panel) { Forward(UM_HIDE_VIEWER, panel, 0); };
    actions.snapshot = [this](CVideoPanel& panel) { Snapshot(panel); };
    actions.options = [this] { PopupOptions(); };
    // wParam carries the trackbar position, and lParam is 1 when the callback's end flag is set.
    actions.scroll = [this](int position, bool end) { Forward(UM_AVI_SCROLL, position, end ? 1 : 0); };
    CVideoPanel* panel = nullptr;
    if (state.local) {
        panel = new CLocalVideoPanel(state, std::move(actions), this);
    } else {
        panel = new CRemoteVideoPanel(state, std::move(actions), this);
    }
    panel->SetPictureMode(pictureMode_);
    // background_ is empty until SetBackground stores a colour, and null stands for that.
    panel->SetBackground(background_ ? &*background_ : nullptr);
    panel->show();
    return panel;
}

// Any picture present is deleted first, and null just removes it. The pointer is cleared as well,
// because other methods take a non-null statusPicture_ to mean that one is shown. A new picture
// needs a layout afterwards.
void VideoConfWindow::SetStatusPicture(const char* text) {
    delete statusPicture_;
    statusPicture_ = nullptr;
    setProperty("broadcastStatusText", text ? QVariant(QString::fromLatin1(text)) : QVariant());
    if (!text) return;
    statusPicture_ = new CBroadcastStatusPicture(this, QString::fromLatin1(text), pictureMode_);
    statusPicture_->SetBackground(background_ ? &*background_ : nullptr);
    statusPicture_->show();
}

// Called after ApplyHidden, so that the list's count is current. If the last panel leaves and
// nothing is hidden, the stopped picture replaces the status line; if the user hid that panel, its
// entry keeps the picture away until a later state has no entries either.
void VideoConfWindow::CheckBroadcastStatus() {
    if (!panels_.empty()) {
        everShown_ = true;
        if (statusPicture_) SetStatusPicture(nullptr);
        statusLine_->show();
        return;
    }
    // After removals: the status picture comes back unless hidden videos are listed.
    const bool listed = !state_.hidden.empty() || (hiddenList_ && hiddenList_->Count() > 0);
    // everShown_ keeps the stopped text from appearing before any panel was ever shown.
    if (listed || !everShown_ || statusPicture_) return;
    SetStatusPicture(kHasStopped);
    statusLine_->hide();
}

void VideoConfWindow::LayOutPanels(bool fit) {
    LayoutInput input;
    input.grid.clientWidth = width();
    input.grid.clientHeight = height();
    input.grid.fit = fit;
    input.grid.docked = docked_;
    input.grid.listCollapsedWithEntries = ListCollapsedWithEntries();
    input.panels = static_cast<int>(panels_.size());
    input.listShown = hiddenList_ && !hiddenList_->Collapsed();
    input.statusPicture = statusPicture_ != nullptr;
    // The fitting resize keeps the tiles that it was computed for: a grid computed afresh for
    // the fitted area can need a pixel or two more or less, and the window would not fit it.
    input.keepGrid = fitting_;
    // The previous grid goes in and the new one is kept for the next call, which is what keepGrid
    // relies on.
    const Layout layout = LayOut(input, grid_);
    grid_ = layout.grid;
    // The status line can need more width than the tiles, so the wider of the two decides.
    neededWidth_ = std::max(layout.neededWidth, StatusLineNeededWidth());
    neededHeight_ = layout.neededHeight;
    // The loop stops at the shorter of the two lists, so neither is read past its end.
    for (std::size_t i = 0; i < panels_.size() && i < layout.tiles.size(); ++i) {
        const Rect& r = layout.tiles[i];
        panels_[i]->setGeometry(r.x, r.y, r.width, r.height);
    }
    if (statusPicture_ && layout.statusPicture) {
        const Rect& r = *layout.statusPicture;
        statusPicture_->setGeometry(r.x, r.y, r.width, r.height);
    }
    if (hiddenList_ && layout.listTile) {
        const Rect& r = *layout.listTile;
        hiddenList_->setGeometry(r.x, r.y, r.width, r.height);
    }
    if (layout.showButton) {
        if (!showButton_) {
            showButton_ = new BitmapButton(kCommandShowHidden, 199, 200, this);
            connect(showButton_, &QToolButton::clicked, this, [this] { ShowHiddenList(); });
        }
        showButton_->move(layout.showButton->x, layout.showButton->y);
        // A child made after its parent became visible stays hidden until it is shown explicitly.
        showButton_->show();
    } else if (showButton_) {
        showButton_->hide();
    }
    const Rect& s = layout.statusLine;
    statusLine_->setGeometry(s.x, s.y, s.width, s.height);
    setProperty("neededSize", QSize(neededWidth_, neededHeight_));
    // This must stay last: the resize can come back through resizeEvent into this method, and it
    // uses the needed sizes stored above.
    if (resizePending_ && !docked_) FitHostFrame();
}

int VideoConfWindow::StatusLineNeededWidth() const {
    // Docked, the pane's width is the console's; floating, the whole status text shows.
    if (docked_ || statusLine_->isHidden()) return 0;
    return statusLine_->sizeHint().width() + 2 * kTileGap;
}

// Makes the host just large enough for the last layout. The request is cleared first, so a layout
// run from inside the resize can't start another, and a host that may not be resized uses the
// request up.
void VideoConfWindow::FitHostFrame() {
    resizePending_ = false;
    if (neededWidth_ < 1 || neededHeight_ < 1) return;
    QWidget* host = window();
    if (!host || !host->isWindow() || host->windowTitle().isEmpty()) return;
    // Only the dialog floating alone or the console's floating pane: never the console's
    // frame, which may hold the dialog before it hears that it is docked.
    auto* pane = qobject_cast<QDockWidget*>(host);
    if (host != this && !(pane && pane->isFloating())) return;
    const QSize wanted(neededWidth_, neededHeight_);
    if (wanted == size()) return;
    // The pane is larger than this widget by its title and borders, so the difference is applied
    // to it, not the size itself. From 280x400 to a needed 340x420 the difference is 60x20, and a
    // pane of 290x430 becomes 350x450. It can be negative too.
    const QSize grow = wanted - size();
    // While this is set, resizeEvent makes no new request and the layout keeps its grid; without
    // it, one fit could lead to the next.
    fitting_ = true;
    if (host == this) {
        // The minimum applies while the dialog floats alone.
        resize(wanted.expandedTo(minimumSize()));
    } else {
        host->resize(host->size() + grow);
    }
    fitting_ = false;
}

void VideoConfWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize by the user asks for a fit as well, so a floating window settles at the size its
    // tiles need.
    if (!docked_ && !fitting_) resizePending_ = true;
    LayOutPanels(true);
}

void VideoConfWindow::closeEvent(QCloseEvent* event) {
    // The dialog never goes by itself: the close path runs, and the plug-in removes the window.
    event->ignore();
    Forward(WM_CLOSE, 0, 0);
}

void VideoConfWindow::PopupOptions() {
    // popup returns at once, unlike exec, so the menu doesn't hold up the caller.
    menu_->popup(QCursor::pos());
}

void VideoConfWindow::OnMenuCommand(int command) {
    switch (command) {
        case kCommandOptions:
            PopupOptions();
            return;
        case kCommandSnapshotDir:
            SetSnapshotDir();
            return;
        default:
            Forward(WM_COMMAND, command, 0);
            return;
    }
}

// Returns true once snapshotFolder_ holds a folder to save in. Cancelling returns false and leaves
// the earlier folder in place. For a folder that can't be written to, Yes takes the Documents
// folder and any other answer opens the browser again.
bool VideoConfWindow::ChooseSnapshotFolder() {
    for (;;) {
        QFileDialog browse(this, QStringLiteral("Select Directory:"));
        browse.setObjectName(QStringLiteral("snapshotFolderDialog"));
        browse.setFileMode(QFileDialog::Directory);
        browse.setOption(QFileDialog::ShowDirsOnly);
        browse.setOption(QFileDialog::DontUseNativeDialog);
        if (!snapshotFolder_.isEmpty()) browse.setDirectory(snapshotFolder_);
        if (browse.exec() != QDialog::Accepted || browse.selectedFiles().isEmpty()) return false;
        const QString folder = browse.selectedFiles().front();
        // Probed with a temporary of its own, so that a user's own file stays as it is.
        if (plugin::FolderWritable(std::filesystem::path(folder.toStdString()))) {
            // Stored only after the probe, so a refused folder never replaces the last good one.
            snapshotFolder_ = folder;
            return true;
        }
        QMessageBox question(QMessageBox::Warning, QStringLiteral("Browse for Folder"),
                             QString::fromLatin1(kFolderQuestion),
                             QMessageBox::Yes | QMessageBox::No, this);
        question.setObjectName(QStringLiteral("snapshotFolderQuestion"));
        question.setWindowModality(Qt::ApplicationModal);
        if (question.exec() == QMessageBox::Yes) {
            snapshotFolder_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            QDir().mkpath(snapshotFolder_);
            return true;
        }
    }
}

// The result isn't needed: after a cancel the balloon names the folder still in force, or says
// that none is selected.
void VideoConfWindow::SetSnapshotDir() {
    ChooseSnapshotFolder();
    const QString text = snapshotFolder_.isEmpty()
                             ? QStringLiteral("Snapshot Directory Not Selected")
                             : QStringLiteral("Current Snapshot Dir: %1").arg(snapshotFolder_);
    ShowBalloon(mapToGlobal(QPoint(10, 10)), text, kBalloonMs);
}

// The folder dialog runs an event loop, so a second snapshot command can arrive while the first is
// waiting; snapshotBusy_ drops it. Each return below must clear the flag, or no further snapshot
// would be taken.
void VideoConfWindow::Snapshot(CVideoPanel& panel) {
    if (snapshotBusy_) return;
    snapshotBusy_ = true;
    // Taken before the folder dialog, because a state applied meanwhile can delete the panel and
    // leave the reference dangling. From then on only the id is used.
    const std::uint64_t id = panel.Id();
    if (snapshotFolder_.isEmpty() && !ChooseSnapshotFolder()) {
        ShowBalloon(mapToGlobal(QPoint(10, height() - 5)), QStringLiteral("File Not Saved"), kBalloonMs);
        snapshotBusy_ = false;
        return;
    }
    // The panel may have gone while the folder was chosen.
    auto it = std::find_if(panels_.begin(), panels_.end(), [&](CVideoPanel* p) { return p->Id() == id; });
    if (it == panels_.end()) {
        snapshotBusy_ = false;
        return;
    }
    CVideoDisplayWidget* display = (*it)->Display();
    std::vector<std::uint8_t> bytes;
    // The picture is encoded inside the callback, so the span isn't needed after it. If the
    // callback doesn't run, bytes stays empty and the balloon reports a failure.
    display->Display()->WithPicture([&](int width, int height, std::span<const std::uint8_t> bits) {
        plugin::BmpPicture picture;
        picture.width = width;
        picture.height = height;
        picture.bitsPerPixel = 24;
        // Rows are taken as packed, three bytes a pixel without padding: 322 pixels make 966
        // bytes.
        picture.stride = static_cast<std::size_t>(width) * 3;
        picture.rows = bits;
        bytes = plugin::EncodeBmp(picture);
    });
    std::optional<std::filesystem::path> written;
    if (!bytes.empty()) {
        written = plugin::WriteSnapshot(std::filesystem::path(snapshotFolder_.toStdString()),
                                          plugin::SnapshotName(plugin::SnapshotClockMs(), "Frame"),
                                          bytes);
    }
    const QString text = written ? QStringLiteral("File %1 Saved").arg(QString::fromStdString(written->string()))
                                 : QStringLiteral("Snapshot Failed");
    ShowBalloon(display->mapToGlobal(QPoint(10, 10)), text, kBalloonMs);
    snapshotBusy_ = false;
}

// One value is a switch, not a colour: it turns picture mode on and leaves the background as it
// is. Nothing in this class turns the mode off again.
void VideoConfWindow::SetBackground(std::uint32_t colour) {
    if (colour == kPictureModeColour) {
        pictureMode_ = true;
        for (CVideoPanel* panel : panels_) panel->SetPictureMode(true);
        if (statusPicture_) {
            // The picture gets its mode when it is built, so it is made anew and then laid out.
            SetStatusPicture(kHasStopped);
            LayOutPanels(true);
        }
        return;
    }
    // Stored before it is handed on, since the children get a pointer to this member; panels and
    // pictures made later read it too.
    background_ = ColourOf(colour);
    // A child widget doesn't paint its palette's Window colour by itself, so filling has to be
    // turned on.
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, *background_);
    setPalette(look);
    QPalette text = statusLine_->palette();
    text.setColor(QPalette::WindowText, Qt::white);
    text.setColor(QPalette::Window, *background_);
    statusLine_->setPalette(text);
    if (statusPicture_) statusPicture_->SetBackground(&*background_);
    if (hiddenList_) hiddenList_->SetBackground(&*background_);
    for (CVideoPanel* panel : panels_) panel->SetBackground(&*background_);
}

void VideoConfWindow::ChooseFormat(const FormatChoice& choice) {
    VideoFormatDialog dialog(choice, this);
    const bool chosen = dialog.exec() == QDialog::Accepted && dialog.Chosen();
    // A cancelled dialog is posted as null, not left out, so the dialog's thread learns that the
    // box has closed.
    auto* answer = chosen ? new CameraFormat(*dialog.Chosen()) : nullptr;
    if (!platform::PostMessage(dialog_, UM_FORMAT_CHOSEN, 0, reinterpret_cast<platform::LPARAM>(answer),
                               [answer] { delete answer; }))
        delete answer;
}

void VideoConfWindow::ChooseSource(const SourceChoice& choice) {
    VideoSourceDialog dialog(choice, this);
    // The answer is copied to the heap because the box is destroyed when this method ends, while
    // the message may be read later.
    auto* answer = dialog.exec() == QDialog::Accepted ? new SourceAnswer(dialog.Chosen()) : nullptr;
    if (!platform::PostMessage(dialog_, UM_SOURCE_CHOSEN, 0, reinterpret_cast<platform::LPARAM>(answer),
                               [answer] { delete answer; }))
        delete answer;
}

void VideoConfWindow::ChooseAviFile() {
    QFileDialog open(this, QStringLiteral("Select AVI file"));
    open.setObjectName(QStringLiteral("aviFileDialog"));
    open.setFileMode(QFileDialog::ExistingFile);
    open.setAcceptMode(QFileDialog::AcceptOpen);
    open.setNameFilter(QStringLiteral("AVI Files (*.avi)"));
    open.setOption(QFileDialog::DontUseNativeDialog);
    const bool chosen = open.exec() == QDialog::Accepted && !open.selectedFiles().isEmpty();
    // The path is sent as UTF-8, which is what toStdString produces.
    auto* answer = chosen ? new std::string(open.selectedFiles().front().toStdString()) : nullptr;
    if (!platform::PostMessage(dialog_, UM_AVI_FILE_CHOSEN, 0, reinterpret_cast<platform::LPARAM>(answer),
                               [answer] { delete answer; }))
        delete answer;
}

// Answers from the last applied state without asking the dialog. An index past the end gives 0, so
// a caller can count up from 0 until that answer.
platform::LRESULT VideoConfWindow::FillPanelView(std::size_t index, PanelView* view) const {
    if (!view || index >= state_.panels.size()) return 0;
    const PanelState& panel = state_.panels[index];
    // snprintf cuts a name that is too long and still ends it with a zero. The fixed format also
    // keeps percent signs in a name from being interpreted.
    std::snprintf(view->name, sizeof view->name, "%s", panel.name.c_str());
    std::snprintf(view->userId, sizeof view->userId, "%s", panel.userId.c_str());
    view->local = panel.local;
    view->pictureOff = panel.pictureOff;
    view->width = panel.display->Width();
    view->height = panel.display->Height();
    view->framesDrawn = panel.display->FramesDrawn();
    // The pixels are copied only when the caller supplied a buffer, and its capacity goes along as
    // the limit; without one, the call still reports the size and the frame count.
    if (view->picture) panel.display->CopyPicture({view->picture, view->pictureCapacity});
    return 1;
}

}  // namespace videoconf
