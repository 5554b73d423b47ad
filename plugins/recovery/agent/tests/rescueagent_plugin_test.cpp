// librescueagent.so through its exports, loaded with dlopen as netsession loads it: the install
// folder from Init, the frame's order of calls and its bounds.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/temp_dir.h"
#include "plugins/recovery/protocol/recovery_messages.h"

namespace {

using namespace std::chrono_literals;
using namespace recovery::protocol;
namespace fs = std::filesystem;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;

using InitFn = void (*)(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t);
using VoidFn = void (*)();
using ReceiveFn = void (*)(const char*, const void*, std::int32_t);
using SendFn = std::int32_t (*)(char*, std::int32_t, std::int32_t*);
using VersionFn = std::int32_t (*)();

// A failed dlopen returns before the lookups, so a null handle means that the function pointers
// are null too. dlsym also gives null for a missing export, which is why SetUp asserts the handle
// and Init before a test calls anything.
struct Library {
    Library() {
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test.
        // RTLD_LOCAL keeps the library's symbols out of the global scope, so dlsym on this handle
        // is the way to reach them.
        handle = ::dlopen(TANDELO_RESCUEAGENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        init = reinterpret_cast<InitFn>(::dlsym(handle, "Init"));
        start = reinterpret_cast<VoidFn>(::dlsym(handle, "Start"));
        stop = reinterpret_cast<VoidFn>(::dlsym(handle, "Stop"));
        receive = reinterpret_cast<ReceiveFn>(::dlsym(handle, "ReceiveMsg"));
        send = reinterpret_cast<SendFn>(::dlsym(handle, "SendMsg"));
        version = reinterpret_cast<VersionFn>(::dlsym(handle, "RNIGetCompatibleVersion"));
    }
    void* handle = nullptr;
    InitFn init = nullptr;
    VoidFn start = nullptr, stop = nullptr;
    ReceiveFn receive = nullptr;
    SendFn send = nullptr;
    VersionFn version = nullptr;
};

Library& Agent() {
    static Library library;  // kept loaded: netsession never unloads a running plug-in either
    return library;
}

class RescueAgentPlugin : public ::testing::Test {
  protected:
    // Members are built in declaration order, so dir_ has to stay declared before the variables
    // whose values use its path.
    RescueAgentPlugin()
        : test_("TANDELO_TEST", "1"),
          data_("XDG_DATA_HOME", (dir_.Path() / "data").string()),
          registry_("TANDELO_REGISTRY_ROOT", (dir_.Path() / "reg").string()),
          account_("TANDELO_RECOVERY_ACCOUNT", "ann"),
          clock_("TANDELO_RECOVERY_CLOCK_FILE", std::nullopt) {}
    void SetUp() override {
        ASSERT_NE(Agent().handle, nullptr) << ::dlerror();
        ASSERT_NE(Agent().init, nullptr);
    }
    // Stop comes before the join because the thread may still be inside Start, and joining first
    // could wait for ever. A test that has joined the thread itself leaves it not joinable, hence
    // the check.
    void TearDown() override {
        Agent().stop();
        if (starter_.joinable()) starter_.join();
    }

    // Start does not return while the agent runs, so it needs a thread of its own. A thread
    // started earlier must be joined first: assigning to a joinable std::thread ends the process.
    void StartInThread() {
        starter_ = std::thread([this] {
            Agent().start();
            startReturned_ = true;
        });
    }
    // Takes one message from SendMsg. A count of 0 or less becomes an empty result, and the "more"
    // flag is not looked at.
    Bytes Answer() {
        char buffer[4096];
        std::int32_t more = 1;
        const std::int32_t n = Agent().send(buffer, sizeof buffer, &more);
        return Bytes(buffer, buffer + (n > 0 ? n : 0));
    }
    fs::path Recovery() const { return dir_.Path() / "data" / "tandelo" / "RECOVERY"; }

