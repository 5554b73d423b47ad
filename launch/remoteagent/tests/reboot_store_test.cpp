// The reboot store: a support user's accepted reboot request travels from netsession through
// the store's socket to a root process that stores it with the requester's uid.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "launch/remoteagent/reboot_store_server.h"
#include "launch/remoteagent/tests/store_listener.h"
#include "platform/errors.h"
#include "platform/event.h"
#include "platform/local_socket.h"
#include "platform/tests/fake_systemctl.h"
#include "platform/tests/temp_dir.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/reboot/reboot_hooks.h"
#include "session/reboot/reboot_store_client.h"
#include "session/reboot/reboot_store_request.h"
#include "session/wire/message_ids.h"

extern char** environ;

namespace remoteagent {
namespace {

using netsession::kRebootSupportKey;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;
using namespace std::chrono_literals;

// The support user's control hook: it accepts the reboot request, as the agent's does.
struct Acceptor {
    static void Callback(void* message, std::intptr_t parameter) {
        auto* self = reinterpret_cast<Acceptor*>(parameter);
        auto* link = static_cast<_CLINK*>(message);
        if (link->messageId == netsession::kMsgRebootRequest) {
            self->result = ::Send(self->handle, 69, netsession::kSendAccept, link, 0);
            self->accepted.Set();
        }
        xFree(link);
    }
    void* handle = nullptr;
    std::atomic<int> result{-1};
    platform::Event accepted{platform::ResetMode::Manual};
};

class RebootStoreSession : public jointest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        // The machine store under the session's test registry root.
        machine_ = std::make_unique<platform::RegistryStore>(platform::RootKey::LocalMachine);
        ASSERT_EQ(machine_->Directory(), registry / "machine");
        socketPath_ = dir_ / "store";
        services_.startTypes["remoteagent"] = platform::kServiceDemandStart;
        store_ = std::make_unique<testing::StoreListener>(
            socketPath_, StoreEnvironment{*machine_, services_, nullptr});
        ASSERT_TRUE(store_->Listening());
    }
    void TearDown() override {
        host_.Leave();
        user_.Leave();
        store_.reset();
        SessionTest::TearDown();
    }

    // The host asks the user's PC to reboot; the user's side accepts.
    int RebootThroughSession(const std::string& sessionId) {
        user_.hooks[0].target = reinterpret_cast<void*>(&Acceptor::Callback);
        user_.hooks[0].parameter = reinterpret_cast<std::intptr_t>(&acceptor_);
        EXPECT_EQ(host_.Join(port, "123", "hal", SESSION_SUPPORT_HOST), 0);
        EXPECT_EQ(user_.Join(port, "123", "pc-7", SESSION_SUPPORT_USER), 0);
        if (!user_.connection || !host_.connection) return -1;
        acceptor_.handle = user_.handle;
        netsession::RebootServices services{machine_user_, user_services_, reboot_,
                                            dir_ / "autostart",
                                            [this](const char*, const char*) { ++notices_; }};
        user_.connection->SetReboot(
            std::make_unique<netsession::ConnectionRebootHooks>(*user_.connection, services));

        netsession::ClinkPtr target;
        for (int i = 0; i < 250 && !target; ++i) {
            target = host_.connection->Attendees().Find(user_.UserId());
            if (!target) std::this_thread::sleep_for(20ms);
        }
        if (!target) return -2;
        address_ = server->WebBase() + "gethelp.asp?SID=" + sessionId + "&LID=L1";
        const std::string webServer = "127.0.0.1:" + std::to_string(port);
        const void* parts[3] = {target.get(), address_.c_str(), webServer.c_str()};
        if (::Send(host_.handle, 0, netsession::kSendRebootRequest, parts, 0) != 0) return -3;
        if (!acceptor_.accepted.Wait(10000)) return -4;
        return acceptor_.result;
    }

    std::string Text(const char* name) {
        platform::RegValue value;
        if (machine_->GetValue(kRebootSupportKey, name, value) != 0) return "(missing)";
        return value.Text();
    }
    std::optional<std::uint32_t> Number(const char* name) {
        platform::RegValue value;
        if (machine_->GetValue(kRebootSupportKey, name, value) != 0) return std::nullopt;
        return value.Number();
    }
    bool RunOnceWritten() const {
        return std::filesystem::exists(dir_ / "autostart" / "Sightwell.desktop");
    }

