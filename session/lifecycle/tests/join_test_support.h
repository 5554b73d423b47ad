// Participants for the join and lifecycle tests: connections made through netsession's
// exports to the loopback server over real sockets, with recording hooks on every slot.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/wait_clock.h"
#include "session/delivery/connection.h"
#include "session/lifecycle/connection_registry.h"
#include "session/lifecycle/connection_search_settings.h"
#include "session/netsession.h"
#include "testserver/server.h"

namespace jointest {

using namespace std::chrono_literals;

// What a hook saw of one message.
struct Seen {
    std::uint32_t id = 0;
    std::uint32_t channel = 0;
    std::uint32_t senderConnection = 0;
    std::int64_t time = 0;
    std::string sender;
    std::vector<std::string> strings;
};

// A callback hook that keeps what it receives (bare messages) and releases them.
class HookRecorder {
  public:
    HookRecorder() = default;
    ~HookRecorder() {
        for (_CLINK* kept : kept_) xFree(kept);
    }
    HookRecorder(const HookRecorder&) = delete;
    HookRecorder& operator=(const HookRecorder&) = delete;

    static void Callback(void* message, std::intptr_t parameter) {
        reinterpret_cast<HookRecorder*>(parameter)->Take(static_cast<_CLINK*>(message));
    }

    // Messages with this id are also kept, one reference each, until the recorder goes: as a
    // console keeps a request while its user decides.
    void Keep(std::uint32_t id) {
        std::lock_guard lock(mutex_);
        keepId_ = id;
    }
    // The kept message with the id on the channel, once it has come; null after the wait.
    _CLINK* WaitForKept(std::uint32_t id, std::uint32_t channel,
                        std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        _CLINK* found = nullptr;
        changed_.wait_for(lock, timeout, [&] {
            for (_CLINK* kept : kept_) {
                if (kept->messageId == id && kept->channel == channel) found = kept;
            }
            return found != nullptr;
        });
        return found;
    }

    void Take(_CLINK* message) {
        {
            std::lock_guard lock(mutex_);
            if (keepId_ && *keepId_ == message->messageId) {
                netsession::AddLinkReference(message);
                kept_.push_back(message);
            }
        }
        Seen seen;
        seen.id = message->messageId;
        seen.channel = message->channel;
        seen.senderConnection = message->senderConnection;
        seen.time = message->time;
        if (message->sender != nullptr) seen.sender = message->sender;
        if (message->kind == netsession::kClinkStringList) {
            for (std::uint32_t i = 0; i < message->count; ++i) {
                const char* text = GetString(message, static_cast<int>(i));
                seen.strings.emplace_back(text != nullptr ? text : "");
            }
        }
        xFree(message);
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(seen));
        changed_.notify_all();
    }

    std::optional<Seen> WaitFor(const std::function<bool(const Seen&)>& test,
                                std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        std::optional<Seen> found;
        changed_.wait_for(lock, timeout, [&] {
            for (const Seen& seen : seen_) {
                if (test(seen)) {
                    found = seen;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::optional<Seen> WaitForId(std::uint32_t id, std::chrono::milliseconds timeout = 5s) {
        return WaitFor([id](const Seen& s) { return s.id == id; }, timeout);
    }
    std::vector<Seen> All() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::size_t CountId(std::uint32_t id) {
        std::size_t n = 0;
        for (const Seen& s : All()) n += s.id == id ? 1 : 0;
        return n;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
    std::optional<std::uint32_t> keepId_;
    std::vector<_CLINK*> kept_;
};

// One client of the session, built on the exports.
class Participant {
  public:
    Participant() {
        for (int slot = 0; slot < 17; ++slot) {
            hooks[slot].kind = netsession::kHookCallback;
            hooks[slot].target = reinterpret_cast<void*>(&HookRecorder::Callback);
            hooks[slot].parameter = reinterpret_cast<std::intptr_t>(&slots[slot]);
        }
        hooks[8].kind = netsession::kHookNone;
        hooks[13].kind = netsession::kHookNone;  // the recorder bar
        hooks[15].kind = netsession::kHookNone;
    }
    ~Participant() { Leave(); }
    Participant(const Participant&) = delete;
    Participant& operator=(const Participant&) = delete;

    // Creates the record without connecting, with the given clock.
    void Create(std::uint16_t port, const std::string& session, const std::string& user,
                std::shared_ptr<platform::WaitClock> clock = nullptr) {
        texts = {"127.0.0.1", std::to_string(port), session, user};
        texts[10] = "Disable";  // the remote agent is not asked
        for (std::size_t i = 0; i < texts.size(); ++i) {
            parameters[i] = i < 4 || i == 10 ? texts[i].c_str() : nullptr;
        }
        handle = ::Connect(parameters.data(), hooks.data(), SESSION_CREATE_ONLY);
        ASSERT_NE(handle, nullptr);
        connection = netsession::FindConnection(handle);
        ASSERT_TRUE(connection);
        if (clock) connection->Lifecycle().SetClock(std::move(clock));
    }
    // Connects and joins; the join's result.
    int Join(std::uint16_t port, const std::string& session, const std::string& user, int type,
             std::shared_ptr<platform::WaitClock> clock = nullptr) {
        Create(port, session, user, std::move(clock));
        if (!connection) return -1;
        const int connected = ::Connect(handle, nullptr);
        if (connected != 0) return connected;
        return ::JoinSession(handle, nullptr, type, 1);
    }
    void Leave() {
        connection.reset();
        if (handle != nullptr) ::Disconnect(handle, 1);
        handle = nullptr;
    }
    std::string UserId() const { return connection ? connection->SessionText(0) : ""; }
    std::uint16_t Id() const { return connection ? connection->ConnectionId() : 0; }

    std::array<HookRecorder, 17> slots;
    std::array<_MESSAGE_HOOK, 17> hooks{};
    std::array<std::string, 12> texts;
    std::array<const char*, 12> parameters{};
    void* handle = nullptr;
    std::shared_ptr<netsession::Connection> connection;
};

// A loopback server and a private registry for the saved connection settings.
class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registry = std::filesystem::temp_directory_path() /
                   ("tandelo-join-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(registry);
        ::setenv("TANDELO_REGISTRY_ROOT", registry.c_str(), 1);
        // The connections' control pipes live here, apart from other tests'.
        std::filesystem::create_directories(registry / "run");
        std::filesystem::permissions(registry / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (registry / "run").c_str(), 1);
        server = std::make_unique<testserver::Server>();
        ASSERT_EQ(server->Start(), 0);
        port = server->Port();
        // Saved settings for the server: connections go straight to it, without the search
        // and its speed test (those are the transports' tests).
        netsession::SavedConnectionSettings direct;
        direct.port = std::to_string(port);
        ASSERT_EQ(netsession::SaveConnectionSettings("127.0.0.1", direct), 0);
    }
    void TearDown() override {
        server->Stop();
        std::error_code ignored;
        std::filesystem::remove_all(registry, ignored);
    }

    std::unique_ptr<testserver::Server> server;
    std::uint16_t port = 0;
    std::filesystem::path registry;
};

}  // namespace jointest
