// The viewer's decoder: takes the host's messages in order (on the session link's dispatch
// thread), keeps the picture and the host's last RC_INIT and RC_FORMAT, answers refresh
// requests, and tells its owner what changed. It paints nothing: the picture lives under the
// display lock, which the painting side takes while it reads the pixels.
//
// A format is applied when the next host message arrives, as the host expects. A format that
// cannot give a picture (short, depth other than 8/16/24, empty or huge) is refused and the
// previous picture stays. The host's side commands that concern the picture's owner (the
// Ctrl-Alt-Del answer, clipboard text) count only from the sender of the picture, because
// other viewers' messages on the same channel reach every viewer.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plugins/screen/common/picture_model.h"

namespace rcviewer {

// The largest RC_RECTS message the viewer sends: the whole picture goes in bands of whole
// rows.
inline constexpr std::size_t kMaxBandBytes = 4u << 20;

// An area of the picture, in picture pixels.
struct PictureArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What the decoder tells its owner; called on the decoder's thread, never under the display
// lock.
class DecoderEvents {
  public:
    virtual ~DecoderEvents() = default;
    // Queues a message for the session; waits for the outgoing slot. False when stopping.
    virtual bool Queue(std::vector<std::uint8_t> message) = 0;
    // A new format was applied: the picture was made anew (sizeChanged: its size differs).
    virtual void FormatApplied(bool sizeChanged) {}
    virtual void PictureChanged(PictureArea area) {}
    virtual void CtrlAltDelAnswered() {}
    // Clipboard text from the host, Windows-1252, up to its first NUL.
    virtual void ClipboardFromHost(std::string text) {}
    virtual void ControlTakenBack() {}
};

class ViewerDecoder {
  public:
    explicit ViewerDecoder(DecoderEvents& events) : events_(events) {}
    ViewerDecoder(const ViewerDecoder&) = delete;
    ViewerDecoder& operator=(const ViewerDecoder&) = delete;

    // One host message; sender is the sending user's id ("127.0.0.1" for the session link's
    // own requests).
    void Decode(const std::string& sender, std::span<const std::uint8_t> message);

    // The display lock and the picture it guards.
    std::mutex& DisplayLock() const { return displayLock_; }
    const rc::PictureModel& PictureLocked() const { return picture_; }

    bool HasCtrlAltDelAnswer() const;

  private:
    void ApplyPendingFormat();
    void ApplyRects(std::span<const std::uint8_t> message);
    void SideCommand(const std::string& sender, std::span<const std::uint8_t> message);
    void SendPicture();
    bool FromPictureSender(const std::string& sender) const {
        return havePictureSender_ && sender == pictureSender_;
    }

    DecoderEvents& events_;
    mutable std::mutex displayLock_;
    rc::PictureModel picture_;  // under displayLock_

    // Decoder thread only.
    bool questionPending_ = true;
    bool formatPending_ = false;
    std::vector<std::uint8_t> keptInit_;
    std::vector<std::uint8_t> keptFormat_;
    std::string keptFormatSender_;
    // The sender of the format in use (the sharing host's messages come without a sender
    // block, so it is often empty; other viewers' side commands carry their ids).
    std::string pictureSender_;
    bool havePictureSender_ = false;
    mutable std::mutex stateLock_;
    bool ctrlAltDelAnswer_ = false;
};

// The picture as RC_RECTS messages of whole rows, top first, none over kMaxBandBytes.
std::vector<std::vector<std::uint8_t>> PictureBands(const rc::PictureModel& picture,
                                                    std::size_t maxBytes = kMaxBandBytes);

}  // namespace rcviewer
