/*
 * Runs the viewer's main window on the GUI thread: toolbar, scaled display, drawing overlay, full
 * screen, clipboard exchange and snapshots. Work arrives as window messages in WindowProc or as Qt
 * events, and what the user causes leaves through the shared fifo, which keeps it in order.
 * Picture data is read under the decoder's display lock. The window and the picture's scale are
 * fitted to each other in both directions, so fitting_ marks the window's own resizes and keeps
 * the event handlers from answering them.
 */
#include "plugins/screen/rcviewer/viewer_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <xcb/xcb.h>

#include <QGuiApplication>

#include "platform/codepage.h"
#include "platform/debug.h"
#include "platform/qt/widget_window.h"
#include "plugins/common/bmp_writer.h"
#include "plugins/screen/rcviewer/annotation_overlay.h"
#include "plugins/screen/rcviewer/colour_palette.h"
#include "plugins/screen/rcviewer/display_widget.h"
#include "plugins/screen/rcviewer/full_screen_tab.h"
#include "plugins/common/snapshot_file.h"

namespace rcviewer {
namespace {

constexpr int kResizeSettleMs = 300;

// Caption and host clipboard text are Windows-1252 bytes, while Qt wants UTF-8 here; without the
// conversion, accented letters would be garbled.
QString FromCp1252(const std::string& text) {
    return QString::fromStdString(platform::Cp1252ToUtf8(text));
}

// Plain text in a tooltip, whatever characters it holds.
QString PlainTip(const QString& text) {
    // Escaping makes a less-than sign in a folder name show as text instead of starting a tag, and
    // the pre style keeps runs of spaces.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace

ViewerFrame::ViewerFrame(std::shared_ptr<ViewerShared> shared)
    : QMainWindow(nullptr), shared_(std::move(shared)) {
    setObjectName("viewerFrame");
    closeAllowed_ = shared_->start.close;
    const QString caption = FromCp1252(shared_->start.caption);
    setWindowTitle(caption.isEmpty() ? QStringLiteral("Viewer")
                                     : QStringLiteral("Viewer - ") + caption);
    // The order matters: the overlay is built on the display, and BuildToolbar reads the display's
    // scale for its label.
    display_ = new DisplayWidget(shared_, this);
    setCentralWidget(display_);
    overlay_ = new CViewport(shared_, display_);
    display_->OnScaleChanged([this] { overlay_->Place(); });
    BuildToolbar();
    resize(200, 200);
    move(0, 0);
    // Bound once the display, overlay and toolbar exist, because WindowProc uses them without
    // checking.
    handle_ = platform::qt::BindWidget(
        this, [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM wParam,
                     platform::LPARAM lParam) { return WindowProc(message, wParam, lParam); });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            [this] { ClipboardChanged(); });
    SwitchScreenSaverOff();
}

void ViewerFrame::SetWhiteBoard(bool on) {
    // A repeated switch does nothing, so the colour state or the -1 goes out once per change.
    if (on == whiteBoard_) return;
    whiteBoard_ = on;
    if (!on) {
        // The first action is cursor mode. setChecked does not emit triggered, so the overlay must
        // be told separately. This comes before the -1 is posted below, so anything the overlay
        // still sends goes ahead of it.
        toolActions_.front()->setChecked(true);
        overlay_->SetTool(kToolNone);
    }
    // Cursor mode stays enabled, so one tool can be chosen at any time.
    for (QAction* a : toolActions_)
        if (a->data().toInt() != kToolNone) a->setEnabled(on);
    eraseAll_->setEnabled(on);
    fontAction_->setEnabled(on);
    thicknessMenu_->setEnabled(on);
    paletteAction_->setVisible(on);
    if (on) {
        // The current colour again, which tells the host the viewer is drawing.
        overlay_->SetColour(overlay_->Colour());
        palette_->SetIndex(overlay_->Colour());
    } else {
        shared_->fifo.Post(rc::WriteStateViaWhiteboard(rc::RC_WHITEBOARD_STATE, -1));
    }
}

void ViewerFrame::SwitchScreenSaverOff() {
    // Gives null when Qt is not running on X11; the screen saver is then left alone.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (c == nullptr) return;
    // xcb hands out replies from malloc, hence free as the deleter.
    std::unique_ptr<xcb_get_screen_saver_reply_t, decltype(&std::free)> saver(
        xcb_get_screen_saver_reply(c, xcb_get_screen_saver(c), nullptr), &std::free);
    // A timeout of 0 means the saver is already off. Nothing is saved then, and RestoreScreenSaver
    // will change nothing.
    if (!saver || saver->timeout == 0) return;
    savedSaver_ = ScreenSaver{saver->timeout, saver->interval, saver->prefer_blanking,
                              saver->allow_exposures};
    // Timeout 0 turns the saver off; the other settings are passed back as read. xcb buffers
    // requests, so the flush is what sends them now.
    xcb_set_screen_saver(c, 0, saver->interval, saver->prefer_blanking, saver->allow_exposures);
    xcb_flush(c);
}

void ViewerFrame::RestoreScreenSaver() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (c == nullptr || !savedSaver_) return;
    // The reply holds unsigned 16-bit values but the request takes signed ones, hence the casts. A
    // saved timeout of 600 seconds goes back as 600.
    xcb_set_screen_saver(c, static_cast<std::int16_t>(savedSaver_->timeout),
                         static_cast<std::int16_t>(savedSaver_->interval), savedSaver_->blanking,
                         savedSaver_->exposures);
    xcb_flush(c);
    // Clearing the saved values makes a second call do nothing.
    savedSaver_.reset();
}

ViewerFrame::~ViewerFrame() {
    RestoreScreenSaver();
    // Child widgets are deleted by the base destructor after this body, so the display still
    // exists here and can give up its keyboard grab.
    if (display_ && display_->HoldsKeyboard()) display_->releaseKeyboard();
    delete tab_;
}

void ViewerFrame::BuildToolbar() {
    // The toolbar and the scale label share the bar above the display; the label stays in
    // sight however narrow the window is.
    bar_ = new QWidget(this);
    bar_->setObjectName("viewerBar");
    bar_->setFixedHeight(kToolbarHeight);
    auto* barLayout = new QHBoxLayout(bar_);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    toolbar_ = new QToolBar(bar_);
    toolbar_->setObjectName("viewerToolbar");
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setIconSize(QSize(14, 14));
    barLayout->addWidget(toolbar_, 1);
    // The bar takes the menu bar's place above the central widget. Its fixed height is why the
    // fitting code adds kToolbarHeight to the display's height.
    setMenuWidget(bar_);
    QStyle* s = style();

    QAction* snapshot = toolbar_->addAction(s->standardIcon(QStyle::SP_DialogSaveButton),
                                            "Viewport snapshot");
    snapshot->setObjectName("snapshot");
    connect(snapshot, &QAction::triggered, this, [this] { TakeSnapshot(); });
    toolbar_->addSeparator();

    options_ = new QMenu("Options", this);
    options_->setObjectName("options");
    QAction* setDir = options_->addAction("&Set Snapshot Dir");
    setDir->setObjectName("setSnapshotDir");
    connect(setDir, &QAction::triggered, this, [this] { SetSnapshotDirectory(); });
    options_->addSeparator();
    fontAction_ = options_->addAction("&Font...");
    fontAction_->setObjectName("font");
    fontAction_->setEnabled(false);
    connect(fontAction_, &QAction::triggered, this, [this] {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, overlay_->TextFont(), this);
        if (ok) overlay_->SetTextFont(chosen);
    });
    options_->addSeparator();
    thicknessMenu_ = options_->addMenu("&Line Thickness");
    thicknessMenu_->setObjectName("thickness");
    thicknessMenu_->setEnabled(false);
    // An action group is exclusive by default, so checking one width unchecks the others.
    auto* widths = new QActionGroup(thicknessMenu_);
    for (int width : {3, 6, 12, 24}) {
        QAction* a = thicknessMenu_->addAction(QString::number(width) + " px");
        a->setCheckable(true);
        // This only sets the mark; SetThickness runs when the user picks an entry.
        a->setChecked(width == kStartThickness);
        widths->addAction(a);
        connect(a, &QAction::triggered, this, [this, width] { overlay_->SetThickness(width); });
    }
    QAction* optionsAction = toolbar_->addAction(s->standardIcon(QStyle::SP_FileDialogDetailedView),
                                                 "Options");
    optionsAction->setObjectName("optionsButton");
    connect(optionsAction, &QAction::triggered, this,
            [this] { options_->popup(QCursor::pos()); });
    toolbar_->addSeparator();

