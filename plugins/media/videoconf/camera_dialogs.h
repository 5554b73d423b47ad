// The camera's two dialogs, our own over V4L2: Video Format lists the camera's pixel formats
// and frame sizes, Video Source the cameras found and the chosen camera's inputs. They show
// lists the dialog fetched beforehand and only answer the user's choice.
#pragma once

#include <QDialog>

#include <optional>

#include "plugins/media/videoconf/video_conf_view.h"

class QComboBox;
class QListWidget;

namespace videoconf {

class VideoFormatDialog : public QDialog {
  public:
    VideoFormatDialog(const FormatChoice& choice, QWidget* parent);
    std::optional<CameraFormat> Chosen() const;

  private:
    FormatChoice choice_;
    QListWidget* list_;
};

class VideoSourceDialog : public QDialog {
  public:
    VideoSourceDialog(const SourceChoice& choice, QWidget* parent);
    SourceAnswer Chosen() const;

  private:
    SourceChoice choice_;
    QComboBox* cameras_;
    QComboBox* inputs_;
};

}  // namespace videoconf
