/*
 * Runs the frame around the shared part of the desktop and turns clicks and drags into window
 * changes and messages to the host. Drags and coded resizes both end in BarMoved, which derives
 * the viewport from the bar's position, lays out the strips and the overlay and publishes the
 * state. Menu items and bar buttons meet in OnCommand. Full screen puts the overlay on the work
 * area and keeps the region's geometry for Restore. The state is published before kWholeScreen is
 * posted, because the host reads it when the message arrives.
 */
#include "plugins/screen/viewportkit/desktop_control.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPainter>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

#include "platform/debug.h"
#include "plugins/screen/viewportkit/artwork.h"
#include "plugins/screen/viewportkit/transparency_tools.h"
#include "plugins/screen/viewportkit/vk_ids.h"
#include "plugins/screen/viewportkit/x11_desktop.h"

namespace viewportkit {
namespace {

// The longest the GUI thread waits for a window manager to minimise the drag bar.
constexpr int kMinimiseWaitMs = 2000;
constexpr int kMinimisePollMs = 100;

QString Tr(int stringId) { return QString::fromLatin1(Text(stringId)); }

// A strip takes no focus and bypasses the window manager, so LayOut can place it exactly, without
// a title bar or a shift by the manager.
std::unique_ptr<QWidget> MakeStrip() {
    auto strip = std::make_unique<QWidget>(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                     Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
    strip->setAttribute(Qt::WA_ShowWithoutActivating);
    // The border's pattern: a checker of two colours.
    QPixmap pattern(16, 16);
    pattern.fill(QColor(0xFF, 0x80, 0x00));
    {
        // The inner scope ends the painter before the pixmap goes into the brush. Rows of 2x2
        // cells alternate their start: y = 0 fills x = 0, 4, 8, 12 and y = 2 fills x = 2, 6, 10,
        // 14. As 16 is a multiple of the 4-pixel period, the tiles join without a seam.
        QPainter p(&pattern);
        for (int y = 0; y < 16; y += 2)
            for (int x = (y / 2) % 2 * 2; x < 16; x += 4) p.fillRect(x, y, 2, 2, Qt::black);
    }
    QPalette palette = strip->palette();
    palette.setBrush(QPalette::Window, QBrush(pattern));
    strip->setPalette(palette);
    strip->setAutoFillBackground(true);
    // winId() forces the native window into being before the strip is shown, so SetWindowClass has
    // an X window to work on.
    strip->winId();
    SetWindowClass(strip.get(), "Viewportkit.Border");
    return strip;
}

}  // namespace

// Builds the parts in the order they need each other. LayOut runs before tools_ exists, hence its
// null test. The initialisers raise width and height to the minimum first, as the position is then
// corrected with them.
CDesktopControl::CDesktopControl(const FrameStart& start)
    : start_(start),
      origin_(TheScreen().topLeft()),
      work_(ReadWorkArea(start.serviceMode)),
      left_(start.left),
      top_(start.top),
      width_(std::max(start.width, kMinWidth)),
      height_(std::max(start.height, kMinHeight)),
      bitsPerPixel_(start.bitsPerPixel),
      scanRate_(start.scanRate),
      regionMode_(start.regionMode),
      acceleration_(start.acceleration),
      layered_(start.layered) {
    // A negative origin is raised to 0, as every later move keeps it.
    left_ = std::max(left_, 0);
    top_ = std::max(top_, 0);
    // Shifts a frame that sticks out on the right back inside, but not past 0. With a work area
    // ending at 1920, left 1800 and width 352 reach 2152, so left becomes 1568. A frame already at
    // 0 stays there, even when too wide.
    if (left_ + width_ > work_.x() + work_.width() && left_ >= 1)
        left_ = std::max(0, work_.x() + work_.width() - width_);
    if (top_ + height_ > work_.y() + work_.height() && top_ >= 1)
        top_ = std::max(0, work_.y() + work_.height() - height_);

    bar_ = std::make_unique<DragBar>(*this);
    bar_->winId();
    SetWindowClass(bar_.get(), "Viewportkit.Drag");
    // The bar sits at a fixed offset from the viewport's bottom-right corner. BarMoved solves the
    // same equation for width and height, so both places must use the same offsets.
    barPos_ = QPoint(left_ + width_ - kBarOffsetX, top_ + height_ - kBarOffsetY);
    bar_->move(origin_ + barPos_);

    BuildMenu();
    hint_ = std::make_unique<CBalloonTip>(origin_);
    sizeLabel_ = std::make_unique<CBalloonTip>(origin_);
    hint_->Show(barPos_.x() + 5, barPos_.y(), Tr(str::kStartBroadcastHint));

    // Reaches from the screen's corner to the work area's far edges, not just the area's own size:
    // an area of 1920x1040 at (0, 40) gives 1920x1080.
    const QSize memory(work_.x() + work_.width(), work_.y() + work_.height());
    overlay_ = std::make_unique<CViewport>(static_cast<CViewport::Owner&>(*this), origin_, memory);
    for (auto& strip : strips_) strip = MakeStrip();
    LayOut();

    tools_ = std::make_unique<CTransparencyTools>(*this);
    tools_->move(origin_ + QPoint(work_.x() + work_.width() - tools_->frameGeometry().width() - 10, 10));

    if (regionMode_) {
        for (auto& strip : strips_) strip->show();
        bar_->show();
        bar_->raise();
        // Too little height left beside the frame means a start in full screen: on a screen 768
        // high, 740 still fits and 741 does not. The flag is set before the call so that
        // GoFullScreen sees no change and posts no kWholeScreen.
        if (height_ + 28 > TheScreen().height()) {
            fullScreen_ = true;
            GoFullScreen();
        }
    } else {
        fullScreen_ = true;
        GoFullScreen();
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            // Stand-in for the minimised bar's taskbar button: the same menu on a tray icon.
            tray_ = std::make_unique<QSystemTrayIcon>(QIcon(Bitmap(1134)));
            tray_->setContextMenu(menu_.get());
            tray_->setToolTip(Tr(str::kScreenSharing));
            tray_->show();
        }
    }