    // The annotation tools: one check group, cursor mode checked. They draw once the
    // whiteboard overlay is on; until then only cursor mode is active.
    auto* tools = new QActionGroup(this);
    const std::pair<const char*, int> toolNames[] = {
        {"Cursor Mode", kToolNone}, {"Pen", kToolPen},       {"Rectangle", kToolRectangle},
        {"Ellipse", kToolEllipse},  {"Eraser", kToolEraser}, {"Text", kToolText},
        {"Notation", kToolNotation}};
    for (const auto& [name, tool] : toolNames) {
        QAction* a = toolbar_->addAction(name);
        a->setObjectName(QString("tool%1").arg(tool));
        // SetWhiteBoard reads this value back to tell cursor mode from the drawing tools.
        a->setData(tool);
        a->setCheckable(true);
        a->setChecked(tool == kToolNone);
        a->setEnabled(tool == kToolNone);
        tools->addAction(a);
        toolActions_.push_back(a);
        // The tool number is copied into the closure, since the loop's name refers to an array
        // that is gone when this function returns.
        connect(a, &QAction::triggered, this, [this, tool = tool] { overlay_->SetTool(tool); });
    }
    toolbar_->addSeparator();
    eraseAll_ = toolbar_->addAction(s->standardIcon(QStyle::SP_TrashIcon), "Erase all");
    eraseAll_->setObjectName("eraseAll");
    eraseAll_->setEnabled(false);
    connect(eraseAll_, &QAction::triggered, this, [this] { overlay_->EraseAll(); });
    palette_ = new CColourPalette([this](int index) { overlay_->SetColour(index); }, toolbar_);
    paletteAction_ = toolbar_->addWidget(palette_);
    // A widget in a toolbar is shown and hidden through its action, so SetWhiteBoard switches this
    // one and not the palette itself.
    paletteAction_->setVisible(false);
    toolbar_->addSeparator();
    ctrlAltDel_ = toolbar_->addAction(s->standardIcon(QStyle::SP_BrowserStop), "Send Ctrl-Alt-Del");
    ctrlAltDel_->setObjectName("ctrlAltDel");
    // Hidden until UpdateCtrlAltDelButton finds both the host's answer and remote control on.
    ctrlAltDel_->setVisible(false);
    connect(ctrlAltDel_, &QAction::triggered, this, [this] { SendCtrlAltDel(); });

