// The voice chat plug-in end to end: libvoicechat.so loaded by a real netsession connection on
// slot 2, capturing from and playing into files through this process's own ALSA configuration,
// and a raw participant beside it whose slot-2 callback keeps every body with its sender and
// sends hand-made voice packets, encoded and decoded with the engine's codec state on
// libavcodec. The console's notices come to a platform window given to GetDllData.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "plugins/common/plugin_blocks.h"
#include "plugins/media/audio/audio_variant.h"
#include "plugins/media/audio/codec_state.h"
#include "plugins/media/audio/tests/test_signals.h"
#include "plugins/media/audio/voice_packet.h"
#include "plugins/media/videoconf/tests/video_peer.h"
#include "plugins/media/voicechat/tests/voice_wire.h"
#include "plugins/media/voicechat/voice_messages_ui.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/wire/message_ids.h"
#include "tests/support/alsa_test_config.h"

namespace {

using namespace std::chrono_literals;
using jointest::Participant;
using tandelo_test::AlsaTestConfig;
using videotest::NoticeWindow;
using voicetest::Bytes;
using voicetest::IsSpeech;
using voicetest::VoiceBodies;

constexpr int kSlot = 2;
constexpr std::size_t kAdpcmPacket = 1541;
constexpr std::size_t kMuLawPacket = 165;
constexpr std::size_t kAdpcmPcm = 6000;

// Capture from in.raw and play into out.raw.
constexpr const char* kFiles = R"(
pcm.!default { type file; slave.pcm "null"; file "@DIR@/out.raw"; infile "@DIR@/in.raw"; format "raw" }
ctl.!default { type hw; card 31 }
)";
// Playback into out.raw; the capture side names a card that does not exist.
constexpr const char* kNoCapture = R"(
pcm.fileout { type file; slave.pcm "null"; file "@DIR@/out.raw"; format "raw" }
pcm.!default { type asym; playback.pcm "fileout"; capture.pcm "hw:31" }
ctl.!default { type hw; card 31 }
)";
constexpr const char* kNoCard = R"(
pcm.!default { type hw; card 31 }
ctl.!default { type hw; card 31 }
)";


// Packets of one codec made and read as a peer would, on libavcodec.
class PeerCodec {
  public:
    explicit PeerCodec(std::size_t row) : state_(audio::VoicechatVariant(), lock_) {
        state_.SetUp(audio::VoicechatVariant().rows[row]);
    }
    Bytes Encode(std::uint8_t type, const Bytes& pcm) { return *state_.Send(type, pcm); }
    Bytes Decode(const Bytes& packet) {
        auto decoded = state_.Receive(packet, "ref", {});
        return decoded ? decoded->pcm : Bytes{};
    }
    std::uint32_t PcmBytes() const { return state_.SendPcmBytes(); }

  private:
    std::mutex lock_;
    audio::CodecState state_;
};

class VoicechatEndToEnd : public jointest::SessionTest {
  protected:
    void SetUp() override {
        ::setenv(netsession::kPluginFolderVariable, TANDELO_PLUGIN_DIR, 1);
        SessionTest::SetUp();
    }
    void TearDown() override {
        host.Leave();
        peer.Leave();
        SessionTest::TearDown();
        ::unsetenv(netsession::kPluginFolderVariable);
    }

