// The engines' notify window: a window on a thread of its own, as a plug-in's user-interface
// thread has, gets every request and reply (RFO) and every progress and result (SFT) as a
// block it takes; a window that does not answer never holds up the end of a session.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "plugins/common/send_to_window.h"
#include "plugins/filexfer/engine/tests/rfo_fixture.h"
#include "plugins/filexfer/engine/tests/sft_fixture.h"

namespace ftx {
namespace {

using namespace std::chrono_literals;
using testing::Message;
using testing::ReadAll;
using testing::WaitFor;
using testing::WriteFile;

constexpr std::uint32_t kNotify = platform::WM_APP + 7;

// What the window saw: "<wParam>:<type>[:<status or word A>]" per message.
class NotifyWindow {
  public:
    NotifyWindow() {
        std::promise<platform::WindowHandle> made;
        thread_ = std::thread([this, &made] {
            const auto window = platform::CreateMessageWindow(
                [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM wParam,
                       platform::LPARAM lParam) { return Handle(message, wParam, lParam); });
            queue_ = platform::CurrentThreadQueueId();
            made.set_value(window);
            platform::RunMessageLoop();
            platform::DestroyWindow(window);
        });
        window_ = made.get_future().get();
    }
    ~NotifyWindow() {
        gate.Set();
        platform::PostQuitMessage(queue_, 0);
        thread_.join();
    }

    platform::WindowHandle Handle() const { return window_; }
    std::vector<std::string> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    std::atomic<bool> stall{false};  // the handler waits for the gate
    platform::Event gate{platform::ResetMode::Manual, false};
    std::atomic<int> stalled{0};

  private:
    platform::LRESULT Handle(std::uint32_t message, platform::WPARAM wParam,
                             platform::LPARAM lParam) {
        if (message != kNotify) return 0;
        if (stall) {
            ++stalled;
            gate.Wait(60000);
        }
        std::string line = std::to_string(wParam) + ":";
        if (auto r = plugin::TakeParcel<RfoRecord>(lParam)) {
            line += "rfo" + std::to_string(r->Type()) + ":" + std::to_string(r->Status());
        } else if (auto m = plugin::TakeParcel<SftMessage>(lParam)) {
            line += "sft" + std::to_string(m->type) + ":" + std::to_string(m->wordA);
        } else {
            line += "nothing";
        }
        std::lock_guard lock(mutex_);
        seen_.push_back(line);
        return plugin::kHandledReply;
    }

