// The voice chat plug-in in a real console: the main frame in process under this program's
// Xvfb as a conference host (voice type 7), joined to the loopback server, loading the real
// libvoicechat.so, which captures from a file and plays into a file through this process's
// ALSA configuration with the fake sound card as its mixer. The bar's controls are the ones
// the plug-in drives once the frame hands them over. The peer that talks to it is a second
// voicechat in a process of its own; a raw participant reads what goes over the wire.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QProgressBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "console/panes/attendee_list_dlg.h"
#include "console/panes/attendee_model.h"
#include "console/panes/pane_factories.h"
#include "console/shell/forward_button.h"
#include "console/shell/main_buttons_bar.h"
#include "console/shell/main_frame.h"
#include "console/shell/tests/console_test_support.h"
#include "console/shell/tests/pane_stand_ins.h"
#include "console/shell/tests/screenshot.h"
#include "console/shell/voice_chat_bar.h"
#include "plugins/media/audio/audio_variant.h"
#include "plugins/media/audio/tests/fake_card.h"
#include "plugins/media/audio/tests/peer_codec.h"
#include "plugins/media/audio/tests/test_signals.h"
#include "plugins/media/voicechat/tests/voice_wire.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_loader.h"
#include "tests/support/peer_process.h"

namespace {

using namespace console;
using namespace std::chrono_literals;

// Mesa's GL dispatch library keeps the names of the GL functions it was asked for (strdup'ed)
// in a table of its own until exit, and the GL vendor library that loaded it for Qt's shared
// context is unloaded by its own destructor at exit, before the leak check runs: the strings
// would look lost. Kept loaded, its table stays where the leak check looks.
void* const pinnedGlapi = dlopen("libglapi.so.0", RTLD_NOW | RTLD_NODELETE);

constexpr std::size_t kAdpcmPcmBytes = 6000;

// A participant joined as an attendee whose slot 2 keeps every voice body that goes by, with
// its sender: what the console and the talking peer send.
struct WireReader {
    bool Join(std::uint16_t port) {
        participant.hooks[2].target = reinterpret_cast<void*>(&voicetest::VoiceBodies::Callback);
        participant.hooks[2].parameter = reinterpret_cast<std::intptr_t>(&bodies);
        return participant.Join(port, "S1", "vic", SESSION_CONFERENCE_ATTENDEE) == 0;
    }
    // How many speech packets `sender` has sent so far.
    std::size_t SpeechFrom(const std::string& sender) {
        std::size_t n = 0;
        for (const auto& body : bodies.All()) n += body.sender == sender && voicetest::IsSpeech(body.bytes);
        return n;
    }

