// CHiddenVideosList: the video dialog's tile of the videos the user has hidden. A sunken panel
// with the title "Hidden Videos", a one-column list of the hidden panels' names, the instruction
// "select to display video" and a collapse button. A click on an entry takes it off the list and
// asks for that video again; the dialog's window decides where the tile goes, and whether it is
// shown or collapsed to the dialog's show button.
//
// Entries name their participant by user id, never by the participant itself: the dialog on the
// start thread keeps the list (DialogState::hidden) and this panel mirrors it on the GUI thread,
// so an entry can never outlive what it names.
#pragma once

#include <QFrame>
#include <QPixmap>

#include <functional>
#include <vector>

#include "plugins/media/videoconf/video_conf_view.h"

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace videoconf {

class BitmapButton;

class CHiddenVideosList final : public QFrame {
  public:
    struct Actions {
        // The entries clicked back into view (none after a click below the entries).
        std::function<void(std::vector<HiddenEntry> chosen)> show;
        // The collapse button.
        std::function<void()> collapse;
    };

    // Hidden and collapsed until the dialog's window shows it.
    CHiddenVideosList(Actions actions, QWidget* dialog);

    // The dialog's list; entries just clicked stay off it until the dialog has dropped them.
    void SetEntries(const std::vector<HiddenEntry>& entries);
    int Count() const;
    bool Collapsed() const { return collapsed_; }
    void SetCollapsed(bool collapsed) { collapsed_ = collapsed; }
    // The dialog's colour with white texts, or the default look.
    void SetBackground(const QColor* colour);

    // State images of the entries.
    static constexpr int kStateClicked = 1;
    static constexpr int kStateHidden = 2;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnClick(const QPoint& viewportPos);
    void AddEntry(const HiddenEntry& entry);
    void SetState(QListWidgetItem* item, int state);
    void LayOut();

    Actions actions_;
    QLabel* title_;
    QLabel* instruction_;
    QListWidget* list_;
    BitmapButton* collapse_;
    std::vector<QPixmap> stateImages_;
    std::vector<HiddenEntry> shown_;    // the entries the list holds, in order
    std::vector<HiddenEntry> clicked_;  // taken off here, not yet off the dialog's list
    bool collapsed_ = true;
};

}  // namespace videoconf
