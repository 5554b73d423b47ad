// The exported interface: bad handles, the connection information, the session strings,
// xWaitForMultipleObjects and the exported classes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "session/tests/connection_test_support.h"
#include "session/wire/message_ids.h"

namespace {

using namespace std::chrono_literals;

const char* const kParameters[12] = {"127.0.0.1", "80"};

std::string Text(void* p) {
    return p ? static_cast<const char*>(p) : "(null)";
}
std::intptr_t Number(void* p) {
    return reinterpret_cast<std::intptr_t>(p);
}

// Calls every export that takes a handle and checks its bad-handle answer.
void ExpectBadHandleAnswers(void* handle) {
    const char* const parameters[12] = {"127.0.0.1", "80"};
    _MESSAGE_HOOK hooks[17] = {};
    hooks[0].kind = 1;
    hooks[8].kind = 1;
    char buffer[16] = "unchanged";
    platform::Event event(platform::ResetMode::Manual, true);
    platform::Event* events[] = {&event};

    EXPECT_EQ(::Connect(handle, parameters), platform::kErrorInvalidHandle);
    EXPECT_EQ(::JoinSession(handle, "s", 0, 1), platform::kErrorInvalidHandle);
    EXPECT_EQ(::Send(handle, 7, 0, buffer, 3), platform::kErrorInvalidHandle);
    EXPECT_EQ(::StartDll(handle, 7, 1), platform::kErrorInvalidHandle);
    EXPECT_EQ(::DllActive(handle, 7), 0);
    EXPECT_EQ(::GetDllData(handle, 7, buffer), nullptr);
    for (int selector = 0; selector <= 7; ++selector) {
        EXPECT_EQ(::GetInfo(handle, selector), nullptr) << selector;
    }
    EXPECT_EQ(::GetProperty(handle, 0), nullptr);
    EXPECT_EQ(::xGetLastError(handle), platform::kErrorInvalidHandle);
    EXPECT_EQ(::xWaitForMultipleObjects(handle, nullptr, 0), 0);
    EXPECT_EQ(::xWaitForMultipleObjects(handle, events, 1), 0);
    EXPECT_TRUE(event.IsSet());  // not waited on
    EXPECT_EQ(::Recorder(handle, static_cast<RECORDER_COMMAND>(0), 0, 1),
              platform::kErrorInvalidHandle);
    EXPECT_EQ(::Record(handle, nullptr, 0), platform::kErrorInvalidHandle);
    EXPECT_EQ(::Play(handle, nullptr, 0), platform::kErrorInvalidHandle);
    EXPECT_EQ(::Polling(handle, nullptr, 0), platform::kErrorInvalidHandle);
    EXPECT_EQ(::InitIniFile(handle, "web", 0, 0), platform::kErrorInvalidHandle);
    EXPECT_EQ(::GetIniValue(handle, "Common", "Type", buffer, sizeof buffer, "1", nullptr, nullptr,
                            nullptr),
              platform::kErrorInvalidHandle);
    // The ones without a result are ignored.
    ::SetHooks(handle, hooks, 1);
    ::UpdateHook(handle, 0, &hooks[0], 0);
    ::DisableIpc(handle);
    ::CancelIo_(handle);
    ::Cancel(handle);
    ::Disconnect(handle, 0);
    ::Disconnect(handle, 1);
    EXPECT_EQ(hooks[8].kind, 1);  // the table was not looked at
    EXPECT_STREQ(buffer, "unchanged");
}

TEST(Exports, AHandleThatIsNotALiveConnectionIsNeverTouched) {
    // Foreign blocks: zeros, and one that begins with the connection tag.
    auto zeros = std::make_unique<std::uint8_t[]>(512);
    auto tagged = std::make_unique<std::uint8_t[]>(512);
    std::memcpy(tagged.get(), "CoNn", 4);
    const std::vector<std::uint8_t> zeroCopy(zeros.get(), zeros.get() + 512);
    const std::vector<std::uint8_t> taggedCopy(tagged.get(), tagged.get() + 512);

    // A freed connection: ASan reports any read of it.
    void* freed = ::Connect(kParameters, nullptr, SESSION_CREATE_ONLY);
    ASSERT_NE(freed, nullptr);
    ::Disconnect(freed, 1);

    for (void* handle : {static_cast<void*>(nullptr), static_cast<void*>(zeros.get()),
                         static_cast<void*>(tagged.get()), freed}) {
        SCOPED_TRACE(handle == freed ? "freed" : "foreign or null");
        ExpectBadHandleAnswers(handle);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(zeros.get(), zeros.get() + 512), zeroCopy);
    EXPECT_EQ(std::vector<std::uint8_t>(tagged.get(), tagged.get() + 512), taggedCopy);
}

TEST(Exports, AnOfflineConnectionRunsItsHooksUntilItCloses) {
    static std::promise<std::uint32_t>* ended = nullptr;
    std::promise<std::uint32_t> linkEnded;
    ended = &linkEnded;
    _MESSAGE_HOOK hooks[17] = {};
    hooks[0].kind = 1;
    hooks[0].target = reinterpret_cast<void*>(+[](void* m, std::intptr_t) {
        auto* link = static_cast<_CLINK*>(m);
        if (link->messageId == netsession::kMsgLinkEnded) ended->set_value(link->messageId);
        xFree(link);
    });
    void* handle = ::Connect(nullptr, hooks, SESSION_OFFLINE_PLAYER);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Text(::GetInfo(handle, CONN_INFO_TRANSPORT)), "Off-Line");
    EXPECT_STREQ(::GetProperty(handle, 0), "OffLine");
    EXPECT_STREQ(::GetProperty(handle, 25), "OffLine");
    EXPECT_EQ(::GetProperty(handle, 1), nullptr);
    EXPECT_EQ(::GetProperty(handle, 50), nullptr);
    EXPECT_EQ(::GetProperty(handle, -1), nullptr);
    EXPECT_EQ(Number(::GetInfo(handle, CONN_INFO_QUEUE_STATE)), 1001);
    EXPECT_EQ(::GetInfo(handle, CONN_INFO_SESSION), nullptr);  // no message behind it
    EXPECT_EQ(::JoinSession(handle, nullptr, 0, 0), platform::kErrorInvalidHandle);
    EXPECT_EQ(::Connect(handle, kParameters), platform::kErrorInvalidHandle);
    EXPECT_EQ(::Send(handle, 7, 0, const_cast<char*>("dropped"), 7), 0);

