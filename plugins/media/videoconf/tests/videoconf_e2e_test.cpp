// The video plug-in end to end: libvideoconf.so loaded by a real netsession connection of a
// host (the broadcaster), with the test camera, and a raw participant beside it whose slot-10
// callback keeps every body with its sender, decodes frames with libavcodec's own decoder and
// sends hand-made bodies with Send code 11. The test drives the dialog through the handle that
// GetDllData returns and reads the console's notices from a platform window. A second
// videoconf, the attendee's, runs in a process of its own (one plug-in per process) with the
// console's Qt on a private display.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "platform/byte_io.h"
#include "plugins/media/audio/audio_variant.h"
#include "plugins/media/audio/tests/peer_codec.h"
#include "plugins/media/audio/tests/test_signals.h"
#include "plugins/common/plugin_blocks.h"
#include "plugins/media/video/pause_mark.h"
#include "plugins/media/video/test_picture.h"
#include "plugins/media/video/video_codec.h"
#include "plugins/media/video/video_messages.h"
#include "plugins/media/videoconf/capture_device.h"
#include "plugins/media/videoconf/tests/video_peer.h"
#include "plugins/media/videoconf/video_conf_dlg.h"
#include "plugins/media/videoconf/video_ctrl.h"
#include "plugins/media/videoconf/video_messages_ui.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/wire/link_build.h"
#include "session/wire/message_ids.h"
#include "tests/support/alsa_test_config.h"
#include "tests/support/peer_process.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace videotest;
using namespace videoconf;
using jointest::Participant;

constexpr int kSlot = 10;
constexpr const char* kYuy2Camera =
    "name=Test Camera;current=YUY2:320x240;accepts=YUY2:320x240";

bool IsFrame(const Body& b) {
    return !b.bytes.empty() && (b.bytes[0] == video::VIDEO_DELTA_FRAME ||
                                b.bytes[0] == video::VIDEO_KEY_FRAME);
}

std::int32_t ModeOf(const Bytes& b) {
    platform::ByteReader reader(b);
    std::uint8_t type = 0;
    std::uint32_t mode = 0;
    reader.ReadU8(type);
    if (type != video::VIDEO_IMAGE_SIZE) reader.ReadU8(type);
    reader.ReadU32(mode);
    return static_cast<std::int32_t>(mode);
}

Bytes Coded(const Bytes& frame) { return Bytes(frame.begin() + 6, frame.end()); }

class VideoconfEndToEnd : public jointest::SessionTest {
  protected:
    void SetUp() override {
        ::setenv(netsession::kPluginFolderVariable, TANDELO_PLUGIN_DIR, 1);
        ::setenv(kTimeDivisorVariable, "4", 1);
        ::setenv(kFakeCameraVariable, kYuy2Camera, 1);
        SessionTest::SetUp();
    }
    void TearDown() override {
        host.Leave();
        peer.Leave();
        SessionTest::TearDown();
        ::unsetenv(kFakeCameraVariable);
        ::unsetenv(kTimeDivisorVariable);
        ::unsetenv(video::kFailCompressorVariable);
        ::unsetenv(netsession::kPluginFolderVariable);
    }

    // The host runs videoconf with the flags; the peer keeps the bodies.
    void JoinAndStart(std::uint32_t flags) {
        record.host = 1;
        init.values[0] = flags;
        init.values[3] = reinterpret_cast<std::intptr_t>(&record);
        host.hooks[kSlot] = {};
        host.hooks[kSlot].kind = netsession::kHookPlugin;
        host.hooks[kSlot].noticeBits = netsession::kHookNoticeStartStop;
        host.hooks[kSlot].target = const_cast<char*>("videoconf.dll");
        host.hooks[kSlot].initBlock = &init;
        peer.hooks[kSlot] = {};
        peer.hooks[kSlot].kind = netsession::kHookCallback;
        peer.hooks[kSlot].target = reinterpret_cast<void*>(&BodyRecorder::Callback);
        peer.hooks[kSlot].parameter = reinterpret_cast<std::intptr_t>(&bodies);
        ASSERT_EQ(host.Join(port, "V-1", "hal", SESSION_CONFERENCE_HOST), 0);
        ASSERT_EQ(peer.Join(port, "V-1", "uma", SESSION_CONFERENCE_ATTENDEE), 0);
        ASSERT_TRUE(peer.slots[0].WaitFor([&](const jointest::Seen& s) {
            return s.id == netsession::kMsgAttendeeJoined && s.strings.at(0) == host.UserId();
        }));
        ASSERT_EQ(::StartDll(host.handle, kSlot, 1), 0);
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (dialog == platform::WindowHandle{} && std::chrono::steady_clock::now() < until) {
            dialog = platform::WindowHandleFromPointer(::GetDllData(
                host.handle, kSlot, platform::WindowHandleToPointer(notices.Handle())));
            if (dialog == platform::WindowHandle{}) std::this_thread::sleep_for(20ms);
        }
        ASSERT_NE(dialog, platform::WindowHandle{});
    }