    // The host runs voicechat with Init {flags, 0, 0, 0}; the peer keeps the bodies. With
    // getData the notice window is handed over once the plug-in answers.
    void JoinAndStart(std::uint32_t flags, bool getData = true) {
        init.values[0] = flags;
        host.hooks[kSlot] = {};
        host.hooks[kSlot].kind = netsession::kHookPlugin;
        host.hooks[kSlot].noticeBits = netsession::kHookNoticeStartStop;
        host.hooks[kSlot].target = const_cast<char*>("voicechat.dll");
        host.hooks[kSlot].initBlock = &init;
        peer.hooks[kSlot] = {};
        peer.hooks[kSlot].kind = netsession::kHookCallback;
        peer.hooks[kSlot].target = reinterpret_cast<void*>(&VoiceBodies::Callback);
        peer.hooks[kSlot].parameter = reinterpret_cast<std::intptr_t>(&bodies);
        ASSERT_EQ(host.Join(port, "S-1", "hal", SESSION_CONFERENCE_HOST), 0);
        ASSERT_EQ(peer.Join(port, "S-1", "uma", SESSION_CONFERENCE_ATTENDEE), 0);
        ASSERT_TRUE(peer.slots[0].WaitFor([&](const jointest::Seen& s) {
            return s.id == netsession::kMsgAttendeeJoined && s.strings.at(0) == host.UserId();
        }));
        ASSERT_EQ(::StartDll(host.handle, kSlot, 1), 0);
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (!library && std::chrono::steady_clock::now() < until) {
            library = dlopen((std::string(TANDELO_PLUGIN_DIR) + "/libvoicechat.so").c_str(),
                             RTLD_NOW | RTLD_NOLOAD);
            if (!library) std::this_thread::sleep_for(10ms);
        }
        if (library) dlclose(library);  // the connection keeps it loaded
        if (!getData) return;
        while (std::chrono::steady_clock::now() < until) {
            window = platform::WindowHandleFromPointer(::GetDllData(
                host.handle, kSlot, platform::WindowHandleToPointer(notices.Handle())));
            if (window != platform::WindowHandle{}) break;
            std::this_thread::sleep_for(20ms);
        }
    }
    void Dispatch(int kind) {
        ASSERT_NE(library, nullptr);
        auto dispatch = reinterpret_cast<void (*)(std::int32_t, const void*, std::int32_t)>(
            dlsym(library, "DispatchMsg"));
        ASSERT_NE(dispatch, nullptr);
        dispatch(kind, nullptr, 0);
    }
    void PeerSends(Bytes body) {
        ASSERT_EQ(::Send(peer.handle, kSlot, netsession::kSendDataWithSender, body.data(),
                         static_cast<int>(body.size())),
                  0);
    }
    // Every message the peer sent so far has been handled once this talk state's notice came.
    bool PeerBarrier(std::uint8_t marker) {
        PeerSends({7, marker});
        return notices.WaitFor(voicechat::UM_USER_TALK_STATE, peer.UserId(), marker);
    }
    // The speaker mute box's command: the player closes (and the file plug-in writes out what
    // it was given) or opens again.
    void ToggleSpeakers() { platform::PostMessage(window, voicechat::WM_COMMAND, voicechat::kCommandSpeakerMute, 0); }
    static Bytes Output(const AlsaTestConfig& config) {
        const std::string out = tandelo_test::ReadFileBytes(config.Path("out.raw"));
        return Bytes(out.begin(), out.end());
    }
    // Waits until out.raw holds at least n bytes.
    static bool WaitForOutput(const AlsaTestConfig& config, std::size_t n,
                              std::chrono::milliseconds bound = 20s) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (tandelo_test::ReadFileBytes(config.Path("out.raw")).size() < n) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    plugin::InitBlock init;
    Participant host;
    Participant peer;
    VoiceBodies bodies;
    NoticeWindow notices;
    platform::WindowHandle window{};
    void* library = nullptr;
};

// Speech, then silence, in whole MS ADPCM packets, as the capture file.
std::vector<std::int16_t> SpeechThenSilence(int speechPackets, int silentPackets) {
    auto samples = audio::test::SpeechLike(speechPackets * kAdpcmPcm / 2, 12000);
    // Loud enough throughout that every buffer counts as speech.
    for (std::size_t i = 0; i < samples.size(); i += 400) samples[i] = 20000;
    samples.resize(samples.size() + silentPackets * kAdpcmPcm / 2, 0);
    return samples;
}

