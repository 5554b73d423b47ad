// The main frame's docking panes: one QDockWidget per pane id, what the frame remembers of a
// pane when it closes, and the colours of the pane tabs.
//
// A pane only shows its content: it never owns or deletes it. Before a pane goes, or when
// the frame takes the content back, the widget is handed back un-parented and hidden, so a
// plug-in's window or a pane dialog outlives the dock that showed it. The frame (GUI thread
// only) owns the DockingPanes object, which owns the docks.
#pragma once

#include <QColor>
#include <QDockWidget>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <map>
#include <memory>

class QMainWindow;
class QStyle;
class QTabBar;

namespace console {

// One pane. Its object name is "Pane" + id.
class CDockingPane final : public QDockWidget {
  public:
    CDockingPane(int id, const QString& title, QMainWindow* frame);
    ~CDockingPane() override;

    int Id() const { return id_; }
    // Shows `content` in the pane (the pane does not own it).
    void Attach(QWidget* content);
    // Takes the content out, un-parented and hidden; nullptr when there is none.
    QWidget* HandBack();
    QWidget* Content() const { return content_; }
    void SetClosable(bool closable);
    void SetFloatable(bool floatable);

    // Called when the user closes the pane (its close button), before it hides.
    std::function<void(CDockingPane*)> onUserClose;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    int id_;
    QPointer<QWidget> content_;
};

// What the frame keeps of a pane when it closes.
struct SavedPane {
    QRect rect;
    bool floating = false;
    bool visible = false;
};

class DockingPanes {
  public:
    static QColor Selected() { return {232, 232, 232}; }
    static QColor Other() { return {200, 200, 200}; }
    static QColor AttentionColour() { return {8, 240, 255}; }

    explicit DockingPanes(QMainWindow* frame);
    ~DockingPanes();
    DockingPanes(const DockingPanes&) = delete;
    DockingPanes& operator=(const DockingPanes&) = delete;

    // The pane of an id, made (docked on the left, hidden) when missing; an existing one is
    // returned as it is.
    CDockingPane* Create(int id, const QString& title);
    CDockingPane* Find(int id) const;
    // Exists and not closed (shown, docked or floating).
    bool IsOpen(int id) const;
    bool IsDockedAndVisible(int id) const;
    // Remembers the pane's rectangle, floating state and visibility.
    void Save(int id);
    const SavedPane* Saved(int id) const;
    // Saves and hides the pane (the frame's own close: no user action runs).
    void Close(int id);
    // Hands the content back and deletes the pane.
    void Remove(int id);
    // Every pane (each content handed back first).
    void RemoveAll();

    // The pane that is the active one, and the chat pane's attention mark.
    int ActivePane() const { return active_; }
    void SetActivePane(int id) { active_ = id; }
    void SetAttention(bool on) { attention_ = on; }
    bool Attention() const { return attention_; }

    // Colours the tabs of every tab group: the selected tab of each group Selected(), the
    // others Other(), the chat pane AttentionColour() while marked and not selected (selecting it
    // clears the mark). A lone pane has no tab.
    void ColourTabs();
    // The colour last given to a pane's tab; invalid when it has none.
    QColor TabColour(int id) const;
    // Whether the pane is the selected tab of its group (a lone open pane is).
    bool IsSelectedInGroup(int id) const;
    // The tab bar of the group that holds the pane, or nullptr.
    QTabBar* TabBarOf(int id) const;

    // Docked, visible panes.
    int DockedVisibleCount() const;
    const std::map<int, QPointer<CDockingPane>>& Panes() const { return panes_; }

  private:
    CDockingPane* PaneOfTab(QTabBar* bar, int index) const;

    QMainWindow* frame_;
    std::map<int, QPointer<CDockingPane>> panes_;
    std::map<int, SavedPane> saved_;
    std::map<int, QColor> colours_;
    int active_ = 0;
    bool attention_ = false;
    std::unique_ptr<QStyle> tabStyle_;
};

}  // namespace console