    voicetest::VoiceBodies bodies;
    jointest::Participant participant;
};

// A second voice chat joined as an attendee in a process of its own (tandelo_voice_participant),
// talking at start with MS ADPCM through its own ALSA configuration: it captures from a file
// of its own and plays into nothing. The file is fed a packet's worth of speech at a time at a
// steady pace until told to stop; past its end the participant captures silence.
class TalkingPeer {
  public:
    explicit TalkingPeer(std::uint16_t port) {
        char folder[] = "/tmp/tandelo-voice-peer-XXXXXX";
        if (::mkdtemp(folder) == nullptr) return;
        dir_ = folder;
        std::ofstream(dir_ + "/asound.conf")
            << "pcm.filein { type file; slave.pcm \"null\"; file \"" << dir_
            << "/captured.raw\"; infile \"" << Input() << "\"; format \"raw\" }\n"
            << "pcm.!default { type asym; playback.pcm \"null\"; capture.pcm \"filein\" }\n"
            << "ctl.!default { type hw; card 31 }\n";
        std::ofstream(Input()).flush();
        process_ = std::make_unique<testsupport::PeerProcess>(
            TANDELO_VOICE_PARTICIPANT,
            std::vector<std::string>{std::to_string(port), "S1", "uma", "attendee", "7"},
            std::map<std::string, std::string>{
                {"TANDELO_TEST", "1"},
                {netsession::kPluginFolderVariable, TANDELO_PLUGIN_DIR},
                {"ALSA_CONFIG_PATH", "/usr/share/alsa/alsa.conf:" + dir_ + "/asound.conf"}});
    }
    ~TalkingPeer() {
        StopTalking();
        if (process_) {
            process_->CloseInput();
            process_->WaitExit(20s);
        }
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    // Joined: its user id, empty when it did not join.
    std::string Join() {
        if (!process_ || !process_->Started()) return {};
        const std::string line = process_->WaitLine("joined ", 60s);
        userId_ = line.size() > 7 ? line.substr(7) : std::string();
        return userId_;
    }
    bool StartVoice() {
        return process_->Command("start") && process_->WaitLine("started", 30s) == "started";
    }
    void StartTalking(std::chrono::milliseconds pace) {
        talking_ = true;
        feeder_ = std::thread([this, pace] {
            const auto speech = audio::test::SpeechLike(kAdpcmPcmBytes / 2 * 8, 12000);
            for (std::size_t n = 0; talking_; ++n) {
                tandelo_test::AppendFileBytes(Input(), speech.data() + (n % 8) * kAdpcmPcmBytes / 2,
                                              kAdpcmPcmBytes);
                std::this_thread::sleep_for(pace);
            }
        });
    }
    void StopTalking() {
        talking_ = false;
        if (feeder_.joinable()) feeder_.join();
    }
    const std::string& UserId() const { return userId_; }

  private:
    std::string Input() const { return dir_ + "/in.raw"; }

    std::string dir_;
    std::string userId_;
    std::unique_ptr<testsupport::PeerProcess> process_;
    std::atomic<bool> talking_{false};
    std::thread feeder_;
};

// The first body of `sender` from `from` on that passes the test, waiting while the GUI thread
// runs on.
std::optional<std::size_t> SeenOnWire(voicetest::VoiceBodies& bodies, const std::string& sender,
                                      const std::function<bool(const voicetest::Bytes&)>& test,
                                      std::size_t from = 0) {
    std::optional<std::size_t> found;
    QTest::qWaitFor(
        [&] {
            const auto all = bodies.All();
            for (std::size_t i = from; i < all.size(); ++i)
                if (all[i].sender == sender && test(all[i].bytes)) {
                    found = i;
                    return true;
                }
            return false;
        },
        20000);
    return found;
}

std::uintmax_t FileSize(const std::string& path) {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(path, ignored);
    return ignored ? 0 : size;
}

QMessageBox* WaitForMessageBox(const QString& text) {
    QMessageBox* found = nullptr;
    QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == text)
                    found = box;
            return found != nullptr;
        },
        30000);
    return found;
}

class VoiceInConsole : public consoletest::ConsoleTest {
  protected:
    void TearDown() override {
        frame_.reset();
        ConsoleTest::TearDown();
    }
    // With the console's own panes, or the stand-ins.
    void JoinAsHost(bool consolePanes = false) {
        CommandLine line;
        const std::string portText = std::to_string(port);
        const std::string args[] = {WebServer(), "127.0.0.1", portText, "S1", "ann", "Host", "en"};
        for (int i = 0; i < 7; ++i) line.arguments[i] = args[i];
        frame_ = std::make_unique<CMainFrame>(line);
        frame_->SetPaneFactories(consolePanes ? MakePaneFactories() : consoletest::StandInFactories(log_));
        platform::PostMessage(frame_->Window(), UM_START_CONNECT, 0, 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server->Attendees("S1").size() == 1 && frame_->ConnectionHandle(); },
            30000));
        ownId_ = server->Attendees("S1").front().userId;
    }
    // Starts voice chat on slot 2 and waits until the console has its bar.
    CVoiceChatBar* StartVoice() {
        OnWorker([](void* h) { return StartDll(h, 2, 1); });
        CVoiceChatBar* bar = frame_->VoiceChatBar();
        if (bar == nullptr || !QTest::qWaitFor([&] { return bar->isVisible(); }, 30000)) return nullptr;
        return bar;
    }
    bool VoiceRunning() {
        auto answer = std::make_shared<std::atomic<int>>(-1);
        frame_->RunOnWorker([](void* h) -> std::intptr_t { return h && DllActive(h, 2) ? 1 : 0; },
                            [answer](std::intptr_t active) { *answer = static_cast<int>(active); });
        QTest::qWaitFor([&] { return *answer >= 0; }, 10000);
        return *answer == 1;
    }
    void OnWorker(std::function<int(void*)> call) {
        frame_->RunOnWorker([call](void* handle) -> std::intptr_t { return call(handle); });
    }
    static QWidget* VoiceDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle().startsWith("Voice Chat")) return w;
        return nullptr;
    }

    consoletest::PaneLog log_;
    std::unique_ptr<CMainFrame> frame_;
    std::string ownId_;
};

