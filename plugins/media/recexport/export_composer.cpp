/*
 * Replays a recording twice to turn it into pictures and sound. The scan pass collects the
 * summary: which media exist, their times and sizes, and who took part; EndScan derives the video
 * area, the audio setup and a default frame interval from it. LayOut then builds the canvas, and
 * the render pass draws each message on it while CatchUp and FrameCheck write frames to the sink.
 * The order is Scan, EndScan, LayOut, BeginRender, Render and EndRender. Both passes share the
 * screen decoder, the video users and the canvas.
 */
#include "plugins/media/recexport/export_composer.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_io.h"
#include "platform/codepage.h"
#include "platform/debug.h"
#include "plugins/media/audio/voice_packet.h"
#include "plugins/media/video/video_codec.h"
#include "plugins/media/video/video_messages.h"

namespace recexport {
namespace {

constexpr std::size_t kVideoSizeMessage = 5;
constexpr int kDefaultIntervalVideo = 83;
constexpr int kDefaultIntervalScreen = 200;
constexpr int kDefaultIntervalChat = 1000;

// Reads little-endian: bytes 01 02 00 00 give 513. The caller must make sure that four bytes exist
// at the offset. The bytes are widened to unsigned first, so that the shift by 24 cannot overflow
// a signed int.
std::int32_t ReadI32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int32_t>(std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
                                     std::uint32_t{bytes[offset + 2]} << 16 |
                                     std::uint32_t{bytes[offset + 3]} << 24);
}

// The two NUL-terminated strings of a chat message; false when either runs past the end.
bool ReadChat(std::span<const std::uint8_t> message, std::string& sender, std::string& text) {
    const auto* begin = message.data();
    const auto* end = begin + message.size();
    const auto* nul = std::find(begin, end, 0);
    if (nul == end) return false;
    sender.assign(begin, nul);
    // When the first NUL is the last byte, the search starts at end and finds nothing, so the
    // message is refused. Bytes after the second NUL are ignored.
    const auto* second = std::find(nul + 1, end, 0);
    if (second == end) return false;
    text.assign(nul + 1, second);
    return true;
}

}  // namespace

// One sender of video, created by the scan at its first frame and kept for the render. The picture
// is empty until a frame has been decoded, and an empty picture is not drawn.
struct ExportComposer::VideoUser {
    std::string name;
    int tile = 0;  // 1 to 16; 0: no tile
    std::unique_ptr<video::CVideoCodec> decoder;
    std::vector<std::uint8_t> picture;
    std::uint64_t lastFrame = 0;
};

// Defined here, where VideoUser is complete, because users_ owns its entries through unique_ptr.
ExportComposer::ExportComposer() = default;
ExportComposer::~ExportComposer() = default;

// ---- scan ----

void ExportComposer::Scan(std::uint8_t channel, const std::string& sender, std::uint64_t t,
                          std::span<const std::uint8_t> message) {
    switch (channel) {
        case kChannelChat: {
            std::string name;
            std::string text;
            if (!ReadChat(message, name, text)) return;
            summary_.chat = true;
            summary_.lastChat = t;
            // A name is compared with the one before it, and the flag is not taken back once set.
            // RenderChat reads it to decide whether lines need the sender's name in front.
            if (!summary_.lastChatSender.empty() && !name.empty() && name != summary_.lastChatSender)
                summary_.severalChatSenders = true;
            summary_.lastChatSender = name;
            return;
        }
        case kChannelVoice:
            break;
        case kChannelScreen:
            ScanScreen(t, message);
            return;
        case kChannelVideo:
            // Channel 10 carries both speech and pictures, and the first byte tells them apart.
            // Speech leaves the switch and joins the voice path below.
            if (!message.empty() &&
                (message[0] == audio::VIDEO_VOICE_AUDIO || message[0] == audio::VIDEO_VOICE_AUDIO_FIRST))
                break;
            ScanVideo(sender, t, message);
            return;
        default:
            return;
    }
    // Speech only: talk states and the like carry no sound.
    if (!IsSpeechPacket(channel, message)) return;
    summary_.audio = true;
    summary_.lastVoice = t;
    summary_.lastVoiceChannel = channel;
    // Each speech packet overwrites the channel and length, so the last one decides the codec that
    // EndScan sets up.
    summary_.lastVoiceCoded = message.size() - audio::kVoicePacketHeaderSize;
    // More than one name in this set makes EndScan turn mixing on.
    summary_.voiceSenders.insert(sender);
}