    // Without a mapped desktop window the icons count as hidden already.
    if (MappedDesktopWindows().empty()) {
        // hiddenDesktops_ stays empty here, so the destructor has nothing to map again.
        iconsHidden_ = true;
        bar_->Button(cmd::kDesktopIcons)->SetFaces(1122, 1121);
        bar_->Button(cmd::kDesktopIcons)->setToolTip("Show Desktop Icons");
        Action(cmd::kDesktopIcons)->setText(Tr(32835));
    }

    // ToggleBroadcast flips the flag, so it is primed with the opposite. If the start asks for
    // broadcasting, the flag is set to false, and the toggle posts kResume, hides the hint and
    // leaves it true.
    broadcasting_ = !start.broadcasting;
    ToggleBroadcast();
    Publish();
}

CDesktopControl::~CDesktopControl() {
    platform::DebugLine("==>StopZqViewport - Destroying Viewport");
    // Desktop windows that this frame unmapped are mapped again, or they would stay hidden after
    // it is gone.
    if (iconsHidden_ && !hiddenDesktops_.empty()) SetWindowsMapped(hiddenDesktops_, true);
    // The tray icon uses the menu without owning it, so it goes before menu_. The tools window and
    // the overlay were built with a reference to this object and go while the bar and the menu
    // still exist.
    tray_.reset();
    hint_.reset();
    sizeLabel_.reset();
    tools_.reset();
    overlay_.reset();
    for (auto& strip : strips_) strip.reset();
    menu_.reset();
    bar_.reset();
    // Replaces the last published state, whose window ids belong to windows now destroyed.
    PublishFrameState(ZqViewportState{});
}

// Without a host window the message is dropped and the frame works on.
void CDesktopControl::Post(std::uint32_t message, platform::WPARAM wParam) {
    if (start_.host == platform::WindowHandle{}) return;
    platform::PostMessage(start_.host, message, wParam, 0);
}

// The command is kept twice: in the lambda for the click, and as the action's data, by which
// Action() finds the item again. With this as the context object, Qt drops the connection when the
// frame is destroyed.
QAction* CDesktopControl::AddItem(QMenu* menu, int command, int textId) {
    QAction* action = menu->addAction(Tr(textId));
    action->setData(command);
    QObject::connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
    return action;
}

// Walks the menu and its submenus with a stack of menus still to search. Separators are skipped
// because their empty data would read as command 0. The result is null for an item BuildMenu left
// out, such as the size items outside region mode, so callers test it for those.
QAction* CDesktopControl::Action(int command) const {
    std::vector<QMenu*> menus{menu_.get()};
    while (!menus.empty()) {
        QMenu* m = menus.back();
        menus.pop_back();
        for (QAction* a : m->actions()) {
            if (a->menu()) menus.push_back(a->menu());
            else if (!a->isSeparator() && a->data().toInt() == command) return a;
        }
    }
    return nullptr;
}

void CDesktopControl::BuildMenu() {
    menu_ = std::make_unique<QMenu>();
    AddItem(menu_.get(), cmd::kBroadcast, 32840);
    menu_->addSeparator();
    if (regionMode_) {
        AddItem(menu_.get(), cmd::kFullScreen, 32815);
        AddItem(menu_.get(), cmd::kRestore, 32816)->setEnabled(false);
        sizes_ = menu_->addMenu(Tr(32817));
        const int right = work_.x() + work_.width();
        // The comparison is strict because ResizeByCode refuses a width equal to the right edge:
        // an edge at 1024 drops the 1024 item and keeps 800.
        if (right > 1024) AddItem(sizes_, cmd::kSize1024, 32854);
        if (right > 800) AddItem(sizes_, cmd::kSize800, 32781);
        if (right > 640) AddItem(sizes_, cmd::kSize640, 32782);
        AddItem(sizes_, cmd::kSize352, 32783);
        menu_->addSeparator();
    }
    QMenu* colours = menu_->addMenu(Tr(32830));
    auto* colourGroup = new QActionGroup(colours);
    // A depth other than 24 or 16 ticks the 8-bit item, and a rate other than 1 or 2 ticks the
    // high one; SetDepth and SetRate map them the same way.
    const int depthCommand = bitsPerPixel_ == 24   ? cmd::kColor24
                             : bitsPerPixel_ == 16 ? cmd::kColor16
                                                   : cmd::kColor8;
    for (auto [command, text] : {std::pair{cmd::kColor8, 32831}, std::pair{cmd::kColor16, 32832},
                                 std::pair{cmd::kColor24, 32833}}) {
        QAction* a = AddItem(colours, command, text);
        a->setCheckable(true);
        a->setChecked(command == depthCommand);
        colourGroup->addAction(a);
    }
    menu_->addSeparator();
    QMenu* rates = menu_->addMenu(Tr(32847));
    auto* rateGroup = new QActionGroup(rates);
    const int rateCommand = scanRate_ == 1 ? cmd::kRateLow : scanRate_ == 2 ? cmd::kRateMedium : cmd::kRateHigh;
    for (auto [command, text] : {std::pair{cmd::kRateLow, 32844}, std::pair{cmd::kRateMedium, 32845},
                                 std::pair{cmd::kRateHigh, 32846}}) {
        QAction* a = AddItem(rates, command, text);
        a->setCheckable(true);
        a->setChecked(command == rateCommand);
        rateGroup->addAction(a);
    }
    menu_->addSeparator();
    AddItem(menu_.get(), cmd::kDisplayTransparency, 32813);
    AddItem(menu_.get(), cmd::kEraseAll, 32818);
    menu_->addSeparator();
    AddItem(menu_.get(), cmd::kTransparencyTools, 32819)->setCheckable(true);
    menu_->addSeparator();
    AddItem(menu_.get(), cmd::kDesktopIcons, 32834);
    // A negative value, the default, means the option is not offered: it gets no item here and
    // OnCommand ignores its command.
    if (acceleration_ >= 0) {
        menu_->addSeparator();
        AddItem(menu_.get(), cmd::kAcceleration, acceleration_ == 1 ? 32855 : 32856);
    }
    if (layered_ >= 0) {
        menu_->addSeparator();
        QAction* a = AddItem(menu_.get(), cmd::kLayered, 32858);
        a->setCheckable(true);
        a->setChecked(layered_ == 1);
    }
    menu_->addSeparator();
    AddItem(menu_.get(), cmd::kClose, 32821)->setEnabled(false);
}

void CDesktopControl::Publish() {
    ZqViewportState s;
    s.exists = 1;
    s.fullScreen = fullScreen_ ? 1 : 0;
    // In full screen the work area is reported, while left_, top_, width_ and height_ still hold
    // the region.
    const QRect area = fullScreen_ ? work_ : Viewport();
    s.left = area.x();
    s.top = area.y();
    s.width = area.width();
    s.height = area.height();
    s.dragWindow = XWindowId(bar_.get());
    s.viewportWindow = overlay_ ? overlay_->InputWindowId() : 0;
    s.drawingWindow = overlay_ ? overlay_->DrawingWindowId() : 0;
    s.toolsWindow = tools_ ? XWindowId(tools_.get()) : 0;
    for (int i = 0; i < 4; ++i) s.borderWindows[i] = strips_[i] ? XWindowId(strips_[i].get()) : 0;
    PublishFrameState(s);
}

ZqViewportState CDesktopControl::State() {
    Publish();
    ZqViewportState s;
    GetZqViewportState(&s);
    return s;
}

// Puts the strips just outside the viewport, in the order bottom, right, top, left. The bottom and
// top strips are 2 * kBorder wider than the viewport and fill the corners, so the side strips need
// only its height.
void CDesktopControl::LayOut() {
    const QRect vp = Viewport();
    const QRect places[4] = {
        QRect(vp.x() - kBorder, vp.y() + vp.height(), vp.width() + 2 * kBorder, kBorder),
        QRect(vp.x() + vp.width(), vp.y(), kBorder, vp.height()),
        QRect(vp.x() - kBorder, vp.y() - kBorder, vp.width() + 2 * kBorder, kBorder),
        QRect(vp.x() - kBorder, vp.y(), kBorder, vp.height()),
    };
    for (int i = 0; i < 4; ++i)
        if (strips_[i]) strips_[i]->setGeometry(places[i].translated(origin_));
    PlaceOverlay();
    // The raising order matters: the tools window comes above the overlay, and the bar above both.
    if (tools_ && tools_->isVisible()) tools_->raise();
    if (bar_) bar_->raise();
}

void CDesktopControl::PlaceOverlay() {
    if (!overlay_) return;
    overlay_->Place(fullScreen_ ? work_ : Viewport());
}

void CDesktopControl::EnableCloseBtn() {
    closeEnabled_ = true;
    bar_->Button(cmd::kClose)->SetFaces(1117, 1118);
    if (QAction* a = Action(cmd::kClose)) a->setEnabled(true);
}

// ---- the drag bar's own tracking ----------------------------------------------------------

void CDesktopControl::BarPressed(QPoint global, QPoint local) {
    if (frozen_) return;
    dragging_ = true;
    // The zone under the press decides once for the whole drag: the move zone carries the viewport
    // along, any other place resizes it.
    moving_ = DragBar::ZoneAt(local) == DragBar::Zone::Move;
    pressGlobal_ = global;
    pressBar_ = barPos_;
    moved_ = false;
    if (broadcasting_) Post(msg::kPauseWhileDragging, 0);
}

// Limits a dragged bar position. While resizing, the bar cannot go further left or up than kBorder
// before the viewport's corner. While moving, the viewport's size joins the lower limits so its
// left and top edges stay in the work area: with an area from 0 to 1920 and a width of 800, left_
// can run from 0 to 1120.
QPoint CDesktopControl::CorrectDrag(QPoint p) const {
    int x = p.x(), y = p.y();
    if (!moving_ && !placedByCode_) {
        x = std::max(x, left_ - kBorder);
        y = std::max(y, top_ - kBorder);
    }
    const int w = moving_ ? width_ : 0;
    const int h = moving_ ? height_ : 0;
    const int right = work_.x() + work_.width();
    const int bottom = work_.y() + work_.height();
    x = std::max(x, work_.x() + w - kBarOffsetX);
    y = std::max(y, work_.y() + h - kBarOffsetY);
    // The upper limits are applied last, so they win if the viewport is larger than the area.
    // Downwards the bar's height counts, which keeps the bar itself on the work area.
    x = std::min(x, right - kBarOffsetX);
    y = std::min(y, bottom - kBarHeight);
    return QPoint(x, y);
}

void CDesktopControl::BarDragged(QPoint global) {
    if (!dragging_) return;
    // Measured from the press and not from the last step, so a drag that ran into a limit picks up
    // again where the mouse comes back.
    const QPoint to = CorrectDrag(pressBar_ + (global - pressGlobal_));
    if (to == barPos_) return;
    bar_->move(origin_ + to);
    BarMoved(to);
    if (moving_ && sizeLabel_->Shown())
        sizeLabel_->Show(barPos_.x() + kBarWidth - 90, barPos_.y() + 5, QString());
}

void CDesktopControl::BarReleased() {
    if (!dragging_) return;
    dragging_ = false;
    // Ends the pause that BarPressed asked for. The rescan follows only if the bar really moved,
    // so a plain click costs none.
    if (broadcasting_) Post(msg::kResume, 0);
    if (moved_) {
        if (!fullScreen_ && overlay_ && broadcasting_) Post(msg::kRescan, 0);
        moved_ = false;
    }
    sizeLabel_->Hide();
    moving_ = false;
    Publish();
}

void CDesktopControl::MoveBar(QPoint to) {
    bar_->move(origin_ + to);
    BarMoved(to);
}

// Takes over a new bar position and derives the viewport from it. Text and cuts in progress are
// committed first, while the overlay still has its old place.
void CDesktopControl::BarMoved(QPoint to) {
    moved_ = true;
    if (hint_->Shown()) hint_->Show(to.x() + 5, to.y(), QString());
    if (!fullScreen_ && overlay_) {
        if (ToolActive()) {
            SetCheckedTool(cmd::kToolCursor);
            LeaveDrawingMode();
        }
        CommitPending();
    }
    // A move shifts the corner by the bar's travel, so the size below comes out unchanged; a
    // resize leaves the corner, so the size takes up the travel. Dragged 50 to the right, a
    // viewport at left 100 and width 800 becomes left 150 and width 800, or left 100 and width
    // 850. barPos_ must still be the old position here.
    if (moving_ && !placedByCode_) {
        left_ += to.x() - barPos_.x();
        top_ += to.y() - barPos_.y();
    }
    // The mark holds for one move; the next drag is judged by moving_ again.
    placedByCode_ = false;
    left_ = std::max(left_, 0);
    top_ = std::max(top_, 0);
    width_ = to.x() + kBarOffsetX - left_;
    height_ = to.y() + kBarOffsetY - top_;
    barPos_ = to;
    if (!fullScreen_) LayOut();
    if (!closing_)
        sizeLabel_->Show(to.x() + kBarWidth - 90, to.y() + 5,
                         QString("%1x%2").arg(width_).arg(height_));
    Publish();
}

void CDesktopControl::BarRightUp(QPoint local) {
    if (DragBar::ZoneAt(local) == DragBar::Zone::Resize) return;
    ShowSettingsMenu(bar_->mapToGlobal(local));
}

void CDesktopControl::ShowSettingsMenu(QPoint global) { menu_->popup(global); }

// Tells the host once and hides the frame's decoration; closing_ turns a second call into a no-op.
// The frame object itself is not destroyed here.
bool CDesktopControl::BarClose() {
    if (closing_) return true;
    Post(msg::kClosing, 0);
    closing_ = true;
    sizeLabel_->Hide();
    hint_->Hide();
    for (auto& strip : strips_) strip->hide();
    return true;
}

// ---- resizing and full screen ------------------------------------------------------------

void CDesktopControl::ResizeByCode(int width, int height, int x, int y) {
    // Restore calls back into this method, but with fullScreen_ already cleared, so the recursion
    // ends there.
    if (fullScreen_) Restore();
    // A size equal to the work area's far edge is refused too: with the edge at 1920, 1919 passes
    // and 1920 does not. A negative x or y, the default, keeps the current position.
    if (width >= work_.x() + work_.width() || height >= work_.y() + work_.height()) return;
    if (x >= 0) left_ = x;
    if (y >= 0) top_ = y;
    width_ = width;
    height_ = height;
    // The corner is already set above, so BarMoved must not add the bar's travel to it.
    placedByCode_ = true;
    MoveBar(QPoint(left_ + width_ - kBarOffsetX, top_ + height_ - kBarOffsetY));
    if (!fullScreen_ && broadcasting_ && overlay_) Post(msg::kRescan, 0);
    // BarMoved has shown the size label, and no mouse release follows here to hide it.
    sizeLabel_->Hide();
}

void CDesktopControl::CommitPending() {
    if (!overlay_) return;
    overlay_->CommitText();
    overlay_->EndCut(true);
}

void CDesktopControl::GoFullScreen() {
    CommitPending();
    // Read again on each change to full screen, since panels may have changed the work area since
    // the start.
    work_ = ReadWorkArea(start_.serviceMode);
    if (QAction* a = Action(cmd::kRestore)) a->setEnabled(true);
    if (QAction* a = Action(cmd::kFullScreen)) a->setEnabled(false);
    for (auto& strip : strips_) strip->hide();
    // Minimise the bar; a window manager answers within the bound, and without one the bar
    // is withdrawn (nothing else can minimise it).
    if (bar_->isVisible() && WindowManagerRuns()) {
        bar_->showMinimized();
        QElapsedTimer waited;
        waited.start();
        // The minimised state reaches the bar as an event on this thread, so events must be
        // handled while waiting. Each round also sleeps 100 ms, which bounds the 2000 ms wait to
        // about 20 rounds.
        while (!bar_->isMinimized() && waited.elapsed() < kMinimiseWaitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, kMinimisePollMs);
            QThread::msleep(kMinimisePollMs);
        }
    }
    if (!bar_->isMinimized()) bar_->hide();
    hint_->Hide();
    const bool wasFull = fullScreen_;
    fullScreen_ = true;
    PlaceOverlay();
    // The input window is shown only with a tool in use; otherwise clicks have to reach the
    // desktop below.
    overlay_->ShowInput(ToolActive());
    overlay_->ShowDrawing(overlay_->Displayed());
    // The host reads the new state when the message arrives.
    Publish();
    if (!wasFull) Post(msg::kWholeScreen, 0);
}

