/*
 * Turns the host's message stream into a picture and into events for the owner. Decode first
 * settles what earlier messages left waiting, then acts on the new one by its first byte. Picture
 * changes are made under the display lock, and the owner is told after the lock is released,
 * because its handlers may wait. The last init and format messages are kept as raw bytes, so that
 * a refresh request can be answered by sending them again ahead of the picture.
 */
#include "plugins/screen/rcviewer/viewer_decoder.h"

#include <algorithm>

#include "platform/debug.h"

namespace rcviewer {
namespace {

// A format that can give a picture: whole, a depth of 8, 16 or 24, and a size within the
// picture model's bound.
bool Usable(std::span<const std::uint8_t> message) {
    const auto format = rc::ReadFormat(message);
    if (!format) return false;
    const int bpp = rc::BytesPerPixel(format->bitsPerPixel);
    if (bpp == 0 || format->captureWidth <= 0 || format->captureHeight <= 0) return false;
    // Multiplied in 64 bits: two positive ints times 3 bytes a pixel stay below 2^64, while an int
    // product could overflow and pass the bound.
    const std::uint64_t bytes = static_cast<std::uint64_t>(format->captureWidth) *
                                static_cast<std::uint64_t>(format->captureHeight) *
                                static_cast<std::uint64_t>(bpp);
    return bytes <= rc::kMaxPictureBytes;
}

}  // namespace

bool ViewerDecoder::HasCtrlAltDelAnswer() const {
    std::lock_guard lock(stateLock_);
    return ctrlAltDelAnswer_;
}

void ViewerDecoder::Decode(const std::string& sender, std::span<const std::uint8_t> message) {
    if (message.empty()) return;
    // The Ctrl-Alt-Del question goes out once, on the first message that is not empty.
    if (questionPending_) {
        questionPending_ = false;
        events_.Queue(rc::WriteCtrlAltDel());
    }
    // Runs before the switch, so a second RC_FORMAT in a row cannot overwrite keptFormat_ before
    // the first has been applied.
    if (formatPending_) {
        formatPending_ = false;
        ApplyPendingFormat();
    }
    switch (message[0]) {
        case rc::RC_RECTS:
            ApplyRects(message);
            break;
        case rc::RC_PALETTE: {
            bool changed = false;
            PictureArea all;
            {
                std::lock_guard lock(displayLock_);
                changed = picture_.Apply(message);
                // Without a format the area keeps width 0, and the palette change below raises no
                // event.
                if (changed && picture_.Format())
                    all = {0, 0, picture_.Format()->captureWidth, picture_.Format()->captureHeight};
            }
            if (!changed) platform::DebugLine("---> Invalid length on palette change data");
            if (changed && all.width > 0) events_.PictureChanged(all);
            break;
        }
        case rc::RC_FORMAT:
            if (!Usable(message)) {
                platform::DebugLine("Viewer: a format without a usable picture was refused");
                break;
            }
            // Only stored here; the picture stays as it is until the next message arrives.
            keptFormat_.assign(message.begin(), message.end());
            keptFormatSender_ = sender;
            formatPending_ = true;
            break;
        case rc::RC_INIT:
            keptInit_.assign(message.begin(), message.end());
            break;
        case rc::RC_SIDE:
            SideCommand(sender, message);
            break;
        case rc::RC_REFRESH_ALL:
            // The order is init, format, pixels, as a receiver needs the format to read the
            // pixels. Queue returns false when stopping, which ends the answer early.
            if (!keptInit_.empty() && !events_.Queue(keptInit_)) break;
            if (!keptFormat_.empty() && !events_.Queue(keptFormat_)) break;
            SendPicture();
            break;
        case rc::RC_REFRESH_PICTURE:
            SendPicture();
            break;
        default:
            break;
    }
}

void ViewerDecoder::ApplyPendingFormat() {
    bool sizeChanged = false;
    {
        std::lock_guard lock(displayLock_);
        // Read before Apply replaces the format, as the size comparison needs the old values. The
        // first format counts as a size change.
        const auto before = picture_.Format();
        if (!picture_.Apply(keptFormat_)) return;
        const auto& now = *picture_.Format();
        sizeChanged = !before || before->captureWidth != now.captureWidth ||
                      before->captureHeight != now.captureHeight;
    }
    // Set only after Apply succeeded, so a format that fails leaves the earlier sender in charge
    // of side commands.
    pictureSender_ = keptFormatSender_;
    havePictureSender_ = true;
    events_.FormatApplied(sizeChanged);
}

void ViewerDecoder::ApplyRects(std::span<const std::uint8_t> message) {
    PictureArea dirty;
    {
        std::lock_guard lock(displayLock_);
        if (!picture_.Apply(message)) return;
        // Joins the changed rectangles into one bounding area. For 30x40 at 10,20 and 5x5 at 50,10
        // the edges become 10, 10, 55 and 60, which gives 45x50 at 10,10.
        int left = 1 << 30, top = 1 << 30, right = 0, bottom = 0;
        for (const rc::RectHeader& r : picture_.LastRects()) {
            left = std::min(left, r.x);
            top = std::min(top, r.y);
            right = std::max(right, r.x + r.width);
            bottom = std::max(bottom, r.y + r.height);
        }
        dirty = {left, top, right - left, bottom - top};
    }
    events_.PictureChanged(dirty);
}

void ViewerDecoder::SideCommand(const std::string& sender, std::span<const std::uint8_t> message) {
    // The second byte selects the command, so a lone RC_SIDE byte is ignored.
    if (message.size() < 2) return;
    switch (message[1]) {
        case rc::kSideControl:
            // [14][12] alone is the host's take-back; [14][12][on] is another viewer's switch.
            if (message.size() == 2) events_.ControlTakenBack();
            break;
        case rc::kSideCtrlAltDel:
            if (!FromPictureSender(sender)) break;
            {
                // This flag has its own lock, so HasCtrlAltDelAnswer need not wait for the display
                // lock.
                std::lock_guard lock(stateLock_);
                ctrlAltDelAnswer_ = true;
            }
            events_.CtrlAltDelAnswered();
            break;
        case rc::kSideClipboard:
            if (!FromPictureSender(sender)) {
                platform::DebugLine("Viewer: clipboard text of another sender ignored");
                break;
            }
            // The text starts after the two command bytes; a message of just those two gives an
            // empty span.
            events_.ClipboardFromHost(rc::ClipboardText(message.subspan(2)));
            break;
        default:
            break;
    }
}

void ViewerDecoder::SendPicture() {
    std::vector<std::vector<std::uint8_t>> bands;
    {
        // The pixels are copied into bands under the lock and queued after it, since Queue can
        // wait for the outgoing slot and would hold up painting meanwhile.
        std::lock_guard lock(displayLock_);
        if (!picture_.HasPicture()) return;
        bands = PictureBands(picture_);
    }
    for (auto& band : bands) {
        if (!events_.Queue(std::move(band))) return;
    }
}

std::vector<std::vector<std::uint8_t>> PictureBands(const rc::PictureModel& picture,
                                                    std::size_t maxBytes) {
    std::vector<std::vector<std::uint8_t>> bands;
    if (!picture.HasPicture()) return bands;
    const int width = picture.Format()->captureWidth;
    const int height = picture.Format()->captureHeight;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * picture.PixelBytes();
    const std::size_t room = maxBytes > rc::kRectMessageHeadSize ? maxBytes - rc::kRectMessageHeadSize : 0;
    // At least one row a band, or the loop would not advance when the room is smaller than a row.
    // With 400 rows a band, a height of 1080 gives bands at y 0, 400 and 800 with 400, 400 and 280
    // rows.
    const int rowsPerBand = static_cast<int>(std::max<std::size_t>(1, room / rowBytes));
    for (int y = 0; y < height; y += rowsPerBand) {
        const int rows = std::min(rowsPerBand, height - y);
        const auto pixels = picture.Pixels().subspan(static_cast<std::size_t>(y) * rowBytes,
                                                     static_cast<std::size_t>(rows) * rowBytes);
        std::vector<std::uint8_t> message;
        message.reserve(rc::kRectMessageHeadSize + pixels.size());
        rc::AppendRect(message, rc::RectHeader{0, y, width, rows, 0}, pixels);
        bands.push_back(std::move(message));
    }
    return bands;
}

}  // namespace rcviewer