void ExportComposer::ScanScreen(std::uint64_t t, std::span<const std::uint8_t> message) {
    if (message.empty()) return;
    switch (message[0]) {
        case rc::RC_FORMAT: {
            // Taken before the flag is set below, so that screenStart keeps the time of the first
            // accepted format.
            const bool first = !summary_.screen;
            if (!screen_.Apply(message)) return;  // refused: the largest size stays
            const auto& f = *screen_.Format();
            // Width and height grow separately: formats of 800x600 and 640x768 give 800x768, which
            // holds both.
            summary_.largestWidth = std::max(summary_.largestWidth, f.captureWidth);
            summary_.largestHeight = std::max(summary_.largestHeight, f.captureHeight);
            if (first) {
                summary_.screen = true;
                summary_.screenStart = t;
            }
            return;
        }
        case rc::RC_RECTS:
            // The scan applies one rectangle message, enough for the still picture that LayOut
            // draws. The others are left to the render.
            if (screen_.HasPicture() && !firstRectsApplied_) {
                screen_.Apply(message);
                firstRectsApplied_ = true;
            }
            return;
        case rc::RC_PALETTE:
            if (message.size() != rc::kPaletteMessageSize) {
                platform::DebugLine("---> Invalid lenght on palette change data");
                return;
            }
            screen_.Apply(message);
            return;
        default:
            return;
    }
}

// The pointer stays good while users_ grows, because the vector holds unique_ptrs and the objects
// do not move. Clearing users_ ends it.
ExportComposer::VideoUser* ExportComposer::FindUser(const std::string& name) {
    for (auto& user : users_)
        if (user->name == name) return user.get();
    return nullptr;
}

void ExportComposer::ScanVideo(const std::string& sender, std::uint64_t t,
                               std::span<const std::uint8_t> message) {
    if (message.empty()) return;
    const std::uint8_t type = message[0];
    if (type == video::VIDEO_IMAGE_SIZE) {
        if (message.size() < kVideoSizeMessage) return;
        // The mode is a 32-bit value right after the type byte, which is why a size message needs
        // five bytes.
        const std::int32_t mode = ReadI32(message, 1);
        if (mode == video::kModeQcif || mode == video::kModeCif) {
            summary_.video = true;
            summary_.tileWidth = mode == video::kModeQcif ? 176 : 352;
            summary_.tileHeight = mode == video::kModeQcif ? 144 : 288;
            // Decoders and pictures belong to the old tile size, so the senders are forgotten and
            // tiles are numbered from 1 again.
            users_.clear();
        } else {
            summary_.video = false;
        }
        return;
    }
    if (type != video::VIDEO_DELTA_FRAME && type != video::VIDEO_KEY_FRAME) return;
    // A tile width of 0 means that no usable size message has come yet, and a decoder could not be
    // opened without one.
    if (message.size() < video::kFrameHeaderSize || summary_.tileWidth == 0) return;
    VideoUser* user = FindUser(sender);
    if (user == nullptr) {
        auto entry = std::make_unique<VideoUser>();
        entry->name = sender;
        const int tile = static_cast<int>(users_.size()) + 1;
        // Tiles are given in the order of first frames. Senders beyond the limit keep an entry
        // with tile 0, which DrawTile and RenderVideo skip.
        entry->tile = tile <= kMaxVideoTiles ? tile : 0;
        entry->decoder = std::make_unique<video::CVideoCodec>();
        entry->decoder->Open({summary_.tileWidth, summary_.tileHeight}, video::CVideoCodec::kDecompress);
        if (summary_.firstVideo == 0) summary_.firstVideo = t;
        user = entry.get();
        users_.push_back(std::move(entry));
    }
    summary_.lastVideo = t;
    // One decoded key frame per sender is enough for the still picture. If decoding fails, the
    // picture stays empty and the next key frame is tried; after a success, later frames just
    // update the times.
    if (type == video::VIDEO_KEY_FRAME && user->picture.empty() && user->decoder->IsOpen() &&
        user->decoder->Decompress(message.subspan(video::kFrameHeaderSize), true)) {
        const auto out = user->decoder->Output();
        user->picture.assign(out.begin(), out.end());
    }
    user->lastFrame = t;
}

