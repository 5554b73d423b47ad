// The annotation colour palette on the viewer's toolbar: the strip of the eight colours
// (119 x 15 pixels, cells of 14 pixels with grey lines between) and, 126 pixels right and 2
// pixels above it, the 19 x 19 indicator of the chosen colour. A click reads the pixel under it
// and chooses the colour of the table that matches it exactly; a click on a line between two
// cells chooses nothing.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

namespace rcviewer {

// The colour table: index 0 white, 1 black, 2 red, 3 yellow, 4 green, 5 cyan, 6 blue,
// 7 magenta.
inline constexpr QRgb kAnnotationColours[8] = {0xFFFFFF, 0x000000, 0xFF0000, 0xFFFF00,
                                               0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF};
inline constexpr int kStartColour = 2;

class CColourPalette final : public QWidget {
  public:
    CColourPalette(std::function<void(int)> chosen, QWidget* parent);

    // Shows the index in the indicator (nothing is reported).
    void SetIndex(int index);
    int Index() const { return index_; }
    // The strip as drawn, and where it lies in the control.
    static const QImage& Strip();
    static QPoint StripOrigin() { return QPoint(0, 2); }
    static QRect IndicatorRect() { return QRect(126, 0, 19, 19); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    std::function<void(int)> chosen_;
    int index_ = kStartColour;
};

}  // namespace rcviewer
