// The voice chat dialog standing alone under Xvfb, with no console: libvoicechat.so driven
// through its exports (GetData is never called), on the fake sound card's mixer, playing into
// and capturing from files. Widgets are found by their texts and positions; the decoration is
// checked on the dialog's own picture, which is also saved to look at.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "plugins/media/audio/tests/fake_card.h"
#include "plugins/media/voicechat/voice_messages_ui.h"

namespace {

using namespace std::chrono_literals;

// The microphone alone: no wave and no line-in source.
constexpr const char* kMicrophoneOnly = R"(int 0 100 40 Master Playback Volume
bool 0 Mic Capture Switch
int 0 64 10 Mic Capture Volume
int 0 31 20 Capture Volume
)";

struct Exports {
    void* library = nullptr;
    void (*init)(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) = nullptr;
    void (*start)() = nullptr;
    void (*stop)() = nullptr;
    void (*dispatch)(std::int32_t, const void*, std::int32_t) = nullptr;
    std::int32_t (*sendMsg)(char*, std::int32_t, std::int32_t*) = nullptr;

    Exports() {
        library = dlopen((std::string(TANDELO_PLUGIN_DIR) + "/libvoicechat.so").c_str(), RTLD_NOW);
        if (!library) return;
        init = reinterpret_cast<decltype(init)>(dlsym(library, "Init"));
        start = reinterpret_cast<decltype(start)>(dlsym(library, "Start"));
        stop = reinterpret_cast<decltype(stop)>(dlsym(library, "Stop"));
        dispatch = reinterpret_cast<decltype(dispatch)>(dlsym(library, "DispatchMsg"));
        sendMsg = reinterpret_cast<decltype(sendMsg)>(dlsym(library, "SendMsg"));
    }
    // The library stays loaded: the plug-in's static frame lives as long as the process.
};

// Pumps the GUI thread until the test holds, at most the bound.
bool PumpUntil(const std::function<bool()>& test, std::chrono::milliseconds bound = 15s) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!test()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
    return true;
}

QWidget* VoiceDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle().startsWith("Voice Chat") && w->isVisible()) return w;
    return nullptr;
}

template <typename T>
T* ChildAt(QWidget* dialog, const QString& text, QPoint at) {
    for (T* child : dialog->findChildren<T*>()) {
        QString childText;
        if constexpr (std::is_base_of_v<QAbstractButton, T>) childText = child->text();
        if constexpr (std::is_same_v<T, QLabel>) childText = child->text();
        if (childText == text && (at == QPoint(-1, -1) || child->pos() == at)) return child;
    }
    return nullptr;
}

