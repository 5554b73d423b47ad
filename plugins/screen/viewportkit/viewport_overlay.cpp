/*
 * Draws into an in-memory layer and shows it over the screen through a shaped, frameless window.
 * An input-only X window takes the pointer and keys; nativeEventFilter turns its raw events into
 * strokes, rubber bands, text boxes and lifted cuts. A drawing tool builds a mask, fills it in the
 * layer's image, adds it to the drawn region and calls Redraw, which reshapes and repaints the
 * drawing window. Typed text and a lifted piece stay in windows of their own until CommitText or
 * EndCut settles them, and a left press does that before a tool may start. Stacking order matters:
 * drawing window, input window, then cut and text box on top.
 */
#include "plugins/screen/viewportkit/viewport_overlay.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTextBlock>
#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/screen/viewportkit/x11_desktop.h"

namespace viewportkit {
namespace {

// Glyphs of the X cursor font.
constexpr std::uint16_t kCursorPencil = 86;
constexpr std::uint16_t kCursorCross = 34;
constexpr std::uint16_t kCursorDot = 38;
constexpr std::uint16_t kCursorArrow = 132;
constexpr QRgb kGrey = 0x808080;  // the stock grey brush

std::uint16_t CursorGlyph(int tool) {
    switch (tool) {
        case kToolPen: return kCursorPencil;
        case kToolEraser: return kCursorDot;
        case kToolNotation: return kCursorArrow;
        default: return kCursorCross;
    }
}

// Turns a line path into the outline of its stroke, an area that ShapeMask::FromPath can then take
// like any closed shape.
QPainterPath Widened(const QPainterPath& path, int width, Qt::PenCapStyle cap,
                     Qt::PenJoinStyle join) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(join);
    return stroker.createStroke(path);
}

// The glyphs of a text drawn with its cell's top-left corner at `at`.
QPainterPath TextPath(const QFont& font, QPoint at, const QString& text) {
    // Winding fill keeps overlapping outlines solid; under the default odd-even rule the overlaps
    // would become holes.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // addText expects the baseline, so the ascent is added to the cell's top: a top of 100 and an
    // ascent of 40 put the baseline at 140.
    path.addText(QPointF(at.x(), at.y() + QFontMetrics(font).ascent()), font, text);
    return path;
}

// (The bounding box with its right edge one pixel in) less the glyphs: the text's plate.
ShapeMask TextPlate(const QPainterPath& glyphs, bool rightEdgeIn) {
    // The box is gathered from the mask's set pixels rather than from the font metrics, so it fits
    // the glyphs tightly. Mask pixels count from area's corner, which is added to get back to the
    // caller's coordinates. Because the glyphs are subtracted at the end, filling the plate gives
    // a coloured box with the letters left out.
    const ShapeMask p = ShapeMask::FromPath(glyphs);
    QRect box;
    for (int y = 0; y < p.bits.height(); ++y) {
        const uchar* row = p.bits.constScanLine(y);
        for (int x = 0; x < p.bits.width(); ++x)
            if (row[x] != 0) box |= QRect(p.area.x() + x, p.area.y() + y, 1, 1);
    }
    // No pixel is set for, say, a line of blanks. The callers test the area for emptiness before
    // uniting the plate with anything.
    if (box.isEmpty()) return ShapeMask::FromRect(QRect());
    // A box over columns 10 to 30 becomes 10 to 29, so glyph pixels in column 30 fall outside the
    // plate.
    if (rightEdgeIn) box.setRight(box.right() - 1);
    ShapeMask plate = ShapeMask::FromRect(box);
    plate.Subtract(p);
    return plate;
}

// Replaces the window's bounding shape with the region, given relative to the window's own corner.
// An empty region sends zero rectangles, which leaves nothing of the window visible rather than
// making it a full rectangle again.
void SetShapeRects(std::uint32_t window, const QRegion& region) {
    xcb_connection_t* c = QtConnection();
    if (!c || window == 0) return;
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : region)
        rects.push_back({static_cast<std::int16_t>(r.x()), static_cast<std::int16_t>(r.y()),
                         static_cast<std::uint16_t>(r.width()),
                         static_cast<std::uint16_t>(r.height())});
    // The unsorted ordering makes no promise to the server about the order of the rectangles, so
    // any sequence is valid.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                         window, 0, 0, static_cast<std::uint32_t>(rects.size()), rects.data());
    xcb_flush(c);
}

