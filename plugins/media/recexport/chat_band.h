// The chat band: the exported chat text, white on black, that scrolls up across the bottom of
// the canvas (or fills the canvas when chat is exported alone). Lines wrap at word boundaries
// within the band width; the content keeps whatever has not scrolled out, up to a bound.
//
// Drawing text needs a QGuiApplication; without one the band stays black.
#pragma once

#include <QFont>
#include <QImage>
#include <string>

namespace recexport {

// Rows of band content kept at most; rows beyond scroll out at once, undrawn.
inline constexpr int kMaxBandRows = 16384;

// The default chat font: "Courier New" (else "Arial"), light, at the pixel size whose line
// height is 20.
QFont DefaultChatFont();

class ChatBand {
  public:
    ChatBand() { SetFont(DefaultChatFont()); }
    // A new black band of width x height; the next line at 0, the visible window at the top.
    void Reset(int width, int height);
    void SetFont(const QFont& font);
    const QFont& Font() const { return font_; }
    int LineHeight() const { return lineHeight_; }

    // Draws the text (UTF-8; a line feed starts a new line) below the last line.
    void Draw(const std::string& text);
    // One scroll step for a frame interval: max(1, line height / (1000 / interval)) rows, up to
    // the end of the content.
    void Step(int frameIntervalMs);
    bool AtEnd() const { return scroll_ >= content_; }
    // Copies the visible window into a 24-bit BGR picture at row y.
    void CopyVisible(QImage& canvas, int y) const;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int ContentHeight() const { return content_; }
    int ScrollPosition() const { return scroll_; }
    int NextLineY() const { return nextY_; }

  private:
    void Grow(int rows);

    QImage image_;
    QFont font_;
    int lineHeight_ = 20;
    int width_ = 0;
    int height_ = 0;
    int content_ = 0;
    int nextY_ = 0;
    int scroll_ = 0;
    bool warned_ = false;
};

}  // namespace recexport