    void PeerSends(const Bytes& body) {
        Bytes copy(body);
        ASSERT_EQ(::Send(peer.handle, kSlot, netsession::kSendDataWithSender, copy.data(),
                         static_cast<int>(copy.size())),
                  0);
    }

    void Command(int command) { platform::PostMessage(dialog, WM_COMMAND, command, 0); }

    std::string Status() {
        char text[256] = {};
        platform::LRESULT n = 0;
        platform::SendMessageTimeout(dialog, WM_GETTEXT, sizeof text,
                                     reinterpret_cast<platform::LPARAM>(text), 0, 5000, &n);
        return std::string(text).substr(text[0] == ' ' ? 1 : 0);
    }
    bool WaitForStatus(const std::string& wanted) {
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (Status() != wanted) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    std::optional<std::size_t> WaitForBody(std::uint8_t type, std::size_t from = 0) {
        return bodies.WaitFor([type](const Body& b) { return !b.bytes.empty() && b.bytes[0] == type; },
                              from);
    }
    std::optional<PanelView> Panel(std::size_t index, Bytes* picture = nullptr) {
        PanelView view;
        if (picture) {
            picture->assign(352 * 288 * 3, 0);
            view.picture = picture->data();
            view.pictureCapacity = picture->size();
        }
        platform::LRESULT found = 0;
        platform::SendMessageTimeout(dialog, UM_GET_PANEL_VIEW, index,
                                     reinterpret_cast<platform::LPARAM>(&view), 0, 5000, &found);
        if (!found) return std::nullopt;
        return view;
    }

    plugin::VideoStartRecord record;
    plugin::InitBlock init;
    Participant host;
    Participant peer;
    BodyRecorder bodies;
    NoticeWindow notices;
    platform::WindowHandle dialog{};
};

TEST_F(VideoconfEndToEnd, TheBroadcasterSendsItsCameraAnswersRequestsPausesAndSaysGoodbye) {
    // CIF, video on and broadcasting at start.
    JoinAndStart(0x10 | 0x04 | 0x40);

    // The start on the wire: [11][mode], then [0].
    auto size = WaitForBody(video::VIDEO_IMAGE_SIZE);
    ASSERT_TRUE(size);
    const auto all = bodies.All();
    EXPECT_EQ(all[*size].bytes, (Bytes{11, 1, 0, 0, 0}));
    EXPECT_EQ(all[*size].sender, host.UserId());
    auto hello = WaitForBody(video::VIDEO_HELLO);
    ASSERT_TRUE(hello);
    EXPECT_GT(*hello, *size);

    // Video on: [21][1]; then frames, the first a key frame. (The local notice of this first
    // video-on is not looked for: the notice window is handed over through GetDllData only once
    // the plug-in has started, so the notice may go out before there is a window to take it.)
    ASSERT_TRUE(WaitForBody(video::VIDEO_CAMERA_STATE));
    auto first = bodies.WaitFor(IsFrame);
    ASSERT_TRUE(first);
    EXPECT_TRUE(WaitForStatus(kStatusBroadcasting));
    ReferenceDecoder decoder;
    int lastNumber = -1;
    std::size_t index = *first;
    for (int n = 0; n < 6; ++n) {
        auto at = bodies.WaitFor(IsFrame, index);
        ASSERT_TRUE(at);
        const Bytes frame = bodies.All()[*at].bytes;
        if (n == 0) {
            EXPECT_EQ(frame[0], video::VIDEO_KEY_FRAME);
        }
        EXPECT_EQ(frame[1], video::kFrameLive);
        EXPECT_EQ(ModeOf(frame), video::kModeCif);
        Bytes picture;
        int w = 0, h = 0;
        ASSERT_TRUE(decoder.Decode(Coded(frame), picture, w, h));
        ASSERT_EQ(w, 352);
        ASSERT_EQ(h, 288);
        // 320 x 240 placed in the middle: borders of 16 columns and 24 rows, upright.
        EXPECT_TRUE(video::HasRedBand(picture, w, h, 16, 24, 320));
        EXPECT_LT(picture[(10 * 352 + 10) * 3 + 2], 40);  // black border
        auto number = video::ReadTestPictureNumber(picture, w, h, 16, 24, 240);
        ASSERT_TRUE(number);
        EXPECT_GT(*number, lastNumber);
        lastNumber = *number;
        index = *at + 1;
    }

    // [0] and [10] are answered with [11][mode], and the next frame is a key frame.
    for (std::uint8_t request : {video::VIDEO_HELLO, video::VIDEO_KEYFRAME_REQUEST}) {
        SCOPED_TRACE(static_cast<int>(request));
        const std::size_t before = bodies.Count();
        PeerSends({request});
        auto answer = WaitForBody(video::VIDEO_IMAGE_SIZE, before);
        ASSERT_TRUE(answer);
        EXPECT_EQ(bodies.All()[*answer].bytes, (Bytes{11, 1, 0, 0, 0}));
        auto next = bodies.WaitFor(IsFrame, *answer);
        ASSERT_TRUE(next);
        EXPECT_EQ(bodies.All()[*next].bytes[0], video::VIDEO_KEY_FRAME);
    }

    // The peer's states reach the console with the peer's id.
    PeerSends({video::VIDEO_CAMERA_STATE, 1});
    PeerSends({video::VIDEO_MIC_STATE, 2});
    PeerSends({video::VIDEO_UNAVAILABLE});
    PeerSends({video::VIDEO_CAMERA_FAILED});
    EXPECT_TRUE(notices.WaitFor(UM_USER_CAMERA_STATE, peer.UserId(), 1));
    EXPECT_TRUE(notices.WaitFor(UM_USER_TALK_STATE, peer.UserId(), 2));
    EXPECT_TRUE(notices.WaitFor(UM_USER_CAMERA_VIEW, peer.UserId(), 0));
    EXPECT_TRUE(notices.WaitFor(UM_USER_CAMERA_VIEW, peer.UserId(), 1));

    // Pause: a key frame with flag 2 carrying the pause mark.
    const std::size_t beforePause = bodies.Count();
    Command(kCommandBroadcast);
    auto still = bodies.WaitFor(
        [](const Body& b) { return b.bytes.size() > 6 && b.bytes[0] == 6 && b.bytes[1] == 2; },
        beforePause);
    ASSERT_TRUE(still);
    EXPECT_TRUE(WaitForStatus(kStatusPaused));
    {
        ReferenceDecoder own;
        Bytes picture;
        int w = 0, h = 0;
        ASSERT_TRUE(own.Decode(Coded(bodies.All()[*still].bytes), picture, w, h));
        auto luma = [&](int x, int y) {
            const std::uint8_t* p = &picture[(static_cast<std::size_t>(y) * w + x) * 3];
            return (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
        };
        const int left = video::PauseMarkLeft(w), top = video::PauseMarkTop(h);
        for (int bar = 0; bar < 2; ++bar) {
            const int x0 = left + bar * 10;
            long inside = 0, rim = 0;
            for (int y = 0; y < 11; ++y)
                for (int x = 0; x < 3; ++x) inside += luma(x0 + 2 + x, top + 2 + y);
            for (int x = 0; x < 7; ++x) rim += luma(x0 + x, top) + luma(x0 + x, top + 14);
            EXPECT_LT(inside / 33, 60) << bar;
            EXPECT_GT(rim / 14, 190) << bar;
        }
    }
    // A paused PC answers [0] with its pause frame again.
    const std::size_t beforeHello = bodies.Count();
    PeerSends({video::VIDEO_HELLO});
    EXPECT_TRUE(bodies.WaitFor(
        [](const Body& b) { return b.bytes.size() > 6 && b.bytes[0] == 6 && b.bytes[1] == 2; },
        beforeHello));

    // Broadcast again, then the host stops the slot: [9] goes out and no frame follows it.
    Command(kCommandBroadcast);
    EXPECT_TRUE(WaitForStatus(kStatusBroadcasting));
    ASSERT_TRUE(bodies.WaitFor(IsFrame, bodies.Count()));
    ASSERT_EQ(::StartDll(host.handle, kSlot, 0), 0);
    auto ended = WaitForBody(video::VIDEO_ENDED, beforeHello);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(server->WaitForMessage(
        testserver::MessageFilter().From(host.Id()).OnChannel(6).Id(netsession::kMsgStopSlot), 10s));
    std::this_thread::sleep_for(300ms);
    const auto after = bodies.All();
    for (std::size_t i = *ended + 1; i < after.size(); ++i) EXPECT_FALSE(IsFrame(after[i])) << i;
}

TEST_F(VideoconfEndToEnd, WithoutACameraOrACompressorVideoIsReportedUnavailable) {
    // No camera: [8] to the peers, the local notice and the status.
    ::setenv(kFakeCameraVariable, "none", 1);
    JoinAndStart(0x04 | 0x40);
    ASSERT_TRUE(WaitForBody(video::VIDEO_CAMERA_FAILED));
    EXPECT_TRUE(notices.WaitFor(UM_USER_CAMERA_VIEW, "", 1));
    EXPECT_TRUE(WaitForStatus(kStatusNoCamera));
    EXPECT_FALSE(bodies.WaitFor(IsFrame, 0, 500ms));
}

TEST_F(VideoconfEndToEnd, AFailedCompressorSendsVideoUnavailableBeforeHello) {
    ::setenv(video::kFailCompressorVariable, "1", 1);
    JoinAndStart(0);
    auto unavailable = WaitForBody(video::VIDEO_UNAVAILABLE);
    auto hello = WaitForBody(video::VIDEO_HELLO);
    ASSERT_TRUE(unavailable);
    ASSERT_TRUE(hello);
    EXPECT_LT(*unavailable, *hello);
    EXPECT_EQ(bodies.All()[0].bytes[0], video::VIDEO_IMAGE_SIZE);
    EXPECT_EQ(Status(), kStatusNoCompression);
}

TEST_F(VideoconfEndToEnd, APeersFramesBecomeAPanelUntilItsVideoEnds) {
    JoinAndStart(0x10);  // CIF, video off
    ASSERT_TRUE(WaitForBody(video::VIDEO_HELLO));
    // An unknown sender's first frame with flag 0 makes no panel.
    video::CVideoCodec encoder;
    ASSERT_TRUE(encoder.Open({352, 288}, video::CVideoCodec::kCompress));
    Bytes raw(352 * 288 * 3);
    auto sendFrame = [&](int number, std::uint8_t flag) {
        video::DrawTestPicture(raw, 352, 288, number);
        bool isKey = false;
        ASSERT_TRUE(encoder.Compress(raw, isKey));
        PeerSends(video::WriteFrame(isKey ? 6 : 1, flag, video::kModeCif, encoder.Output()));
    };
    sendFrame(1, video::kFrameDroppable);
    // A live frame whose sender block names another attendee (the host itself) reaches no
    // videoconf.
    {
        video::DrawTestPicture(raw, 352, 288, 1);
        encoder.ForceKeyFrame();
        bool isKey = false;
        ASSERT_TRUE(encoder.Compress(raw, isKey));
        const Bytes body = video::WriteFrame(6, video::kFrameLive, video::kModeCif, encoder.Output());
        const std::string hostId = host.UserId();
        std::vector<std::uint8_t> forged;
        ASSERT_EQ(netsession::BuildLinkMessage(*peer.connection, kSlot, netsession::kMsgSlotData,
                                               body, hostId.c_str(), 0, true, false, forged),
                  0);
        ASSERT_EQ(::Send(peer.handle, kSlot, netsession::kSendBuiltMessage, forged.data(),
                         static_cast<int>(forged.size())),
                  0);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(Panel(0));

    // A live frame asks for a panel; the picture then holds the frames.
    encoder.ForceKeyFrame();
    for (int n = 2; n < 12; ++n) {
        sendFrame(n, video::kFrameLive);
        std::this_thread::sleep_for(50ms);
    }
    Bytes picture;
    const auto until = std::chrono::steady_clock::now() + 15s;
    std::optional<PanelView> view;
    while (std::chrono::steady_clock::now() < until) {
        view = Panel(0, &picture);
        if (view && video::ReadTestPictureNumber(picture, 352, 288) == 11) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(view);
    EXPECT_EQ(std::string(view->userId), peer.UserId());
    EXPECT_FALSE(view->local);
    EXPECT_EQ(video::ReadTestPictureNumber(picture, 352, 288), 11);
    Bytes expected(raw.size());
    video::DrawTestPicture(expected, 352, 288, 11);
    EXPECT_GE(video::PicturePsnrDb(picture, expected), 30.0);

    // [9]: the picture closes, the participant stays, and the report goes out.
    const std::size_t before = bodies.Count();
    PeerSends({video::VIDEO_ENDED});
    auto report = WaitForBody(video::VIDEO_RECEIVE_STATE, before);
    ASSERT_TRUE(report);
    const Bytes body = bodies.All()[*report].bytes;
    EXPECT_EQ(body[5], video::kScopeVideo);
    // Everyone of the attendee list, the peer among them, wanted.
    platform::ByteReader reader(body);
    std::uint8_t type = 0;
    std::uint32_t count = 0;
    reader.ReadU8(type);
    reader.ReadU32(count);
    std::vector<std::string> ids(count);
    std::size_t position = 8;
    for (auto& id : ids) {
        id = reinterpret_cast<const char*>(body.data() + position);
        position += id.size() + 1;
    }
    ASSERT_EQ(body.size(), position + count);
    const auto at = std::find(ids.begin(), ids.end(), peer.UserId());
    ASSERT_NE(at, ids.end());
    EXPECT_EQ(body[position + (at - ids.begin())], 1);
    EXPECT_FALSE(Panel(0));
}

TEST_F(VideoconfEndToEnd, DispatchKindsOnTheRunningPlugIn) {
    JoinAndStart(0x10);
    ASSERT_TRUE(WaitForBody(video::VIDEO_HELLO));
    // The plug-in netsession loaded, called as another host's throttle and size commands do.
    void* library = ::dlopen(TANDELO_PLUGIN_DIR "/libvideoconf.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    using DispatchFn = void (*)(std::int32_t, const void*, std::int32_t);
    auto dispatch = reinterpret_cast<DispatchFn>(::dlsym(library, "DispatchMsg"));
    ASSERT_NE(dispatch, nullptr);

    std::size_t before = bodies.Count();
    dispatch(6, nullptr, 0);
    EXPECT_TRUE(WaitForBody(video::VIDEO_KEYFRAME_REQUEST, before));

    before = bodies.Count();
    dispatch(9, nullptr, 0);  // no byte: nothing
    dispatch(77, nullptr, 0);  // unknown kind: nothing
    const std::uint8_t begin[] = {0, 1};
    dispatch(9, begin, 2);
    auto size = WaitForBody(video::VIDEO_IMAGE_SIZE, before);
    ASSERT_TRUE(size);
    EXPECT_EQ(bodies.All()[*size].bytes, (Bytes{11, 1, 0, 0, 0}));
    EXPECT_EQ(*size, before);  // the empty kind 9 and the unknown kind sent nothing first

    // Enter and Escape do not close the dialog; a second video-on changes nothing.
    Command(kCommandOk);
    Command(kCommandCancel);
    platform::PostMessage(dialog, UM_VIDEO_SWITCH, 1, 0);
    platform::PostMessage(dialog, UM_VIDEO_SWITCH, 1, 0);
    ASSERT_TRUE(WaitForBody(video::VIDEO_CAMERA_STATE, before));
    std::this_thread::sleep_for(300ms);
    std::size_t cameraStates = 0;
    for (const Body& b : bodies.All()) cameraStates += b.bytes.size() == 2 && b.bytes[0] == 21;
    EXPECT_EQ(cameraStates, 1u);
    EXPECT_TRUE(Panel(0));
    EXPECT_TRUE(platform::IsWindow(dialog));
    ::dlclose(library);
}

// ---- Speech with video, without a window: the dialog takes the hand-over itself ----

// Capture from in.raw and play into out.raw; no mixer. The file plug-in also writes what it
// captures into its file, so the two directions have files of their own.
constexpr const char* kAudioFiles = R"(
pcm.fileout { type file; slave.pcm "null"; file "@DIR@/out.raw"; format "raw" }
pcm.filein { type file; slave.pcm "null"; file "@DIR@/captured.raw"; infile "@DIR@/in.raw"; format "raw" }
pcm.!default { type asym; playback.pcm "fileout"; capture.pcm "filein" }
ctl.!default { type hw; card 31 }
)";
constexpr std::uint32_t kAudioMsAdpcm = 0x8000;
constexpr std::uint32_t kAudioMicAtStart = 0x02;

bool IsSpeechBody(const Body& b) { return !b.bytes.empty() && (b.bytes[0] == 2 || b.bytes[0] == 16); }

bool IsNoAudioReport(const Body& b, std::uint8_t wanted) {
    const Bytes& r = b.bytes;
    if (r.size() < video::kReceiveStateHeaderSize + 1 || r[0] != video::VIDEO_RECEIVE_STATE ||
        r[5] != video::kScopeAudio)
        return false;
    return r.back() == wanted;
}

// A TrueSpeech body: 128 bytes of codec data that libavcodec decodes.
Bytes TrueSpeechBody(std::uint8_t type, int seed) {
    Bytes body{type, 0, 0, 0, 0};
    for (int i = 0; i < 128; ++i) body.push_back(static_cast<std::uint8_t>(i * 37 + 11 + seed));
    return body;
}

class VideoSpeech : public VideoconfEndToEnd {
  protected:
    VideoSpeech() : config(kAudioFiles) {}
    void SetUp() override {
        VideoconfEndToEnd::SetUp();
        auto speech = audio::test::SpeechLike(500 * 400, 12000);
        for (std::size_t i = 0; i < speech.size(); i += 400) speech[i] = 20000;
        tandelo_test::WriteFileBytes(config.Path("in.raw"), speech.data(), speech.size() * 2);
    }
    // The console's hand-over as the dialog without a window takes it: any record will do.
    platform::LRESULT Voice(bool start) {
        platform::LRESULT answer = -1;
        platform::SendMessageTimeout(dialog, UM_VOICE_COMMAND,
                                     start ? reinterpret_cast<platform::WPARAM>(&fakeRecord) : 0, 0, 0,
                                     10000, &answer);
        return answer;
    }
    bool Barrier(std::uint8_t marker) {
        PeerSends({video::VIDEO_MIC_STATE, marker});
        return notices.WaitFor(UM_USER_TALK_STATE, peer.UserId(), marker);
    }
    // The speakers muted (the player closes and the file holds what it was given) and
    // unmuted (the player opens again and the file starts afresh); each answered by a report.
    void Speakers(bool muted) {
        const std::size_t from = bodies.Count();
        platform::PostMessage(dialog, UM_SET_SPEAKER_MUTE, muted ? 1 : 0, 0);
        ASSERT_TRUE(bodies.WaitFor([&](const Body& b) { return IsNoAudioReport(b, muted ? 0 : 1); }, from));
    }
    Bytes Output() {
        const std::string out = tandelo_test::ReadFileBytes(config.Path("out.raw"));
        return Bytes(out.begin(), out.end());
    }
    // Sends the packets, waits until they are handled and mutes: the output is their decode.
    void ExpectPlayed(const std::vector<Bytes>& packets, audio::test::PeerCodec& reference,
                      const Bytes& before = {}) {
        Bytes expected;
        for (const Bytes& packet : packets) {
            const Bytes pcm = reference.Decode(packet);
            expected.insert(expected.end(), pcm.begin(), pcm.end());
        }
        if (!before.empty()) PeerSends(before);
        for (const Bytes& packet : packets) PeerSends(packet);
        ASSERT_TRUE(Barrier(++marker));
        Speakers(true);
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (Output().size() < expected.size() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        const Bytes out = Output();
        ASSERT_GE(out.size(), expected.size());
        const auto differs = std::mismatch(expected.begin(), expected.end(), out.begin());
        EXPECT_EQ(differs.first, expected.end())
            << "the output differs at byte " << (differs.first - expected.begin()) << " of "
            << expected.size() << " (" << out.size() << " played)";
    }
    std::size_t SpeechSizeAfter(std::size_t from) {
        auto at = bodies.WaitFor(IsSpeechBody, from);
        return at ? bodies.All()[*at].bytes.size() : 0;
    }

    tandelo_test::AlsaTestConfig config;
    std::intptr_t fakeRecord[13] = {};
    std::uint8_t marker = 20;
};

TEST_F(VideoSpeech, ReceivedSpeechPlaysInTheCodecOfItsLength) {
    JoinAndStart(kAudioMsAdpcm);
    ASSERT_TRUE(WaitForBody(video::VIDEO_HELLO));
    auto adpcm = audio::test::PeerCodec(audio::VideoconfVariant(), 0);
    auto mulaw = audio::test::PeerCodec(audio::VideoconfVariant(), 2);
    auto trueSpeech = audio::test::PeerCodec(audio::VideoconfVariant(), 1);
    const auto tone = audio::test::Bytes(audio::test::SpeechLike(500, 9000));
    const Bytes adpcmPacket = adpcm.Encode(2, tone);
    ASSERT_EQ(adpcmPacket.size(), 261u);

    // Before the hand-over speech is not played, and the broadcaster's hello names no audio.
    PeerSends(adpcmPacket);
    PeerSends({video::VIDEO_HELLO});
    ASSERT_TRUE(Barrier(++marker));
    for (const Body& b : bodies.All()) EXPECT_NE(b.bytes, (Bytes{22, 1}));

    const std::size_t beforeHandOver = bodies.Count();
    ASSERT_EQ(Voice(true), 1);
    ASSERT_TRUE(bodies.WaitFor([](const Body& b) { return b.bytes == Bytes{22, 1}; }, beforeHandOver));

    // MS ADPCM: 256 bytes of codec data play as they are. With the microphone closed, no
    // speech goes out.
    ExpectPlayed({adpcm.Encode(16, tone), adpcm.Encode(2, tone), adpcm.Encode(2, tone)}, adpcm);
    for (std::size_t i = beforeHandOver; i < bodies.Count(); ++i)
        EXPECT_FALSE(IsSpeechBody(bodies.All()[i]));
    // Muted: each packet is answered by a report (audio, all 0) and dropped.
    std::size_t from = bodies.Count();
    PeerSends(adpcmPacket);
    ASSERT_TRUE(bodies.WaitFor([](const Body& b) { return IsNoAudioReport(b, 0); }, from));
    from = bodies.Count();
    PeerSends(adpcmPacket);
    ASSERT_TRUE(bodies.WaitFor([](const Body& b) { return IsNoAudioReport(b, 0); }, from));
    Speakers(false);

    // The microphone on: [20][1], MS ADPCM speech of 261 bytes, the first type 16.
    from = bodies.Count();
    platform::PostMessage(dialog, UM_TALK_START, 0, 0);
    ASSERT_TRUE(bodies.WaitFor([](const Body& b) { return b.bytes == Bytes{20, 1}; }, from));
    EXPECT_TRUE(notices.WaitFor(UM_USER_TALK_STATE, "", 1));
    auto first = bodies.WaitFor(IsSpeechBody, from);
    ASSERT_TRUE(first);
    EXPECT_EQ(bodies.All()[*first].bytes.size(), 261u);
    EXPECT_EQ(bodies.All()[*first].bytes[0], 16);

    // 100 bytes of codec data are dropped and change nothing; 160 switch to mu-law before the
    // packet plays, and the capturing microphone comes back capturing, now in mu-law.
    ExpectPlayed({mulaw.Encode(16, tone), mulaw.Encode(2, tone), mulaw.Encode(2, tone)}, mulaw,
                 Bytes(105, 2));
    from = bodies.Count();
    std::size_t size = 0;
    for (int i = 0; i < 40 && size != 165; ++i) size = SpeechSizeAfter(from), from = bodies.Count();
    EXPECT_EQ(size, 165u);
    Speakers(false);

    // 128 switch to TrueSpeech: it plays, and the microphone sends MS ADPCM again.
    ExpectPlayed({TrueSpeechBody(16, 0), TrueSpeechBody(2, 1), TrueSpeechBody(2, 2)}, trueSpeech);
    for (int i = 0; i < 40 && size != 261; ++i) size = SpeechSizeAfter(from), from = bodies.Count();
    EXPECT_EQ(size, 261u);

    // The microphone off, the audio stop: [20][0], then 0 and [22][0].
    from = bodies.Count();
    platform::PostMessage(dialog, UM_TALK_STOP, 0, 0);
    ASSERT_TRUE(bodies.WaitFor([](const Body& b) { return b.bytes == Bytes{20, 0}; }, from));
    EXPECT_EQ(Voice(false), 0);
    ASSERT_TRUE(bodies.WaitFor([](const Body& b) { return b.bytes == Bytes{22, 0}; }, from));
}

TEST_F(VideoSpeech, WithoutBitFifteenItPlaysTrueSpeechAndSendsAdpcm) {
    JoinAndStart(kAudioMicAtStart);
    ASSERT_TRUE(WaitForBody(video::VIDEO_HELLO));
    ASSERT_EQ(Voice(true), 1);
    // The microphone at once: [20][1] after [22][1], and 261-byte MS ADPCM speech.
    auto on = bodies.WaitFor([](const Body& b) { return b.bytes == Bytes{20, 1}; });
    ASSERT_TRUE(on);
    auto broadcast = bodies.WaitFor([](const Body& b) { return b.bytes == Bytes{22, 1}; });
    ASSERT_TRUE(broadcast);
    EXPECT_LT(*broadcast, *on);
    auto speech = bodies.WaitFor(IsSpeechBody, *on);
    ASSERT_TRUE(speech);
    EXPECT_EQ(bodies.All()[*speech].bytes.size(), 261u);
    // TrueSpeech that arrives plays without a switch.
    auto trueSpeech = audio::test::PeerCodec(audio::VideoconfVariant(), 1);
    ExpectPlayed({TrueSpeechBody(16, 3), TrueSpeechBody(2, 4), TrueSpeechBody(2, 5)}, trueSpeech);
    const std::size_t from = bodies.Count();
    auto later = bodies.WaitFor(IsSpeechBody, from);
    ASSERT_TRUE(later);
    EXPECT_EQ(bodies.All()[*later].bytes.size(), 261u);
    // The microphone off.
    platform::PostMessage(dialog, UM_TALK_STOP, 0, 0);
    EXPECT_TRUE(bodies.WaitFor([](const Body& b) { return b.bytes == Bytes{20, 0}; }, from));
}

// The fields of a "panel" line of the participant program ("key=value" words).
std::map<std::string, std::string> PanelFields(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        const auto eq = word.find('=');
        if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return fields;
}

TEST_F(VideoconfEndToEnd, ASecondVideoconfInItsOwnProcessShowsTheBroadcastersPicture) {
    testsupport::VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty());
    // The broadcaster here: QCIF, video on and broadcasting, a camera whose frames go to the
    // encoder as they are, so that the attendee's picture compares with the test picture.
    ::setenv(kFakeCameraVariable, "name=Test Camera;current=BGR24:176x144;accepts=BGR24:176x144", 1);
    JoinAndStart(0x04 | 0x40);
    ASSERT_TRUE(bodies.WaitFor(IsFrame));

    // The attendee: CIF, video off, in its own process with the console's Qt.
    testsupport::PeerProcess attendee(
        TANDELO_VIDEO_PARTICIPANT,
        {"attendee", std::to_string(port), "V-1", "ann", "0x10", "--display"},
        {{"TANDELO_TEST", "1"},
         {"DISPLAY", display.Name()},
         {"DBUS_SESSION_BUS_ADDRESS", testsupport::SessionBusAddress()},
         {netsession::kPluginFolderVariable, TANDELO_PLUGIN_DIR},
         {kTimeDivisorVariable, "4"},
         {kFakeCameraVariable, "name=Test Camera;current=BGR24:176x144;accepts=BGR24:176x144"},
         {"LSAN_OPTIONS", "suppressions=" TANDELO_LSAN_SUPPRESSIONS}});
    const std::string joined = attendee.WaitLine("joined ", 30s);
    ASSERT_FALSE(joined.empty());
    const std::string attendeeId = joined.substr(7);
    const std::size_t beforeStart = bodies.Count();
    attendee.Command("start");
    ASSERT_FALSE(attendee.WaitLine("dialog", 30s).empty());

    // It says hello only ([0], never a size), and its first-frame check asks for a key frame
    // at the broadcaster's size.
    auto fromAttendee = [&](std::uint8_t type) {
        return bodies.WaitFor([&](const Body& b) {
            return b.sender == attendeeId && !b.bytes.empty() && b.bytes[0] == type;
        }, beforeStart);
    };
    ASSERT_TRUE(fromAttendee(video::VIDEO_HELLO));
    EXPECT_TRUE(fromAttendee(video::VIDEO_KEYFRAME_REQUEST));
    for (const Body& b : bodies.All())
        if (b.sender == attendeeId) EXPECT_NE(b.bytes.at(0), video::VIDEO_IMAGE_SIZE);

    // The broadcaster's picture in the attendee's panel: QCIF, the camera's picture, frame
    // numbers rising.
    std::map<std::string, std::string> panel;
    int firstNumber = -1;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        attendee.Command("panel 0");
        panel = PanelFields(attendee.WaitNextLine("panel 0", 10s));
        if (panel["user"] == host.UserId() && panel["number"] != "-") {
            const int number = std::stoi(panel["number"]);
            if (firstNumber < 0) {
                firstNumber = number;
            } else if (number > firstNumber + 2) {
                break;
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(panel["user"], host.UserId());
    EXPECT_EQ(panel["local"], "0");
    EXPECT_EQ(panel["size"], "176x144");
    EXPECT_GT(std::stoi(panel["number"]), firstNumber + 2);
    EXPECT_GE(std::stod(panel["psnr"]), 30.0) << "the decoded picture against the camera's";

    // The attendee's own camera: video on, Preview Only (its type 9: nothing is broadcast),
    // then Broadcast; its frames carry its camera's picture at the size it switched to.
    auto status = [&](const std::string& wanted) {
        const auto by = std::chrono::steady_clock::now() + 15s;
        std::string seen;
        while (std::chrono::steady_clock::now() < by) {
            attendee.Command("status");
            seen = attendee.WaitNextLine("status ", 10s);
            if (seen == "status " + wanted) break;
            std::this_thread::sleep_for(50ms);
        }
        return seen.substr(std::min<std::size_t>(seen.size(), 7));
    };
    attendee.Command("switch 1");
    const std::size_t beforePreview = bodies.Count();
    attendee.Command("command " + std::to_string(kCommandPreview));
    EXPECT_EQ(status(kStatusPreview), kStatusPreview);
    EXPECT_TRUE(bodies.WaitFor([&](const Body& b) {
        return b.sender == attendeeId && b.bytes == Bytes{video::VIDEO_ENDED};
    }, beforePreview));
    const std::size_t beforeBroadcast = bodies.Count();
    attendee.Command("command " + std::to_string(kCommandBroadcast));
    EXPECT_EQ(status(kStatusBroadcasting), kStatusBroadcasting);
    // Its console hears of its own camera with 0 for the sender.
    EXPECT_FALSE(attendee.WaitLine("notice " + std::to_string(UM_USER_CAMERA_STATE) + " - 1", 10s).empty());
    auto ownFrame = bodies.WaitFor([&](const Body& b) {
        return b.sender == attendeeId && b.bytes.size() > 6 && b.bytes[0] == video::VIDEO_KEY_FRAME;
    }, beforeBroadcast);
    ASSERT_TRUE(ownFrame);
    {
        const Bytes frame = bodies.All()[*ownFrame].bytes;
        EXPECT_EQ(ModeOf(frame), video::kModeQcif);
        ReferenceDecoder decoder;
        Bytes picture;
        int w = 0, h = 0;
        ASSERT_TRUE(decoder.Decode(Coded(frame), picture, w, h));
        ASSERT_EQ(w, 176);
        ASSERT_EQ(h, 144);
        const auto number = video::ReadTestPictureNumber(picture, w, h);
        ASSERT_TRUE(number);
        Bytes expected(picture.size());
        video::DrawTestPicture(expected, w, h, *number);
        EXPECT_GE(video::PicturePsnrDb(picture, expected), 30.0);
    }

    // Its window: the broadcaster's picture and its own preview.
    const std::string shot = std::string(TANDELO_SCREENSHOT_DIR) + "/videoconf-attendee-process.png";
    std::filesystem::create_directories(TANDELO_SCREENSHOT_DIR);
    attendee.Command("shot " + shot);
    EXPECT_FALSE(attendee.WaitLine("shot ", 10s).empty());

    // The broadcaster stops: the attendee's picture closes, and it sends its video report with
    // the broadcaster still among the participants, wanted.
    const std::size_t beforeStop = bodies.Count();
    ASSERT_EQ(::StartDll(host.handle, kSlot, 0), 0);
    auto report = bodies.WaitFor([&](const Body& b) {
        return b.sender == attendeeId && !b.bytes.empty() && b.bytes[0] == video::VIDEO_RECEIVE_STATE;
    }, beforeStop);
    ASSERT_TRUE(report);
    const Bytes body = bodies.All()[*report].bytes;
    const std::string bodyText(body.begin(), body.end());
    EXPECT_NE(bodyText.find(host.UserId()), std::string::npos);
    EXPECT_EQ(body[5], video::kScopeVideo);
    auto showsTheBroadcaster = [&] {
        for (int i = 0; i < 3; ++i) {
            attendee.Command("panel " + std::to_string(i));
            if (PanelFields(attendee.WaitNextLine("panel " + std::to_string(i), 10s))["user"] == host.UserId())
                return true;
        }
        return false;
    };
    const auto closed = std::chrono::steady_clock::now() + 10s;
    while (showsTheBroadcaster() && std::chrono::steady_clock::now() < closed)
        std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(showsTheBroadcaster());

    attendee.CloseInput();
    EXPECT_FALSE(attendee.WaitLine("left", 30s).empty());
    EXPECT_TRUE(attendee.WaitExit(30s));
}

}  // namespace
