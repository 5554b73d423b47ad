// Two confconsole processes on one Xvfb against the loopback server, with the real voice and
// video plug-ins: the host (with the test camera) and an attendee, each with an ALSA
// configuration of its own on a private PulseAudio server (a tone in the host's microphone,
// the attendee's speakers also written to a file). The host starts voice chat, then video: the
// host's voice moves into the video plug-in, its tone plays on the attendee's speakers, and
// the attendee docks the host's picture in its video pane.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "console/shell/tests/console_e2e_fixtures.h"
#include "console/shell/tests/x_display.h"
#include "plugins/media/audio/tests/test_signals.h"
#include "plugins/media/videoconf/capture_device.h"
#include "tests/support/pulse_fixture.h"

namespace {

using consoletest::Display;
using consoletest::TopLevel;
using testserver::MessageFilter;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kVoiceChannel = 2;
constexpr int kVideoChannel = 10;
constexpr double kToneHz = 1000;
// Loud enough for the microphone's speech detector to take every buffer of it for speech: a
// steady quieter tone counts as background noise after a few buffers and is no longer sent.
constexpr double kToneAmplitude = 20000;
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 800;
// The host's main bar, in a frame of that size: its Voice and Video buttons.
constexpr int kVoiceButtonX = 70;
constexpr int kVideoButtonX = 108;
constexpr int kMainBarY = 80;

// A video body of speech (MS ADPCM): type 2 or 16, four zero bytes and 256 bytes, at the end
// of what the server received.
bool IsSpeech(const testserver::ReceivedMessage& m) {
    const auto& b = m.body;
    if (b.size() < 261) return false;
    const std::size_t at = b.size() - 261;
    return (b[at] == 2 || b[at] == 16) && b[at + 1] == 0 && b[at + 2] == 0 && b[at + 3] == 0 && b[at + 4] == 0;
}

// A video body of the microphone's state: type 20 and the state.
bool IsMicState(const testserver::ReceivedMessage& m, std::uint8_t state) {
    return m.body.size() == 2 && m.body[0] == 20 && m.body[1] == state;
}

// Reads what a console's player writes to its sound file, from where the file stood when it
// was made, and tells whether the tone is in it. The player writes silence while nothing
// arrives: runs of 16 or more zero samples are left out, and what remains is looked at in
// windows of 256 samples.
class TonePlayed {
  public:
    explicit TonePlayed(fs::path file) : file_(std::move(file)) {
        std::error_code error;
        const auto size = fs::file_size(file_, error);
        offset_ = error ? 0 : size & ~std::uintmax_t{1};
    }
    // Reads on; true once at least `windows` windows held mostly the tone.
    bool Heard(int windows) {
        std::ifstream in(file_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset_));
        std::vector<std::int16_t> chunk(1 << 19);
        while (in) {
            in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 2));
            const auto samples = static_cast<std::size_t>(in.gcount()) / 2;
            offset_ += samples * 2;
            for (std::size_t i = 0; i < samples; ++i) Take(chunk[i]);
            if (samples < chunk.size()) break;
        }
        return toneWindows_ >= windows;
    }

  private:
    static constexpr std::size_t kWindow = 256;
    static constexpr int kSilentRun = 16;
    void Take(std::int16_t sample) {
        if (sample == 0) {
            ++zeros_;
            return;
        }
        if (zeros_ < kSilentRun) kept_.insert(kept_.end(), static_cast<std::size_t>(zeros_), 0);
        zeros_ = 0;
        kept_.push_back(sample);
        if (kept_.size() < kWindow) return;
        if (audio::test::ToneShare(kept_.data(), kWindow, kToneHz) > 0.6) ++toneWindows_;
        kept_.clear();
    }
    fs::path file_;
    std::uintmax_t offset_ = 0;
    std::vector<std::int16_t> kept_;
    int zeros_ = 0;
    int toneWindows_ = 0;
};

