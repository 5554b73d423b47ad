// What the pane tests share: a pane host standing in for the main frame around one netsession
// connection joined to the loopback server (its requests go through a real console worker),
// a hook that keeps the control messages the connection receives as CMessage records, and
// records built by hand for the cases the server does not make.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/shell/console_worker.h"
#include "console/shell/main_frame.h"
#include "console/shell/pane_interfaces.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/wire/link_message.h"
#include "session/wire/string_list.h"

namespace panetest {

using namespace std::chrono_literals;

// A settings owner without a connection, so that a test can set the session values itself.
class StubSettingsOwner final : public console::SettingsOwner {
  public:
    void* ConnectionHandle() const override { return nullptr; }
    std::string WebServer() const override { return "127.0.0.1"; }
    bool Https() const override { return false; }
    int OemVariant() const override { return 1; }
    void SetOemVariant(int) override {}
    void SetStartVoiceWithVideo(bool) override {}
    void DownloadBanner(const std::string&) override {}
};

// A private line the pane handed to the frame's router.
struct RoutedLine {
    std::string label, text, sender;
};

// The frame as the panes see it, with the values a test sets.
class TestHost final : public console::PaneHost {
  public:
    QColor BackgroundColour() const override { return QColor(40, 60, 110); }
    const console::SharedFonts& Fonts() const override { return fonts; }
    int StartMode() const override { return mode; }
    int Role() const override { return role; }
    void* ConnectionHandle() const override { return connection; }
    console::CSessionSettings* Settings() const override { return settings.get(); }
    platform::WindowHandle Window() const override { return window; }
    int OemVariant() const override { return oem; }
    void RunOnWorker(std::function<std::intptr_t(void*)> call,
                     std::function<void(std::intptr_t)> done) override {
        void* handle = connection;
        worker.Run([call = std::move(call), handle] { call(handle); });
    }
    bool& SessionLocked() override { return locked; }
    void BringToFront() override { ++broughtToFront; }
    void UpdateViewerHook() override {}
    void RouteChatMessage(const std::string& label, const std::string& text,
                          const std::string& sender) override {
        routed.push_back({label, text, sender});
    }
    void OpenPrivateChat(const std::vector<std::string>&, const std::vector<std::string>&) override {}
    void ClosePrivateChat(const std::vector<std::string>& ids) override { closed.push_back(ids); }
    void FlashAttention(std::uint32_t flags) override { flashes.push_back(flags); }
    console::QueuesPane* Queues() const override { return queues; }
    console::AttendeeListPane* AttendeeList() const override { return attendees; }
    std::string SessionId() const override { return sessionId; }
    std::string ServedQueueList() const override { return queueList; }
    void RestoreFrame() override { ++restored; }

    int mode = 1;
    int role = 1;
    int oem = 1;
    void* connection = nullptr;
    bool locked = false;
    int broughtToFront = 0;
    std::vector<std::uint32_t> flashes;
    console::QueuesPane* queues = nullptr;
    console::AttendeeListPane* attendees = nullptr;
    std::string sessionId = "S-1";
    // Settings whose values a test sets (none until UseSettings).
    console::CSessionSettings& UseSettings() {
        if (!settings) settings = std::make_unique<console::CSessionSettings>(settingsOwner);
        return *settings;
    }
    StubSettingsOwner settingsOwner;
    std::unique_ptr<console::CSessionSettings> settings;
    platform::WindowHandle window{};
    std::vector<RoutedLine> routed;
    std::vector<std::vector<std::string>> closed;
    std::string queueList;
    int restored = 0;
    console::SharedFonts fonts;
    console::ConsoleWorker worker;
};

// A slot hook that keeps the messages with the chosen ids as CMessage records (one reference
// each) and releases the rest, as the control callback does.
class KeptMessages {
  public:
    explicit KeptMessages(std::set<std::uint32_t> ids) : ids_(std::move(ids)) {}

    static void Callback(void* message, std::intptr_t parameter) {
        auto* self = reinterpret_cast<KeptMessages*>(parameter);
        auto* link = static_cast<_CLINK*>(message);
        if (!self->ids_.count(link->messageId)) {
            xFree(link);
            return;
        }
        std::lock_guard lock(self->mutex_);
        self->kept_.push_back(std::make_shared<CMessage>(link));
        self->changed_.notify_all();
    }
    void Install(_MESSAGE_HOOK& hook) {
        hook.kind = netsession::kHookCallback;
        hook.target = reinterpret_cast<void*>(&KeptMessages::Callback);
        hook.parameter = reinterpret_cast<std::intptr_t>(this);
    }

    // The first kept message that matches (taken out), waiting with the GUI running.
    std::shared_ptr<CMessage> Take(const std::function<bool(const CMessage&)>& test,
                                   std::chrono::milliseconds bound = 10s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(mutex_);
                for (auto it = kept_.begin(); it != kept_.end(); ++it) {
                    if (test(**it)) {
                        auto found = *it;
                        kept_.erase(it);
                        return found;
                    }
                }
            }
            QTest::qWait(20);
        }
        return nullptr;
    }
    std::shared_ptr<CMessage> TakeId(std::uint32_t id, const std::string& string0 = {}) {
        return Take([&](const CMessage& m) {
            if (m.link->messageId != id) return false;
            const char* s = GetString(m.link, 0);
            return string0.empty() || (s && string0 == s);
        });
    }

  private:
    std::set<std::uint32_t> ids_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<CMessage>> kept_;
};

// A string-list record built by hand (an attendee record the server would not make, a notice
// from a peer). `sender` must outlive the record.
inline std::shared_ptr<CMessage> MakeRecord(std::uint32_t id, const std::vector<std::string>& strings,
                                            const char* sender = nullptr) {
    std::vector<const char*> pointers;
    for (const auto& s : strings) pointers.push_back(s.c_str());
    auto body = netsession::PackStringList(pointers, 0, 0, false);
    if (!body) return nullptr;
    _CLINK* link = netsession::NewClink(nullptr, body->size(), 0, id, 0, nullptr);
    std::memcpy(link->body, body->data(), body->size());
    netsession::StringArray list;
    std::uint32_t count = 0;
    if (netsession::UnpackStringList(link->body, body->size(), 0, false, list, count) != 0) {
        xFree(link);
        return nullptr;
    }
    link->strings.list = list.release();
    link->count = count;
    link->kind = netsession::kClinkStringList;
    link->flags |= netsession::kClinkOwnsStrings;
    link->sender = const_cast<char*>(sender);
    return std::make_shared<CMessage>(link);
}

// An attendee record with the given strings set (index, text); the rest empty.
inline std::shared_ptr<CMessage> AttendeeRecord(std::vector<std::pair<int, std::string>> set,
                                                std::uint32_t id = 3000) {
    std::vector<std::string> strings(50);
    for (auto& [i, s] : set) strings[static_cast<std::size_t>(i)] = s;
    return MakeRecord(id, strings);
}

}  // namespace panetest