TEST_F(VoicechatEndToEnd, TalkAtStartSendsStartedTalkStateSpeechHangoverAndClosingSilence) {
    AlsaTestConfig config(kFiles);
    const auto input = SpeechThenSilence(8, 60);
    tandelo_test::WriteFileBytes(config.Path("in.raw"), input.data(), input.size() * 2);
    JoinAndStart(voicechat::kInitCloseAllowed | voicechat::kInitTalkAtStart | voicechat::kInitMsAdpcm);

    // VOICE_STARTED before anything else, then the talk state and the speech.
    ASSERT_TRUE(bodies.WaitForBytes({7, 1}));
    auto first = bodies.WaitFor(IsSpeech);
    ASSERT_TRUE(first);
    const auto lastSpeech = bodies.WaitFor(
        [](const Bytes& b) { return IsSpeech(b); }, 0, 20s);
    ASSERT_TRUE(lastSpeech);
    // 8 packets of speech and 4 of hang-over, then nothing while the silence lasts.
    const auto until = std::chrono::steady_clock::now() + 20s;
    auto speechCount = [&] {
        std::size_t n = 0;
        for (const auto& b : bodies.All()) n += IsSpeech(b.bytes) ? 1 : 0;
        return n;
    };
    while (speechCount() < 12 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(1500ms);
    auto all = bodies.All();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].bytes, Bytes{3});
    EXPECT_EQ(all[0].sender, host.UserId());
    std::vector<Bytes> speech;
    for (const auto& b : all)
        if (IsSpeech(b.bytes)) speech.push_back(b.bytes);
    ASSERT_EQ(speech.size(), 12u);
    for (std::size_t i = 0; i < speech.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(speech[i].size(), kAdpcmPacket);
        EXPECT_EQ(speech[i][0], i == 0 ? 4 : 1);
        EXPECT_TRUE(std::all_of(speech[i].begin() + 1, speech[i].begin() + 5, [](auto c) { return c == 0; }));
    }

    // A talk stop: three silence packets of type 1, then [7][0].
    const std::size_t before = bodies.Count();
    Dispatch(0);
    auto stopped = bodies.WaitForBytes({7, 0}, before);
    ASSERT_TRUE(stopped);
    all = bodies.All();
    std::vector<Bytes> closingBytes;
    for (std::size_t i = before; i < *stopped; ++i) closingBytes.push_back(all[i].bytes);
    ASSERT_EQ(closingBytes.size(), 3u);
    for (const Bytes& b : closingBytes) {
        EXPECT_EQ(b.size(), kAdpcmPacket);
        EXPECT_EQ(b[0], 1);
    }
    // A stop while not talking changes nothing.
    Dispatch(0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(bodies.Count(), *stopped + 1);
}

// A capture file of silence, for a participant that does not talk.
void SilentInput(const AlsaTestConfig& config) {
    const std::vector<std::int16_t> silence(80 * kAdpcmPcm / 2, 0);
    tandelo_test::WriteFileBytes(config.Path("in.raw"), silence.data(), silence.size() * 2);
}

