// The drawing overlay over the viewport: the drawing window "VistaroDraw" (a borderless
// top-level window whose SHAPE is exactly what is drawn, showing the memory image) and the
// input window "VistaroVP" (an X InputOnly window: it draws nothing and takes the mouse while
// a drawing tool is active). Free-hand pen and eraser, rectangles, ellipses, text, numbered
// notation marks and a cut that lifts part of the drawing. Everything here runs on the GUI
// thread; the frame places the overlay over the viewport or, in full screen, the work area.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QFont>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRubberBand>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "plugins/screen/viewportkit/drawn_layer.h"
#include "platform/qt/text_tracker.h"

namespace viewportkit {

// Tools.
inline constexpr int kToolNone = 0;
inline constexpr int kToolEraser = 1;
inline constexpr int kToolPen = 2;
inline constexpr int kToolRectangle = 3;
inline constexpr int kToolEllipse = 4;
inline constexpr int kToolText = 5;
inline constexpr int kToolCut = 6;
inline constexpr int kToolNotation = 7;

// The colour table: RGB values and indicator bitmaps.
inline constexpr QRgb kColourTable[8] = {0xFFFFFF, 0x000000, 0xFF0000, 0xFFFF00,
                                         0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF};
inline constexpr int kIndicatorBitmaps[8] = {1091, 1087, 1075, 1092, 1090, 1093, 1088, 1089};
// The colour of an index; an index outside the table is drawn in the table's first colour
// after black's neighbour, red (the start colour).
QRgb ColourOf(int index);

struct PenState {
    int tool = kToolNone;
    int colour = 2;
    int thickness = 6;
    QPoint last;
};

// A font as the overlay keeps it: LOGFONT's height sign says what it measures (negative: the
// character height, positive: the cell height).
QFont FontFromHeight(int height, const QString& face, int weight = 0, bool italic = false);

class CViewport;

class CDrawingWnd : public QWidget {
  public:
    explicit CDrawingWnd(CViewport& owner);
    // Sets the window's SHAPE to the drawn region plus an extra rectangle.
    void ApplyShape(const QRect& extra = QRect());

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    CViewport& owner_;
};

class CCutWnd : public QWidget {
  public:
    CCutWnd(CViewport& owner, const QImage& piece);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

  private:
    CViewport& owner_;
    QImage piece_;
    QPoint pressGlobal_;
    QPoint pressPos_;
    bool dragging_ = false;
};

class CTextBox : public platform::qt::TrackedTextBox<QPlainTextEdit> {
  public:
    CTextBox(CViewport& owner, const QFont& font);

  protected:
    void Placed(const QRect& geometry) override;

  private:
    CViewport& owner_;
};

class CViewport : public QObject, public QAbstractNativeEventFilter {
  public:
    struct Owner {
        virtual ~Owner() = default;
        virtual void OverlayRightClick() = 0;  // check Cursor and leave drawing mode
        virtual void KeepToolsOnTop() = 0;
        virtual void ColourChosen(int index) = 0;  // the indicator follows
    };
    // origin: the screen's top-left corner in root coordinates; workSize: the memory image's.
    CViewport(Owner& owner, QPoint origin, QSize workSize);
    ~CViewport() override;

    // Places both windows over a rectangle (screen coordinates).
    void Place(const QRect& rect);
    QRect Rect() const { return rect_; }
    void ShowInput(bool shown);
    bool InputShown() const { return inputShown_; }
    void ShowDrawing(bool shown);
    bool Displayed() const { return displayed_; }
    void BringToTop();

    PenState& Pen() { return pen_; }
    void SetThickness(int t) { pen_.thickness = t; }
    void SelectColor(QRgb rgb);
    const QFont& DrawingFont() const { return font_; }
    void SetDrawingFont(const QFont& font) { font_ = font; }
    int NextNotation() const { return notation_; }
    void ResetNotation() { notation_ = 1; }

    // The drawing operations (overlay coordinates).
    void DrawStroke(PenState& state, QPoint to);
    void ToolDown(PenState& state, QPoint at);
    void FinishBand(PenState& state, QRect band);  // rectangle, ellipse, cut
    void DrawNotation(PenState& state, QPoint at);
    // A viewer's text: each stretch ending with a line feed is one line, the next one font
    // height lower; characters after the last line feed are not drawn.
    void DrawText(const PenState& state, const QFont& font, QPoint at, const QString& text);
    void StartText(QPoint at);
    void CommitText();
    // The text box was moved or resized by its border (screen coordinates).
    void TextBoxPlaced(const QRect& box);
    void StartCut(const QRect& r);
    void MoveCut(QPoint by);
    void EndCut(bool paste);
    void EraseAll();
    bool TextActive() const { return text_ != nullptr; }
    bool CutActive() const { return cut_ != nullptr; }

    static ShapeMask FrameRegion(const QRect& r, int w);
    static ShapeMask RingRegion(const QRect& r, int w);

    DrawnLayer& Layer() { return layer_; }
    std::uint32_t InputWindowId() const { return input_; }
    std::uint32_t DrawingWindowId();
    CDrawingWnd* Drawing() const { return drawing_.get(); }
    QRect CutRect() const { return cutRect_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

  private:
    void ButtonDown(QPoint at);
    void Redraw();
    QPoint ToRoot(QPoint overlay) const { return origin_ + rect_.topLeft() + overlay; }

    Owner& owner_;
    QPoint origin_;
    QRect rect_;
    DrawnLayer layer_;
    std::unique_ptr<CDrawingWnd> drawing_;
    std::uint32_t input_ = 0;
    bool inputShown_ = false;
    bool displayed_ = false;
    PenState pen_;
    QFont font_;
    int notation_ = 1;
    bool captured_ = false;
    bool banding_ = false;
    QPoint bandStart_;
    std::unique_ptr<QRubberBand> band_;
    std::unique_ptr<CTextBox> text_;
    QPoint textAt_;
    std::unique_ptr<CCutWnd> cut_;
    QRect cutRect_;
    ShapeMask cutDrawn_;  // D
    ShapeMask cutRest_;   // E
    QImage cutPiece_;
};

}  // namespace viewportkit