    ::Disconnect(handle, 0);  // closed: the receive thread ends and the hooks learn it
    auto future = linkEnded.get_future();
    ASSERT_EQ(future.wait_for(3s), std::future_status::ready);
    for (int i = 0; i < 100 && ::xGetLastError(handle) != platform::kErrorOffline; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(::xGetLastError(handle), platform::kErrorOffline);
    ::Disconnect(handle, 1);
    EXPECT_EQ(::xGetLastError(handle), platform::kErrorInvalidHandle);
}

class InfoTest : public conntest::ConnectedFixture {};

TEST_F(InfoTest, GetInfoAnswersEachSelector) {
    EXPECT_EQ(Text(::GetInfo(handle, CONN_INFO_TRANSPORT)), "TCP");
    EXPECT_EQ(::xGetLastError(handle), 0);
    // Before the join answer there is no session information.
    connection->SetSessionInformation(nullptr);
    EXPECT_EQ(Number(::GetInfo(handle, CONN_INFO_QUEUE_STATE)), 1000);
    SetSession({{4, "QUEUE"}});
    EXPECT_EQ(Number(::GetInfo(handle, CONN_INFO_QUEUE_STATE)), 1000);
    SetSession({{4, "READY"}});
    EXPECT_EQ(Number(::GetInfo(handle, CONN_INFO_QUEUE_STATE)), 1001);

    EXPECT_EQ(::GetInfo(handle, CONN_INFO_HOST), nullptr);
    AddUsualAttendees();
    EXPECT_EQ(Text(::GetInfo(handle, CONN_INFO_HOST)), "host:1:a");

    _CLINK* session = connection->Session()->Message();
    const int refs = session->references.load();
    auto* wrapped = static_cast<CMessage*>(::GetInfo(handle, CONN_INFO_SESSION));
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->link, session);
    EXPECT_EQ(session->references.load(), refs + 1);
    delete wrapped;
    EXPECT_EQ(session->references.load(), refs);

    EXPECT_EQ(Number(::GetInfo(handle, CONN_INFO_CIPHER)), 0);
    connection->SetCipherOn(true);
    EXPECT_EQ(Number(::GetInfo(handle, CONN_INFO_CIPHER)), 1);
    connection->SetCipherOn(false);
    connection->SetSpeedTestResult(42);
    EXPECT_EQ(Number(::GetInfo(handle, CONN_INFO_SPEED)), 42);
    EXPECT_EQ(Number(::GetInfo(handle, CONN_INFO_LOCKED)), 0);
    connection->SetHost(true);
    ASSERT_EQ(::Send(handle, 0, 15, nullptr, 1), 0);
    EXPECT_EQ(Number(::GetInfo(handle, CONN_INFO_LOCKED)), 1);
    EXPECT_EQ(::GetInfo(handle, 7), nullptr);
    EXPECT_EQ(::GetInfo(handle, -1), nullptr);
}

