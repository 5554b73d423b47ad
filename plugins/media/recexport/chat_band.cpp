/*
 * Draws chat text into an off-screen image that can be taller than the visible band, and scrolls
 * it upward frame by frame. Three row numbers run it: nextY_ is where the next line goes, content_
 * is the number of rows available, and scroll_ is the row just below the visible window, whose top
 * is therefore scroll_ - height_. Draw appends text, Step moves the window, and CopyVisible puts
 * it on the canvas. Reset sets the size; with a width or height of 0 Draw does nothing.
 */
#include "plugins/media/recexport/chat_band.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/debug.h"

namespace recexport {
namespace {

constexpr int kDefaultLineHeight = 20;

// Qt's font metrics need a QGuiApplication; a plain QCoreApplication, or none at all, gives false
// here.
bool CanDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// The lines of one paragraph, wrapped within the width like a multi-line edit control: at
// word boundaries, inside a word only when it is wider than the band.
void WrapParagraph(const QString& paragraph, const QFont& font, int width, std::vector<QString>& lines) {
    // A blank line still takes up one line of height.
    if (paragraph.isEmpty()) {
        lines.emplace_back();
        return;
    }
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.push_back(paragraph.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
}

}  // namespace

QFont DefaultChatFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Arial")});
    font.setWeight(QFont::Light);
    font.setPixelSize(kDefaultLineHeight);
    if (!CanDrawText()) return font;
    // A font's height usually exceeds its pixel size, so sizes go down from 20 until the height
    // fits in 20 rows; if none fits, 5 remains.
    for (int pixels = kDefaultLineHeight; pixels > 4; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= kDefaultLineHeight) break;
    }
    return font;
}

void ChatBand::Reset(int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    content_ = height_;
    scroll_ = height_;
    nextY_ = 0;
    image_ = QImage();
    if (width_ > 0 && height_ > 0) {
        image_ = QImage(width_, height_, QImage::Format_RGB32);
        image_.fill(Qt::black);
    }
}

void ChatBand::SetFont(const QFont& font) {
    font_ = font;
    lineHeight_ = CanDrawText() ? std::max(1, QFontMetrics(font_).height()) : kDefaultLineHeight;
}

// Rebuilds the image without the rows already scrolled out and with room for the new ones. With
// height_ 100, nextY_ and scroll_ 120 and one line of 20 rows, 20 rows are dropped, the content is
// 20 + 120 - 20 = 120, and nextY_ and scroll_ become 100, so the same rows stay visible.
void ChatBand::Grow(int rows) {
    const int scrolledOut = scroll_ - height_;
    int newContent = rows + nextY_ - scrolledOut;
    int from = scrolledOut;
    // Past the limit the oldest rows go too, shown or not. Text needing kMaxBandRows + 40 rows
    // leaves nextY_ at -40, and Draw skips the lines that end above the image.
    if (newContent > kMaxBandRows) {
        from += newContent - kMaxBandRows;
        newContent = kMaxBandRows;
    }
    QImage fresh(width_, std::max(newContent, 1), QImage::Format_RGB32);
    fresh.fill(Qt::black);
    for (int r = std::max(from, 0); r < nextY_ && r < image_.height(); ++r) {
        if (r - from >= fresh.height()) break;
        std::memcpy(fresh.scanLine(r - from), image_.constScanLine(r),
                    static_cast<std::size_t>(width_) * 4);
    }
    image_ = std::move(fresh);
    nextY_ -= from;
    content_ = newContent;
    scroll_ = height_;
}

void ChatBand::Draw(const std::string& text) {
    if (width_ <= 0 || height_ <= 0 || text.empty()) return;
    if (!CanDrawText()) {
        if (!warned_) platform::DebugLine("recexport: no QGuiApplication, the chat band stays black");
        warned_ = true;
        return;
    }
    std::vector<QString> lines;
    QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    all.remove(QLatin1Char('\r'));
    for (const QString& paragraph : all.split(QLatin1Char('\n'))) WrapParagraph(paragraph, font_, width_, lines);
    const std::int64_t needed = static_cast<std::int64_t>(lines.size()) * lineHeight_;
    if (content_ - nextY_ < needed) Grow(static_cast<int>(std::min<std::int64_t>(needed, kMaxBandRows * 2)));
    QPainterPath path;
    const int ascent = QFontMetrics(font_).ascent();
    for (const QString& line : lines) {
        // addText takes the baseline, hence the ascent on top of the line's upper edge.
        if (!line.isEmpty() && nextY_ + lineHeight_ > 0) path.addText(0, nextY_ + ascent, font_, line);
        nextY_ += lineHeight_;
    }
    QPainter painter(&image_);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::white);
    painter.drawPath(path);
}

void ChatBand::Step(int frameIntervalMs) {
    if (scroll_ >= content_) return;
    const int perSecond = frameIntervalMs > 0 ? std::max(1, 1000 / frameIntervalMs) : 1;
    // About one line a second: 20 rows at 100 ms a frame move 20 / 10 = 2 rows. At 40 ms, 20 / 25
    // rounds down to 0 and the minimum of 1 row applies.
    scroll_ = std::min(content_, scroll_ + std::max(1, lineHeight_ / perSecond));
}

// The canvas must have three bytes per pixel in blue, green, red order. Rows outside the image
// turn black; canvas columns beyond the band's width keep their content.
void ChatBand::CopyVisible(QImage& canvas, int y) const {
    const int top = scroll_ - height_;
    const int w = std::min(width_, canvas.width());
    for (int r = 0; r < height_; ++r) {
        if (y + r < 0 || y + r >= canvas.height()) continue;
        std::uint8_t* out = canvas.scanLine(y + r);
        const int source = top + r;
        if (source < 0 || source >= image_.height()) {
            std::memset(out, 0, static_cast<std::size_t>(w) * 3);
            continue;
        }
        const auto* in = reinterpret_cast<const QRgb*>(image_.constScanLine(source));
        for (int x = 0; x < w; ++x) {
            out[3 * x] = static_cast<std::uint8_t>(qBlue(in[x]));
            out[3 * x + 1] = static_cast<std::uint8_t>(qGreen(in[x]));
            out[3 * x + 2] = static_cast<std::uint8_t>(qRed(in[x]));
        }
    }
}

}  // namespace recexport
