// libsysinfouser.so through its exports, loaded with dlopen as netsession loads it: the
// exports it has and has not, a request that comes before Start, and a Stop while a list
// waits for its records to be pulled.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "plugins/common/plugin_api.h"

namespace {

using namespace std::chrono_literals;

class Exports : public ::testing::Test {
  protected:
    void SetUp() override {
        library_ = ::dlopen(TANDELO_SYSINFOUSER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << ::dlerror();
        init_ = reinterpret_cast<plugin::InitFn>(::dlsym(library_, "Init"));
        start_ = reinterpret_cast<plugin::StartFn>(::dlsym(library_, "Start"));
        stop_ = reinterpret_cast<plugin::StopFn>(::dlsym(library_, "Stop"));
        send_ = reinterpret_cast<plugin::SendMsgFn>(::dlsym(library_, "SendMsg"));
        receive_ = reinterpret_cast<plugin::ReceiveMsgFn>(::dlsym(library_, "ReceiveMsg"));
        ASSERT_TRUE(init_ && start_ && stop_ && send_ && receive_);
    }
    void TearDown() override {
        if (starter_.joinable()) {
            stop_();
            starter_.join();
        }
        if (library_ != nullptr) ::dlclose(library_);
    }
    void StartPlugin() {
        starter_ = std::thread([this] { start_(); });
    }
    // netsession's pull: the size query first, then the whole message.
    std::vector<std::uint8_t> Pull() {
        std::int32_t flag = 0;
        char probe[1];
        const std::int32_t size = send_(probe, 0, &flag);
        if (size <= 0) return {};
        std::vector<std::uint8_t> message(static_cast<std::size_t>(size));
        flag = 0;
        const std::int32_t got = send_(reinterpret_cast<char*>(message.data()), size, &flag);
        message.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return message;
    }

    void* library_ = nullptr;
    plugin::InitFn init_ = nullptr;
    plugin::StartFn start_ = nullptr;
    plugin::StopFn stop_ = nullptr;
    plugin::SendMsgFn send_ = nullptr;
    plugin::ReceiveMsgFn receive_ = nullptr;
    std::thread starter_;
};

TEST_F(Exports, TheJavaVersionAndNoGetData) {
    auto rni = reinterpret_cast<plugin::RniVersionFn>(::dlsym(library_, "RNIGetCompatibleVersion"));
    ASSERT_NE(rni, nullptr);
    EXPECT_EQ(rni(), 0x20000);
    EXPECT_EQ(::dlsym(library_, "GetData"), nullptr);
    EXPECT_NE(::dlsym(library_, "DispatchMsg"), nullptr);
}

TEST_F(Exports, ARequestBeforeStartWaitsForTheReadyState) {
    init_(0, 0, 0, 0);
    const std::uint8_t hello[] = {0x61, 1, 5, 0};
    auto receive = std::async(std::launch::async, [&] { receive_("host", hello, 4); });
    EXPECT_EQ(receive.wait_for(300ms), std::future_status::timeout);  // waiting, not dropped
    StartPlugin();
    ASSERT_EQ(receive.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(Pull(), (std::vector<std::uint8_t>{0x51, 2, 1, 0}));
}

TEST_F(Exports, StopDuringAListEndsTheDeliveringThreadsWaitAtOnce) {
    init_(0, 0, 0, 0);
    StartPlugin();
    const std::uint8_t procs[] = {0xA0, 1, 5, 0};
    auto receive = std::async(std::launch::async, [&] { receive_("host", procs, 4); });
    // The list begins; nobody pulls further, so the dispatch thread waits on the mailbox.
    EXPECT_EQ(Pull(), (std::vector<std::uint8_t>{0xA2, 5, 1, 0}));
    EXPECT_EQ(receive.wait_for(200ms), std::future_status::timeout);
    stop_();
    EXPECT_EQ(receive.wait_for(5s), std::future_status::ready);
    starter_.join();
    // Nothing is answered after the stop.
    char buffer[512];
    std::int32_t flag = 1;
    EXPECT_EQ(send_(buffer, sizeof buffer, &flag), 0);
}

}  // namespace