// Only queues the request; the caller flushes the connection. Format 8 makes the length a count of
// bytes, without the closing zero.
void SetName(std::uint32_t window, const char* name) {
    xcb_connection_t* c = QtConnection();
    if (!c) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(std::strlen(name)), name);
}

}  // namespace

// An index outside the table's eight entries gets entry 2 instead of reading past the end.
QRgb ColourOf(int index) { return index >= 0 && index < 8 ? kColourTable[index] : kColourTable[2]; }

// The sign of height chooses its meaning: -20 sets a pixel size of 20 as it is, 20 asks for a line
// no taller than 20 pixels, and 0 stands for size 16 without any fitting.
QFont FontFromHeight(int height, const QString& face, int weight, bool italic) {
    QFont font(face);
    font.setStyleStrategy(QFont::NoAntialias);
    if (weight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp(weight / 10 * 10 / 10, 1, 1000)));
    font.setItalic(italic);
    const int h = std::abs(height == 0 ? 16 : height);
    font.setPixelSize(h);
    if (height > 0) {
        // A cell height: shrink until the font's line height fits it.
        for (int px = h; px > 1; --px) {
            // Starts at the full height and steps down one pixel at a time, so the largest fitting
            // size wins. With h at 48 and a line height of 55 at that size, 47 is tried next. If
            // nothing fits, size 2 remains.
            font.setPixelSize(px);
            if (QFontMetrics(font).height() <= h) break;
        }
    }
    return font;
}

// ---- CDrawingWnd -------------------------------------------------------------------------

CDrawingWnd::CDrawingWnd(CViewport& owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus),
      owner_(owner) {
    // Showing the window must not take the keyboard focus from the program the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // paintEvent covers each exposed pixel itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle("VistaroDraw");
}

// Shapes the window to the layer's region, together with a rectangle the caller wants kept
// visible. No copy of extra is held here, so a caller that still needs it has to pass it again on
// the next call.
void CDrawingWnd::ApplyShape(const QRect& extra) {
    SetShapeRects(static_cast<std::uint32_t>(winId()), owner_.Layer().Region(extra));
    update();
}

void CDrawingWnd::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Source and target use the same rectangle: a point in the window is the same point in the
    // layer's image, with no offset to apply.
    p.drawImage(event->rect().topLeft(), owner_.Layer().Memory(), event->rect());
}

// ---- CCutWnd -----------------------------------------------------------------------------

CCutWnd::CCutWnd(CViewport& owner, const QImage& piece)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint),
      owner_(owner),
      piece_(piece) {
    setWindowTitle("VistaroCut");
    setCursor(Qt::SizeAllCursor);
    // The window has to be able to hold the focus, or the Delete key would not reach
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
}

void CCutWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, piece_);
    QPen dotted(Qt::black, 1, Qt::DotLine);
    p.setPen(dotted);
    // A one-pixel pen draws one pixel beyond the rectangle's width, hence the last adjustment. In
    // a window 100 wide the frame runs from column 1 to 98, one pixel in on both sides.
    p.drawRect(QRect(1, 1, width() - 2, height() - 2).adjusted(0, 0, -1, -1));
}

void CCutWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    // Screen coordinates are kept because widget coordinates would shift as the window follows the
    // pointer.
    pressGlobal_ = event->globalPosition().toPoint();
    pressPos_ = pos();
}

void CCutWnd::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) move(pressPos_ + event->globalPosition().toPoint() - pressGlobal_);
}

void CCutWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) return;
    dragging_ = false;
    const QPoint by = event->globalPosition().toPoint() - pressGlobal_;
    // The window first returns to its start; MoveCut then places it from the viewport's own
    // rectangle, so the two stay in step. During the drag only the window moves, not the cut's
    // masks. A release without movement changes nothing.
    move(pressPos_);
    if (!by.isNull()) owner_.MoveCut(by);
}

// Delete drops the piece without pasting it. EndCut hands this window to deleteLater, since this
// handler is still running inside it.
void CCutWnd::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete)
        owner_.EndCut(false);
    else
        QWidget::keyPressEvent(event);
}