    TempDir dir_;
    std::filesystem::path socketPath_;
    ScopedEnv socketVariable_{netsession::kRebootStoreSocketVariable,
                              (dir_ / "store").string()};
    // The store's side: root's machine store and service manager.
    std::unique_ptr<platform::RegistryStore> machine_;
    platform::FakeServiceManager services_;
    std::unique_ptr<testing::StoreListener> store_;
    // The user's side: what netsession would use without the store.
    std::shared_ptr<platform::RegistryStore> machine_user_ =
        std::make_shared<platform::RegistryStore>(dir_ / "user-machine");
    std::shared_ptr<platform::FakeServiceManager> user_services_ =
        std::make_shared<platform::FakeServiceManager>();
    std::shared_ptr<platform::FakeReboot> reboot_ = std::make_shared<platform::FakeReboot>();
    int notices_ = 0;
    jointest::Participant host_;
    jointest::Participant user_;
    Acceptor acceptor_;
    std::string address_;
};

TEST_F(RebootStoreSession, AcceptedRequestIsStoredByTheStoreWithTheRequestersUid) {
    ASSERT_EQ(RebootThroughSession("123"), 0);
    EXPECT_EQ(Text("SERVER"), "127.0.0.1");
    EXPECT_EQ(Text("PORT"), std::to_string(port));
    EXPECT_EQ(Text("SESSIONID"), "123");
    EXPECT_EQ(Text("LID"), "L1");
    EXPECT_EQ(Text("PCNAME"), "pc-7");
    EXPECT_EQ(Number("Start"), platform::kServiceDemandStart);
    EXPECT_EQ(Number("UID"), ::getuid());
    EXPECT_EQ(services_.startTypes.at("remoteagent"), platform::kServiceAutoStart);
    EXPECT_EQ(reboot_->calls, 1);
    EXPECT_EQ(notices_, 0);
    EXPECT_FALSE(RunOnceWritten());
    // netsession wrote nothing itself.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "user-machine"));
    EXPECT_EQ(store_->Answers(), std::vector<int>{0});
}

TEST_F(RebootStoreSession, WithoutTheAgentTheHelpPageRunsOnceInstead) {
    services_.startTypes.clear();
    ASSERT_EQ(RebootThroughSession("123"), 0);  // the restart itself was taken
    EXPECT_EQ(store_->Answers(), std::vector<int>{platform::kErrorFileNotFound});
    EXPECT_TRUE(RunOnceWritten());
    EXPECT_EQ(machine_->KeyExists(kRebootSupportKey), platform::kErrorFileNotFound);
    EXPECT_EQ(reboot_->calls, 1);
}

TEST_F(RebootStoreSession, ASessionIdThatDoesNotFitIsRefusedNotCut) {
    ASSERT_EQ(RebootThroughSession(std::string(32, '7')), 0);
    EXPECT_EQ(store_->Answers(), std::vector<int>{platform::kErrorInvalidParameter});
    EXPECT_EQ(machine_->KeyExists(kRebootSupportKey), platform::kErrorFileNotFound);
    EXPECT_EQ(services_.startTypes.at("remoteagent"), platform::kServiceDemandStart);
    EXPECT_TRUE(RunOnceWritten());
}

class RebootStoreRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        services_.startTypes["remoteagent"] = platform::kServiceDemandStart;
        ASSERT_TRUE(store_.Listening());
    }
    // Sends raw bytes; the answer, or -1 when none came.
    std::int64_t Exchange(const std::vector<std::uint8_t>& bytes, platform::UniqueFd& fd) {
        if (platform::ConnectLocalSocket(dir_ / "store", 5000, fd) != 0) return -2;
        if (platform::SendRecord(fd.Get(), bytes, 5000) != 0) return -3;
        std::vector<std::uint8_t> reply;
        std::uint32_t answer = 0;
        if (platform::ReceiveRecord(fd.Get(), reply, 16, 5000) != 0 ||
            !netsession::DecodeRebootStoreAnswer(reply, answer)) {
            return -1;
        }
        return answer;
    }

    platform::testing::TempRegistry registry_;
    TempDir dir_;
    platform::RegistryStore machine_{platform::RootKey::LocalMachine};
    platform::FakeServiceManager services_;
    testing::StoreListener store_{dir_ / "store", StoreEnvironment{machine_, services_, nullptr}};
};