// Completes the summary and returns the default frame interval in milliseconds, taken from the
// most demanding medium: video before screen before the rest. The area sizes and the audio result
// must be in place before LayOut, which reads them.
int ExportComposer::EndScan(std::uint64_t durationMs) {
    if (summary_.screen) summary_.screenEnd = durationMs;
    if (summary_.video) {
        const Grid grid = VideoGrid(std::min(VideoUsers(), kMaxVideoTiles));
        areaWidth_ = grid.columns * summary_.tileWidth;
        areaHeight_ = grid.rows * summary_.tileHeight;
    }
    if (summary_.audio) {
        const SpeechCodec codec = SpeechCodecOf(summary_.lastVoiceChannel, summary_.lastVoiceCoded);
        // When the codec cannot be set up, audio is withdrawn from the summary, and Effective then
        // removes it from any selection.
        if (!audio_.SetUp(codec, summary_.voiceSenders.size() > 1)) summary_.audio = false;
    }
    Selection all{true, true, true, true, false};
    LayOut(all, false);
    if (summary_.video) return kDefaultIntervalVideo;
    if (summary_.screen) return kDefaultIntervalScreen;
    return kDefaultIntervalChat;
}

// Cuts a request down to what the recording holds. Overlap needs both screen and video, so it
// falls away when one of them is missing.
Selection ExportComposer::Effective(const Selection& w) const {
    Selection s;
    s.screen = w.screen && summary_.screen;
    s.video = w.video && summary_.video;
    s.audio = w.audio && summary_.audio;
    s.chat = w.chat && summary_.chat;
    s.overlap = w.overlap && s.screen && s.video;
    return s;
}

// Spans the earliest start to the latest end of the chosen media; sound and chat count from 0. A
// screen from 2000 to 9000 alone gives 7000, and with chat up to 12000 it gives 12000.
std::uint64_t ExportComposer::Duration(const Selection& wanted) const {
    const Selection s = Effective(wanted);
    bool any = false;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    auto span = [&](bool on, std::uint64_t from, std::uint64_t to) {
        if (!on) return;
        // The first span replaces the initial zeros; otherwise min would keep start at 0 for every
        // selection.
        start = any ? std::min(start, from) : from;
        end = any ? std::max(end, to) : to;
        any = true;
    };
    span(s.screen, summary_.screenStart, summary_.screenEnd);
    span(s.video, summary_.firstVideo, summary_.lastVideo);
    span(s.audio, 0, summary_.lastVoice);
    span(s.chat, 0, summary_.lastChat);
    return any && end > start ? end - start : 0;
}

// ---- layout ----

const CanvasLayout& ExportComposer::LayOut(const Selection& wanted, bool roundToFour) {
    const Selection s = Effective(wanted);
    LayoutInput in;
    in.screen = s.screen;
    in.video = s.video;
    in.chat = s.chat;
    in.overlap = s.overlap;
    in.roundToFour = roundToFour;
    in.screenWidth = summary_.largestWidth;
    in.screenHeight = summary_.largestHeight;
    in.videoWidth = areaWidth_;
    in.videoHeight = areaHeight_;
    layout_ = recexport::LayOut(in);
    selected_ = s;
    if (layout_.bandHeight > 0) band_.Reset(layout_.bandWidth, layout_.bandHeight);
    // The canvas stays null when the layout has no area, as it may for sound alone. CopyScreen,
    // DrawTile and WriteFrame test for that.
    canvas_ = QImage();
    if (layout_.width > 0 && layout_.height > 0) {
        // This format stores blue, green, red in three bytes per pixel, so decoded rows can be
        // copied without conversion.
        canvas_ = QImage(layout_.width, layout_.height, QImage::Format_BGR888);
        canvas_.fill(Qt::black);
        if (s.screen && screen_.HasPicture()) {
            const auto& f = *screen_.Format();
            CopyScreen(0, 0, f.captureWidth, f.captureHeight);
        }
        // Tiles come after the screen so that they lie on top where the two overlap.
        if (s.video) DrawTiles();
    }
    return layout_;
}

void ExportComposer::SetChatFont(const QFont& font) { band_.SetFont(font); }

