// CTransparencyTools: the small floating tool window of the overlay. Its toolbar's radio group
// picks the drawing tool, the palette picks the colour (an exact table colour only), the
// Options menu the line thickness and the font, and it takes screen snapshots of the viewport
// into bitmap files in a folder the user chooses (kept for the life of the frame).
#pragma once

#include <QActionGroup>
#include <QLabel>
#include <QMainWindow>
#include <QString>
#include <QToolBar>
#include <map>

#include "plugins/screen/viewportkit/balloon_tip.h"
#include "plugins/screen/viewportkit/drag_bar.h"

namespace viewportkit {

class CDesktopControl;

// The palette's picker: a click takes the colour of the palette pixel under it.
class CColorPicker : public QLabel {
  public:
    CColorPicker(QWidget* parent, CDesktopControl& frame);

  protected:
    void mousePressEvent(QMouseEvent*) override;

  private:
    CDesktopControl& frame_;
};

class CTransparencyTools : public QMainWindow {
  public:
    explicit CTransparencyTools(CDesktopControl& frame);

    // Checks a tool's button (the radio group) without running its command.
    void CheckTool(int command);
    int CheckedTool() const;
    QAction* ToolAction(int command) const;
    void ShowIndicator(int bitmap);
    int Indicator() const { return indicator_; }
    void SetTransparencyShown(bool shown);
    void OnCommand(int command);
    int Thickness() const;

    // Takes a snapshot for the requesting window; fromBar: a directory chosen on this
    // occasion is followed by a pause, so that the dialog is gone before the screen is read.
    void TakeSnapshot(QWidget* requester, bool fromBar);
    // Asks for the snapshot directory; true when one was chosen.
    bool ChooseDirectory(QWidget* requester);
    const QString& SnapshotDirectory() const { return directory_; }
    CBalloonTip& Balloon() { return *balloon_; }
    QMenu* ThicknessMenu() const { return thickness_; }

  protected:
    void closeEvent(QCloseEvent*) override;

  private:
    void Snapshot(QWidget* requester);
    void ShowBalloon(QWidget* at, const QString& text);

    CDesktopControl& frame_;
    QToolBar* toolbar_ = nullptr;
    QActionGroup* tools_ = nullptr;
    std::map<int, QAction*> toolActions_;
    QMenu* thickness_ = nullptr;
    QActionGroup* thicknessGroup_ = nullptr;
    BitmapButton* display_ = nullptr;
    BitmapButton* erase_ = nullptr;
    QLabel* palette_ = nullptr;
    CColorPicker* picker_ = nullptr;
    QLabel* indicatorLabel_ = nullptr;
    int indicator_ = 1075;
    std::unique_ptr<CBalloonTip> balloon_;
    QString directory_;
    bool busy_ = false;
};

}  // namespace viewportkit
