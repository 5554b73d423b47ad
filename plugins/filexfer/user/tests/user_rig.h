// Test support for ftxuser: a served temporary folder (C:\ under the test root override), a
// control object with scripted prompts, and a puller that takes every message the control
// object sends, as netsession's send thread would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tests/temp_dir.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/tests/rfo_fixture.h"
#include "plugins/filexfer/user/ft_server_ctrl.h"

namespace ftxuser::testing {

using Message = std::vector<std::uint8_t>;

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline Message Words(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    Message m(12, 0);
    ftx::PutU32(m, 0, a);
    ftx::PutU32(m, 4, b);
    ftx::PutU32(m, 8, c);
    return m;
}

inline Message Head(const Message& m) {
    return Message(m.begin(), m.begin() + std::min<std::size_t>(12, m.size()));
}

using ftx::testing::ReadAll;
using ftx::testing::WriteFile;

// Prompts that answer as the test says: each question takes the next scripted answer, after
// its delay, from a thread of its own (as a GUI would, later and elsewhere).
class ScriptedPrompts : public Prompts {
  public:
    struct Destination {
        DestinationAnswer answer;
        int delayMs = 0;
    };
    struct Replace {
        ReplaceAnswer answer = ReplaceAnswer::kCancel;
        int delayMs = 0;
    };

    ~ScriptedPrompts() override { Join(); }

    void AddDestination(bool accepted, std::string folder = {}, int delayMs = 0) {
        std::lock_guard lock(mutex_);
        destinations_.push_back({{accepted, std::move(folder)}, delayMs});
    }
    void AddReplace(ReplaceAnswer answer, int delayMs = 0) {
        std::lock_guard lock(mutex_);
        replaces_.push_back({answer, delayMs});
    }

    void AskDestination(std::string proposal, std::function<void(DestinationAnswer)> answer) override {
        Destination d;
        {
            std::lock_guard lock(mutex_);
            proposals.push_back(proposal);
            if (!destinations_.empty()) {
                d = destinations_.front();
                destinations_.pop_front();
            }
        }
        Later(d.delayMs, [answer, d] { answer(d.answer); });
    }
    void AskReplace(std::string text, std::function<void(ReplaceAnswer)> answer) override {
        Replace r;
        {
            std::lock_guard lock(mutex_);
            replaceTexts.push_back(text);
            if (!replaces_.empty()) {
                r = replaces_.front();
                replaces_.pop_front();
            }
        }
        Later(r.delayMs, [answer, r] { answer(r.answer); });
    }
    void Close() override { closed = true; }

    std::vector<std::string> Proposals() {
        std::lock_guard lock(mutex_);
        return proposals;
    }
    std::vector<std::string> ReplaceTexts() {
        std::lock_guard lock(mutex_);
        return replaceTexts;
    }
    std::size_t Asked() {
        std::lock_guard lock(mutex_);
        return proposals.size() + replaceTexts.size();
    }
    void Join() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& t : threads) t.join();
    }

    std::mutex mutex_;
    std::vector<std::string> proposals;
    std::vector<std::string> replaceTexts;
    std::atomic<bool> closed{false};

  private:
    void Later(int delayMs, std::function<void()> f) {
        std::lock_guard lock(mutex_);
        threads_.emplace_back([delayMs, f] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            f();
        });
    }
    std::deque<Destination> destinations_;
    std::deque<Replace> replaces_;
    std::vector<std::thread> threads_;
};

// Pulls every message of a control object; optional forwarding to a peer.
class Puller {
  public:
    explicit Puller(plugin::ControlObject& ctrl) : ctrl_(ctrl) {
        thread_ = std::thread([this] {
            std::vector<char> buffer(70000);
            for (;;) {
                std::int32_t flag = 0;
                const std::int32_t n =
                    ctrl_.Pull(buffer.data(), static_cast<std::int32_t>(buffer.size()), &flag);
                if (n <= 0) return;
                Message m(buffer.begin(), buffer.begin() + n);
                std::function<void(const Message&)> forward;
                {
                    std::lock_guard lock(mutex_);
                    got_.push_back(m);
                    forward = forward_;
                }
                if (forward) forward(m);
            }
        });
    }
    ~Puller() { Stop(); }
    void Stop() {
        ctrl_.Outbox().Stop();
        if (thread_.joinable()) thread_.join();
    }
    void Forward(std::function<void(const Message&)> f) {
        std::lock_guard lock(mutex_);
        forward_ = std::move(f);
    }
    std::vector<Message> Got() {
        std::lock_guard lock(mutex_);
        return got_;
    }
    std::vector<Message> Heads() {
        std::vector<Message> heads;
        for (const auto& m : Got()) heads.push_back(Head(m));
        return heads;
    }
    bool WaitCount(std::size_t n) {
        return WaitFor([&] { return Got().size() >= n; });
    }

  private:
    plugin::ControlObject& ctrl_;
    std::mutex mutex_;
    std::vector<Message> got_;
    std::function<void(const Message&)> forward_;
    std::thread thread_;
};

// The served folder and the user's control object.
struct UserRig {
    UserRig()
        : test("TANDELO_TEST", "1"),
          root("TANDELO_FILEXFER_ROOT", dir.Path().string()),
          dataHome("XDG_DATA_HOME", (dir.Path() / ".local-share").string()),
          prompts(std::make_shared<ScriptedPrompts>()),
          user(std::make_shared<CFTServerCtrl>(prompts, nullptr, (dir.Path() / "home").string())) {
        std::filesystem::create_directories(dir.Path() / "home");
    }
    ~UserRig() {
        user->Cleanup();
        puller.reset();
        prompts->Join();
    }
    void Start() {
        puller = std::make_unique<Puller>(*user);
        user->Startup();
    }
    const std::filesystem::path& Root() const { return dir.Path(); }

    platform::testing::TempDir dir;
    platform::testing::ScopedEnv test;
    platform::testing::ScopedEnv root;
    platform::testing::ScopedEnv dataHome;
    std::shared_ptr<ScriptedPrompts> prompts;
    std::shared_ptr<CFTServerCtrl> user;
    std::unique_ptr<Puller> puller;
};

}  // namespace ftxuser::testing