void Save(QWidget* dialog, const std::string& name) {
    std::filesystem::create_directories(TANDELO_SCREENSHOT_DIR);
    dialog->grab().save(QString::fromStdString(std::string(TANDELO_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// One run of the plug-in: Start on a thread of its own, as the session link's start thread,
// and SendMsg pulled on another, as its send thread, until it answers 0.
class PluginRun {
  public:
    PluginRun(Exports& exports, std::uint32_t flags, int x, int y) : exports_(exports) {
        exports_.init(flags, x, y, 0);
        thread_ = std::thread([this] {
            exports_.start();
            ended_ = true;
        });
        sender_ = std::thread([this] {
            std::vector<char> buffer(4096);
            std::int32_t flag = 1;
            while (exports_.sendMsg(buffer.data(), static_cast<std::int32_t>(buffer.size()), &flag) > 0)
                flag = 1;
        });
    }
    ~PluginRun() {
        exports_.stop();
        PumpUntil([this] { return ended_.load(); }, 30s);
        if (thread_.joinable()) thread_.join();
        if (sender_.joinable()) sender_.join();
    }
    bool Ended() const { return ended_.load(); }

  private:
    Exports& exports_;
    std::thread thread_;
    std::thread sender_;
    std::atomic<bool> ended_{false};
};

void SilentCapture(const audio::test::FakeCard& card) {
    const std::vector<std::int16_t> silence(8000 * 20, 0);
    tandelo_test::WriteFileBytes(card.Config().Path("in.raw"), silence.data(), silence.size() * 2);
}

TEST(VoiceChatDialog, StandsAloneWithItsSourcesDecorationAndCancel) {
    audio::test::FakeCard card(audio::test::kExclusive);
    SilentCapture(card);
    Exports exports;
    ASSERT_NE(exports.library, nullptr) << dlerror();
    PluginRun run(exports, voicechat::kInitCloseAllowed, 40, 30);

    QWidget* dialog = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (dialog = VoiceDialog()) != nullptr; }));
    ASSERT_TRUE(PumpUntil([&] { return dialog->pos() == QPoint(40, 30); }));
    EXPECT_EQ(dialog->size(), QSize(279, 65));
    EXPECT_EQ(dialog->windowTitle(), "Voice Chat") << "TrueSpeech: no \"+\"";
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);

    // Not talking: the microphone-disabled picture, and the speaker box at (91, 11).
    QCheckBox* speakerMute = ChildAt<QCheckBox>(dialog, "Mute", QPoint(91, 11));
    ASSERT_NE(speakerMute, nullptr);
    EXPECT_TRUE(speakerMute->isVisible());
    QLabel* picture = nullptr;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->pos() == QPoint(140, 0)) picture = label;
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isVisible());
    EXPECT_FALSE(picture->pixmap().isNull());
    Save(dialog, "voicechat_dialog_not_talking");

    // Talk: the microphone's panel, mute box and icon, and the three sources.
    exports.dispatch(1, nullptr, 0);
    QCheckBox* micMute = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        micMute = ChildAt<QCheckBox>(dialog, "Mute", QPoint(230, 11));
        return micMute && micMute->isVisible();
    }));
    EXPECT_FALSE(micMute->isChecked());
    EXPECT_FALSE(picture->isVisible());
    QLabel* micIcon = nullptr;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->pos() == QPoint(140, 5)) micIcon = label;
    ASSERT_NE(micIcon, nullptr);
    EXPECT_TRUE(micIcon->isVisible());
    QWidget* micPanel = nullptr;
    for (QWidget* w : dialog->findChildren<QWidget*>("Mixer Wnd"))
        if (w->x() == 159) micPanel = w;
    ASSERT_NE(micPanel, nullptr);
    EXPECT_TRUE(micPanel->isVisible());
    QLabel* sourceLabel = ChildAt<QLabel>(dialog, "Audio Source:", QPoint(10, 52));
    QRadioButton* mic = ChildAt<QRadioButton>(dialog, "Mic", QPoint(100, 51));
    QRadioButton* wave = ChildAt<QRadioButton>(dialog, "Wave", QPoint(160, 51));
    QRadioButton* lineIn = ChildAt<QRadioButton>(dialog, "Line-in", QPoint(220, 51));
    ASSERT_TRUE(sourceLabel && mic && wave && lineIn);
    EXPECT_TRUE(sourceLabel->isVisible());
    EXPECT_TRUE(mic->isVisible());
    EXPECT_TRUE(mic->isChecked());
    EXPECT_TRUE(wave->isVisible());
    EXPECT_TRUE(lineIn->isVisible());
    // Each fits inside the dialog.
    for (QWidget* w : {static_cast<QWidget*>(sourceLabel), static_cast<QWidget*>(mic),
                       static_cast<QWidget*>(wave), static_cast<QWidget*>(lineIn),
                       static_cast<QWidget*>(micMute), static_cast<QWidget*>(speakerMute)})
        EXPECT_TRUE(dialog->rect().contains(w->geometry())) << w->metaObject()->className();

    // A source button selects that source on the card.
    QTest::mouseClick(wave, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return card.Value("Capture Source") == 2; }, 5s));

    // The decoration of a 279 x 65 client area: m = 139, b = 46.
    const QImage image = dialog->grab().toImage();
    Save(dialog, "voicechat_dialog_talking");
    const QColor grey(0x80, 0x80, 0x80), white(0xff, 0xff, 0xff);
    struct Pixel {
        int x, y;
        QColor colour;
    } pixels[] = {
        {136, 20, grey}, {137, 20, white},   // the vertical lines
        {5, 46, grey},   {5, 47, white},     // the horizontal lines
        {60, 42, grey},  {82, 38, grey},     // the speaker's ramp
        {27 + 27, 38, white},
        {200, 42, grey}, {219, 38, grey},    // the microphone's ramp (x0 = 164)
    };
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(image.pixelColor(p.x * image.width() / dialog->width(),
                                   p.y * image.height() / dialog->height()),
                  p.colour);
    }

    // Enter does nothing; Esc ends the plug-in.
    QTest::keyClick(dialog, Qt::Key_Return);
    QTest::qWait(200);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(run.Ended());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(PumpUntil([&] { return run.Ended(); }));
    EXPECT_EQ(VoiceDialog(), nullptr);
}

TEST(VoiceChatDialog, WithoutWaveOrLineInShowsNoSourcesAndClosesOnlyThroughEsc) {
    audio::test::FakeCard card(kMicrophoneOnly);
    SilentCapture(card);
    Exports exports;
    ASSERT_NE(exports.library, nullptr) << dlerror();
    PluginRun run(exports, 0, 0, 0);
    QWidget* dialog = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (dialog = VoiceDialog()) != nullptr; }));
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);

    exports.dispatch(1, nullptr, 0);
    ASSERT_TRUE(PumpUntil([&] {
        QCheckBox* micMute = ChildAt<QCheckBox>(dialog, "Mute", QPoint(230, 11));
        return micMute && micMute->isVisible();
    }));
    for (const char* text : {"Mic", "Wave", "Line-in"}) {

        QRadioButton* button = ChildAt<QRadioButton>(dialog, text, QPoint(-1, -1));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isVisible()) << text;
    }
    EXPECT_FALSE(ChildAt<QLabel>(dialog, "Audio Source:", QPoint(-1, -1))->isVisible());
    Save(dialog, "voicechat_dialog_microphone_only");

    // The window's close does nothing without Init bit 0.
    dialog->close();
    QTest::qWait(300);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(run.Ended());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(PumpUntil([&] { return run.Ended(); }));
}

}  // namespace