    scaleLabel_ = new QLabel(bar_);
    scaleLabel_->setObjectName("scaleLabel");
    scaleLabel_->setTextFormat(Qt::PlainText);
    scaleLabel_->setContentsMargins(12, 0, 6, 0);
    bar_->layout()->addWidget(scaleLabel_);
    // Comes last because it writes to the label made just above.
    UpdateScaleLabel();
}

platform::LRESULT ViewerFrame::WindowProc(std::uint32_t message, platform::WPARAM wParam,
                                          platform::LPARAM lParam) {
    switch (message) {
        case platform::WM_DESTROY:
            return 0;
        case kMsgLeaveFullScreen:
            LeaveFullScreen();
            return 0;
        case kMsgStop:
            // Stopping only hides the window; CViewerCtrl::Shutdown deletes it later by a call on
            // this thread.
            hide();
            return 0;
        case kMsgRemoteControl:
            SetRemoteControl(wParam != 0);
            return 0;
        case kMsgWhiteBoard:
            SetWhiteBoard(wParam != 0);
            return 0;
        case kMsgDockedState:
            dockedByConsole_ = wParam != 0;
            FitPictureToWindow();
            // The docking message is the one answered with 1; the others return 0.
            return 1;
        case kMsgFormatApplied:
            FormatApplied(wParam != 0);
            return 0;
        case kMsgPictureChanged: {
            // Undoes the packing in CViewerCtrl::PictureChanged: 0x0000001000000020 gives x 16
            // from the upper half and y 32 from the lower.
            const auto packedA = static_cast<std::uint64_t>(wParam);
            const auto packedB = static_cast<std::uint64_t>(lParam);
            display_->PictureChanged(PictureArea{static_cast<int>(packedA >> 32),
                                                 static_cast<int>(packedA & 0xFFFFFFFF),
                                                 static_cast<int>(packedB >> 32),
                                                 static_cast<int>(packedB & 0xFFFFFFFF)});
            return 0;
        }
        case kMsgCtrlAltDel:
            ctrlAltDelAnswer_ = true;
            UpdateCtrlAltDelButton();
            return 0;
        case kMsgClipboard: {
            // Takes over the string allocated by CViewerCtrl, so it is freed even when
            // ClipboardFromHost ignores it.
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            if (text) ClipboardFromHost(*text);
            return 0;
        }
        default:
            return 0;
    }
}

