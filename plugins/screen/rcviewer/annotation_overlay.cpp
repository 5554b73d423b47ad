/*
 * Turns mouse gestures over the displayed picture into stroke records and hands them to the shared
 * FIFO. The mouse handlers choose a gesture by tool_, and captured_ or banding_ carries it from
 * press to release; text waits in a child box until FinishText closes it. All strokes pass through
 * SendStroke, which applies the display's current scale and adds them to one batch, so they keep
 * their order. While the timer runs the batch waits for a tick; once it is stopped, each stroke
 * leaves at once. A colour choice is posted outside the batch, and each record also carries its
 * own colour.
 */
#include "plugins/screen/rcviewer/annotation_overlay.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QTextDocument>

#include "platform/codepage.h"
#include "platform/debug.h"
#include "plugins/screen/rcviewer/display_widget.h"
#include "plugins/screen/rcviewer/input_batch.h"

namespace rcviewer {
namespace {

constexpr std::int32_t kKeyLeftButton = 0x0001;
constexpr std::int32_t kKeyShift = 0x0004;
constexpr std::int32_t kKeyControl = 0x0008;
constexpr int kTextBoxId = 218;
constexpr int kTextBoxChars = 10;
constexpr std::uint8_t kProofQuality = 2;

}  // namespace

// Other buttons and modifiers add nothing. A left press with Ctrl held gives 1 | 8 = 9.
std::int32_t StrokeKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    std::int32_t flags = 0;
    if (buttons & Qt::LeftButton) flags |= kKeyLeftButton;
    if (modifiers & Qt::ShiftModifier) flags |= kKeyShift;
    if (modifiers & Qt::ControlModifier) flags |= kKeyControl;
    return flags;
}

// "ab\r\ncd" splits into "ab\r" and "cd" and comes out as "ab\ncd\n", 6 bytes.
std::string GatherText(const QString& plain) {
    std::string out;
    const QStringList lines = plain.split('\n');
    for (QString line : lines) {
        while (line.endsWith('\r')) line.chop(1);
        // A line that does not convert is skipped whole, without a line feed, so the lines around
        // it close up.
        const auto bytes = platform::Utf8ToCp1252(line.toStdString());
        if (!bytes) {
            platform::DebugLine("Viewer: a text line outside Windows-1252 is left out");
            continue;
        }
        out += *bytes;
        out += '\n';
        // Windows-1252 has one byte per character, so the cut cannot split one. It can take the
        // last line feed: a first line of 1023 bytes makes 1024 with its feed and is cut back to
        // 1023.
        if (out.size() >= kTextBytes - 1) {
            out.resize(kTextBytes - 1);
            break;
        }
    }
    // A single byte can only be the line feed of one blank line, which is what an empty box gives.
    // Two blank lines make 2 bytes and are sent.
    return out.size() > 1 ? out : std::string();
}

CViewport::CViewport(std::shared_ptr<ViewerShared> shared, DisplayWidget* display)
    : QWidget(display),
      shared_(std::move(shared)),
      display_(display),
      font_("Arial"),
      band_(QRubberBand::Rectangle, this) {
    setObjectName("annotationOverlay");
    setWindowTitle("Transparency");
    setCursor(Qt::ArrowCursor);
    font_.setPixelSize(24);
    timer_.setInterval(kBatchTimerMs);
    connect(&timer_, &QTimer::timeout, this, [this] { FlushBatch(); });
    setGeometry(0, 0, 100, 100);
    hide();
}

CViewport::~CViewport() { timer_.stop(); }

void CViewport::Post(std::vector<std::uint8_t> message) {
    // The GUI thread neither waits nor retries: a message the FIFO refuses is only logged.
    if (!shared_->fifo.Post(std::move(message)))
        platform::DebugLine("Viewer: an annotation message was dropped (stopping)");
}

void CViewport::FlushBatch() {
    if (auto batch = batch_.Flush()) Post(std::move(*batch));
}

rc::StrokeFont CViewport::LogFont() const {
    rc::StrokeFont f;
    const QFontMetrics metrics(font_);
    // A negative height: the character height in pixels.
    f.height = -(font_.pixelSize() > 0 ? font_.pixelSize() : metrics.ascent() + metrics.descent() - metrics.leading());
    // Only two weights are sent: Qt counts anything above medium as bold, so a demi-bold font goes
    // out as 700 and a light one as 400.
    f.weight = font_.bold() ? 700 : 400;
    f.italic = font_.italic() ? 1 : 0;
    f.underline = font_.underline() ? 1 : 0;
    f.strikeOut = font_.strikeOut() ? 1 : 0;
    f.quality = kProofQuality;
    const auto face = platform::Utf8ToCp1252(font_.family().toStdString());
    // The name is cut to one byte less than kFaceNameSize; a family that Windows-1252 cannot spell
    // falls back to the overlay's starting font.
    f.faceName = face ? face->substr(0, rc::kFaceNameSize - 1) : std::string("Arial");
    return f;
}

void CViewport::SendStroke(std::int32_t message, std::int32_t keyFlags, QPoint at,
                           const std::string* text) {
    const DisplayScale& s = display_->Scale();
    rc::StrokeRecord record;
    record.message = message;
    record.keyFlags = keyFlags;
    // Host pixel = view pixel x 100 / percent; the displayed size is at least 1 x 1, so the
    // numerators are never 0.
    record.x = static_cast<std::int32_t>(static_cast<long long>(at.x()) * s.denX / std::max(s.numX, 1));
    // At 50 percent, y = 30 becomes 30 x 100 / 50 = 60. The product is taken in 64 bits so that it
    // cannot overflow before the division.
    record.y = static_cast<std::int32_t>(static_cast<long long>(at.y()) * s.denY / std::max(s.numY, 1));
    record.tool = tool_;
    record.colour = colour_;
    record.thickness = thickness_;
    if (text) {
        record.font = LogFont();
        record.text = *text;
    }
    // Add can hand back messages that are ready to go; they are posted in the order given, ahead
    // of whatever is still gathering.
    for (auto& message : batch_.Add(record)) Post(std::move(message));
    // With the timer stopped no tick would come to send the record, for example when EraseAll is
    // called while no tool is chosen.
    if (!timer_.isActive()) FlushBatch();
}