// Brings the region back at the geometry kept during full screen. Without region mode there is
// none, and the call does nothing.
void CDesktopControl::Restore() {
    if (!regionMode_) return;
    CommitPending();
    fullScreen_ = false;
    if (QAction* a = Action(cmd::kRestore)) a->setEnabled(false);
    if (QAction* a = Action(cmd::kFullScreen)) a->setEnabled(!frozen_);
    bar_->showNormal();
    bar_->show();
    for (auto& strip : strips_) strip->show();
    // Copied because ResizeByCode changes barPos_. The first call makes the viewport one pixel
    // smaller each way and the second gives the old size, say 799x599 and then 800x600, so the
    // windows see a real change of geometry.
    const QPoint at = barPos_;
    ResizeByCode(at.x() - left_ + kBarOffsetX - 1, at.y() - top_ + kBarOffsetY - 1);
    ResizeByCode(at.x() - left_ + kBarOffsetX, at.y() - top_ + kBarOffsetY);
    PlaceOverlay();
    overlay_->ShowInput(ToolActive());
    overlay_->ShowDrawing(overlay_->Displayed());
    if (!broadcasting_) hint_->Show(barPos_.x() + 5, barPos_.y(), QString());
    Publish();
    // The same message announces both directions; the published fullScreen value tells the host
    // which one it is.
    Post(msg::kWholeScreen, 0);
    sizeLabel_->Hide();
}

