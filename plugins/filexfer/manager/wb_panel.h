// A dockable panel of the file manager's frame: a caption at its top left and one or more
// panes (the computer windows' contents) stacked from top to bottom with 7-pixel gaps that
// serve as splitters. A resize keeps the panes' height ratios; a splitter dragged far
// squeezes the panes beyond it to 7-pixel strips. The stretch edge is the frame's own dock
// separator; the panel's minimum width keeps it 21 pixels from the panel's outer side.
//
// The panes belong to their computer windows: the panel only places them.
#pragma once

#include <QDockWidget>
#include <QPointer>
#include <functional>
#include <vector>

#include "plugins/filexfer/manager/pane_stack.h"

class QLabel;
class QRubberBand;

namespace ftx {

class CWBPanelGen : public QDockWidget {
  public:
    static constexpr int kCaptionHeight = 20;
    static constexpr int kInsetX = 8;
    static constexpr int kInsetY = 4;

    CWBPanelGen(QWidget* frame, bool leftSide, const QString& objectName);

    // The pane goes on top; the caption is set (the variable-pitch font).
    void AddPane(QWidget* pane, const QString& caption);
    // The pane leaves the panel (not destroyed); false for an index out of range.
    bool RemovePane(int index);
    int IndexOf(QWidget* pane) const;
    int PaneCount() const { return static_cast<int>(panes_.size()); }
    void LayoutEvenly();
    void SetCaption(const QString& caption);
    QString Caption() const;
    bool LaidOut() const { return laidOut_; }
    bool LeftSide() const { return left_; }

    // The panes' extents in the panel's body.
    std::vector<panes::Span> Spans() const;
    // The area the panes share: from below the caption, inset.
    int InnerTop() const;
    int InnerBottom() const;
    // The end of a splitter drag: splitter k (above pane k) dropped with its bar's top at y
    // (kept within the splitter range).
    void DropSplitter(int k, int barTop);
    // Told after every change of the panel's size.
    std::function<void()> onResized;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    class Body;
    friend class Body;
    void Place(const std::vector<panes::Span>& spans);
    void Reposition();
    int SplitterAt(int y) const;

    bool left_;
    Body* body_;
    QLabel* caption_;
    std::vector<QPointer<QWidget>> panes_;
    bool laidOut_ = false;
    int dragSplitter_ = 0;
    int dragBarTop_ = 0;
    QRubberBand* band_ = nullptr;
};

}  // namespace ftx