TEST_F(InfoTest, ASessionStringStaysValidAfterTheInformationIsReplaced) {
    SetSession({{10, "first"}});
    const char* first = ::GetProperty(handle, 10);
    ASSERT_STREQ(first, "first");
    SetSession({{10, "second"}});
    EXPECT_STREQ(::GetProperty(handle, 10), "second");
    EXPECT_STREQ(first, "first");  // read under ASan
    EXPECT_EQ(::GetProperty(handle, 49), nullptr);
    EXPECT_EQ(::GetProperty(handle, 50), nullptr);
}

TEST(Exports, ConnectWithoutServerOrPortKeepsError87) {
    const char* const noPorts[12] = {"127.0.0.1"};
    void* handle = ::Connect(noPorts, nullptr, SESSION_CREATE_ONLY);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(::xGetLastError(handle), platform::kErrorInvalidParameter);
    ::Disconnect(handle, 1);
}

TEST(WaitForMultipleObjects, ACallerEventEndsTheConnection) {
    void* handle = ::Connect(kParameters, nullptr, SESSION_CREATE_ONLY);
    platform::Event first(platform::ResetMode::Auto, false);
    platform::Event second(platform::ResetMode::Auto, false);
    platform::Event* events[] = {&first, &second};
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        second.Set();
    });
    EXPECT_EQ(::xWaitForMultipleObjects(handle, events, 2), 2);
    setter.join();
    EXPECT_EQ(::xGetLastError(handle), platform::kErrorInvalidHandle);  // destroyed
}

TEST(WaitForMultipleObjects, TheConnectionClosingFirstLeavesItAlive) {
    for (bool withHandles : {true, false}) {
        SCOPED_TRACE(withHandles);
        void* handle = ::Connect(kParameters, nullptr, SESSION_CREATE_ONLY);
        platform::Event never(platform::ResetMode::Auto, false);
        platform::Event* events[] = {&never};
        std::thread closer([&] {
            std::this_thread::sleep_for(50ms);
            ::Disconnect(handle, 0);
        });
        EXPECT_EQ(::xWaitForMultipleObjects(handle, withHandles ? events : nullptr, 1), 0);
        closer.join();
        EXPECT_EQ(::xGetLastError(handle), 0);  // still a live connection
        ::Disconnect(handle, 1);
    }
}

TEST(WaitForMultipleObjects, AFailedWaitEndsTheConnection) {
    for (int count : {1, -1, 64}) {
        SCOPED_TRACE(count);
        void* handle = ::Connect(kParameters, nullptr, SESSION_CREATE_ONLY);
        platform::Event* events[64] = {};  // a null entry makes the wait fail
        EXPECT_EQ(::xWaitForMultipleObjects(handle, events, count), -1);
        EXPECT_EQ(::xGetLastError(handle), platform::kErrorInvalidHandle);
    }
}

TEST(ExportedClasses, CConnectionOwnsItsConnectionAndCControlBorrowsIt) {
    void* handle = nullptr;
    {
        CConnection owner;
        EXPECT_EQ(owner.tag, CConnection::kTag);
        handle = owner.connection;
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(Text(::GetInfo(handle, CONN_INFO_TRANSPORT)), "Off-Line");
        {
            CControl borrower(handle);
            EXPECT_EQ(borrower.tag, CControl::kTag);
            borrower.dump();
        }
        EXPECT_EQ(::xGetLastError(handle), 0);  // the borrower left it alone
    }
    EXPECT_EQ(::xGetLastError(handle), platform::kErrorInvalidHandle);

    CConnection created(kParameters, nullptr, SESSION_CREATE_ONLY);
    EXPECT_EQ(Text(::GetInfo(created.connection, CONN_INFO_TRANSPORT)), "TCP");
    EXPECT_EQ(Number(::GetInfo(created.connection, CONN_INFO_QUEUE_STATE)), 1000);
}

TEST(Exports, TheFunctionsWithoutAConnectionAnswerAsFixed) {
    EXPECT_EQ(::GetControlString(3), nullptr);
    EXPECT_EQ(::GetRequestString(3), nullptr);
    ::Debug("x");
    ::DebugPrintf("%d", 1);
    ::_OutputDebugString("x");
}