// ---- CTextBox ----------------------------------------------------------------------------

CTextBox::CTextBox(CViewport& owner, const QFont& font) : owner_(owner) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::X11BypassWindowManagerHint);
    setFont(font);
    // Without wrapping, one document block is one visible line, which is how CommitText draws the
    // text.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // CommitText finds the text's start by a fixed offset from the box's corner, so the document
    // must add no margin of its own.
    document()->setDocumentMargin(0);
    setCursor(Qt::IBeamCursor);
}

void CTextBox::Placed(const QRect& geometry) { owner_.TextBoxPlaced(geometry); }

// ---- CViewport ---------------------------------------------------------------------------

CViewport::CViewport(Owner& owner, QPoint origin, QSize workSize)
    : owner_(owner),
      origin_(origin),
      layer_(workSize),
      drawing_(std::make_unique<CDrawingWnd>(*this)),
      font_(FontFromHeight(48, "Arial")) {
    xcb_connection_t* c = QtConnection();
    if (c) {
        input_ = xcb_generate_id(c);
        // The values must follow the bit order of the mask: override-redirect first, then the
        // events. The window is input-only, so it draws nothing, and it stays one pixel in size
        // until Place is called.
        const std::uint32_t values[] = {
            1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                   XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(c, 0, input_, QtRoot(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                          values);
        SetName(input_, "VistaroVP");
        const char cls[] = "Viewportkit.Viewport\0Viewportkit.Viewport";
        // WM_CLASS holds two strings, each closed by a zero byte. sizeof counts both zeros, where
        // strlen would stop at the first.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, input_, XCB_ATOM_WM_CLASS,
                            XCB_ATOM_STRING, 8, sizeof cls, cls);
        xcb_flush(c);
    }
    // Forces the native window into existence before its class and shape are set.
    drawing_->winId();
    SetWindowClass(drawing_.get(), "AfxWnd42");
    drawing_->ApplyShape();
    // No QWidget stands behind input_, so its events are picked out of the application's native
    // event stream.
    qApp->installNativeEventFilter(this);
}

CViewport::~CViewport() {
    // The filter goes first, so that no event reaches a viewport being taken apart. The text box
    // and the cut window follow, as both hold a reference to this object.
    qApp->removeNativeEventFilter(this);
    text_.reset();
    cut_.reset();
    if (xcb_connection_t* c = QtConnection(); c && input_ != 0) {
        xcb_destroy_window(c, input_);
        xcb_flush(c);
    }
}

std::uint32_t CViewport::DrawingWindowId() { return XWindowId(drawing_.get()); }

// rect is in overlay coordinates; adding origin_ gives the screen position. Both windows get the
// same corner, which lets a press in the input window be used directly as a point in the layer.
void CViewport::Place(const QRect& rect) {
    rect_ = rect;
    drawing_->setGeometry(QRect(origin_ + rect.topLeft(), rect.size()));
    if (xcb_connection_t* c = QtConnection(); c && input_ != 0) {
        const QPoint at = origin_ + rect.topLeft();
        // The values follow the order of the mask bits: x, y, width, height. X refuses a size of
        // zero, so an empty rectangle still gives a one-pixel window.
        const std::uint32_t values[] = {static_cast<std::uint32_t>(at.x()),
                                        static_cast<std::uint32_t>(at.y()),
                                        static_cast<std::uint32_t>(std::max(rect.width(), 1)),
                                        static_cast<std::uint32_t>(std::max(rect.height(), 1))};
        xcb_configure_window(c, input_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(c);
    }
}

// Calling this with true while the window is already shown is useful too: it renews the cursor for
// the current tool and puts the window back on top.
void CViewport::ShowInput(bool shown) {
    xcb_connection_t* c = QtConnection();
    if (!c || input_ == 0) return;
    if (shown) {
        // The tool's cursor.
        xcb_font_t font = xcb_generate_id(c);
        xcb_open_font(c, font, 6, "cursor");
        xcb_cursor_t cursor = xcb_generate_id(c);
        const std::uint16_t glyph = CursorGlyph(pen_.tool);
        // In the X cursor font each shape's mask is the glyph after it, hence glyph + 1. The
        // colours are a black foreground on a white background.
        xcb_create_glyph_cursor(c, cursor, font, font, glyph, glyph + 1, 0, 0, 0, 0xFFFF, 0xFFFF,
                                0xFFFF);
        xcb_change_window_attributes(c, input_, XCB_CW_CURSOR, &cursor);
        // The server keeps the cursor alive while the window uses it, so the ids can be released
        // at once.
        xcb_free_cursor(c, cursor);
        xcb_close_font(c, font);
        xcb_map_window(c, input_);
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, input_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    } else {
        xcb_unmap_window(c, input_);
        // With the window unmapped the button release may never arrive, so a stroke or band in
        // progress ends here.
        captured_ = banding_ = false;
        if (band_) band_->hide();
    }
    xcb_flush(c);
    inputShown_ = shown;
}

void CViewport::ShowDrawing(bool shown) {
    displayed_ = shown;
    if (shown) {
        drawing_->show();
        drawing_->raise();
        // Raising the drawing window has put it over the input window, which must come back on top
        // to receive the presses.
        if (inputShown_) ShowInput(true);
    } else {
        drawing_->hide();
    }
}

// Raises from the bottom up: drawing window, input window, cut, text box. Another order would let
// the input window cover the cut or the box and take their clicks.
void CViewport::BringToTop() {
    if (displayed_) {
        drawing_->raise();
        drawing_->update();
    }
    if (inputShown_) ShowInput(true);
    if (cut_) cut_->raise();
    if (text_) text_->raise();
}

void CViewport::SelectColor(QRgb rgb) {
    // The top byte is ignored, so 0xFFFF0000 matches 0x00FF0000. A colour missing from the table
    // leaves the pen as it was, and the owner hears nothing.
    for (int i = 0; i < 8; ++i)
        if ((kColourTable[i] & 0xFFFFFF) == (rgb & 0xFFFFFF)) {
            pen_.colour = i;
            owner_.ColourChosen(i);
            return;
        }
}

void CViewport::Redraw() {
    // While a piece is lifted, its rectangle stays part of the window's shape although its drawn
    // pixels have left the layer.
    drawing_->ApplyShape(cut_ ? cutRect_ : QRect());
    drawing_->repaint();
}

// Draws one segment from the last point to the new one and makes the new point the next start, so
// successive motion events form a connected line. Tools other than pen and eraser are ignored.
void CViewport::DrawStroke(PenState& state, QPoint to) {
    if (state.tool != kToolEraser && state.tool != kToolPen) return;
    QPainterPath line;
    line.moveTo(state.last);
    line.lineTo(to);
    state.last = to;
    // The eraser is two pixels wider than the pen, so at thickness 4 it clears a track of 6. Round
    // caps cover the corners where segments meet.
    const int width = state.tool == kToolEraser ? state.thickness + 2 : state.thickness;
    const ShapeMask s = ShapeMask::FromPath(Widened(line, width, Qt::RoundCap, Qt::RoundJoin));
    if (state.tool == kToolEraser) {
        layer_.Remove(s);
    } else {
        layer_.Fill(s, ColourOf(state.colour));
        layer_.Add(s);
    }
    Redraw();
}

// Handles the tools that don't draw freehand. Rectangle, ellipse and cut only open a band here;
// FinishBand does their work on release, while text and notation act at once.
void CViewport::ToolDown(PenState& state, QPoint at) {
    switch (state.tool) {
        case kToolRectangle:
        case kToolEllipse:
        case kToolCut:
            banding_ = true;
            bandStart_ = at;
            if (!band_) band_ = std::make_unique<QRubberBand>(QRubberBand::Rectangle);
            band_->setGeometry(QRect(ToRoot(at), QSize(1, 1)));
            band_->show();
            return;
        case kToolText:
            StartText(at);
            return;
        case kToolNotation:
            DrawNotation(state, at);
            return;
        default:
            return;
    }
}

ShapeMask CViewport::FrameRegion(const QRect& r, int w) {
    ShapeMask m = ShapeMask::FromRect(r);
    // A frame of 100 by 60 with w at 5 loses an inner 90 by 50. For 8 by 8 the inner size would be
    // -2, which is invalid, so the shape stays solid.
    const QRect inner = r.adjusted(w, w, -w, -w);
    if (inner.isValid()) m.Subtract(ShapeMask::FromRect(inner));
    return m;
}

ShapeMask CViewport::RingRegion(const QRect& r, int w) {
    QPainterPath outer;
    outer.addEllipse(QRectF(r));
    ShapeMask m = ShapeMask::FromPath(outer);
    const QRect inner = r.adjusted(w, w, -w, -w);
    if (inner.isValid()) {
        QPainterPath hole;
        hole.addEllipse(QRectF(inner));
        m.Subtract(ShapeMask::FromPath(hole));
    }
    return m;
}

void CViewport::FinishBand(PenState& state, QRect band) {
    // A drag up or to the left gives negative sizes, which are turned into an ordinary rectangle
    // before use.
    band = band.normalized();
    if (state.tool == kToolCut) {
        if (band.width() > 1 && band.height() > 1) StartCut(band);
        return;
    }
    const ShapeMask shape = state.tool == kToolRectangle ? FrameRegion(band, state.thickness)
                                                         : RingRegion(band, state.thickness);
    layer_.Fill(shape, ColourOf(state.colour));
    layer_.Add(shape);
    Redraw();
    BringToTop();
}

// Stamps a numbered arrow whose tip is at the pressed point and whose shaft runs down to the left.
// For a press at (100, 100) the shaft goes from (98, 102) to (88, 112), and the number's cell
// starts at (85, 113). The counter then moves on for the next press.
void CViewport::DrawNotation(PenState& state, QPoint at) {
    const int x = at.x(), y = at.y();
    const QFont font = FontFromHeight(22, "Arial");
    const ShapeMask number = TextPlate(TextPath(font, QPoint(x - 15, y + 13), QString::number(notation_)), false);
    QPainterPath arrow;
    arrow.moveTo(x - 2, y + 2);
    arrow.lineTo(x - 12, y + 12);
    arrow.moveTo(x, y);
    arrow.lineTo(x - 6, y);
    arrow.moveTo(x, y);
    arrow.lineTo(x, y + 5);
    ShapeMask a = ShapeMask::FromPath(Widened(arrow, 3, Qt::SquareCap, Qt::MiterJoin));
    // Fills the corner where the two head lines and the shaft meet. Both corner points are
    // inclusive, so the patch is 5 by 4 pixels.
    a.Unite(ShapeMask::FromRect(QRect(QPoint(x - 3, y - 1), QPoint(x + 1, y + 2))));
    if (!number.area.isEmpty()) a.Unite(number);
    layer_.Fill(a, ColourOf(state.colour));
    layer_.Add(a);
    Redraw();
    ++notation_;
}

void CViewport::DrawText(const PenState& state, const QFont& font, QPoint at,
                         const QString& text) {
    const int h = QFontMetrics(font).height();
    ShapeMask region = ShapeMask::FromRect(QRect());
    bool any = false;
    int y = at.y();
    qsizetype start = 0;
    // Each newline closes one line, and only closed lines are drawn: "ab\ncd\n" gives two, while
    // text after the last newline is left out. An empty line draws nothing but still moves y down.
    for (qsizetype end = text.indexOf('\n'); end >= 0; end = text.indexOf('\n', start)) {
        const QString line = text.mid(start, end - start);
        if (!line.isEmpty()) {
            const ShapeMask plate = TextPlate(TextPath(font, QPoint(at.x(), y), line), true);
            if (!plate.area.isEmpty()) {
                region.Unite(plate);
                any = true;
            }
        }
        y += h;
        start = end + 1;
    }
    if (any) {
        layer_.Fill(region, ColourOf(state.colour));
        layer_.Add(region);
    }
    Redraw();
}

void CViewport::StartText(QPoint at) {
    // An open box is discarded without being drawn; ButtonDown commits it beforehand.
    if (text_) text_.release()->deleteLater();
    const QFontMetrics fm(font_);
    const int c = fm.averageCharWidth();
    const int h = fm.height();
    text_ = std::make_unique<CTextBox>(*this, font_);
    textAt_ = at;
    text_->setGeometry(QRect(ToRoot(at), QSize(10 * c, h + 5)));
    // ApplyShape is called directly because Redraw would pass only the cut's rectangle, and the
    // frame around the box would vanish.
    drawing_->ApplyShape(QRect(QPoint(at.x() - 2, at.y() - 2), QPoint(at.x() + 10 * c - 1, at.y() + h + 6)));
    text_->show();
    text_->raise();
    text_->activateWindow();
    text_->setFocus();
}

void CViewport::TextBoxPlaced(const QRect& box) {
    // The drawing window keeps the drawn region plus the box's frame, two pixels around it.
    const QRect frame = box.translated(-origin_ - rect_.topLeft()).adjusted(-2, -2, 2, 2);
    // The state has to be saved, since ShowInput(false) clears inputShown_. Showing the window
    // again raises it, so the text box is raised last.
    const bool shown = inputShown_;
    if (shown) ShowInput(false);
    drawing_->ApplyShape(frame);
    drawing_->repaint();
    if (shown) ShowInput(true);
    if (text_) text_->raise();
}

void CViewport::CommitText() {
    if (!text_) return;
    // The formatting rectangle's top-left corner, in overlay coordinates.
    const QPoint at = text_->geometry().topLeft() - origin_ - rect_.topLeft() + QPoint(3, 0);
    const QFontMetrics fm(font_);
    ShapeMask region = ShapeMask::FromRect(QRect());
    bool any = false;
    int y = at.y();
    for (QTextBlock block = text_->document()->begin(); block.isValid(); block = block.next()) {
        // At most 256 characters of a line are drawn; the rest is dropped.
        QString line = block.text().left(256);
        while (line.endsWith('\r') || line.endsWith('\n')) line.chop(1);
        if (!line.isEmpty()) {
            const ShapeMask plate = TextPlate(TextPath(font_, QPoint(at.x(), y), line), true);
            if (!plate.area.isEmpty()) {
                region.Unite(plate);
                any = true;
            }
        }
        y += fm.height();
    }
    if (any) {
        // The colour is the pen's at the moment of committing, so a change made while typing
        // applies to the whole text.
        layer_.Fill(region, ColourOf(pen_.colour));
        layer_.Add(region);
    }
    text_->hide();
    // release() empties text_ at once, so a second call returns at the first test, while the
    // widget itself lives until the event loop deletes it.
    text_.release()->deleteLater();
    Redraw();
    BringToTop();
}

void CViewport::StartCut(const QRect& r) {
    cutRect_ = r;
    // The drawn part must be read before it is removed from the layer. cutDrawn_ and cutRest_ then
    // split the rectangle between them: what was drawn, and all the rest.
    cutDrawn_ = layer_.DrawnWithin(r);
    layer_.Remove(cutDrawn_);
    cutRest_ = ShapeMask::FromRect(r);
    cutRest_.Subtract(cutDrawn_);
    cutPiece_ = layer_.Memory().copy(r);
    for (int y = 0; y < r.height(); ++y) {
        const uchar* e = cutRest_.bits.constScanLine(y);
        auto* d = reinterpret_cast<QRgb*>(cutPiece_.scanLine(y));
        // Undrawn pixels turn grey in the lifted piece only, so the user sees the piece as a full
        // rectangle.
        for (int x = 0; x < r.width(); ++x)
            if (e[x] != 0) d[x] = 0xFF000000u | kGrey;
    }
    cut_ = std::make_unique<CCutWnd>(*this, cutPiece_);
    cut_->setGeometry(QRect(ToRoot(r.topLeft()), r.size()));
    cut_->show();
    cut_->raise();
    cut_->activateWindow();
    cut_->setFocus();
    Redraw();
}

// Moves the rectangle and both masks by the same step, as EndCut relies on them lining up. The
// layer's image stays untouched until the paste.
void CViewport::MoveCut(QPoint by) {
    if (!cut_) return;
    cutRect_.translate(by);
    cutDrawn_ = cutDrawn_.Moved(by);
    cutRest_ = cutRest_.Moved(by);
    cut_->move(ToRoot(cutRect_.topLeft()));
    Redraw();
}

void CViewport::EndCut(bool paste) {
    if (!cut_) return;
    if (paste) {
        // Pasting works by OR in two steps. The drawn pixels are blacked out at the target, so OR
        // yields the piece's colour; the piece's undrawn pixels become black, so OR leaves the
        // target's colour alone. Thus 0x000000 | 0xFFFF0000 is red, while 0x123456 | 0xFF000000
        // keeps its 0x123456.
        layer_.Fill(cutDrawn_, 0x000000);
        QImage piece = cutPiece_;
        for (int y = 0; y < piece.height(); ++y) {
            const uchar* e = cutRest_.bits.constScanLine(y);
            auto* d = reinterpret_cast<QRgb*>(piece.scanLine(y));
            for (int x = 0; x < piece.width(); ++x)
                if (e[x] != 0) d[x] = 0xFF000000u;
        }
        QImage& memory = layer_.Memory();
        // A piece dragged partly outside is clipped to the image. With cutRect_ starting at x =
        // -20, the copy begins at column 0 and reads the piece from column 20.
        const QRect target = cutRect_.intersected(memory.rect());
        for (int y = target.top(); y <= target.bottom(); ++y) {
            const auto* s = reinterpret_cast<const QRgb*>(piece.constScanLine(y - cutRect_.y()));
            auto* d = reinterpret_cast<QRgb*>(memory.scanLine(y));
            for (int x = target.left(); x <= target.right(); ++x) d[x] |= s[x - cutRect_.x()];
        }
        layer_.Add(cutDrawn_);
    }
    cut_->hide();
    // Deletion is deferred because the call can come from the cut window's own key handler.
    cut_.release()->deleteLater();
    cutRect_ = QRect();
    Redraw();
    if (inputShown_) ShowInput(true);
}

// The open text and cut are settled first, so their windows close and nothing is left to be drawn
// after the layer has been cleared.
void CViewport::EraseAll() {
    CommitText();
    EndCut(true);
    layer_.Clear();
    Redraw();
}

void CViewport::ButtonDown(QPoint at) {
    if (xcb_connection_t* c = QtConnection()) {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, input_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(c);
    }
    // Must be set before DrawStroke runs, or the new stroke would be joined to the end of the
    // previous one.
    pen_.last = at;
    // A press that settles a text box or a cut is used up by it; the tool starts only with the
    // next press.
    if (text_) {
        CommitText();
        return;
    }
    if (cut_) {
        EndCut(true);
        return;
    }
    if (pen_.tool == kToolPen || pen_.tool == kToolEraser) {
        captured_ = true;
        DrawStroke(pen_, at);  // a press alone leaves a dot
        return;
    }
    ToolDown(pen_, at);
}

// Returning true takes the event away from Qt. Events for windows other than input_ return false
// and go on to their widgets.
bool CViewport::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (input_ == 0 || type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    switch (event->response_type & 0x7F) {
        case XCB_BUTTON_PRESS: {
            auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
            if (e->event != input_) return false;
            if (e->detail == 1)
                ButtonDown(QPoint(e->event_x, e->event_y));
            else if (e->detail == 3)
                owner_.OverlayRightClick();
            return true;
        }
        case XCB_MOTION_NOTIFY: {
            auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
            if (e->event != input_) return false;
            const QPoint at(e->event_x, e->event_y);
            if (captured_) DrawStroke(pen_, at);
            if (banding_ && band_)
                band_->setGeometry(QRect(ToRoot(bandStart_), ToRoot(at)).normalized());
            return true;
        }
        case XCB_BUTTON_RELEASE: {
            auto* e = reinterpret_cast<xcb_button_release_event_t*>(event);
            if (e->event != input_) return false;
            // Releasing another button is swallowed but doesn't end the stroke or band that the
            // left button started.
            if (e->detail != 1) return true;
            const QPoint at(e->event_x, e->event_y);
            if (captured_) {
                captured_ = false;
                owner_.KeepToolsOnTop();
                BringToTop();
            } else if (banding_) {
                banding_ = false;
                if (band_) band_->hide();
                // The size is the plain difference of the points: a drag from x = 10 to 50 gives
                // width 40, columns 10 to 49. It may be negative, which FinishBand sorts out.
                FinishBand(pen_, QRect(bandStart_, QSize(at.x() - bandStart_.x(), at.y() - bandStart_.y())));
            }
            return true;
        }
        case XCB_KEY_PRESS: {
            auto* e = reinterpret_cast<xcb_key_press_event_t*>(event);
            if (e->event != input_) return false;
            // Delete (keycode of scan code 0x53 + 8 on evdev/xfree86: 119) while a cut is lifted.
            if (cut_ && (e->detail == 119 || e->detail == 91)) EndCut(false);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace viewportkit
