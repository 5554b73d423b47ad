// Two confconsole processes on one Xvfb against the loopback server, with the real voice and
// video plug-ins: the host (with the test camera) and an attendee, each with an ALSA
// configuration of its own whose capture reads a file (a tone for the host) and whose
// playback writes one. The host starts voice chat, then video: the host's voice moves into the
// video plug-in, and the attendee docks the host's picture in its video pane.
#include <gtest/gtest.h>

#include "console/shell/tests/console_e2e_fixtures.h"
#include "console/shell/tests/x_display.h"
#include "plugins/media/audio/tests/test_signals.h"
#include "plugins/media/videoconf/capture_device.h"

namespace {

using consoletest::Display;
using consoletest::TopLevel;
using testserver::MessageFilter;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kVoiceChannel = 2;
constexpr int kVideoChannel = 10;
constexpr double kToneHz = 1000;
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

class VideoConsoles : public consoletest::ConsoleEndToEnd {
  protected:
    // A console with the real plug-ins and its sound through two files of its home; the host
    // with the test camera.
    std::unique_ptr<consoletest::ConsoleProcess> Console(const std::string& user, const std::string& mode,
                                                         const std::vector<std::int16_t>& input,
                                                         bool camera) {
        const fs::path home = Home(user);
        const fs::path sound = home / "sound";
        fs::create_directories(sound);
        const auto bytes = audio::test::Bytes(input);
        std::ofstream(sound / "in.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(sound / "asound.conf")
            << "pcm.!default { type file; slave.pcm \"null\"; file \"" << (sound / "out.raw").string()
            << "\"; infile \"" << (sound / "in.raw").string() << "\"; format \"raw\" }\n"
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
    const auto tone = audio::test::Tone(8000 * 120, kToneHz, 12000);
    auto host = Console("hal", "Host", tone, true);
    auto user = Console("uma", "User", std::vector<std::int16_t>(8000 * 120), false);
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

    // Both end when told. Their exit status is not looked at: Mesa's GL dispatch library is
    // unloaded before LeakSanitizer looks, which then reports the strings it held as leaks of
    // a module it cannot name, out of reach of the suppression file.
    for (auto* console : {host.get(), user.get()}) ASSERT_EQ(console->SendCommand("STOP"), 0);
    EXPECT_TRUE(host->WaitExit(60s).has_value());
    EXPECT_TRUE(user->WaitExit(60s).has_value());
}

}  // namespace
