// The voice chat plug-in in a real console: the main frame in process under this program's
// Xvfb as a conference host (voice type 7), joined to the loopback server, loading the real
// libvoicechat.so, which captures from a file and plays into a file through this process's
// ALSA configuration with the fake sound card as its mixer. The bar's controls are the ones
// the plug-in drives once the frame hands them over.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QSlider>
#include <QTest>

#include "console/shell/forward_button.h"
#include "console/shell/main_frame.h"
#include "console/shell/tests/console_test_support.h"
#include "console/shell/tests/pane_stand_ins.h"
#include "console/shell/tests/screenshot.h"
#include "console/shell/voice_chat_bar.h"
#include "plugins/media/audio/tests/fake_card.h"
#include "plugins/media/audio/tests/test_signals.h"
#include "session/netsession.h"

namespace {

using namespace console;

class VoiceInConsole : public consoletest::ConsoleTest {
  protected:
    void TearDown() override {
        frame_.reset();
        ConsoleTest::TearDown();
    }
    void JoinAsHost() {
        CommandLine line;
        const std::string portText = std::to_string(port);
        const std::string args[] = {WebServer(), "127.0.0.1", portText, "S1", "ann", "Host", "en"};
        for (int i = 0; i < 7; ++i) line.arguments[i] = args[i];
        frame_ = std::make_unique<CMainFrame>(line);
        frame_->SetPaneFactories(consoletest::StandInFactories(log_));
        platform::PostMessage(frame_->Window(), UM_START_CONNECT, 0, 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server->Attendees("S1").size() == 1 && frame_->ConnectionHandle(); },
            30000));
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
};

TEST_F(VoiceInConsole, TheHostTalksThroughTheBarsControlsAndClosesCleanly) {
    audio::test::FakeCard card(audio::test::kExclusive);
    auto speech = audio::test::SpeechLike(8000 * 30, 12000);
    tandelo_test::WriteFileBytes(card.Config().Path("in.raw"), speech.data(), speech.size() * 2);
    // Kept loaded past the console's unload, so that what it leaves is seen with its names.
    static void* const keep = dlopen(TANDELO_PLUGIN_DIR "/libvoicechat.so", RTLD_NOW);
    ASSERT_NE(keep, nullptr);
    JoinAsHost();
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

}  // namespace
