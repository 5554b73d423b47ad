// Test support for the file manager's windows: ftxhost's control object with the file
// manager's front end, a temporary folder served as C:\ through the test root override,
// and the other PC: an answering remote-file-operations engine that takes the control
// object's messages as the user's side would and answers through OnPeerMessage.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/qt/widget_window.h"
#include "platform/event.h"
#include "platform/semaphore.h"
#include "platform/window_messages.h"
#include "platform/tests/temp_dir.h"
#include "plugins/filexfer/engine/frame_codec.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/rfo_engine.h"
#include "plugins/filexfer/host/ft_client_ctrl.h"
#include "plugins/filexfer/manager/manager_front_end.h"
#include "plugins/filexfer/manager/wait_thread.h"

namespace ftx::testing {

namespace fs = std::filesystem;
using Message = std::vector<std::uint8_t>;

// Runs the GUI thread's events until the condition holds or the bound passes.
inline bool SpinUntil(const std::function<bool()>& done, int boundMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QTest::qWait(10);
    }
    return true;
}

// The other PC: takes every message the control object sends (as netsession's send thread
// would) and runs the remote file operations it carries on an answering engine.
class OtherPc {
  public:
    explicit OtherPc(const std::shared_ptr<CFTClientCtrl>& ctrl) : ctrl_(ctrl) {
        puller_ = std::thread([this] {
            std::vector<char> buffer(70000);
            for (;;) {
                std::int32_t flag = 0;
                const std::int32_t n = ctrl_->Pull(buffer.data(), static_cast<std::int32_t>(buffer.size()), &flag);
                if (n <= 0) return;
                Take(Message(buffer.begin(), buffer.begin() + n));
            }
        });
        answers_ = std::thread([this] {
            while (!stop_) {
                if (!data_->Wait(10)) continue;
                std::vector<Message> frames;
                std::uint32_t session;
                {
                    std::lock_guard lock(mutex_);
                    if (!engine_) continue;
                    RfoGetDataList(engine_, frames, 64, nullptr);
                    session = session_;
                }
                for (auto& f : frames) {
                    PutU32(f, kModuleKindOffset, RFO_DATA);
                    PutU32(f, kModuleSessionOffset, session);
                    if (answering_) ctrl_->OnPeerMessage("USERPC", f);
                }
            }
        });
    }
    ~OtherPc() {
        ctrl_->Outbox().Stop();
        puller_.join();
        stop_ = true;
        answers_.join();
        std::lock_guard lock(mutex_);
        if (engine_) RfoEnd(engine_);
    }
    // The request types the other PC received, in order.
    std::vector<std::uint32_t> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Every message the control object sent, in order.
    std::vector<Message> Sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // The request records themselves (without the module and frame headers), in order.
    std::vector<Message> RequestRecords() {
        std::lock_guard lock(mutex_);
        return records_;
    }
    // While false, requests are taken but nothing is answered.
    std::atomic<bool> answering_{true};

  private:
    void Take(Message m) {
        std::lock_guard lock(mutex_);
        sent_.push_back(m);
        const std::uint32_t kind = GetU32(m, kModuleKindOffset);
        if (kind == RFO_BEGIN) {
            EngineLinkValues v;
            if (CheckRfoBegin(m, v) != 0) return;
            if (engine_) RfoEnd(engine_);
            RfoParams p;
            p.initiator = false;
            p.link = v;
            p.dataAvailable = data_;
            p.receive = receive_;
            RfoBegin(engine_, p);
            session_ = GetU32(m, kModuleSessionOffset);
        } else if (kind == RFO_DATA && engine_) {
            if (m.size() >= kRfoPayloadOffset + kRfoHeadSize) {
                requests_.push_back(GetU32(m, kRfoPayloadOffset + kRfoTypeOffset));
                records_.emplace_back(m.begin() + kRfoPayloadOffset, m.end());
            }
            std::vector<Message> one{std::move(m)};
            RfoPutDataList(engine_, std::move(one), "HOSTPC");
        }
    }

    std::shared_ptr<CFTClientCtrl> ctrl_;
    std::mutex mutex_;
    RfoSlot engine_;
    std::uint32_t session_ = 0;
    std::vector<std::uint32_t> requests_;
    std::vector<Message> records_;
    std::vector<Message> sent_;
    std::shared_ptr<platform::Semaphore> data_ = std::make_shared<platform::Semaphore>(0, INT_MAX);
    std::shared_ptr<platform::Semaphore> receive_ = std::make_shared<platform::Semaphore>(0, INT_MAX);
    std::atomic<bool> stop_{false};
    std::thread puller_, answers_;
};

// The control object, started, with a temporary C:\ and the other PC. As in the plug-in, the
// control object starts on a thread of its own whose message loop (its window's) runs until
// the end, and ends there.
struct ManagerRig {
    // Without the in-process other PC, the caller carries the control object's messages.
    explicit ManagerRig(bool otherInProcess = true) {
        ::setenv("TANDELO_TEST", "1", 1);
        ::setenv("TANDELO_FILEXFER_ROOT", root.Path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root.Path() / ".trash-home").c_str(), 1);
        if (otherInProcess) other = std::make_unique<OtherPc>(ctrl);
        platform::Event started(platform::ResetMode::Manual, false);
        starter = std::thread([this, &started] {
            startQueue = platform::CurrentThreadQueueId();
            ctrl->Startup();
            started.Set();
            platform::RunMessageLoop();
            ctrl->Shutdown();
        });
        started.Wait(30000);
    }
    ~ManagerRig() {
        other.reset();
        platform::PostQuitMessage(startQueue, 0);
        starter.join();
        ::unsetenv("TANDELO_FILEXFER_ROOT");
    }
    fs::path Local(const std::string& relative) const { return root.Path() / relative; }
    void Write(const std::string& relative, const std::string& content = "x") const {
        fs::create_directories(Local(relative).parent_path());
        std::ofstream(Local(relative), std::ios::binary) << content;
    }

    platform::testing::TempDir root;
    std::shared_ptr<ManagerFrontEnd> front = std::make_shared<ManagerFrontEnd>(
        std::make_shared<CLocaleFormat>(QLocale(QLocale::English, QLocale::UnitedStates)));
    std::shared_ptr<CFTClientCtrl> ctrl = std::make_shared<CFTClientCtrl>(0, front);
    std::unique_ptr<OtherPc> other;
    std::thread starter;
    platform::MessageQueueId startQueue{};
};

// Saves a screenshot of the window's frame under the build's screenshot folder.
void Screenshot(QWidget* w, const std::string& name);

}  // namespace ftx::testing