// Fits the frame to a recording and locks it, or unlocks it if either size is -1. A size of 0x0
// keeps the current one but still locks, and bits of 0 or less keep the depth. The lock covers bar
// drags, depth, size and full screen.
void CDesktopControl::SetSizeAndColorAndFreeze(int width, int height, int bits) {
    if (width == -1 || height == -1) {
        frozen_ = false;
    } else {
        // A replayed recording's size: never negative, and at least the frame's minimum.
        if (width >= 0 && height >= 0 && (width > 0 || height >= 1))
            ResizeByCode(std::max(width, kMinWidth), std::max(height, kMinHeight), 0, 0);
        // Only the menu and the field follow; unlike the user's depth command, this posts no
        // kColorDepth.
        if (bits > 0) SetDepth(bits);
        frozen_ = true;
    }
    for (int command : {cmd::kColor8, cmd::kColor16, cmd::kColor24, cmd::kSize1024, cmd::kSize800,
                        cmd::kSize640, cmd::kSize352})
        if (QAction* a = Action(command)) a->setEnabled(!frozen_);
    if (QAction* a = Action(cmd::kFullScreen)) a->setEnabled(!frozen_ && !fullScreen_);
    Publish();
}

// ---- commands ----------------------------------------------------------------------------

void CDesktopControl::ToggleBroadcast() {
    auto* button = bar_->Button(cmd::kBroadcast);
    if (broadcasting_) {
        button->SetFaces(1127, 1128);
        button->setToolTip(Tr(32840));
        Action(cmd::kBroadcast)->setText(Tr(32840));
        if (!fullScreen_) hint_->Show(barPos_.x() + 5, barPos_.y(), QString());
        Post(msg::kPause, 0);
        broadcasting_ = false;
    } else {
        button->SetFaces(1129, 1130);
        button->setToolTip(Tr(32842));
        Action(cmd::kBroadcast)->setText(Tr(32842));
        hint_->Hide();
        Post(msg::kResume, 0);
        broadcasting_ = true;
    }
}

