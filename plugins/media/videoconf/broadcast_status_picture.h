// CBroadcastStatusPicture: the tile the video dialog shows while it shows no video panel. A
// sunken frame like a panel's, one line of text along its top (" Broadcast hasn't started",
// " Broadcast has stopped") and a test picture stretched smoothly below it: the test card in
// picture mode, colour bars otherwise. The dialog's window makes it, places it and deletes it.
#pragma once

#include <QFrame>
#include <QPixmap>
#include <QString>

class QLabel;

namespace videoconf {

class CBroadcastStatusPicture final : public QFrame {
  public:
    CBroadcastStatusPicture(QWidget* dialog, const QString& text, bool pictureMode);
    QString Text() const;
    // The artwork's number: 201 the test card, 202 the colour bars.
    int Bitmap() const { return bitmap_; }
    // White text on the dialog's colour, or the default look.
    void SetBackground(const QColor* colour);

    // The text line's rectangle and the picture's top, in the client area.
    static constexpr int kTextLeft = 1;
    static constexpr int kTextTop = 2;
    static constexpr int kTextRight = 320;
    static constexpr int kTextBottom = 18;
    static constexpr int kPictureTop = 20;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* text_;
    int bitmap_;
    QPixmap picture_;
};

}  // namespace videoconf