// Takes the display lock itself, so a caller must not already hold it: the mutex is not recursive.
// On false, w and h are left as they were. The whole-screen flag is true for a 1920x1080 capture
// of a 1920x1080 screen and false for an 800x600 part of it.
bool ViewerFrame::PictureSize(int& w, int& h, bool* wholeScreen) const {
    std::lock_guard lock(shared_->decoder.DisplayLock());
    const auto& format = shared_->decoder.PictureLocked().Format();
    if (!format) return false;
    w = format->captureWidth;
    h = format->captureHeight;
    if (wholeScreen)
        *wholeScreen = format->captureWidth == format->screenWidth &&
                       format->captureHeight == format->screenHeight;
    return true;
}

void ViewerFrame::FormatApplied(bool sizeChanged) {
    // Full screen was scaled for the old size, so it is left first; fullScreen_ is then false and
    // the next branch fits the new size. If the size is the same, a docked window or full screen
    // only has its scale worked out again, and a normal window keeps its place.
    if (fullScreen_ && sizeChanged) LeaveFullScreen();
    const bool docked = shared_->start.docked || dockedByConsole_;
    if (sizeChanged && !fullScreen_) {
        if (docked)
            FitPictureToWindow();
        else
            FitWindowToPicture();
    } else if (docked) {
        FitPictureToWindow();
    } else if (fullScreen_) {
        int w = 0, h = 0;
        if (PictureSize(w, h)) {
            const QSize screen = this->screen()->geometry().size();
            display_->SetScale(Scale(display_->Scale(), w, h, screen.width(), screen.height(),
                                     false, true));
        }
    }
    // The constructor leaves the window hidden, so the first format is what brings it up, unless
    // the start settings say docked.
    if (!shared_->start.docked && !isVisible()) {
        show();
        raise();
        activateWindow();
    }
    display_->update();
}

void ViewerFrame::FitWindowToPicture() {
    int w = 0, h = 0;
    if (!PictureSize(w, h)) return;
    if (fullScreen_) LeaveFullScreen();
    const QRect work = screen()->availableGeometry();
    // The margins are the title bar and borders around the client area. They can be measured only
    // while the window is shown; before that they count as zero.
    const QMargins frame = isVisible() ? QMargins(geometry().left() - frameGeometry().left(),
                                                  geometry().top() - frameGeometry().top(),
                                                  frameGeometry().right() - geometry().right(),
                                                  frameGeometry().bottom() - geometry().bottom())
                                       : QMargins();
    // The room left for the picture: a work area 1920 wide with borders of 1 on each side leaves
    // 1918. The height also loses the toolbar.
    const int aw = work.width() - frame.left() - frame.right();
    const int ah = work.height() - frame.top() - frame.bottom() - kToolbarHeight;
    // Qualified because this member hides the free function of the same name, which works out the
    // scale.
    display_->SetScale(rcviewer::FitWindowToPicture(display_->Scale(), w, h, aw, ah));
    // Set around the window's own changes, so that resizeEvent does not start another fit and
    // changeEvent does not treat them as the user's maximise.
    fitting_ = true;
    setWindowState(windowState() & ~Qt::WindowMaximized);
    resize(display_->Scale().displayW, display_->Scale().displayH + kToolbarHeight);
    move(work.topLeft());
    fitting_ = false;
    UpdateScaleLabel();
}

