// A tray that records what the agent asks of it, and the thread each call came from, and lets
// a test press its menu commands; and message boxes that record what they show. The records are read under a lock from the test's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "launch/remoteagent/agent_control.h"
#include "launch/remoteagent/agent_tray.h"

namespace remoteagent::testing {

struct TrayCall {
    std::string operation;  // "state", "connected-to", "balloon", "re-add", "options-written"
    std::string text;       // the state's number, the text, or the result
    std::string title;
    std::uint32_t timeoutMs = 0;
    BalloonIcon icon = BalloonIcon::None;
    std::thread::id thread;
};

// What the tests see of one tray, shared with the tray object so that it stays readable after
// the agent has discarded the tray.
class TrayRecord {
public:
    void Add(TrayCall call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        changed_.notify_all();
    }

    std::vector<TrayCall> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // Waits up to `timeoutMs` for a call of `operation` whose text is `text`.
    bool WaitFor(std::string_view operation, std::string_view text, int timeoutMs) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const TrayCall& call : calls_) {
                if (call.operation == operation && call.text == text) return true;
            }
            return false;
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TrayCall> calls_;
};

class RecordingTray final : public AgentTray {
public:
    RecordingTray(TrayReturns& returns, std::shared_ptr<TrayRecord> record,
                  AgentOptions options = {}, bool iconAdded = true)
        : returns_(returns),
          record_(std::move(record)),
          options_(options),
          iconAdded_(iconAdded) {}

    bool IconAdded() const override { return iconAdded_; }
    void ReAdd() override { Record("re-add", {}); }
    TrayState State() const override { return state_; }
    void SetState(TrayState state) override {
        state_ = state;
        Record("state", std::to_string(static_cast<int>(state)));
    }
    void SetConnectedTo(std::string_view text) override {
        connectedTo_ = std::string(text.substr(0, 255));
        Record("connected-to", connectedTo_);
    }
    void ShowBalloon(std::string_view text, std::string_view title, std::uint32_t timeoutMs,
                     BalloonIcon icon) override {
        record_->Add({"balloon", std::string(text), std::string(title), timeoutMs, icon,
                      std::this_thread::get_id()});
    }
    AgentOptions Options() const override { return options_; }
    void OptionsWritten(std::uint32_t result) override {
        Record("options-written", std::to_string(result));
    }

    // The menu and the options dialog, as the user would use them (on the GUI thread).
    TrayReturns& Returns() { return returns_; }
    void AcceptOptions(const AgentOptions& options) {
        options_ = options;
        returns_.WriteOptions(options_);
        returns_.OptionsAccepted(options_);
    }
    const std::string& ConnectedTo() const { return connectedTo_; }

private:
    void Record(std::string operation, std::string text) {
        record_->Add({std::move(operation), std::move(text), {}, 0, BalloonIcon::None,
                      std::this_thread::get_id()});
    }

    TrayReturns& returns_;
    std::shared_ptr<TrayRecord> record_;
    AgentOptions options_;
    bool iconAdded_;
    TrayState state_ = TrayState::NotWaiting;
    std::string connectedTo_;
};

struct ShownBox {
    BoxIcon icon;
    std::string caption;
    std::string text;
};

// Message boxes, recorded and closed at once, as by a user who presses OK.
class RecordingDialogs final : public AgentDialogs {
  public:
    void Show(BoxIcon icon, std::string caption, std::string text,
              std::function<void()> closed) override {
        {
            std::lock_guard lock(mutex_);
            boxes_.push_back({icon, std::move(caption), std::move(text)});
        }
        if (closed) closed();
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        boxes_.clear();
    }
    std::vector<ShownBox> Boxes() {
        std::lock_guard lock(mutex_);
        return boxes_;
    }

  private:
    std::mutex mutex_;
    std::vector<ShownBox> boxes_;
};

// A factory for the agent that makes recording trays writing into `record`.
inline TrayFactory RecordingTrayFactory(std::shared_ptr<TrayRecord> record,
                                        AgentOptions options = {}, bool iconAdded = true) {
    return [record, options, iconAdded](TrayReturns& returns) -> std::unique_ptr<AgentTray> {
        return std::make_unique<RecordingTray>(returns, record, options, iconAdded);
    };
}

}  // namespace remoteagent::testing
