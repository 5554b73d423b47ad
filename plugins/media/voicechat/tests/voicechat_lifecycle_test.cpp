// The voice chat plug-in's life through its exports alone, as a host without netsession calls
// them: the bounded wait for the start-up, Stop at any point, the send thread's end, and runs
// in a row with a flood of messages while each stops. Also built with ThreadSanitizer.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "plugins/media/voicechat/voice_messages_ui.h"
#include "tests/support/alsa_test_config.h"

namespace {

using namespace std::chrono_literals;
using tandelo_test::AlsaTestConfig;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kAdpcmPcm = 6000;
constexpr const char* kFiles = R"(
pcm.!default { type file; slave.pcm "null"; file "@DIR@/out.raw"; infile "@DIR@/in.raw"; format "raw" }
ctl.!default { type hw; card 31 }
)";

}  // namespace

namespace {

// The plug-in's exports called directly, as a host without netsession would.
struct VoiceExports {
    void* library = dlopen((std::string(TANDELO_PLUGIN_DIR) + "/libvoicechat.so").c_str(), RTLD_NOW);
    template <typename F>
    F Get(const char* name) {
        return reinterpret_cast<F>(dlsym(library, name));
    }
    void (*init)(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) =
        Get<decltype(init)>("Init");
    void (*start)() = Get<decltype(start)>("Start");
    void (*stop)() = Get<decltype(stop)>("Stop");
    std::int32_t (*sendMsg)(char*, std::int32_t, std::int32_t*) = Get<decltype(sendMsg)>("SendMsg");
    void (*receiveMsg)(const char*, const void*, std::int32_t) = Get<decltype(receiveMsg)>("ReceiveMsg");
    std::int32_t (*rniVersion)() = Get<decltype(rniVersion)>("RNIGetCompatibleVersion");
};

TEST(VoicechatLifecycle, WaitsForItsStartUpStopsAtAnyPointAndEndsItsSendThread) {
    AlsaTestConfig config(kFiles);
    const std::vector<std::int16_t> silence(80 * kAdpcmPcm / 2, 0);
    tandelo_test::WriteFileBytes(config.Path("in.raw"), silence.data(), silence.size() * 2);
    VoiceExports plugin;
    ASSERT_NE(plugin.library, nullptr) << dlerror();
    EXPECT_EQ(plugin.rniVersion(), 0x20000);

    // ReceiveMsg before the start-up has finished waits for it.
    plugin.init(voicechat::kInitMsAdpcm, 0, 0, 0);
    std::atomic<bool> received{false};
    std::thread early([&] {
        const Bytes talk{7, 1};
        plugin.receiveMsg("17", talk.data(), 2);
        received = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(received.load());
    std::thread start([&] { plugin.start(); });
    char buffer[2048];
    std::int32_t flag = 0;
    EXPECT_EQ(plugin.sendMsg(buffer, sizeof buffer, &flag), 1);
    EXPECT_EQ(buffer[0], 3);
    early.join();
    EXPECT_TRUE(received.load());

    // SendMsg after Stop answers 0, and Start returns.
    std::atomic<std::int32_t> pulled{-1};
    std::thread sender([&] {
        char b[2048];
        std::int32_t f = 0;
        pulled = plugin.sendMsg(b, sizeof b, &f);
    });
    std::this_thread::sleep_for(200ms);
    plugin.stop();
    sender.join();
    start.join();
    EXPECT_EQ(pulled.load(), 0);
    EXPECT_EQ(plugin.sendMsg(buffer, sizeof buffer, &flag), 0);

    // Stop during the start-up returns at once; the plug-in ends once the start-up is done.
    // Twenty runs, with a flood of messages while each stops.
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        plugin.init(voicechat::kInitMsAdpcm | (run % 2 ? voicechat::kInitTalkAtStart : 0), 0, 0, 0);
        std::thread runStart([&] { plugin.start(); });
        std::atomic<bool> flooding{true};
        std::thread flood([&] {
            const Bytes messages[] = {{7, 1}, {1, 0, 0, 0, 0, 9}, {2}, {}, Bytes(1541, 0)};
            for (int i = 0; flooding; ++i) {
                const Bytes& m = messages[i % 5];
                plugin.receiveMsg("17", m.data(), static_cast<std::int32_t>(m.size()));
            }
        });
        std::thread drain([&] {
            char b[2048];
            std::int32_t f = 1;
            while (plugin.sendMsg(b, sizeof b, &f) > 0) f = 1;
        });
        if (run % 3 == 0) std::this_thread::sleep_for(100ms);
        const auto before = std::chrono::steady_clock::now();
        plugin.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
        flooding = false;
        flood.join();
        runStart.join();
        drain.join();
    }
}

}  // namespace