// The opposite of FitWindowToPicture: the window keeps its size and the scale changes. It uses the
// display widget's size, which leaves out the toolbar.
void ViewerFrame::FitPictureToWindow() {
    int w = 0, h = 0;
    if (!PictureSize(w, h)) return;
    display_->SetScale(
        rcviewer::FitToWindow(display_->Scale(), w, h, display_->width(), display_->height()));
    display_->setFocus();
    UpdateScaleLabel();
}

QString ViewerFrame::ScaleText() const {
    // The width of 4 pads short values: 7.5 gets an extra space in front, while 50.0 and 100.0 get
    // none.
    return QString::asprintf("Scale: %4.1f%%", display_->Scale().Percent());
}

void ViewerFrame::UpdateScaleLabel() {
    scaleLabel_->setText(ScaleText());
    if (tab_) tab_->SetScaleText(ScaleText());
}

void ViewerFrame::UpdateCtrlAltDelButton() {
    const bool show = ctrlAltDelAnswer_ && remoteControl_;
    ctrlAltDel_->setVisible(show);
}

void ViewerFrame::SetRemoteControl(bool on) {
    remoteControl_ = on;
    display_->SetRemoteControl(on);
    UpdateCtrlAltDelButton();
    // Posted on each call, even if the state is unchanged. Going through the same fifo as other
    // messages from this window keeps the switch in order with them.
    shared_->fifo.Post(rc::WriteControlSwitch(on));
}

void ViewerFrame::SendCtrlAltDel() {
    std::vector<std::uint8_t> message;
    rc::AppendKey(message, rc::CtrlAltDelRecord());
    shared_->fifo.Post(std::move(message));
}

void ViewerFrame::ClipboardFromHost(const std::string& text) {
    if (!remoteControl_) return;
    // Setting the text raises dataChanged, which would send the host its own text back. This flag
    // covers a signal raised during setText, and the ownsClipboard test in ClipboardChanged covers
    // one that arrives later.
    settingClipboard_ = true;
    QGuiApplication::clipboard()->setText(FromCp1252(text));
    settingClipboard_ = false;
}

void ViewerFrame::ClipboardChanged() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!remoteControl_ || settingClipboard_ || clipboard->ownsClipboard()) return;
    const QString text = clipboard->text();
    // An empty text, such as when the clipboard holds only an image, is not sent.
    if (text.isEmpty()) return;
    const auto bytes = platform::Utf8ToCp1252(text.toStdString());
    // The text goes whole or not at all: one Cyrillic letter among Latin ones stops all of it.
    if (!bytes) {
        platform::DebugLine("Viewer: clipboard text outside Windows-1252 was not sent");
        return;
    }
    shared_->fifo.Post(rc::WriteClipboard(*bytes));
}

void ViewerFrame::closeEvent(QCloseEvent* event) {
    // The window stays until the session stops the viewer.
    event->ignore();
    if (!closeAllowed_ || shared_->stopping.load()) return;
    // Closing is only a request to the session, and the window stays open until a stop arrives.
    shared_->fifo.Post({rc::RC_CLOSE_VIEWER});
}

void ViewerFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        display_->UpdateKeyboardHold();
        // Losing activation ends full screen, except when the full-screen tab took it. The message
        // is posted because LeaveFullScreen changes window flags and state, which should wait
        // until this event is finished.
        if (fullScreen_ && !isActiveWindow() && QApplication::activeWindow() != tab_)
            platform::PostMessage(handle_, kMsgLeaveFullScreen, 0, 0);
    } else if (event->type() == QEvent::WindowStateChange) {
        // The zero timer runs Maximize after Qt has finished the state change. Full screen and the
        // window's own fitting are left out.
        if ((windowState() & Qt::WindowMaximized) && !fullScreen_ && !fitting_)
            QTimer::singleShot(0, this, [this] { Maximize(); });
    }
}

