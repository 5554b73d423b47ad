// The export's composer: what the scan learns of a recording (the kinds of content, the
// screen sizes, the video senders, the speech codec, the chat senders, the time spans), and
// the render that draws every recorded message onto one canvas at its recorded time, writes
// frames at a fixed interval and writes the sound track.
//
// The canvas is a 24-bit blue-green-red QImage, rows top-down. The screen is the viewer's
// picture model; the video tiles are decoded by the video engine's codec; the chat band is
// painted with QPainter; the sound goes through the voice engine's codec wrapper.
//
// One thread at a time uses a composer: the scan and the render run on the feed's thread,
// the dialog lays out and reads the summary while the feed waits for its reply.
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "plugins/media/recexport/chat_band.h"
#include "plugins/media/recexport/export_audio.h"
#include "plugins/media/recexport/export_layout.h"
#include "plugins/media/recexport/export_sink.h"
#include "plugins/screen/common/picture_model.h"

namespace video {
class CVideoCodec;
}

namespace recexport {

inline constexpr std::uint8_t kChannelChat = 1;
inline constexpr std::uint8_t kChannelVoice = 2;
inline constexpr std::uint8_t kChannelScreen = 3;
inline constexpr std::uint8_t kChannelVideo = 10;

struct ContentSummary {
    bool screen = false;
    bool video = false;
    bool audio = false;
    bool chat = false;
    int largestWidth = 0;
    int largestHeight = 0;
    std::uint64_t screenStart = 0;
    std::uint64_t screenEnd = 0;
    std::uint64_t firstVideo = 0;
    std::uint64_t lastVideo = 0;
    int tileWidth = 0;
    int tileHeight = 0;
    std::uint64_t lastVoice = 0;
    std::uint8_t lastVoiceChannel = 0;
    std::size_t lastVoiceCoded = 0;
    std::set<std::string> voiceSenders;
    std::uint64_t lastChat = 0;
    std::string lastChatSender;
    bool severalChatSenders = false;
};

struct Selection {
    bool screen = false;
    bool video = false;
    bool audio = false;
    bool chat = false;
    bool overlap = false;
    bool AnyPicture() const { return screen || video || chat; }
    bool Any() const { return AnyPicture() || audio; }
};

class ExportComposer {
  public:
    ExportComposer();
    ~ExportComposer();
    ExportComposer(const ExportComposer&) = delete;
    ExportComposer& operator=(const ExportComposer&) = delete;

    // ---- scan ----
    void Scan(std::uint8_t channel, const std::string& sender, std::uint64_t t,
              std::span<const std::uint8_t> message);
    // The end of the scan: the screen end, the video area, the audio codec and the layout of
    // everything seen. Returns the default frame interval.
    int EndScan(std::uint64_t durationMs);
    const ContentSummary& Summary() const { return summary_; }
    // Seen and selected.
    Selection Effective(const Selection& wanted) const;
    std::uint64_t Duration(const Selection& wanted) const;
    int VideoUsers() const { return static_cast<int>(users_.size()); }
    int VideoAreaWidth() const { return areaWidth_; }
    int VideoAreaHeight() const { return areaHeight_; }

    // ---- layout (the end of the scan and the dialog) ----
    const CanvasLayout& LayOut(const Selection& wanted, bool roundToFour);
    const CanvasLayout& Layout() const { return layout_; }
    const QImage& Canvas() const { return canvas_; }
    void SetChatFont(const QFont& font);
    const ChatBand& Band() const { return band_; }
    std::optional<audio::WaveFormat> AudioFormat() const { return audio_.StreamFormat(); }

    // ---- render ----
    // Clears the canvas, restarts the clocks and the decoders. The sink and the flag outlive
    // the render.
    void BeginRender(const Selection& wanted, int frameIntervalMs, ExportSink& sink,
                     const std::atomic<bool>& cancelled);
    // One record; false once a write has failed.
    bool Render(std::uint8_t channel, const std::string& sender, std::uint64_t t,
                std::span<const std::uint8_t> message);
    // The chat flush, the last frame and the pending mix; false on a write error.
    bool EndRender();
    bool WriteFailed() const { return failed_; }
    std::uint64_t NextFrameTime() const { return next_; }

    // Called after every record that changed the canvas.
    std::function<void()> onCanvasChanged;

  private:
    struct VideoUser;
    void ScanScreen(std::uint64_t t, std::span<const std::uint8_t> message);
    void ScanVideo(const std::string& sender, std::uint64_t t, std::span<const std::uint8_t> message);
    void RenderScreen(std::uint64_t t, std::span<const std::uint8_t> message);
    void RenderVideo(const std::string& sender, std::uint64_t t, std::span<const std::uint8_t> message);
    void RenderChat(std::uint64_t t, std::span<const std::uint8_t> message);
    void RenderVoice(std::uint8_t channel, const std::string& sender, std::uint64_t t,
                     std::span<const std::uint8_t> message);
    VideoUser* FindUser(const std::string& name);
    void CopyScreen(int x, int y, int width, int height);
    void DrawTile(const VideoUser& user);
    void DrawTiles();
    void CatchUp(std::uint64_t t);
    void FrameCheck(std::uint64_t t);
    void ChatStep();
    void WriteFrame();
    void Changed();

    ContentSummary summary_;
    rc::PictureModel screen_;
    bool firstRectsApplied_ = false;
    std::vector<std::unique_ptr<VideoUser>> users_;
    int areaWidth_ = 0;
    int areaHeight_ = 0;
    ExportAudio audio_;
    ChatBand band_;
    CanvasLayout layout_;
    QImage canvas_;

    Selection selected_;
    int interval_ = 1000;
    std::uint64_t next_ = 0;
    ExportSink* sink_ = nullptr;
    const std::atomic<bool>* cancelled_ = nullptr;
    bool rendering_ = false;
    bool failed_ = false;
};

}  // namespace recexport