class VideoConsoles : public consoletest::ConsoleEndToEnd {
  protected:
    void SetUp() override {
        consoletest::ConsoleEndToEnd::SetUp();
        ASSERT_TRUE(pulse_.Start()) << pulse_.Error();
    }
    void TearDown() override {
        pulse_.Stop();
        consoletest::ConsoleEndToEnd::TearDown();
    }
    // A console with the real plug-ins and its sound on the PulseAudio server, which keeps
    // real time as a sound card does: its microphone hears the monitor of the sink `mouth`,
    // and what its speakers play is also written to sound/out.raw in its home. The host has
    // the test camera.
    std::unique_ptr<consoletest::ConsoleProcess> Console(const std::string& user, const std::string& mode,
                                                         const std::string& mouth, bool camera) {
        const fs::path home = Home(user);
        const fs::path sound = home / "sound";
        fs::create_directories(sound);
        const auto device = [&](const std::string& name) {
            return "{ type pulse; server \"" + pulse_.Server() + "\"; device \"" + name + "\" }";
        };
        std::ofstream(sound / "asound.conf")
            << "pcm.!default { type asym; playback.pcm { type file; slave.pcm " << device(user + "_out")
            << "; file \"" << (sound / "out.raw").string() << "\"; format \"raw\" }; capture.pcm "
            << device(mouth + ".monitor") << " }\n"
            << "ctl.!default { type hw; card 31 }\n";
        std::map<std::string, std::string> environment{
            {"TANDELO_PLUGIN_DIR", TANDELO_PLUGIN_DIR},
            {"ALSA_CONFIG_PATH", "/usr/share/alsa/alsa.conf:" + (sound / "asound.conf").string()}};
        if (camera) {
            environment[videoconf::kFakeCameraVariable] =
                "name=Test Camera;current=YUY2:176x144;accepts=YUY2:176x144,YUY2:352x288";
        }
        return std::make_unique<consoletest::ConsoleProcess>(home, display_.Name(), Session(user, mode),
                                                             environment);
    }
    // The frame of a console, placed at x.
    static std::optional<TopLevel> PlaceFrame(Display& x, const consoletest::ConsoleProcess& console, int at) {
        for (const TopLevel& w : x.Windows()) {
            if (!w.mapped || w.title.rfind("Meeting:", 0) != 0) continue;
            if (x.Pid(w.id) != static_cast<std::uint32_t>(console.Pid())) continue;
            x.Place(w.id, at, 0, kFrameWidth, kFrameHeight);
            TopLevel placed = w;
            placed.x = at;
            placed.y = 0;
            placed.width = kFrameWidth;
            placed.height = kFrameHeight;
            return placed;
        }
        return std::nullopt;
    }
    testsupport::PulseFixture pulse_{{"mouth", "quiet", "hal_out", "uma_out"}};

    std::size_t Count(std::uint16_t connection, int channel) {
        return server_.Messages(MessageFilter().From(connection).OnChannel(channel)).size();
    }
    // Where the screen shows the test picture's red band: a run of 60 red pixels in a row.
    static std::optional<std::pair<int, int>> RedBand(Display& x, const TopLevel& frame) {
        const auto pixels = x.Pixels(frame.x, frame.y, frame.width, frame.height);
        if (pixels.size() < static_cast<std::size_t>(frame.width * frame.height * 4)) return std::nullopt;
        for (int y = 0; y < frame.height; ++y) {
            int run = 0;
            for (int x0 = 0; x0 < frame.width; ++x0) {
                const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * frame.width + x0) * 4];
                const bool red = p[2] > 200 && p[1] < 60 && p[0] < 60;  // B, G, R
                run = red ? run + 1 : 0;
                if (run >= 60) return std::make_pair(frame.x + x0, frame.y + y);
            }
        }
        return std::nullopt;
    }
};