void ExportComposer::CopyScreen(int x, int y, int width, int height) {
    if (canvas_.isNull() || !screen_.HasPicture()) return;
    const auto& f = *screen_.Format();
    // The rectangle is clipped to both the captured screen and the canvas: x = 600 with width 100
    // on a 640-wide capture copies columns 600 to 639.
    const int right = std::min({x + width, f.captureWidth, canvas_.width()});
    const int bottom = std::min({y + height, f.captureHeight, canvas_.height()});
    if (x < 0 || y < 0 || right <= x) return;
    const bool bytes24 = screen_.PixelBytes() == 3;
    for (int row = y; row < bottom; ++row) {
        std::uint8_t* out = canvas_.scanLine(row) + static_cast<std::size_t>(x) * 3;
        if (bytes24) {
            // The wire's 24-bit pixels are blue, green, red: the canvas's own order.
            std::memcpy(out, screen_.Row(row).data() + static_cast<std::size_t>(x) * 3,
                        static_cast<std::size_t>(right - x) * 3);
            continue;
        }
        for (int col = x; col < right; ++col, out += 3) {
            const std::uint32_t rgb = screen_.Rgb(col, row);
            // The low byte of the colour goes first, as blue, to match the canvas.
            out[0] = static_cast<std::uint8_t>(rgb);
            out[1] = static_cast<std::uint8_t>(rgb >> 8);
            out[2] = static_cast<std::uint8_t>(rgb >> 16);
        }
    }
}

void ExportComposer::DrawTile(const VideoUser& user) {
    if (user.tile == 0 || user.picture.empty() || canvas_.isNull()) return;
    const TileCell cell = TileCellOf(user.tile);
    const int w = summary_.tileWidth;
    const int h = summary_.tileHeight;
    // The video area may start to the right of the screen: with videoX 640 and 176-wide tiles,
    // column 1 starts at 816.
    const int x0 = layout_.videoX + cell.column * w;
    const int y0 = cell.row * h;
    // The row copies below read w * h * 3 bytes, 76032 for a 176x144 tile, so a shorter picture is
    // not drawn.
    if (user.picture.size() < static_cast<std::size_t>(w) * h * 3) return;
    for (int row = 0; row < h; ++row) {
        if (y0 + row >= canvas_.height()) break;
        const int cols = std::min(w, canvas_.width() - x0);
        if (cols <= 0 || x0 < 0) return;
        // The picture's rows are packed, while QImage pads its rows to four bytes, so each row is
        // copied by itself through scanLine.
        std::memcpy(canvas_.scanLine(y0 + row) + static_cast<std::size_t>(x0) * 3,
                    user.picture.data() + static_cast<std::size_t>(row) * w * 3,
                    static_cast<std::size_t>(cols) * 3);
    }
}

void ExportComposer::DrawTiles() {
    for (const auto& user : users_) DrawTile(*user);
}

// ---- render ----

void ExportComposer::BeginRender(const Selection& wanted, int frameIntervalMs, ExportSink& sink,
                                 const std::atomic<bool>& cancelled) {
    // The layout is not redone here: canvas_ and layout_ come from the last LayOut call, which
    // must have used the same selection.
    selected_ = Effective(wanted);
    // CatchUp divides by the interval, so it must not be 0.
    interval_ = std::max(1, frameIntervalMs);
    next_ = 0;
    // Just the addresses are kept, so the sink and the cancel flag must live until EndRender
    // returns.
    sink_ = &sink;
    cancelled_ = &cancelled;
    failed_ = false;
    rendering_ = true;
    if (!canvas_.isNull()) canvas_.fill(Qt::black);
    if (layout_.bandHeight > 0) band_.Reset(layout_.bandWidth, layout_.bandHeight);
    // The decoders start afresh: a sender's delta frames wait for its first key frame.
    for (auto& user : users_) {
        // Without this the still picture from the scan would show up in frames before the sender's
        // first decoded one.
        user->picture.clear();
        user->decoder = std::make_unique<video::CVideoCodec>();
        user->decoder->Open({summary_.tileWidth, summary_.tileHeight}, video::CVideoCodec::kDecompress);
    }
    audio_.Restart();
}