TEST_F(VoicechatEndToEnd, PlaysThePeersSpeechAndPassesOnItsTalkStates) {
    AlsaTestConfig config(kFiles);
    SilentInput(config);
    JoinAndStart(voicechat::kInitMsAdpcm);
    ASSERT_NE(window, platform::WindowHandle{});
    ASSERT_TRUE(bodies.WaitForBytes({3}));

    // The peer's speech: A's output is, packet for packet, the decode of what it sent.
    PeerCodec codec(0);
    PeerCodec reference(0);
    const auto speech = audio::test::SpeechLike(8 * kAdpcmPcm / 2, 12000);
    const Bytes pcm = audio::test::Bytes(speech);
    Bytes expected;
    PeerSends({7, 1});
    for (int i = 0; i < 8; ++i) {
        const Bytes packet = codec.Encode(i == 0 ? 4 : 1, Bytes(pcm.begin() + i * kAdpcmPcm,
                                                                  pcm.begin() + (i + 1) * kAdpcmPcm));
        ASSERT_EQ(packet.size(), kAdpcmPacket);
        const Bytes decoded = reference.Decode(packet);
        expected.insert(expected.end(), decoded.begin(), decoded.end());
        PeerSends(packet);
    }
    PeerSends({7, 0});
    EXPECT_TRUE(notices.WaitFor(voicechat::UM_USER_TALK_STATE, peer.UserId(), 1));
    EXPECT_TRUE(notices.WaitFor(voicechat::UM_USER_TALK_STATE, peer.UserId(), 0));
    // The last packet may still wait in the delay queue. Muting the speakers closes the player.
    ToggleSpeakers();
    ASSERT_TRUE(WaitForOutput(config, 7 * kAdpcmPcm));
    std::this_thread::sleep_for(300ms);
    const Bytes out = Output(config);
    const std::size_t n = out.size() / kAdpcmPcm * kAdpcmPcm;
    ASSERT_GE(n, 7 * kAdpcmPcm);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + n, out.begin()))
        << "the output is the decode of the packets, in order";
    const auto played = audio::test::Samples(Bytes(out.begin(), out.begin() + n));
    EXPECT_GE(audio::test::SnrDb(std::vector<std::int16_t>(speech.begin(), speech.begin() + played.size()), played), 15);

    // Other peers' notices: a peer's audio failing, and its microphone.
    PeerSends({2});
    PeerSends({7, 2});
    EXPECT_TRUE(notices.WaitFor(voicechat::UM_AUDIO_FAILED, peer.UserId(), 0));
    EXPECT_TRUE(notices.WaitFor(voicechat::UM_USER_TALK_STATE, peer.UserId(), 2));
}

TEST_F(VoicechatEndToEnd, SwitchesCodecToWhatArrivesAndDropsWhatItCannotRead) {
    AlsaTestConfig config(kFiles);
    const auto input = SpeechThenSilence(40, 40);
    tandelo_test::WriteFileBytes(config.Path("in.raw"), input.data(), input.size() * 2);
    JoinAndStart(voicechat::kInitMsAdpcm);
    ASSERT_TRUE(bodies.WaitForBytes({3}));

    // What is dropped: an empty message, speech of 1 to 5 bytes, 100 coded bytes, types 5 and 6.
    for (const Bytes& junk : std::vector<Bytes>{{}, {1}, {4, 0}, {1, 0, 0, 0}, {1, 0, 0, 0, 0},
                                                 {5, 1, 2}, {6}, Bytes(105, 1)})
        PeerSends(junk);

    // One mu-law packet switches A: its decode is played, and A's speech goes out in mu-law.
    PeerCodec mulaw(2);
    PeerCodec reference(2);
    const auto tone = audio::test::SpeechLike(mulaw.PcmBytes() / 2, 9000);
    const Bytes packet = mulaw.Encode(4, audio::test::Bytes(tone));
    ASSERT_EQ(packet.size(), kMuLawPacket);
    const Bytes decoded = reference.Decode(packet);
    PeerSends(packet);
    PeerSends(mulaw.Encode(1, audio::test::Bytes(tone)));
    PeerSends(mulaw.Encode(1, audio::test::Bytes(tone)));
    ASSERT_TRUE(PeerBarrier(9));
    ToggleSpeakers();
    ASSERT_TRUE(WaitForOutput(config, 2 * decoded.size()));
    std::this_thread::sleep_for(200ms);
    const Bytes out = Output(config);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), out.begin()));
    EXPECT_GE(audio::test::SnrDb(tone, audio::test::Samples(Bytes(out.begin(), out.begin() + decoded.size()))), 30);

    const std::size_t before = bodies.Count();
    Dispatch(1);
    auto speech = bodies.WaitFor(IsSpeech, before);
    ASSERT_TRUE(speech);
    EXPECT_EQ(bodies.All()[*speech].bytes.size(), kMuLawPacket);
    // A second talk start while talking changes nothing.
    Dispatch(1);
    std::this_thread::sleep_for(500ms);
    std::size_t talkStates = 0;
    for (const auto& b : bodies.All()) talkStates += b.bytes == Bytes{7, 1} ? 1 : 0;
    EXPECT_EQ(talkStates, 1u);

    // TrueSpeech: A plays its decode and still sends MS ADPCM.
    Dispatch(0);
    ASSERT_TRUE(bodies.WaitForBytes({7, 0}, before));
    Bytes truespeech{1, 0, 0, 0, 0};
    for (int i = 0; i < 256; ++i) truespeech.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    ToggleSpeakers();  // open again: the file starts afresh
    const auto reopened = std::chrono::steady_clock::now() + 10s;
    while (!Output(config).empty() && std::chrono::steady_clock::now() < reopened)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(Output(config).empty());
    PeerSends(truespeech);
    PeerSends(truespeech);
    PeerSends(truespeech);
    ASSERT_TRUE(PeerBarrier(11));
    ToggleSpeakers();
    PeerCodec trueSpeechReference(1);
    const Bytes tsDecoded = trueSpeechReference.Decode(truespeech);
    ASSERT_FALSE(tsDecoded.empty());
    ASSERT_TRUE(WaitForOutput(config, tsDecoded.size()));
    std::this_thread::sleep_for(200ms);
    const Bytes tsOut = Output(config);
    EXPECT_TRUE(std::search(tsOut.begin(), tsOut.end(), tsDecoded.begin(), tsDecoded.end()) != tsOut.end())
        << "the TrueSpeech decode is played";
    const std::size_t afterTs = bodies.Count();
    Dispatch(1);
    auto adpcm = bodies.WaitFor(IsSpeech, afterTs);
    ASSERT_TRUE(adpcm);
    EXPECT_EQ(bodies.All()[*adpcm].bytes.size(), kAdpcmPacket);
}