void ViewerFrame::Maximize() {
    int w = 0, h = 0;
    bool whole = false;
    if (!PictureSize(w, h, &whole)) return;
    const QSize local = screen()->geometry().size();
    // Full screen is used only when the host shares its whole screen and that is at least as large
    // as this one. On a 1920x1080 screen a 1920x1080 picture qualifies; a 1280x720 one gets a
    // fitted window, which also clears the maximised state.
    if (whole && w >= local.width() && h >= local.height())
        EnterFullScreen();
    else
        FitWindowToPicture();
}

void ViewerFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (fitting_ || fullScreen_) return;
    // A docked window has its size set from outside, so only the picture follows, and at once.
    if (shared_->start.docked || dockedByConsole_) {
        FitPictureToWindow();
        return;
    }
    // When the user's resize ends, the picture fits the new size and the window the picture.
    static constexpr const char* kSettle = "resizeSettle";
    // The timer is looked up by name, so it is created on the first resize and used again
    // afterwards.
    auto* settle = findChild<QTimer*>(kSettle);
    if (!settle) {
        settle = new QTimer(this);
        settle->setObjectName(kSettle);
        settle->setSingleShot(true);
        connect(settle, &QTimer::timeout, this, [this] {
            int w = 0, h = 0;
            // Checked again because the window may have been hidden or gone full screen while the
            // timer ran.
            if (!isVisible() || fullScreen_ || !PictureSize(w, h)) return;
            FitPictureToWindow();
            fitting_ = true;
            resize(display_->Scale().displayW, display_->Scale().displayH + kToolbarHeight);
            fitting_ = false;
        });
    }
    // Starting a running timer sets it back, so it fires 300 ms after the last event: resizes at
    // 0, 100 and 250 ms lead to one fit at 550.
    settle->start(kResizeSettleMs);
}

void ViewerFrame::EnterFullScreen() {
    int w = 0, h = 0;
    // PictureSize must be called before the lock below, as it takes the same lock.
    if (fullScreen_ || !PictureSize(w, h)) return;
    std::lock_guard lock(shared_->decoder.DisplayLock());
    // Geometry and scale are saved before anything changes, for LeaveFullScreen to put back.
    savedGeometry_ = geometry();
    savedScale_ = display_->Scale();
    fullScreen_ = true;
    bar_->hide();
    fitting_ = true;
    const QRect screenRect = screen()->geometry();
    // Changing a window flag hides the window in Qt, so showFullScreen must come after it.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    showFullScreen();
    // Topmost at 0, 0 with the screen's size, also where no window manager does it.
    setGeometry(screenRect);
    fitting_ = false;
    display_->SetScale(Scale(display_->Scale(), w, h, screenRect.width(), screenRect.height(),
                             false, true));
    tab_ = new FullScreenTab(this, FromCp1252(shared_->start.caption), closeAllowed_);
    // Called once the tab exists, so the tab gets the scale text too.
    UpdateScaleLabel();
    tab_->show();
}

void ViewerFrame::LeaveFullScreen() {
    // Makes the call harmless when full screen has already ended, for example when a posted
    // kMsgLeaveFullScreen arrives late.
    if (!fullScreen_) return;
    std::lock_guard lock(shared_->decoder.DisplayLock());
    fullScreen_ = false;
    delete tab_;
    fitting_ = true;
    // As on entering, the flag change hides the window and showNormal brings it back. The saved
    // geometry is set last, after the state change that could move the window.
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    showNormal();
    bar_->show();
    display_->SetScale(savedScale_);
    setGeometry(savedGeometry_);
    fitting_ = false;
    UpdateScaleLabel();
}

void ViewerFrame::ShowTip(const QString& text, const QPoint& at) {
    QToolTip::showText(at, PlainTip(text), this, QRect(), kTooltipMs);
    lastTip_ = text;
}

std::filesystem::path ViewerFrame::DocumentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

