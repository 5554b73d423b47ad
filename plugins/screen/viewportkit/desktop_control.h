// CDesktopControl: the viewport frame on the shared PC. One at a time, on the GUI thread. It
// holds the drag bar (moved and sized by its own mouse tracking), the four border strips
// around the viewport, the drawing overlay and its tools window, the Settings menu and the
// two balloons, and reports the user's choices (depth, scan rate, pause and broadcast, full
// screen, close) to the host window as private messages.
//
// Coordinates are screen coordinates: measured from the screen's (the primary monitor's)
// top-left corner; the frame adds that corner when it places windows.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <array>
#include <map>
#include <string>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/window_messages.h"
#include "plugins/screen/viewportkit/balloon_tip.h"
#include "plugins/screen/viewportkit/drag_bar.h"
#include "plugins/screen/viewportkit/remote_annotation.h"
#include "plugins/screen/viewportkit/viewport_overlay.h"
#include "plugins/screen/viewportkit/viewportkit.h"

namespace viewportkit {

class CTransparencyTools;

// The frame's state as the exports hand it to rchost (any thread); set on the GUI thread.
void PublishFrameState(const ZqViewportState& state);

struct FrameStart {
    int left = 0, top = 0, width = 0, height = 0;
    bool regionMode = true;
    int bitsPerPixel = 8;
    int scanRate = 3;
    bool broadcasting = true;
    int acceleration = -1;
    int layered = -1;
    bool serviceMode = false;
    platform::WindowHandle host{};
};

class CDesktopControl : public QObject, public DragBar::Owner, public CViewport::Owner {
  public:
    explicit CDesktopControl(const FrameStart& start);
    ~CDesktopControl() override;

    void EnableCloseBtn();
    void SetSizeAndColorAndFreeze(int width, int height, int bitsPerPixel);
    void OnCommand(int command);
    ZqViewportState State();
    // One stroke record of a viewer (its point as the picture's), drawn with that sender's own
    // annotation; the first record of a sender displays the overlay.
    void RemoteStroke(const std::string& sender, RemoteRecord record);
    const std::vector<std::unique_ptr<CRemoteAnnotation>>& Annotations() const {
        return annotations_;
    }

    // For the tools window and tests.
    CViewport& Overlay() { return *overlay_; }
    CTransparencyTools& Tools() { return *tools_; }
    DragBar& Bar() { return *bar_; }
    QMenu& SettingsMenu() { return *menu_; }
    QAction* Action(int command) const;
    CBalloonTip& BroadcastHint() { return *hint_; }
    CBalloonTip& SizeLabel() { return *sizeLabel_; }
    QRect Viewport() const { return QRect(left_, top_, width_, height_); }
    QRect WorkArea() const { return work_; }
    QPoint Origin() const { return origin_; }
    bool FullScreen() const { return fullScreen_; }
    bool Frozen() const { return frozen_; }
    bool Broadcasting() const { return broadcasting_; }
    bool ToolActive() const { return overlay_->Pen().tool != kToolNone; }
    int BitsPerPixel() const { return bitsPerPixel_; }

    // Drawing mode (the tools window's tool commands come here).
    void EnterDrawingMode();
    void LeaveDrawingMode();
    void ToggleTransparency();
    void ToggleTools();
    void EraseAll();

  private:
    // DragBar::Owner
    void BarPressed(QPoint global, QPoint local) override;
    void BarDragged(QPoint global) override;
    void BarReleased() override;
    void BarRightUp(QPoint local) override;
    void BarCommand(int command) override { OnCommand(command); }
    bool BarClose() override;
    // CViewport::Owner
    void OverlayRightClick() override;
    void KeepToolsOnTop() override;
    void ColourChosen(int index) override;

    void Post(std::uint32_t message, platform::WPARAM wParam);
    void BuildMenu();
    QAction* AddItem(QMenu* menu, int command, int textId);
    void MoveBar(QPoint to);  // screen coordinates, by code
    void BarMoved(QPoint to);
    QPoint CorrectDrag(QPoint proposed) const;
    void LayOut();
    void PlaceOverlay();
    void ResizeByCode(int width, int height, int x = -1, int y = -1);
    void GoFullScreen();
    void Restore();
    void ToggleBroadcast();
    void ToggleDesktopIcons();
    void SetDepth(int bits);
    void SetRate(int rate);
    void CommitPending();
    void ShowSettingsMenu(QPoint global);
    void SetCheckedTool(int command);
    void Publish();

    const FrameStart start_;
    const QPoint origin_;  // the screen's top-left corner in root coordinates
    QRect work_;
    int left_, top_, width_, height_;
    bool closeEnabled_ = false, fullScreen_ = false, frozen_ = false;
    int bitsPerPixel_, scanRate_;
    bool broadcasting_ = false;
    const bool regionMode_;
    bool iconsHidden_ = false;
    std::vector<std::uint32_t> hiddenDesktops_;
    int acceleration_, layered_;
    bool moving_ = false, placedByCode_ = false, moved_ = false, closing_ = false;
    bool dragging_ = false;
    QPoint pressGlobal_, pressBar_;
    QPoint barPos_;  // the bar's position, screen coordinates

    std::unique_ptr<DragBar> bar_;
    std::array<std::unique_ptr<QWidget>, 4> strips_;  // bottom, right, top, left
    std::unique_ptr<CViewport> overlay_;
    std::unique_ptr<CTransparencyTools> tools_;
    std::unique_ptr<QMenu> menu_;
    QMenu* sizes_ = nullptr;
    std::unique_ptr<CBalloonTip> hint_;
    std::unique_ptr<CBalloonTip> sizeLabel_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::vector<std::unique_ptr<CRemoteAnnotation>> annotations_;  // in creation order
};

}  // namespace viewportkit
