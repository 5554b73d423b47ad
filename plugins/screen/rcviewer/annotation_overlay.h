// CViewport: the viewer's annotation overlay. A child widget laid exactly over the displayed
// picture of the display widget: hidden while no tool is chosen (the mouse then reaches the
// display), shown and catching the mouse while one is. It turns what the user draws into
// stroke records in host pixels (a rubber band for shapes, a multi-line text box for text,
// Windows-1252 only) and gathers them in the 512-byte stroke batch, which its 180 ms timer
// queues on the viewer's send path. The host draws them; the result comes back in the picture.
//
// Lives on the GUI thread with the display; never waits on the session.
#pragma once

#include <QFont>
#include <QPointer>
#include <QRubberBand>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/qt/cp1252_input.h"
#include "platform/qt/text_tracker.h"
#include "plugins/screen/rcviewer/stroke_batch.h"
#include "plugins/screen/rcviewer/viewer_shared.h"

namespace rcviewer {

class DisplayWidget;

// Tools.
inline constexpr int kToolNone = 0;
inline constexpr int kToolEraser = 1;
inline constexpr int kToolPen = 2;
inline constexpr int kToolRectangle = 3;
inline constexpr int kToolEllipse = 4;
inline constexpr int kToolText = 5;
inline constexpr int kToolCut = 6;
inline constexpr int kToolNotation = 7;

inline constexpr int kStartThickness = 6;
// The text gathered from the box: at most 1023 bytes and its NUL.
inline constexpr std::size_t kTextBytes = 1024;

class CViewport final : public QWidget {
  public:
    CViewport(std::shared_ptr<ViewerShared> shared, DisplayWidget* display);
    ~CViewport() override;

    int Tool() const { return tool_; }
    // Chooses a tool: an open text goes out first; none hides the overlay.
    void SetTool(int tool);
    int Colour() const { return colour_; }
    // Chooses a colour and queues [7][20][index] at once.
    void SetColour(int index);
    int Thickness() const { return thickness_; }
    void SetThickness(int pixels) { thickness_ = pixels; }
    const QFont& TextFont() const { return font_; }
    void SetTextFont(const QFont& font) { font_ = font; }
    // One erase-everything stroke (1357).
    void EraseAll();
    // Lays the overlay over the displayed picture again (after a move, resize or rescale).
    void Place();
    // Sends an open text box's text and closes the box.
    void FinishText();
    platform::qt::Cp1252TextEdit* TextBox() const { return text_; }
    // The batch timer runs while a tool is chosen.
    bool BatchTimerRunning() const { return timer_.isActive(); }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

  private:
    void Hide();
    void OpenText(QPoint at);
    // Builds a record at an overlay point (converted to host pixels) and adds it to the batch.
    void SendStroke(std::int32_t message, std::int32_t keyFlags, QPoint at,
                    const std::string* text = nullptr);
    void FlushBatch();
    void Post(std::vector<std::uint8_t> message);
    rc::StrokeFont LogFont() const;

    std::shared_ptr<ViewerShared> shared_;
    DisplayWidget* display_;
    int tool_ = kToolNone;
    int colour_ = 2;
    int thickness_ = kStartThickness;
    QFont font_;
    QPoint down_;
    std::int32_t downFlags_ = 0;
    bool captured_ = false;
    bool banding_ = false;
    QRubberBand band_;
    // The text box: Windows-1252 only, moved and resized by its hatched border.
    platform::qt::TrackedTextBox<platform::qt::Cp1252TextEdit>* text_ = nullptr;
    StrokeBatch batch_;
    QTimer timer_;
};

// The key flags of a stroke: left button 1, Shift 4, Ctrl 8.
std::int32_t StrokeKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

// The box's lines as the host takes them: each with exactly one line feed (a trailing CR LF,
// LF or CR becomes one), at most 1023 bytes in all; empty when the box gives one byte or none.
// Lines are Windows-1252 already (the box refuses anything else).
std::string GatherText(const QString& plain);

}  // namespace rcviewer