void CViewport::SetTool(int tool) {
    if (tool == kToolNone) timer_.stop();  // the open text goes out at once
    // Must run before tool_ changes, because the text's record takes its tool number from tool_.
    FinishText();
    if (tool == kToolNone) {
        tool_ = kToolNone;
        Hide();
        return;
    }
    tool_ = tool;
    switch (tool) {
        case kToolText:
            setCursor(Qt::IBeamCursor);
            break;
        case kToolPen:
        case kToolEraser:
        case kToolNotation:
            setCursor(Qt::PointingHandCursor);
            break;
        default:
            setCursor(Qt::CrossCursor);
            break;
    }
    Place();
}

void CViewport::Place() {
    const DisplayScale& s = display_->Scale();
    // Done even while no tool is chosen. The displayed size starts at 0 x 0, hence the lower bound
    // of 1.
    setGeometry(0, 0, std::max(s.displayW, 1), std::max(s.displayH, 1));
    if (tool_ == kToolNone) return;
    show();
    raise();
    // Starting a running QTimer restarts its interval, so repeated calls during a resize would
    // keep putting off the tick.
    if (!timer_.isActive()) timer_.start();
}

void CViewport::Hide() {
    timer_.stop();
    FlushBatch();
    // Ends a gesture under way, so that a release arriving later sends nothing.
    captured_ = banding_ = false;
    band_.hide();
    hide();
    display_->setFocus();
}

void CViewport::SetColour(int index) {
    if (index < 0 || index >= 8) return;
    colour_ = index;
    Post(rc::WriteStateViaWhiteboard(rc::RC_WHITEBOARD_STATE, index));
}

// Travels in the batch like any stroke, so strokes drawn earlier stay ahead of it.
void CViewport::EraseAll() {
    SendStroke(rc::kStrokeEraseAll, 0, QPoint(0, 0));
}

// The caller must have closed an earlier box, since text_ is overwritten here.
void CViewport::OpenText(QPoint at) {
    const QFontMetrics metrics(font_);
    text_ = new platform::qt::TrackedTextBox<platform::qt::Cp1252TextEdit>(this);
    text_->setObjectName("annotationText");
    text_->setProperty("controlId", kTextBoxId);
    text_->setAcceptRichText(false);
    text_->setFont(font_);
    text_->setLineWrapMode(QTextEdit::NoWrap);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The formatting rectangle lies inside the tracker's 3-pixel border.
    text_->document()->setDocumentMargin(0);
    text_->viewport()->setCursor(Qt::IBeamCursor);
    // With an average character width of 11 and a font height of 27 the box starts at 110 x 32.
    text_->setGeometry(QRect(at, QSize(kTextBoxChars * metrics.averageCharWidth(),
                                       metrics.height() + 5)));
    text_->show();
    text_->setFocus();
}

void CViewport::FinishText() {
    if (!text_) return;
    const QPoint at = text_->geometry().topLeft();
    const std::string text = GatherText(text_->toPlainText());
    text_->hide();
    // Deletion waits for the event loop, so a handler of the box that is still running can finish.
    text_->deleteLater();
    text_ = nullptr;
    // One button-down record carries the whole text, placed where the box stood when it closed; no
    // button-up follows.
    if (!text.empty()) SendStroke(rc::kStrokeButtonDown, 0, at, &text);
    display_->update();
}

void CViewport::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    down_ = at;
    // A click beside an open box only closes it; the next click starts a new gesture.
    if (text_) {
        FinishText();
        return;
    }
    downFlags_ = StrokeKeyFlags(event->buttons(), event->modifiers());
    switch (tool_) {
        case kToolEraser:
        case kToolPen:
            SendStroke(rc::kStrokeButtonDown, downFlags_, at);
            captured_ = true;
            return;
        case kToolText:
            OpenText(at);
            return;
        // A notation is complete with its press: neither flag is set, so moves and the release
        // send nothing.
        case kToolNotation:
            SendStroke(rc::kStrokeButtonDown, downFlags_, at);
            return;
        case kToolRectangle:
        case kToolEllipse:
        case kToolCut:
            SendStroke(rc::kStrokeButtonDown, downFlags_, at);
            banding_ = true;
            band_.setGeometry(QRect(at, QSize(1, 1)));
            band_.show();
            return;
        default:
            return;
    }
}

void CViewport::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (captured_) {
        SendStroke(rc::kStrokeMove, StrokeKeyFlags(event->buttons(), event->modifiers()), at);
    } else if (banding_) {
        // Normalizing lets the user drag up or left of the starting point.
        band_.setGeometry(QRect(down_, at).normalized());
    }
}

void CViewport::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    if (captured_) {
        captured_ = false;
        // Qt leaves the released button out of buttons(), so the left bit is missing here: with
        // Shift held the flags are 4, not 5.
        SendStroke(rc::kStrokeButtonUp, StrokeKeyFlags(event->buttons(), event->modifiers()), at);
    } else if (banding_) {
        banding_ = false;
        band_.hide();
        // The rubber band's far corner, with the button-down's key flags.
        SendStroke(rc::kStrokeButtonUp, downFlags_, at);
    }
}

}  // namespace rcviewer
