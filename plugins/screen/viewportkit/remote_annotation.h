// CRemoteAnnotation: what the shared PC keeps of one viewer who draws on its screen: the
// sender's id, its pen state (tool, colour, thickness and last point) and its text font. The
// frame keeps one per sender, in the order they first drew, until it is destroyed, so that a
// sender's button-down, moves and button-up form one stroke even when other senders' records
// (or the local user's drawing) come in between. ApplyRemoteRecord draws one record into the
// overlay; both run on the GUI thread.
#pragma once

#include <QFont>
#include <QPoint>
#include <cstdint>
#include <string>

#include "plugins/screen/common/rc_messages.h"
#include "plugins/screen/viewportkit/viewport_overlay.h"

namespace viewportkit {

// One record of a viewer, in overlay coordinates, as the frame hands it on.
struct RemoteRecord {
    int tool = 0;
    int colour = 0;
    int thickness = 0;
    std::uint32_t message = 0;
    QPoint at;
    rc::StrokeFont font;  // text records only
    std::string text;     // Windows-1252, without its NUL; text records only
};

class CRemoteAnnotation {
  public:
    explicit CRemoteAnnotation(std::string sender);

    const std::string& Sender() const { return sender_; }
    PenState& Pen() { return pen_; }
    const QFont& Font() const { return font_; }
    // Takes a text record's font.
    void SetFont(const rc::StrokeFont& font);

  private:
    std::string sender_;
    PenState pen_;
    rc::StrokeFont logFont_;
    QFont font_;
};

// The largest thickness a record may set; thicker records are drawn at this width.
inline constexpr int kMaxRemoteThickness = 64;

// Stores the record's tool, colour and thickness in the annotation and draws what it asks for.
// A colour outside the table draws nothing (tool and thickness are still stored); a cut (tool 6)
// from a viewer draws nothing. Erase-all is the caller's: it clears the local drawing too.
void ApplyRemoteRecord(CRemoteAnnotation& annotation, CViewport& overlay,
                       const RemoteRecord& record);

}  // namespace viewportkit