void CDesktopControl::ToggleDesktopIcons() {
    auto* button = bar_->Button(cmd::kDesktopIcons);
    if (iconsHidden_) {
        SetWindowsMapped(hiddenDesktops_, true);
        hiddenDesktops_.clear();
        iconsHidden_ = false;
        button->SetFaces(1120, 1121);
        button->setToolTip("Hide Desktop Icons");
        Action(cmd::kDesktopIcons)->setText(Tr(32834));
    } else {
        // The list is kept so that the next toggle maps exactly the windows hidden here.
        hiddenDesktops_ = MappedDesktopWindows();
        SetWindowsMapped(hiddenDesktops_, false);
        iconsHidden_ = true;
        button->SetFaces(1122, 1121);
        button->setToolTip("Show Desktop Icons");
        Action(cmd::kDesktopIcons)->setText(Tr(32835));
    }
}

void CDesktopControl::SetDepth(int bits) {
    bitsPerPixel_ = bits;
    const int command = bits == 24 ? cmd::kColor24 : bits == 16 ? cmd::kColor16 : cmd::kColor8;
    // setChecked does not emit triggered, so ticking the item does not run its command again.
    if (QAction* a = Action(command)) a->setChecked(true);
}

void CDesktopControl::SetRate(int rate) {
    scanRate_ = rate;
    const int command = rate == 1 ? cmd::kRateLow : rate == 2 ? cmd::kRateMedium : cmd::kRateHigh;
    if (QAction* a = Action(command)) a->setChecked(true);
    Post(msg::kScanRate, static_cast<platform::WPARAM>(rate));
}