bool ExportComposer::Render(std::uint8_t channel, const std::string& sender, std::uint64_t t,
                            std::span<const std::uint8_t> message) {
    // The result reports write errors alone; after a cancel it is still true, and the message is
    // ignored.
    if (!rendering_ || failed_ || cancelled_->load()) return !failed_;
    switch (channel) {
        case kChannelChat:
            if (selected_.chat) RenderChat(t, message);
            break;
        case kChannelVoice:
            if (selected_.audio) RenderVoice(channel, sender, t, message);
            break;
        case kChannelScreen:
            if (selected_.screen) RenderScreen(t, message);
            break;
        case kChannelVideo:
            if (!message.empty() &&
                (message[0] == audio::VIDEO_VOICE_AUDIO || message[0] == audio::VIDEO_VOICE_AUDIO_FIRST)) {
                if (selected_.audio) RenderVoice(channel, sender, t, message);
            } else if (selected_.video) {
                RenderVideo(sender, t, message);
            }
            break;
        default:
            break;
    }
    return !failed_;
}

void ExportComposer::RenderScreen(std::uint64_t t, std::span<const std::uint8_t> message) {
    if (message.empty()) return;
    switch (message[0]) {
        case rc::RC_FORMAT: {
            // Frames due before t must show the old screen, so they are written before the new
            // format is applied.
            CatchUp(t);
            if (!screen_.Apply(message)) return;
            const auto& f = *screen_.Format();
            // Say the largest screen is 1024x768 and the new one 800x600: rows 0 to 599 are
            // cleared from column 800 on, and rows 600 to 767 across all 1024 columns.
            const int largestW = std::min(summary_.largestWidth, canvas_.width());
            const int largestH = std::min(summary_.largestHeight, canvas_.height());
            // Black where the larger screen was.
            for (int row = 0; row < largestH; ++row) {
                std::uint8_t* line = canvas_.scanLine(row);
                if (row >= f.captureHeight) {
                    std::memset(line, 0, static_cast<std::size_t>(largestW) * 3);
                } else if (f.captureWidth < largestW) {
                    std::memset(line + static_cast<std::size_t>(f.captureWidth) * 3, 0,
                                static_cast<std::size_t>(largestW - f.captureWidth) * 3);
                }
            }
            // The clearing may have run over tiles that lie on the screen, so they are drawn
            // again.
            if (selected_.video) DrawTiles();
            return;
        }
        case rc::RC_RECTS:
            CatchUp(t);
            if (!screen_.Apply(message)) return;
            // Just the rectangles of this message are copied; the rest of the canvas already holds
            // the earlier picture.
            for (const rc::RectHeader& r : screen_.LastRects()) CopyScreen(r.x, r.y, r.width, r.height);
            if (selected_.video) DrawTiles();
            Changed();
            FrameCheck(t);
            return;
        case rc::RC_PALETTE:
            if (message.size() != rc::kPaletteMessageSize) {
                platform::DebugLine("---> Invalid lenght on palette change data");
                return;
            }
            // No pixel is redrawn and no frame is written here; the palette takes effect on the
            // canvas when later rectangles are copied.
            screen_.Apply(message);
            return;
        default:
            return;
    }
}

void ExportComposer::RenderVideo(const std::string& sender, std::uint64_t t,
                                 std::span<const std::uint8_t> message) {
    if (message.size() < video::kFrameHeaderSize) return;
    const std::uint8_t type = message[0];
    if (type != video::VIDEO_DELTA_FRAME && type != video::VIDEO_KEY_FRAME) return;
    VideoUser* user = FindUser(sender);
    // Senders are known from the scan alone. One without an entry, a tile or an open decoder is
    // left out.
    if (user == nullptr || user->tile == 0 || !user->decoder || !user->decoder->IsOpen()) return;
    CatchUp(t);
    // When decoding fails, the sender's last picture stays, but the frame timing below still runs.
    if (user->decoder->Decompress(message.subspan(video::kFrameHeaderSize), type == video::VIDEO_KEY_FRAME)) {
        const auto out = user->decoder->Output();
        user->picture.assign(out.begin(), out.end());
        DrawTile(*user);
    }
    Changed();
    FrameCheck(t);
}