TEST_F(VoicechatEndToEnd, WithoutPlaybackItReportsAudioUnavailableWhenAskedForItsWindow) {
    AlsaTestConfig config(kNoCard);
    JoinAndStart(voicechat::kInitMsAdpcm | voicechat::kInitTalkAtStart, false);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(bodies.Count(), 0u) << "no VOICE_STARTED at start";
    void* answer = nullptr;
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (!bodies.WaitForBytes({2}, 0, 10ms) && std::chrono::steady_clock::now() < until) {
        answer = ::GetDllData(host.handle, kSlot, platform::WindowHandleToPointer(notices.Handle()));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(answer, nullptr);
    auto unavailable = bodies.WaitForBytes({2});
    ASSERT_TRUE(unavailable);
    auto all = bodies.All();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0].bytes, Bytes{3});
    EXPECT_EQ(all[1].bytes, Bytes{2});
    EXPECT_TRUE(notices.WaitFor(voicechat::UM_AUDIO_FAILED, "", 0));
    // Incoming messages are ignored without audio.
    PeerSends({7, 1});
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(notices.WaitFor(voicechat::UM_USER_TALK_STATE, peer.UserId(), 1, 100ms));
}

TEST_F(VoicechatEndToEnd, AMicrophoneThatFailsSendsTalkStateTwoAndTriesAgain) {
    AlsaTestConfig config(kNoCapture);
    JoinAndStart(voicechat::kInitMsAdpcm);
    ASSERT_NE(window, platform::WindowHandle{});
    ASSERT_TRUE(bodies.WaitForBytes({3}));
    Dispatch(1);
    auto failed = bodies.WaitForBytes({7, 2});
    ASSERT_TRUE(failed);
    EXPECT_TRUE(notices.WaitFor(voicechat::UM_USER_TALK_STATE, "", 2));
    Dispatch(1);
    ASSERT_TRUE(bodies.WaitForBytes({7, 2}, *failed + 1));
    std::this_thread::sleep_for(300ms);
    for (const auto& b : bodies.All()) EXPECT_FALSE(IsSpeech(b.bytes));
}

}  // namespace