void CDesktopControl::SetCheckedTool(int command) {
    if (tools_) tools_->CheckTool(command);
}

// The caller sets the pen's tool first. A hidden drawing is displayed before input is taken, and
// the tools window is raised after the overlay, which would otherwise cover it.
void CDesktopControl::EnterDrawingMode() {
    CommitPending();
    bar_->Button(cmd::kPen)->SetFaces(1004, 1115);
    bar_->Button(cmd::kPen)->setToolTip("Cursor");
    if (!overlay_->Displayed()) ToggleTransparency();
    overlay_->ShowInput(true);
    overlay_->BringToTop();
    KeepToolsOnTop();
}

void CDesktopControl::LeaveDrawingMode() {
    // Cleared here, so ToolActive() is false for everything that follows.
    overlay_->Pen().tool = kToolNone;
    CommitPending();
    bar_->Button(cmd::kPen)->SetFaces(1003, 1116);
    bar_->Button(cmd::kPen)->setToolTip("Pen");
    overlay_->ShowInput(false);
}

void CDesktopControl::ToggleTransparency() {
    auto* button = bar_->Button(cmd::kDisplayTransparency);
    if (overlay_->Displayed()) {
        overlay_->ShowDrawing(false);
        button->SetFaces(1055, 1058);
        button->setToolTip("Display Transparency");
        Action(cmd::kDisplayTransparency)->setText(Tr(32813));
        if (tools_) tools_->SetTransparencyShown(false);
        // A tool cannot stay in use on a hidden drawing. LeaveDrawingMode does not toggle the
        // transparency, so this does not loop.
        if (ToolActive()) {
            SetCheckedTool(cmd::kToolCursor);
            LeaveDrawingMode();
        }
    } else {
        button->SetFaces(1056, 1058);
        button->setToolTip("Hide Transparency");
        Action(cmd::kDisplayTransparency)->setText(Tr(32814));
        if (tools_) tools_->SetTransparencyShown(true);
        KeepToolsOnTop();
        overlay_->ShowDrawing(true);
    }
}

