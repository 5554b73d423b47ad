// The video dialog's panels: a frame with a client edge, a 20-pixel bar of small bitmap
// buttons and the display below it. The local panel ("Local Video") carries the local video's
// controls; a remote panel the participant's name and the hide and snapshot buttons. Panels
// live on the GUI thread and post their commands to the dialog.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QToolButton>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#include "plugins/media/videoconf/video_conf_view.h"
#include "plugins/media/videoconf/video_display.h"

namespace videoconf {

// A button that shows its up bitmap, or its down bitmap while pressed, at the bitmaps' size.
class BitmapButton : public QToolButton {
  public:
    BitmapButton(int id, int upBitmap, int downBitmap, QWidget* parent);
    void SetBitmaps(int upBitmap, int downBitmap);
    int Id() const { return id_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int id_;
    QPixmap up_;
    QPixmap down_;
};

// The picture of one panel: the kept picture stretched smoothly over the widget, or, with the
// picture off, black (bitmap 201 in picture mode).
class CVideoDisplayWidget : public QWidget {
  public:
    CVideoDisplayWidget(std::shared_ptr<CVideoDisplay> display, QWidget* parent);
    ~CVideoDisplayWidget() override;
    void SetPictureOff(bool off);
    void SetPictureMode(bool on);
    const std::shared_ptr<CVideoDisplay>& Display() const { return display_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::shared_ptr<CVideoDisplay> display_;
    bool pictureOff_ = false;
    bool pictureMode_ = false;
};

// What a panel asks of its dialog.
struct PanelActions {
    std::function<void(int command)> command;         // a local panel's command
    std::function<void(std::uint64_t panel)> hide;    // Hide This Viewer
    std::function<void(class CVideoPanel& panel)> snapshot;
    std::function<void()> options;                    // the Options menu at the cursor
    std::function<void(int position, bool end)> scroll;  // the AVI trackbar moved or released
};

class CVideoPanel : public QFrame {
  public:
    CVideoPanel(const PanelState& state, PanelActions actions, QWidget* parent);
    std::uint64_t Id() const { return id_; }
    const std::string& Name() const { return name_; }
    CVideoDisplayWidget* Display() const { return display_; }
    // The dialog's state as far as this panel shows it.
    virtual void Apply(const PanelState& panel, const DialogState& dialog);
    void SetPictureMode(bool on) { display_->SetPictureMode(on); }
    // Static texts white on the colour, or the default look.
    virtual void SetBackground(const QColor* colour);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    virtual void LayOutBar() = 0;
    BitmapButton* AddButton(int id, int up, int down, const char* tip);

    PanelActions actions_;
    BitmapButton* hide_ = nullptr;
    BitmapButton* snapshot_ = nullptr;

  private:
    std::uint64_t id_;
    std::string name_;
    CVideoDisplayWidget* display_ = nullptr;
};

class CLocalVideoPanel final : public CVideoPanel {
  public:
    CLocalVideoPanel(const PanelState& state, PanelActions actions, QWidget* parent);
    void Apply(const PanelState& panel, const DialogState& dialog) override;

  protected:
    void LayOutBar() override;

  private:
    void ApplyAviBar(const DialogState& dialog);

    BitmapButton* broadcast_;
    BitmapButton* stop_;
    BitmapButton* preview_;
    BitmapButton* options_;
    // The AVI player's control bar: the position trackbar (id 130) and the time text.
    QSlider* trackbar_;
    QLabel* timeText_;
    bool aviSource_ = false;
    bool wideTime_ = false;
};

class CRemoteVideoPanel final : public CVideoPanel {
  public:
    CRemoteVideoPanel(const PanelState& state, PanelActions actions, QWidget* parent);
    void Apply(const PanelState& panel, const DialogState& dialog) override;
    void SetBackground(const QColor* colour) override;

  protected:
    void LayOutBar() override;

  private:
    QLabel* nameLabel_;
};

// A surface on the dialog's colour with its texts white, or back to the default look (null).
void ApplyDialogColour(QWidget* surface, std::initializer_list<QWidget*> texts, const QColor* colour);

// The dialog's font: sans-serif at 14 pixels, normal weight.
QFont DialogFont();
// The AVI player's time text: the dialog's font at the largest size whose longest text fits
// the 62-pixel text, or the 92-pixel one when the duration needs hours.
QFont TimeTextFont(bool wide);
// A bitmap of the dialog's artwork by its number.
QPixmap VideoBitmap(int number);

}  // namespace videoconf