TEST_F(RebootStoreRequests, MalformedRequestsAreRefusedAndTheConnectionClosed) {
    const std::vector<std::uint8_t> good = netsession::EncodeRebootStoreRequest(
        {"srv", "443", "PC", "http://w/x?SID=1&LID=2"});
    std::vector<std::uint8_t> overLong = good;
    overLong[1] = 200;  // a server length past the end
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);
    std::vector<std::uint8_t> otherKind = good;
    otherKind[0] = 2;
    std::vector<std::uint8_t> huge(netsession::kRebootStoreRequestMax + 1, 'a');
    for (const auto& bytes : {overLong, trailing, otherKind, huge, std::vector<std::uint8_t>{1}}) {
        platform::UniqueFd fd;
        EXPECT_EQ(Exchange(bytes, fd), platform::kErrorInvalidParameter) << bytes.size();
        std::vector<std::uint8_t> more;
        EXPECT_EQ(platform::ReceiveRecord(fd.Get(), more, 16, 5000), platform::kErrorConnectionClosed);
    }
    EXPECT_EQ(machine_.KeyExists(kRebootSupportKey), platform::kErrorFileNotFound);
    platform::UniqueFd fd;
    EXPECT_EQ(Exchange(good, fd), 0);
    EXPECT_EQ(machine_.KeyExists(kRebootSupportKey), 0);
}

TEST_F(RebootStoreRequests, TheClientRefusesWhatDoesNotFitAndReportsASilentStore) {
    std::uint32_t answer = 0;
    EXPECT_EQ(netsession::SendRebootStoreRequest(dir_ / "store",
                                                 {std::string(32, 's'), "1", "PC", ""}, answer),
              platform::kErrorInvalidParameter);
    EXPECT_EQ(netsession::SendRebootStoreRequest(dir_ / "none", {"s", "1", "PC", ""}, answer),
              platform::kErrorFileNotFound);

    // A store that takes the connection but never answers costs the bound, no more.
    platform::UniqueFd silent(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir_ / "silent").string();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(silent.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent.Get(), 4), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(netsession::SendRebootStoreRequest(path, {"s", "1", "PC", ""}, answer),
              platform::kWaitTimeout);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(4500));
    EXPECT_LT(took, std::chrono::seconds(30));
}

// The -store program as the socket unit starts it: the connection on standard input.
TEST(RebootStoreProgram, AnswersOneRequestAndNeverReadsASecond) {
    platform::testing::TempRegistry registry;
    TempDir dir;
    platform::testing::FakeSystemctlScript systemctl(dir.Path());
    systemctl.Put("state", "disabled\n");
    ScopedEnv test("TANDELO_TEST", "1");
    ScopedEnv stub("TANDELO_SYSTEMCTL", systemctl.Program());

    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    platform::UniqueFd mine(ends[0]);
    platform::UniqueFd theirs(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.Get(), 0);
    const char* argv[] = {REMOTEAGENT_PATH, "-store", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, REMOTEAGENT_PATH, &actions, nullptr,
                            const_cast<char* const*>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    theirs.Reset();

    const auto first =
        netsession::EncodeRebootStoreRequest({"srv", "443", "PC", "http://w/x?SID=1&LID=2"});
    const auto second =
        netsession::EncodeRebootStoreRequest({"evil", "1", "PC", "http://w/x?SID=9&LID=9"});
    ASSERT_EQ(platform::SendRecord(mine.Get(), first, 5000), 0);
    // Queued at once: the program must leave it unread.
    platform::SendRecord(mine.Get(), second, 5000);
    std::vector<std::uint8_t> reply;
    ASSERT_EQ(platform::ReceiveRecord(mine.Get(), reply, 16, 20000), 0);
    std::uint32_t answer = 99;
    ASSERT_TRUE(netsession::DecodeRebootStoreAnswer(reply, answer));
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(platform::ReceiveRecord(mine.Get(), reply, 16, 20000),
              platform::kErrorConnectionClosed);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    platform::RegistryStore machine(platform::RootKey::LocalMachine);
    platform::RegValue value;
    ASSERT_EQ(machine.GetValue(kRebootSupportKey, "SERVER", value), 0);
    EXPECT_EQ(value.Text(), "srv");
    ASSERT_EQ(machine.GetValue(kRebootSupportKey, "UID", value), 0);
    EXPECT_EQ(value.Number(), ::getuid());
    const std::vector<std::string> calls = systemctl.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "--no-ask-password enable -- remoteagent.service ");
}

}  // namespace
}  // namespace remoteagent