TEST_F(VideoConsoles, TheHostsVoiceMovesIntoVideoAndTheAttendeeDocksItsPicture) {
    // The host broadcasts its camera from the start (bits 2 and 6), with the microphone on at
    // once (bit 1) and MS ADPCM (bit 15).
    server_.SetSettingsText("S1", "[Video]\r\nType=32838\r\n");
    // The host's microphone hears a tone, the attendee's nothing.
    const fs::path toneFile = Home("hal") / "tone.raw";
    const auto tone = audio::test::Bytes(audio::test::Tone(8000 * 180, kToneHz, kToneAmplitude));
    std::ofstream(toneFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size()));
    ASSERT_TRUE(pulse_.Play("mouth", toneFile.string())) << pulse_.Error();
    auto host = Console("hal", "Host", "mouth", true);
    auto user = Console("uma", "User", "quiet", false);
    ASSERT_TRUE(host->Started() && user->Started());
    const auto hostConnection = consoletest::JoinedConnection(server_, "hal");
    const auto userConnection = consoletest::JoinedConnection(server_, "uma");
    ASSERT_TRUE(hostConnection && userConnection);

    Display x(display_.Name());
    ASSERT_EQ(x.WaitMapped("Meeting: S1", 2, 60s).size(), 2u);
    std::this_thread::sleep_for(1s);
    const auto hostFrame = PlaceFrame(x, *host, 0);
    const auto userFrame = PlaceFrame(x, *user, kFrameWidth);
    ASSERT_TRUE(hostFrame && userFrame);
    std::this_thread::sleep_for(1s);
    const fs::path shots(TANDELO_SCREENSHOT_DIR);
    fs::create_directories(shots);
    EXPECT_TRUE(x.Screenshot(shots / "video-consoles-joined.png"));

    // Voice chat: the host's Voice button; both voice plug-ins speak on their channel.
    x.Click(kVoiceButtonX, kMainBarY);
    ASSERT_TRUE(server_.WaitUntil(
        [&] { return Count(*hostConnection, kVoiceChannel) > 0 && Count(*userConnection, kVoiceChannel) > 0; },
        60s));
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(x.Screenshot(shots / "video-consoles-voice.png"));

    // Video: the host's Video button. The voice leaves voice chat for the video plug-in.
    x.Click(kVideoButtonX, kMainBarY);
    ASSERT_TRUE(server_.WaitUntil([&] { return Count(*hostConnection, kVideoChannel) > 10; }, 60s));

    // The attendee's video pane shows the host's picture.
    std::optional<std::pair<int, int>> band;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!(band = RedBand(x, *userFrame)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(x.Screenshot(shots / "video-consoles-video.png"));
    ASSERT_TRUE(band) << "no picture of the host in the attendee's frame";

    // The host's voice has moved: its voice chat is silent, and its speech goes out on the
    // video channel.
    std::this_thread::sleep_for(2s);
    const std::size_t voiceBefore = Count(*hostConnection, kVoiceChannel);
    EXPECT_TRUE(server_.WaitUntil(
        [&] {
            return !server_.Messages(MessageFilter().From(*hostConnection).OnChannel(kVideoChannel).Where(IsSpeech))
                        .empty();
        },
        30s));
    EXPECT_EQ(Count(*hostConnection, kVoiceChannel), voiceBefore);

    // The attendee's console hands its voice controls to its video plug-in too, whichever
    // comes first of the host's audio announcement and the console's call for the video
    // window: with the microphone on at once (bit 1), that plug-in reports it on the video
    // channel, and the attendee's voice chat stays silent.
    const std::size_t userVoice = Count(*userConnection, kVoiceChannel);
    EXPECT_TRUE(server_.WaitUntil(
        [&] {
            return !server_.Messages(MessageFilter().From(*userConnection).OnChannel(kVideoChannel).Where(
                                         [](const testserver::ReceivedMessage& m) { return IsMicState(m, 1); }))
                        .empty();
        },
        30s))
        << "the attendee's video plug-in never took over its voice";
    EXPECT_EQ(Count(*userConnection, kVoiceChannel), userVoice);
    EXPECT_TRUE(x.Screenshot(shots / "video-consoles-voice-in-video.png"));

    // The host's tone reaches the attendee's speakers through the video channel.
    TonePlayed played(Home("uma") / "sound" / "out.raw");
    bool heard = false;
    for (const auto end = std::chrono::steady_clock::now() + 30s;
         !heard && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(500ms);
        heard = played.Heard(8);
    }
    EXPECT_TRUE(heard) << "the host's tone never played on the attendee's speakers; speech sent on the video channel: "
                       << server_.Messages(MessageFilter().From(*hostConnection).OnChannel(kVideoChannel).Where(IsSpeech)).size();
    EXPECT_EQ(Count(*hostConnection, kVoiceChannel), voiceBefore) << "the tone went by voice chat";

    // Both end when told. Their exit status is not looked at: Mesa's GL dispatch library is
    // unloaded before LeakSanitizer looks, which then reports the strings it held as leaks of
    // a module it cannot name, out of reach of the suppression file.
    for (auto* console : {host.get(), user.get()}) ASSERT_EQ(console->SendCommand("STOP"), 0);
    EXPECT_TRUE(host->WaitExit(60s).has_value());
    EXPECT_TRUE(user->WaitExit(60s).has_value());
}

}  // namespace