TEST_F(VoiceInConsole, TheHostTalksThroughTheBarsControlsAndClosesCleanly) {
    audio::test::FakeCard card(audio::test::kExclusive);
    auto speech = audio::test::SpeechLike(8000 * 30, 12000);
    tandelo_test::WriteFileBytes(card.Config().Path("in.raw"), speech.data(), speech.size() * 2);
    JoinAsHost(true);
    auto* attendees = dynamic_cast<CAttendeeListDlg*>(frame_->AttendeeList());
    ASSERT_NE(attendees, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return attendees->Model().Row(ownId_) != nullptr; }, 10000));
    EXPECT_EQ(attendees->Model().Row(ownId_)->images[4], 0);
    EXPECT_FALSE(attendees->GetUserFlag(2, ownId_));
    OnWorker([](void* h) { return StartDll(h, 2, 1); });

    // The plug-in's dialog stands at (0, 0) with "+" (MS ADPCM), hidden once the console has
    // handed over its controls; the bar shows.
    CVoiceChatBar* bar = frame_->VoiceChatBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 30000));
    QWidget* dialog = VoiceDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Voice Chat+");
    EXPECT_EQ(dialog->pos(), QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 10000));

    // Talking at start: the microphone's mute box and slider are enabled, the slider stands
    // at the card's volume, the meter is green on black and moves, the sources the card has
    // are enabled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->MicrophoneMute()->isEnabled(); }, 30000));
    EXPECT_TRUE(bar->MicrophoneVolume()->isEnabled());
    EXPECT_TRUE(bar->MicrophoneMeter()->styleSheet().contains("#00ff00"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->MicrophoneMeter()->value() > 0; }, 15000));
    EXPECT_EQ(bar->MicrophoneVolume()->value(), card.Value("Mic Capture Volume"));
    EXPECT_TRUE(bar->SourceMic()->isEnabled());
    EXPECT_TRUE(bar->SourceWave()->isEnabled());
    EXPECT_TRUE(bar->SourceLineIn()->isEnabled());
    // The console's own row in the attendee list shows it talking: the talk picture and flag.
    EXPECT_TRUE(QTest::qWaitFor([&] { return attendees->Model().Row(ownId_)->images[4] == 14; }, 15000));
    EXPECT_TRUE(attendees->GetUserFlag(2, ownId_));
    consoletest::Screenshot("voicechat-console-talking");

    // The bar's slider sets the card's volume, with the top at the maximum.
    bar->MicrophoneVolume()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.Value("Mic Capture Volume") == 64; }, 10000));

    // The microphone's mute box: the recorder stops, its meter falls to 0.
    QTest::mouseClick(bar->MicrophoneMute(), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->MicrophoneMeter()->value() == 0; }, 10000));

    // Closing the console while voice runs: the plug-in lets go of the bar first (ASan would
    // see any later touch of its controls).
    frame_.reset();
    QTest::qWait(300);
}

