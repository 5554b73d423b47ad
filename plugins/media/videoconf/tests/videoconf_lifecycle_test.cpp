// The video plug-in's audio through its exports alone, as a host without netsession calls
// them: the dialog without a window takes the console's hand-over, speech of three codecs
// floods in while the speakers' mute goes on and off and the audio stops and starts again.
// Also built with ThreadSanitizer.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_messages.h"
#include "plugins/media/videoconf/video_conf_dlg.h"
#include "plugins/media/videoconf/video_messages_ui.h"
#include "tests/support/alsa_test_config.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kSpeechFiles = R"(
pcm.!default { type file; slave.pcm "null"; file "@DIR@/out.raw"; infile "@DIR@/in.raw"; format "raw" }
ctl.!default { type hw; card 31 }
)";

struct VideoExports {
    void* library = dlopen((std::string(TANDELO_PLUGIN_DIR) + "/libvideoconf.so").c_str(), RTLD_NOW);
    template <typename F>
    F Get(const char* name) {
        return reinterpret_cast<F>(dlsym(library, name));
    }
    void (*init)(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) = Get<decltype(init)>("Init");
    void (*start)() = Get<decltype(start)>("Start");
    void (*stop)() = Get<decltype(stop)>("Stop");
    std::int32_t (*sendMsg)(char*, std::int32_t, std::int32_t*) = Get<decltype(sendMsg)>("SendMsg");
    void (*receiveMsg)(const char*, const void*, std::int32_t) = Get<decltype(receiveMsg)>("ReceiveMsg");
    void* (*getData)(void*) = Get<decltype(getData)>("GetData");
};

platform::LRESULT SendVoiceCommand(platform::WindowHandle dialog, const void* record) {
    platform::LRESULT answer = -1;
    platform::SendMessageTimeout(dialog, videoconf::UM_VOICE_COMMAND,
                                 reinterpret_cast<platform::WPARAM>(record), 0, 0, 10000, &answer);
    return answer;
}

TEST(VideoconfAudioLifecycle, SpeechDuringMuteTogglesAndAudioStopsIsClean) {
    tandelo_test::AlsaTestConfig config(kSpeechFiles);
    std::vector<std::int16_t> input(8000 * 20);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::int16_t>((i % 40) * 800 - 16000);
    tandelo_test::WriteFileBytes(config.Path("in.raw"), input.data(), input.size() * 2);
    VideoExports plugin;
    ASSERT_NE(plugin.library, nullptr) << dlerror();

    // A broadcaster on MS ADPCM whose microphone starts with the audio.
    const std::uint8_t hostRecord[2] = {1, 0};
    plugin.init(0x8002, 0, 0, reinterpret_cast<std::intptr_t>(hostRecord));
    std::thread start([&] { plugin.start(); });
    std::atomic<int> pulled{0};
    std::thread drain([&] {
        char b[4096];
        std::int32_t f = 1;
        while (plugin.sendMsg(b, sizeof b, &f) > 0) {
            f = 1;
            ++pulled;
        }
    });
    platform::WindowHandle dialog{};
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (dialog == platform::WindowHandle{} && std::chrono::steady_clock::now() < until) {
        dialog = platform::WindowHandleFromPointer(plugin.getData(nullptr));
        if (dialog == platform::WindowHandle{}) std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(dialog, platform::WindowHandle{});

    const std::intptr_t record[13] = {};
    ASSERT_EQ(SendVoiceCommand(dialog, record), 1);
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        Bytes adpcm(261, 0), mulaw(165, 0xFF), trueSpeech(133, 0x11), junk(105, 3);
        adpcm[0] = 16;
        mulaw[0] = trueSpeech[0] = junk[0] = 2;
        const Bytes* packets[] = {&adpcm, &adpcm, &adpcm, &mulaw, &mulaw, &trueSpeech, &junk};
        for (int i = 0; flooding; ++i) {
            const Bytes& m = *packets[i % 7];
            plugin.receiveMsg("17", m.data(), static_cast<std::int32_t>(m.size()));
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int i = 0; i < 40; ++i) {
        platform::PostMessage(dialog, videoconf::UM_SET_SPEAKER_MUTE, i % 2, 0);
        if (i % 10 == 5) platform::PostMessage(dialog, videoconf::UM_TALK_STOP, 0, 0);
        if (i % 10 == 8) platform::PostMessage(dialog, videoconf::UM_TALK_START, 0, 0);
        std::this_thread::sleep_for(10ms);
    }
    // The audio stops and starts again while speech keeps coming.
    EXPECT_EQ(SendVoiceCommand(dialog, nullptr), 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(SendVoiceCommand(dialog, record), 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(SendVoiceCommand(dialog, nullptr), 0);
    flooding = false;
    flood.join();
    plugin.stop();
    start.join();
    drain.join();
    EXPECT_GT(pulled.load(), 3);
}

}  // namespace