void ExportComposer::RenderChat(std::uint64_t t, std::span<const std::uint8_t> message) {
    std::string name;
    std::string text;
    if (!ReadChat(message, name, text)) return;
    // The name goes in before the conversion to UTF-8, so that it is converted along with the
    // text.
    if (summary_.severalChatSenders) text = "<" + name + "> " + text;
    // CatchUp also scrolls the band, so it has to run before the new text is drawn, or earlier
    // frames would already show it.
    CatchUp(t);
    band_.Draw(platform::Cp1252ToUtf8(text));
    band_.CopyVisible(canvas_, canvas_.height() - layout_.bandHeight);
    Changed();
    FrameCheck(t);
}

void ExportComposer::RenderVoice(std::uint8_t channel, const std::string& sender, std::uint64_t t,
                                 std::span<const std::uint8_t> message) {
    if (!audio_.IsSetUp() || !sink_->HasAudio()) return;
    // The sink's frame time goes along so that silence can reach at least as far as the video
    // written so far.
    if (!audio_.OnPacket(channel, message, sender, t, sink_->FramesTimeMs(), *sink_, *cancelled_))
        failed_ = true;
}

void ExportComposer::CatchUp(std::uint64_t t) {
    if (next_ >= t) return;
    const std::uint64_t k = (t - next_) / static_cast<std::uint64_t>(interval_);
    // Starts at 1 to leave the last due frame to FrameCheck, which runs after the change is drawn.
    // With interval 200, next_ at 0 and t = 1000, k is 5: four frames show the old picture and
    // next_ becomes 800.
    for (std::uint64_t i = 1; i < k && !cancelled_->load() && !failed_; ++i) {
        if (selected_.chat) ChatStep();
        WriteFrame();
        next_ += static_cast<std::uint64_t>(interval_);
    }
}

void ExportComposer::FrameCheck(std::uint64_t t) {
    if (t < next_) return;
    if (selected_.chat) ChatStep();
    // A message less than one interval after next_ gets no frame of its own, and its change shows
    // in the next one written. With interval 200 and next_ at 1000, t = 1150 is skipped and t =
    // 1200 is written. While next_ is 0 the test is waived, so the first picture goes out at once.
    if (t - next_ < static_cast<std::uint64_t>(interval_) && next_ != 0) {
        platform::DebugLine("---> Skipping frame!!!!");
        return;
    }
    WriteFrame();
    next_ += static_cast<std::uint64_t>(interval_);
}

void ExportComposer::ChatStep() {
    if (layout_.bandHeight <= 0) return;
    // Scrolling and copying belong together: the canvas shows the new position only after
    // CopyVisible.
    band_.Step(interval_);
    band_.CopyVisible(canvas_, canvas_.height() - layout_.bandHeight);
}

void ExportComposer::WriteFrame() {
    if (failed_ || canvas_.isNull() || !sink_->HasVideo()) return;
    // The picture borrows the canvas memory for this call and passes the row stride, which can
    // exceed width * 3: a 642-pixel row has 1926 bytes but takes 1928.
    const BgrPicture picture{canvas_.constBits(), canvas_.width(), canvas_.height(),
                             static_cast<int>(canvas_.bytesPerLine())};
    // The failure sticks until the next BeginRender and stops further frames and messages.
    if (!sink_->WriteFrame(picture)) failed_ = true;
}

void ExportComposer::Changed() {
    if (onCanvasChanged) onCanvasChanged();
}

bool ExportComposer::EndRender() {
    if (!rendering_) return false;
    // Cleared first, so that later Render calls do nothing and a second EndRender returns false.
    rendering_ = false;
    if (failed_ || cancelled_->load()) return !failed_;
    if (selected_.chat && layout_.bandHeight > 0) {
        // Lets the remaining chat scroll out, one frame per step. Each step moves at least one
        // row, so the loop ends: with line height 20 and interval 200 a step is 4 rows, and 40
        // remaining rows take 10 frames.
        while (!band_.AtEnd() && !failed_ && !cancelled_->load()) {
            ChatStep();
            WriteFrame();
        }
        Changed();
    }
    // Writes the final state once more, so that a change whose frame was skipped still reaches the
    // file.
    WriteFrame();
    // Speech still waiting in the mix is written last, since no further packet will flush it.
    if (selected_.audio && audio_.IsSetUp() && sink_->HasAudio() && !audio_.Finish(*sink_)) failed_ = true;
    return !failed_;
}

}  // namespace recexport