void CDesktopControl::ToggleTools() {
    auto* button = bar_->Button(cmd::kTransparencyTools);
    const bool show = !tools_->isVisible();
    tools_->setVisible(show);
    if (show) tools_->raise();
    button->SetFaces(show ? 1086 : 1084, 1085);
    button->setToolTip(show ? "Hide Transparency Tools" : "Show Transparency Tools");
    // A menu click has already flipped the tick, a bar click has not; setting it from the window's
    // state suits both.
    Action(cmd::kTransparencyTools)->setChecked(show);
    Publish();
}

void CDesktopControl::EraseAll() {
    overlay_->EraseAll();
    overlay_->ResetNotation();
}

void CDesktopControl::OnCommand(int command) {
    switch (command) {
        case cmd::kSettings:
            ShowSettingsMenu(QCursor::pos());
            return;
        case cmd::kClose:
            // Queued, so the bar closes from the event loop after the click that asked for it has
            // been handled. The flag is tested because the bar's button arrives here without the
            // menu item's disabled state.
            if (closeEnabled_) QMetaObject::invokeMethod(bar_.get(), "close", Qt::QueuedConnection);
            return;
        case cmd::kBroadcast:
            ToggleBroadcast();
            return;
        case cmd::kFullScreen:
            if (!frozen_ && !fullScreen_) GoFullScreen();
            return;
        case cmd::kRestore:
            if (fullScreen_) Restore();
            return;
        case cmd::kSize1024:
        case cmd::kSize800:
        case cmd::kSize640:
        case cmd::kSize352: {
            if (frozen_) return;
            const QSize size = command == cmd::kSize1024  ? QSize(1024, 768)
                               : command == cmd::kSize800 ? QSize(800, 600)
                               : command == cmd::kSize640 ? QSize(640, 480)
                                                          : QSize(352, 288);
            // A fixed size also moves the viewport to the screen's corner.
            ResizeByCode(size.width(), size.height(), 0, 0);
            return;
        }
        case cmd::kPen:
            if (ToolActive()) {
                SetCheckedTool(cmd::kToolCursor);
                LeaveDrawingMode();
            } else {
                overlay_->Pen().tool = kToolPen;
                SetCheckedTool(cmd::kToolPen);
                EnterDrawingMode();
            }
            return;
        case cmd::kDisplayTransparency:
            ToggleTransparency();
            return;
        case cmd::kEraseAll:
            EraseAll();
            return;
        case cmd::kTransparencyTools:
            ToggleTools();
            return;
        case cmd::kDesktopIcons:
            ToggleDesktopIcons();
            return;
        case cmd::kSnapshot:
            tools_->TakeSnapshot(bar_.get(), true);
            return;
        case cmd::kColor8:
        case cmd::kColor16:
        case cmd::kColor24: {
            if (frozen_) return;
            const int bits = command == cmd::kColor8 ? 8 : command == cmd::kColor16 ? 16 : 24;
            SetDepth(bits);
            Post(msg::kColorDepth, static_cast<platform::WPARAM>(bits));
            return;
        }
        case cmd::kRateLow:
            SetRate(1);
            return;
        case cmd::kRateMedium:
            SetRate(2);
            return;
        case cmd::kRateHigh:
            SetRate(3);
            return;
        case cmd::kAcceleration:
            if (acceleration_ < 0) return;
            acceleration_ = acceleration_ == 1 ? 0 : 1;
            Post(msg::kAcceleration, static_cast<platform::WPARAM>(acceleration_));
            Action(cmd::kAcceleration)->setText(Tr(acceleration_ == 1 ? 32855 : 32856));
            return;
        case cmd::kLayered:
            if (layered_ < 0) return;
            layered_ = layered_ == 1 ? 0 : 1;
            Post(msg::kLayered, 0);
            // The menu click flips the tick by itself; this ties it to layered_ however the
            // command came.
            Action(cmd::kLayered)->setChecked(layered_ == 1);
            return;
        default:
            return;
    }
}