TEST_F(VoiceInConsole, APeerTalksThroughTheSpeakerSideAndTheBarsMuteAndSourceControlsReachTheDevices) {
    audio::test::FakeCard card(audio::test::kExclusive, audio::test::kSeparateFilePcm);
    auto speech = audio::test::SpeechLike(8000 * 30, 12000);
    tandelo_test::WriteFileBytes(card.Config().Path("in.raw"), speech.data(), speech.size() * 2);
    const std::string played = card.Config().Path("out.raw");
    JoinAsHost();
    WireReader wire;
    ASSERT_TRUE(wire.Join(port));
    TalkingPeer peer(port);
    ASSERT_FALSE(peer.Join().empty());
    CVoiceChatBar* bar = StartVoice();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->MicrophoneMute()->isEnabled(); }, 30000));
    ASSERT_TRUE(peer.StartVoice());

    // The peer talks: the console plays it (its output file grows) and the speaker meter moves.
    peer.StartTalking(300ms);
    ASSERT_TRUE(SeenOnWire(wire.bodies, peer.UserId(), voicetest::IsSpeech));
    EXPECT_TRUE(QTest::qWaitFor([&] { return FileSize(played) > 4 * kAdpcmPcmBytes; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->SpeakerMeter()->value() > 0; }, 20000));
    consoletest::Screenshot("voicechat-console-peer-talking");

    // The speaker mute box: playback stops while the peer goes on talking, the meter falls to 0.
    QTest::mouseClick(bar->SpeakerMute(), Qt::LeftButton, {}, QPoint(6, 8));
    ASSERT_TRUE(bar->SpeakerMute()->isChecked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->SpeakerMeter()->value() == 0; }, 10000));
    // Once the closing player has written out what it had, the file stays as it is.
    std::uintmax_t muted = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto before = FileSize(played);
            QTest::qWait(400);
            muted = FileSize(played);
            return muted == before;
        },
        10000));
    const std::size_t sentWhileMuted = wire.SpeechFrom(peer.UserId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return wire.SpeechFrom(peer.UserId()) >= sentWhileMuted + 8; }, 20000));
    EXPECT_EQ(FileSize(played), muted);
    EXPECT_EQ(bar->SpeakerMeter()->value(), 0);

    // Unticked: the next packets play again.
    QTest::mouseClick(bar->SpeakerMute(), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_TRUE(QTest::qWaitFor([&] { return FileSize(played) != muted && FileSize(played) > 0; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->SpeakerMeter()->value() > 0; }, 10000));
    peer.StopTalking();

    // The microphone's mute box: the recorder stops, and three silence packets go out after
    // the last speech, then nothing. (The capture file is read as fast as it is taken, so the
    // speech before may already be over.)
    ASSERT_TRUE(SeenOnWire(wire.bodies, ownId_, voicetest::IsSpeech));
    audio::test::PeerCodec reference(audio::VoicechatVariant(), 0);
    auto isSilentSpeech = [&reference](const voicetest::Bytes& packet) {
        if (!voicetest::IsSpeech(packet) || packet.size() != 1541) return false;
        const auto pcm = reference.Decode(packet);
        return pcm.size() == kAdpcmPcmBytes &&
               std::all_of(pcm.begin(), pcm.end(), [](std::uint8_t b) { return b == 0; });
    };
    const std::size_t beforeMute = wire.bodies.Count();
    QTest::mouseClick(bar->MicrophoneMute(), Qt::LeftButton, {}, QPoint(6, 8));
    ASSERT_TRUE(bar->MicrophoneMute()->isChecked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->MicrophoneMeter()->value() == 0; }, 10000));
    const auto firstSilent = SeenOnWire(wire.bodies, ownId_, isSilentSpeech, beforeMute);
    ASSERT_TRUE(firstSilent);
    QTest::qWait(1500);
    {
        const auto all = wire.bodies.All();
        std::vector<voicetest::Bytes> after;
        for (std::size_t i = *firstSilent; i < all.size(); ++i)
            if (all[i].sender == ownId_ && voicetest::IsSpeech(all[i].bytes)) after.push_back(all[i].bytes);
        ASSERT_EQ(after.size(), 3u) << "speech after the microphone's closing silence";
        for (const auto& packet : after) {
            EXPECT_EQ(packet[0], 1);
            EXPECT_TRUE(isSilentSpeech(packet));
        }
    }
    // Unticked, the recorder captures again: more speech in the file goes out.
    tandelo_test::AppendFileBytes(card.Config().Path("in.raw"), speech.data(), 8000 * 2 * 4);
    const std::size_t beforeUnmute = wire.bodies.Count();
    QTest::mouseClick(bar->MicrophoneMute(), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_FALSE(bar->MicrophoneMute()->isChecked());
    EXPECT_TRUE(SeenOnWire(
        wire.bodies, ownId_,
        [&](const voicetest::Bytes& b) { return voicetest::IsSpeech(b) && !isSilentSpeech(b); },
        beforeUnmute));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->MicrophoneMeter()->value() > 0; }, 15000));

    // The source buttons select the card's capture source: Stereo Mix, Line In, Mic.
    QTest::mouseClick(bar->SourceWave(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.Value("Capture Source") == 2; }, 10000));
    QTest::mouseClick(bar->SourceLineIn(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.Value("Capture Source") == 1; }, 10000));
    QTest::mouseClick(bar->SourceMic(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.Value("Capture Source") == 0; }, 10000));

    // The voice button of the main buttons bar stops slot 2; the bar goes.
    auto* buttons = static_cast<CMainButtonsBar*>(frame_->MainButtonsBar());
    ASSERT_EQ(buttons->State(CMainButtonsBar::kVoice), 2);
    QTest::mouseClick(buttons->Button(CMainButtonsBar::kVoice), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !VoiceRunning(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return buttons->State(CMainButtonsBar::kVoice) != 2; }, 10000));
    frame_.reset();
}

TEST_F(VoiceInConsole, AHostWhoseMicrophoneFailsIsToldSo) {
    audio::test::FakeCard card(audio::test::kExclusive, audio::test::kMissingCapturePcm);
    JoinAsHost();
    ASSERT_NE(StartVoice(), nullptr);
    QMessageBox* box = WaitForMessageBox("Microphone could not be enabled");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Audio Error");
    consoletest::Screenshot("voicechat-console-microphone-failed");
    box->accept();
    EXPECT_TRUE(VoiceRunning());
    frame_.reset();
}

}  // namespace