    std::thread thread_;
    platform::WindowHandle window_{};
    platform::MessageQueueId queue_{};
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

// The initiator with the notify window, joined to an answering instance.
template <typename Side, typename Take, typename Put>
std::unique_ptr<testing::EngineLink> Join(Side& host, Side& user, Take take, Put put) {
    return std::make_unique<testing::EngineLink>(
        host.data, user.data,
        [&, take](int side, std::vector<Message>& out) { take(side == 0 ? host.slot : user.slot, out); },
        [&, put](int side, std::vector<Message> m) {
            return put(side == 0 ? host.slot : user.slot, std::move(m),
                       side == 0 ? "USERNODE" : "HOSTNODE");
        });
}

class NotifyWindowTest : public ::testing::Test {
  protected:
    platform::testing::TempDir dir_;
    platform::testing::ScopedEnv test_{"TANDELO_TEST", "1"};
    platform::testing::ScopedEnv root_{"TANDELO_FILEXFER_ROOT", dir_.Path().string()};
    NotifyWindow window_;
};

TEST_F(NotifyWindowTest, RemoteFileOperationsShowEveryRequestAndReply) {
    WriteFile(dir_.Path() / "d/a.txt", "a");
    WriteFile(dir_.Path() / "d/b.txt", "b");
    testing::RfoSide host, user;
    ASSERT_EQ(host.Begin(true, nullptr, 8, 16368, window_.Handle(), kNotify), 0);
    ASSERT_EQ(user.Begin(false), 0);
    auto link = Join(
        host, user, [](RfoSlot& s, std::vector<Message>& out) { RfoGetDataList(s, out, 64, nullptr); },
        [](RfoSlot& s, std::vector<Message> m, const char* node) {
            return RfoPutDataList(s, std::move(m), node);
        });
    ASSERT_EQ(RfoFindFiles(host.slot, "C:\\d", 1, 1, 1, 0, false), 0);
    ASSERT_EQ(RfoCreateFolder(host.slot, "C:\\d\\new", 0, false), 0);
    // The request goes out (wParam 0) before its replies come in (wParam 1), in order; the
    // replies also reach RfoGetMsg as before.
    const std::vector<std::string> expected = {
        "0:rfo" + std::to_string(FIND_FILES) + ":0", "0:rfo" + std::to_string(CREATE_DIR) + ":0",
        "1:rfo" + std::to_string(FIND_FILES_RESP) + ":1", "1:rfo" + std::to_string(CREATE_DIR_RESP) + ":1"};
    ASSERT_TRUE(WaitFor([&] { return window_.Seen().size() >= expected.size(); }));
    auto seen = window_.Seen();
    EXPECT_EQ(seen.at(0), expected[0]);
    EXPECT_EQ(seen.at(1), expected[1]);
    EXPECT_NE(std::find(seen.begin(), seen.end(), expected[2]), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), expected[3]), seen.end());
    int replies = 0;
    ASSERT_TRUE(WaitFor([&] {
        std::unique_ptr<RfoRecord> r;
        if (host.receive->Wait(5)) RfoGetMsg(host.slot, r);
        if (r) ++replies;
        return replies >= 2;
    }));
    EXPECT_TRUE(std::filesystem::is_directory(dir_.Path() / "d/new"));
    link->Stop();
    RfoEnd(user.slot);
    RfoEnd(host.slot);
}

std::string Line(const SftMessage& m) {
    return "0:sft" + std::to_string(m.type) + ":" + std::to_string(m.wordA);
}

const std::string kFinishedLine = "0:sft" + std::to_string(kSftResult) + ":" + std::to_string(kSftFinished);

SftFileRequest Request(const std::string& from, const std::string& to, bool across) {
    SftFileRequest rq;
    rq.sourcePath = from;
    rq.destPath = to;
    rq.sourceHere = true;
    rq.destHere = !across;
    rq.intervalMs = 0;
    LocalFileInformation(*LocalFiles(), rq.sourcePath, rq.sourceInfo);
    return rq;
}

// Reads the initiator's messages up to the file's result.
std::vector<std::string> ReadUpToResult(testing::SftSide& host) {
    std::vector<std::string> read;
    EXPECT_TRUE(WaitFor([&] {
        std::unique_ptr<SftMessage> m;
        if (host.receive->Wait(5)) SftGetMsg(host.slot, m);
        if (m) read.push_back(Line(*m));
        return !read.empty() && read.back() == kFinishedLine;
    }));
    return read;
}

TEST_F(NotifyWindowTest, SmartTransferShowsEveryMessageItMakes) {
    WriteFile(dir_.Path() / "src/f.bin", std::string(300000, 'q'));
    std::filesystem::create_directories(dir_.Path() / "dst");
    {
        // Within This PC the initiator makes every message: the window sees each one (before
        // SftGetMsg gives it), the same messages.
        testing::SftSide host;
        ASSERT_EQ(host.Begin(true, nullptr, 16368, window_.Handle(), kNotify), 0);
        ASSERT_EQ(SftSendFile(host.slot, Request("C:\\src\\f.bin", "C:\\dst\\f.bin", false)), 0);
        auto read = ReadUpToResult(host);
        EXPECT_GT(read.size(), 1u) << "progress before the result";
        auto seen = window_.Seen();
        std::sort(read.begin(), read.end());
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, read);
        EXPECT_EQ(ReadAll(dir_.Path() / "dst/f.bin"), std::string(300000, 'q'));
        SftEnd(host.slot);
    }
    {
        // Across the link the answering side's window sees its own result before it is sent
        // to the initiator, which reads it as before.
        NotifyWindow userWindow;
        testing::SftSide host, user;
        ASSERT_EQ(host.Begin(true, nullptr, 16368), 0);
        ASSERT_EQ(user.Begin(false, nullptr, 16368, userWindow.Handle(), kNotify), 0);
        auto link = Join(
            host, user, [](SftSlot& s, std::vector<Message>& out) { SftGetDataList(s, out, 64, nullptr); },
            [](SftSlot& s, std::vector<Message> m, const char* node) {
                return SftPutDataList(s, std::move(m), node);
            });
        ASSERT_EQ(SftSendFile(host.slot, Request("C:\\src\\f.bin", "C:\\dst\\g.bin", true)), 0);
        ReadUpToResult(host);
        const auto seen = userWindow.Seen();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), kFinishedLine);
        EXPECT_EQ(ReadAll(dir_.Path() / "dst/g.bin"), std::string(300000, 'q'));
        link->Stop();
        SftEnd(user.slot);
        SftEnd(host.slot);
    }
}

TEST_F(NotifyWindowTest, AWindowThatDoesNotAnswerDoesNotHoldUpTheEnd) {
    // A request blocked on the window ends with the session.
    window_.stall = true;
    {
        testing::RfoSide host;
        ASSERT_EQ(host.Begin(true, nullptr, 8, 16368, window_.Handle(), kNotify), 0);
        // The requesting thread holds the session as every user of it does.
        auto request = std::async(std::launch::async, [session = host.slot] {
            return RfoCreateFolder(session, "C:\\x", 0, false);
        });
        ASSERT_TRUE(WaitFor([&] { return window_.stalled > 0; }));
        ASSERT_EQ(RfoEnd(host.slot), 0);
        ASSERT_EQ(request.wait_for(20s), std::future_status::ready);
    }
    window_.gate.Set();
}

}  // namespace
}  // namespace ftx