// What the test's prompts answer; an empty user stands for "Cancel".
struct PromptAnswers {
    std::string user, password, domain, server, port;
};

TEST(Exports, TheProxyDialogsAskTheProgramsPromptsAndFillTheCallersParameters) {
    PromptAnswers answers;
    NETSESSION_PROMPTS prompts{};
    prompts.context = &answers;
    prompts.askProxyCredentials = [](void* context, char* user, char* password, char* domain) {
        const auto* a = static_cast<PromptAnswers*>(context);
        std::strcpy(user, a->user.c_str());
        std::strcpy(password, a->password.c_str());
        std::strcpy(domain, a->domain.c_str());
        return a->user.empty() ? 0 : 1;
    };
    prompts.askProxyServer = [](void* context, char* server, char* port) {
        const auto* a = static_cast<PromptAnswers*>(context);
        std::strcpy(server, a->server.c_str());
        std::strcpy(port, a->port.c_str());
        return a->server.empty() ? 0 : 1;
    };

    const char* parameters[12] = {"s", "80", "id", "me", "old-proxy", "81", "old-user",
                                  "old-password", nullptr, "old-domain"};
    char credentials[192];
    char server[128];
    // Nothing installed: a cancel that clears what it asks for.
    EXPECT_EQ(::GetUserPswd(parameters, credentials), platform::kErrorInvalidParameter);
    EXPECT_EQ(parameters[6], nullptr);
    EXPECT_EQ(parameters[7], nullptr);
    EXPECT_STREQ(parameters[9], "old-domain");
    EXPECT_EQ(::GetProxyPort(parameters, server), platform::kErrorInvalidParameter);
    EXPECT_EQ(parameters[4], nullptr);
    EXPECT_EQ(parameters[5], nullptr);

    ::SetUserPrompts(&prompts);
    answers = {"alice", "s3cret", "CORP", "proxy.example", "3128"};
    EXPECT_EQ(::GetUserPswd(parameters, credentials), 0);
    EXPECT_STREQ(parameters[6], "alice");
    EXPECT_STREQ(parameters[7], "s3cret");
    EXPECT_STREQ(parameters[9], "CORP");
    EXPECT_EQ(parameters[6], credentials);  // each answer in its 64-byte part of the buffer
    EXPECT_EQ(parameters[7], credentials + 64);
    EXPECT_EQ(parameters[9], credentials + 128);
    EXPECT_EQ(::GetProxyPort(parameters, server), 0);
    EXPECT_STREQ(parameters[4], "proxy.example");
    EXPECT_EQ(parameters[5], server + 64);

    // A user without a password is no answer; "Cancel" leaves the cleared parameters.
    answers = {"bob", "", "", "", ""};
    EXPECT_EQ(::GetUserPswd(parameters, credentials), platform::kErrorInvalidParameter);
    EXPECT_STREQ(parameters[6], "bob");
    EXPECT_EQ(parameters[7], nullptr);
    answers = {};
    EXPECT_EQ(::GetUserPswd(parameters, credentials), platform::kErrorInvalidParameter);
    EXPECT_EQ(parameters[6], nullptr);
    EXPECT_EQ(::GetProxyPort(parameters, server), platform::kErrorInvalidParameter);
    ::SetUserPrompts(nullptr);
}

TEST(Exports, GetRegValueReadsTheRegistryStore) {
    const auto root =
        std::filesystem::temp_directory_path() / ("netsession-reg-" + std::to_string(::getpid()));
    ::setenv(platform::kRegistryRootVariable, root.c_str(), 1);
    platform::RegistryStore store(platform::RootKey::LocalMachine);
    ASSERT_EQ(store.SetNumber("SYSTEM\\Agent", "Start", 300), 0);
    char buffer[16] = {};
    std::uint32_t size = sizeof buffer;
    EXPECT_EQ(
        ::getRegValue(platform::RootKey::LocalMachine, "SYSTEM\\Agent", "Start", buffer, &size, 1),
        0);
    EXPECT_STREQ(buffer, "300");
    EXPECT_EQ(size, 4u);
    size = sizeof buffer;
    EXPECT_EQ(::getRegValue(platform::RootKey::LocalMachine, "SYSTEM\\Agent", "Missing", buffer,
                            &size, 1),
              platform::kErrorFileNotFound);
    EXPECT_EQ(::getRegValue(platform::RootKey::LocalMachine, nullptr, "Start", buffer, &size, 1),
              platform::kErrorInvalidParameter);
    ::unsetenv(platform::kRegistryRootVariable);
    std::filesystem::remove_all(root);
}

}  // namespace