    TempDir dir_;
    ScopedEnv test_, data_, registry_, account_, clock_;
    std::thread starter_;
    std::atomic<bool> startReturned_{false};
};

// The two tags name receiver and sender, so the agent's reply carries them the other way round.
const Bytes kHello = {RC_HELLO, kAgentTag, kSheetTag, 0};

TEST_F(RescueAgentPlugin, WithoutAnInstallFolderItWorksInTheDataFolder) {
    EXPECT_EQ(Agent().version(), 0x20000);
    EXPECT_EQ(::dlsym(Agent().handle, "GetData"), nullptr);
    Agent().init(0, 0, 0, 0);
    StartInThread();
    Agent().receive(nullptr, kHello.data(), static_cast<std::int32_t>(kHello.size()));
    const Bytes hello = Answer();
    ASSERT_EQ(hello.size(), kHelloReplySize);
    EXPECT_EQ(Bytes(hello.begin(), hello.begin() + 4), (Bytes{'z', kSheetTag, kAgentTag, 0}));
    EXPECT_TRUE(fs::is_regular_file(Recovery() / "duvidu.ini"));
    // The start check made the initial backup in the data folder.
    EXPECT_TRUE(fs::is_directory(Recovery() / "$_$_0000"));
    Agent().stop();
    starter_.join();
    EXPECT_TRUE(startReturned_);
    // After Stop a request is dropped and SendMsg answers 0.
    Agent().receive(nullptr, kHello.data(), static_cast<std::int32_t>(kHello.size()));
    EXPECT_TRUE(Answer().empty());
}

TEST_F(RescueAgentPlugin, AFolderOfMoreThan299CharactersIsRefusedNeverCut) {
    const std::string longFolder = "/" + std::string(299, 'f');  // 300 characters
    // The fourth argument is the address of the folder's C string cast to an integer; the other
    // tests pass 0 for no folder.
    Agent().init(0, 0, 0, reinterpret_cast<std::intptr_t>(longFolder.c_str()));
    StartInThread();
    // Start has to come back here without a Stop. The deadline turns a Start that keeps running
    // into a failed check instead of a hanging test.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!startReturned_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(startReturned_);
    EXPECT_FALSE(fs::exists(Recovery()));

    // 299 characters are taken.
    starter_.join();
    startReturned_ = false;
    // The name fills what the temporary folder and one separator leave: with a 60-character folder
    // it has 238, and 60 + 1 + 238 = 299.
    const std::string folder = (dir_.Path() / std::string(299 - dir_.Path().string().size() - 1, 'g')).string();
    ASSERT_EQ(folder.size(), 299u);
    Agent().init(0, 0, 0, reinterpret_cast<std::intptr_t>(folder.c_str()));
    StartInThread();
    Agent().receive(nullptr, kHello.data(), static_cast<std::int32_t>(kHello.size()));
    EXPECT_EQ(Answer().size(), kHelloReplySize);
}

TEST_F(RescueAgentPlugin, StopBeforeStartAndReceiveBeforeStart) {
    // Stop first: Start then returns at once.
    Agent().init(0, 0, 0, 0);
    Agent().stop();
    // Called on the test's own thread, so a Start that missed the earlier Stop would block the
    // test here.
    Agent().start();
    EXPECT_FALSE(fs::exists(Recovery()));

    // A request before Start waits for it, and is answered once the agent runs.
    Agent().init(0, 0, 0, 0);
    // Init is called again above because the earlier Stop would otherwise still hold for the next
    // Start.
    std::atomic<bool> received{false};
    std::thread early([&] {
        Agent().receive(nullptr, kHello.data(), static_cast<std::int32_t>(kHello.size()));
        received = true;
    });
    // A thread that is slow to reach ReceiveMsg leaves the flag false as well, so a busy machine
    // cannot fail the check below.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(received);
    StartInThread();
    EXPECT_EQ(Answer().size(), kHelloReplySize);
    // The answer can arrive before the other thread has set its flag, so the join has to come
    // before the last check.
    early.join();
    EXPECT_TRUE(received);
}

}  // namespace