// Loops until there is a folder or the user gives up. False leaves snapshotFolder_ unchanged.
bool ViewerFrame::ChooseFolder() {
    for (;;) {
        QFileDialog dialog(this, kTextSelectDirectory);
        dialog.setObjectName("snapshotFolderDialog");
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        if (!snapshotFolder_.empty())
            dialog.setDirectory(QString::fromStdString(snapshotFolder_.string()));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        const std::filesystem::path folder = dialog.selectedFiles().first().toStdString();
        if (plugin::FolderWritable(folder)) {
            snapshotFolder_ = folder;
            return true;
        }
        QMessageBox box(QMessageBox::Warning, kTextBrowseForFolder, kTextNoPermission,
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        box.setObjectName("noPermissionBox");
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::ApplicationModal);
        const int answer = box.exec();
        // Yes takes the documents folder, No opens the dialog again, and Cancel or closing the box
        // gives up.
        if (answer == QMessageBox::Yes) {
            snapshotFolder_ = DocumentsFolder();
            return true;
        }
        if (answer != QMessageBox::No) return false;
    }
}

void ViewerFrame::SetSnapshotDirectory() {
    // The result is not needed: after a cancel the tip shows the folder still in use, or that none
    // is set.
    ChooseFolder();
    const QPoint at = QCursor::pos() + QPoint(-30, -40);
    if (snapshotFolder_.empty())
        ShowTip(kTextNoDir, at);
    else
        ShowTip(QString(kTextCurrentDir).arg(QString::fromStdString(snapshotFolder_.string())), at);
}

void ViewerFrame::TakeSnapshot() {
    // The dialogs in ChooseFolder run their own event loop, so another snapshot could be triggered
    // before this one ends. Each way out must clear the flag.
    if (snapshotBusy_) return;
    snapshotBusy_ = true;
    const QPoint at = frameGeometry().topLeft() + QPoint(40, 50);
    // The user is asked only while no folder is set; later snapshots go straight to the chosen
    // one.
    if (snapshotFolder_.empty() && !ChooseFolder()) {
        if (!shared_->stopping.load()) ShowTip(kTextFileNotSaved, at);
        snapshotBusy_ = false;
        return;
    }
    std::vector<std::uint8_t> bytes;
    {
        // Encoding is done under the lock because it reads the live picture. The file is written
        // after release, so a slow disk does not hold up the decoder.
        std::lock_guard lock(shared_->decoder.DisplayLock());
        const rc::PictureModel& picture = shared_->decoder.PictureLocked();
        if (picture.HasPicture()) {
            const rc::ScreenFormat& f = *picture.Format();
            plugin::BmpPicture bmp;
            bmp.width = f.captureWidth;
            bmp.height = f.captureHeight;
            bmp.bitsPerPixel = f.bitsPerPixel;
            // Rows are packed without padding: 1366 pixels of 3 bytes make 4098 bytes.
            bmp.stride = static_cast<std::size_t>(f.captureWidth) * picture.PixelBytes();
            bmp.rows = picture.Pixels();
            bmp.redMask = static_cast<std::uint32_t>(f.redMask);
            bmp.greenMask = static_cast<std::uint32_t>(f.greenMask);
            bmp.blueMask = static_cast<std::uint32_t>(f.blueMask);
            for (std::size_t i = 0; i < 256; ++i) {
                const rc::PaletteEntry& e = picture.CurrentPalette()[i];
                // The colours are handed over in the order blue, green, red.
                bmp.colours[i] = plugin::BmpColour{e.blue, e.green, e.red};
            }
            bytes = plugin::EncodeBmp(bmp);
        }
    }
    std::optional<std::filesystem::path> written;
    // With no picture the bytes are empty, nothing is written, and the tip below reports the
    // failure.
    if (!bytes.empty())
        written = plugin::WriteSnapshot(snapshotFolder_,
                                        plugin::SnapshotName(plugin::SnapshotClockMs()), bytes);
    if (written)
        ShowTip(QString(kTextFileSaved).arg(QString::fromStdString(written->string())), at);
    else
        ShowTip(kTextSnapshotFailed, at);
    snapshotBusy_ = false;
}

}  // namespace rcviewer