// Finds the sender's annotation or creates it, so each sender keeps a tool state of its own while
// all draw on the one overlay. The record is taken by value because its point is shifted below.
void CDesktopControl::RemoteStroke(const std::string& sender, RemoteRecord record) {
    auto found = std::find_if(annotations_.begin(), annotations_.end(),
                              [&](const auto& a) { return a->Sender() == sender; });
    if (found == annotations_.end()) {
        annotations_.push_back(std::make_unique<CRemoteAnnotation>(sender));
        found = annotations_.end() - 1;
    }
    if (!overlay_->Displayed()) ToggleTransparency();
    // The picture of whole-screen sharing is the screen; the overlay covers the work area.
    if (fullScreen_) record.at -= work_.topLeft();
    // Runs the same erasing as the local command and does not go on to ApplyRemoteRecord.
    if (record.message == static_cast<std::uint32_t>(rc::kStrokeEraseAll)) {
        (*found)->Pen().tool = record.tool;
        EraseAll();
        return;
    }
    ApplyRemoteRecord(**found, *overlay_, record);
}

// ---- the overlay's owner -----------------------------------------------------------------

void CDesktopControl::OverlayRightClick() {
    // A right click on the overlay puts the tool down, just as a second click on the pen button
    // does.
    SetCheckedTool(cmd::kToolCursor);
    LeaveDrawingMode();
}

void CDesktopControl::KeepToolsOnTop() {
    if (tools_ && tools_->isVisible()) tools_->raise();
}

void CDesktopControl::ColourChosen(int index) {
    // The index has to be a valid position in kIndicatorBitmaps.
    if (tools_) tools_->ShowIndicator(kIndicatorBitmaps[index]);
}

}  // namespace viewportkit
