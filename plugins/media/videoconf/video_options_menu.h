// The Options menu (menu 203, submenu 0) that the local panel pops up at the cursor: the video
// source, the settings (frame rate, quality, and for the broadcaster the raw image size), the
// camera's dialogs, the snapshot folder and the AVI items. Each action carries its command id as
// its data; the radio groups are action groups.
#pragma once

#include <QMenu>

#include <functional>

#include "plugins/media/videoconf/video_conf_view.h"

namespace videoconf {

class VideoOptionsMenu : public QMenu {
  public:
    // `command` gets the id of every action the user triggers.
    VideoOptionsMenu(bool broadcaster, std::function<void(int)> command, QWidget* parent);
    // Checks and enabling from the dialog's state.
    void Apply(const DialogState& state);
    QAction* Action(int command) const;

  private:
    std::function<void(int)> command_;
    QAction* Add(QMenu* menu, int command, const char* text, class QActionGroup* group);
};

}  // namespace videoconf
