#include "console/shell/docking_panes.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionTab>
#include <QTabBar>

#include "platform/debug.h"

namespace console {
namespace {

// The property of a tab bar that holds its tabs' colours, by index.
constexpr const char* kTabColours = "paneTabColours";

// Draws a tab's shape in the colour its bar holds for it; everything else as the base style.
class PaneTabStyle final : public QProxyStyle {
  public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_TabBarTabShape && widget) {
            const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
            const QVariantList colours = widget->property(kTabColours).toList();
            if (tab && tab->tabIndex >= 0 && tab->tabIndex < colours.size()) {
                const QColor colour = colours[tab->tabIndex].value<QColor>();
                if (colour.isValid()) {
                    painter->save();
                    painter->fillRect(option->rect, colour);
                    painter->setPen(QColor(128, 128, 128));
                    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
                    painter->restore();
                    return;
                }
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

}  // namespace

CDockingPane::CDockingPane(int id, const QString& title, QMainWindow* frame)
    : QDockWidget(title, frame), id_(id) {
    setObjectName(QString("Pane%1").arg(id));
}

CDockingPane::~CDockingPane() { HandBack(); }

void CDockingPane::Attach(QWidget* content) {
    if (content_ == content) return;
    HandBack();
    content_ = content;
    if (content) {
        setWidget(content);
        content->show();
    }
}

QWidget* CDockingPane::HandBack() {
    QWidget* content = content_;
    content_ = nullptr;
    if (!content) return nullptr;
    if (widget() == content) setWidget(nullptr);
    content->hide();
    content->setParent(nullptr);
    return content;
}

void CDockingPane::SetClosable(bool closable) {
    setFeatures(closable ? features() | DockWidgetClosable : features() & ~DockWidgetClosable);
}

void CDockingPane::SetFloatable(bool floatable) {
    setFeatures(floatable ? features() | DockWidgetFloatable : features() & ~DockWidgetFloatable);
}

void CDockingPane::closeEvent(QCloseEvent* event) {
    if (onUserClose) onUserClose(this);
    QDockWidget::closeEvent(event);
}

DockingPanes::DockingPanes(QMainWindow* frame)
    : frame_(frame), tabStyle_(std::make_unique<PaneTabStyle>()) {}

DockingPanes::~DockingPanes() { RemoveAll(); }

CDockingPane* DockingPanes::Create(int id, const QString& title) {
    if (CDockingPane* pane = Find(id)) return pane;
    auto* pane = new CDockingPane(id, title, frame_);
    pane->hide();
    frame_->addDockWidget(Qt::LeftDockWidgetArea, pane);
    panes_[id] = pane;
    return pane;
}

CDockingPane* DockingPanes::Find(int id) const {
    const auto it = panes_.find(id);
    return it == panes_.end() ? nullptr : it->second.data();
}

bool DockingPanes::IsOpen(int id) const {
    const CDockingPane* pane = Find(id);
    return pane && !pane->isHidden();
}

bool DockingPanes::IsDockedAndVisible(int id) const {
    const CDockingPane* pane = Find(id);
    return pane && !pane->isHidden() && !pane->isFloating();
}

void DockingPanes::Save(int id) {
    const CDockingPane* pane = Find(id);
    if (!pane) return;
    SavedPane& saved = saved_[id];
    saved.rect = pane->geometry();
    saved.floating = pane->isFloating();
    saved.visible = !pane->isHidden();
}

const SavedPane* DockingPanes::Saved(int id) const {
    const auto it = saved_.find(id);
    return it == saved_.end() ? nullptr : &it->second;
}

void DockingPanes::Close(int id) {
    CDockingPane* pane = Find(id);
    if (!pane) return;
    Save(id);
    pane->hide();
    if (active_ == id) active_ = 0;
}

void DockingPanes::Remove(int id) {
    const auto it = panes_.find(id);
    if (it == panes_.end()) return;
    QPointer<CDockingPane> pane = it->second;
    panes_.erase(it);
    colours_.erase(id);
    if (active_ == id) active_ = 0;
    if (!pane) return;
    pane->HandBack();
    frame_->removeDockWidget(pane);
    delete pane.data();
}

void DockingPanes::RemoveAll() {
    while (!panes_.empty()) Remove(panes_.begin()->first);
}

CDockingPane* DockingPanes::PaneOfTab(QTabBar* bar, int index) const {
    // The main window's tab bars carry the dock's address as the tab's data; the title is
    // the fallback.
    const quintptr address = bar->tabData(index).value<quintptr>();
    for (const auto& [id, pane] : panes_) {
        if (pane && reinterpret_cast<quintptr>(pane.data()) == address) return pane;
    }
    for (const auto& [id, pane] : panes_) {
        if (pane && pane->windowTitle() == bar->tabText(index)) return pane;
    }
    return nullptr;
}

QTabBar* DockingPanes::TabBarOf(int id) const {
    const CDockingPane* pane = Find(id);
    if (!pane || pane->isHidden() || pane->isFloating()) return nullptr;
    for (QTabBar* bar : frame_->findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
        if (!bar->isVisible()) continue;
        for (int i = 0; i < bar->count(); ++i) {
            if (PaneOfTab(bar, i) == pane) return bar;
        }
    }
    return nullptr;
}

bool DockingPanes::IsSelectedInGroup(int id) const {
    if (!IsOpen(id)) return false;
    QTabBar* bar = TabBarOf(id);
    if (!bar) return true;
    return PaneOfTab(bar, bar->currentIndex()) == Find(id);
}

void DockingPanes::ColourTabs() {
    try {
        colours_.clear();
        for (QTabBar* bar : frame_->findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
            QVariantList colours;
            for (int i = 0; i < bar->count(); ++i) {
                const CDockingPane* pane = PaneOfTab(bar, i);
                QColor colour;
                if (pane && !pane->isHidden()) {
                    const bool selected = i == bar->currentIndex();
                    if (pane->Id() == 1001 && attention_ && selected) attention_ = false;
                    colour = pane->Id() == 1001 && attention_ ? AttentionColour()
                             : selected                       ? Selected()
                                                              : Other();
                    colours_[pane->Id()] = colour;
                }
                colours.append(colour);
            }
            if (bar->style() != tabStyle_.get()) bar->setStyle(tabStyle_.get());
            bar->setProperty(kTabColours, colours);
            bar->update();
        }
    } catch (...) {
        platform::DebugLine("ColorPane catch");
    }
}

QColor DockingPanes::TabColour(int id) const {
    const auto it = colours_.find(id);
    return it == colours_.end() ? QColor() : it->second;
}

int DockingPanes::DockedVisibleCount() const {
    int count = 0;
    for (const auto& [id, pane] : panes_) {
        if (pane && !pane->isHidden() && !pane->isFloating()) ++count;
    }
    return count;
}

}  // namespace console
