#include "plugins/filexfer/manager/wb_panel.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QRubberBand>

namespace ftx {

class CWBPanelGen::Body : public QWidget {
  public:
    explicit Body(CWBPanelGen& panel) : QWidget(&panel), panel_(panel) { setMouseTracking(true); }

  protected:
    void resizeEvent(QResizeEvent*) override { panel_.Reposition(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        const int y = e->position().toPoint().y();
        if (panel_.dragSplitter_ > 0) {
            const auto range = panes::SplitterRange(panel_.PaneCount(), panel_.InnerTop(), panel_.InnerBottom());
            const int top = y - panes::kGap / 2;
            // Outside the limits the bar stays where it is.
            if (top >= range.low && top <= range.high) {
                panel_.dragBarTop_ = top;
                panel_.band_->setGeometry(CWBPanelGen::kInsetX, top, width() - 2 * CWBPanelGen::kInsetX, panes::kGap);
            }
            return;
        }
        setCursor(panel_.SplitterAt(y) > 0 ? Qt::SplitVCursor : Qt::ArrowCursor);
    }
    void mousePressEvent(QMouseEvent* e) override {
        const int k = panel_.SplitterAt(e->position().toPoint().y());
        if (e->button() != Qt::LeftButton || k <= 0) return;
        panel_.dragSplitter_ = k;
        panel_.dragBarTop_ = panel_.Spans()[k].top - panes::kGap;
        if (!panel_.band_) panel_.band_ = new QRubberBand(QRubberBand::Line, this);
        panel_.band_->setGeometry(CWBPanelGen::kInsetX, panel_.dragBarTop_, width() - 2 * CWBPanelGen::kInsetX, panes::kGap);
        panel_.band_->show();
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (panel_.dragSplitter_ <= 0) return;
        const int k = panel_.dragSplitter_;
        panel_.dragSplitter_ = 0;
        panel_.band_->hide();
        panel_.DropSplitter(k, panel_.dragBarTop_);
    }

  private:
    CWBPanelGen& panel_;
};

CWBPanelGen::CWBPanelGen(QWidget* frame, bool leftSide, const QString& objectName)
    : QDockWidget(frame), left_(leftSide) {
    setObjectName(objectName);
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    setAllowedAreas(leftSide ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea);
    setTitleBarWidget(new QWidget(this));  // the caption is the panel's own
    body_ = new Body(*this);
    caption_ = new QLabel(body_);
    caption_->setTextFormat(Qt::PlainText);
    caption_->setGeometry(10, 3, 240, 15);
    setWidget(body_);
    setMinimumSize(panes::kEdgeFromPanel, 0);
}

void CWBPanelGen::resizeEvent(QResizeEvent* e) {
    QDockWidget::resizeEvent(e);
    if (onResized) onResized();
}

int CWBPanelGen::InnerTop() const { return kCaptionHeight + kInsetY; }
int CWBPanelGen::InnerBottom() const { return body_->height() - kInsetY; }

std::vector<panes::Span> CWBPanelGen::Spans() const {
    std::vector<panes::Span> out;
    for (const auto& p : panes_)
        if (p) out.push_back({p->geometry().top(), p->geometry().height()});
    return out;
}

void CWBPanelGen::Place(const std::vector<panes::Span>& spans) {
    const int width = std::max(0, body_->width() - 2 * kInsetX);
    for (std::size_t i = 0; i < spans.size() && i < panes_.size(); ++i) {
        if (!panes_[i]) continue;
        panes_[i]->setGeometry(kInsetX, spans[i].top, width, spans[i].height);
        panes_[i]->show();
    }
}

void CWBPanelGen::Reposition() {
    if (panes_.empty()) return;
    std::vector<int> heights;
    for (const auto& s : Spans()) heights.push_back(s.height);
    Place(laidOut_ ? panes::Reposition(heights, InnerTop(), InnerBottom())
                   : panes::LayoutEvenly(PaneCount(), InnerTop(), InnerBottom() - InnerTop()));
    laidOut_ = laidOut_ || body_->height() > 0;
}

void CWBPanelGen::LayoutEvenly() {
    Place(panes::LayoutEvenly(PaneCount(), InnerTop(), InnerBottom() - InnerTop()));
    laidOut_ = true;
}

void CWBPanelGen::AddPane(QWidget* pane, const QString& caption) {
    if (!pane) return;
    if (panes_.empty()) {
        pane->setParent(body_);
        panes_.push_back(pane);
        LayoutEvenly();
    } else {
        const int wanted = pane->height();
        const auto spans = panes::AddOnTop(Spans(), InnerTop(), wanted);
        pane->setParent(body_);
        panes_.insert(panes_.begin(), pane);
        Place(spans);
    }
    SetCaption(caption);
}

bool CWBPanelGen::RemovePane(int index) {
    bool ok = false;
    const auto spans = panes::Remove(Spans(), index, &ok);
    if (!ok) return false;
    QPointer<QWidget> pane = panes_[index];
    panes_.erase(panes_.begin() + index);
    if (pane) {
        pane->hide();
        pane->setParent(nullptr);
    }
    Place(spans);
    return true;
}

int CWBPanelGen::IndexOf(QWidget* pane) const {
    for (std::size_t i = 0; i < panes_.size(); ++i)
        if (panes_[i] == pane) return static_cast<int>(i);
    return -1;
}

void CWBPanelGen::SetCaption(const QString& caption) {
    caption_->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    caption_->setText(caption);
}

QString CWBPanelGen::Caption() const { return caption_->text(); }

int CWBPanelGen::SplitterAt(int y) const {
    const auto spans = Spans();
    for (std::size_t k = 1; k < spans.size(); ++k)
        if (y >= spans[k].top - panes::kGap && y < spans[k].top) return static_cast<int>(k);
    return 0;
}

void CWBPanelGen::DropSplitter(int k, int barTop) {
    const auto range = panes::SplitterRange(PaneCount(), InnerTop(), InnerBottom());
    barTop = std::clamp(barTop, range.low, std::max(range.low, range.high));
    Place(panes::MoveSplitter(Spans(), k, barTop));
}

}  // namespace ftx
