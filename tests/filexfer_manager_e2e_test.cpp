// The file manager's computer window on the other PC, where the other PC is ftxuser in a
// process of its own (a tandelo_ftx_peer user that accepts the start and serves a temporary
// folder), reached through the loopback server over real sockets. This process joins as the
// support host and carries the control object's messages as netsession's plug-in host does:
// each message pulled from its mailbox goes out by its route, and slot-7 data comes back to
// OnPeerMessage.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

// netsession's and the server's headers before Qt's, whose keywords they use as names.
#include "session/delivery/connection.h"
#include "session/delivery/hook_table.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/connection_registry.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/plugin_host/plugin_routing.h"
#include "session/wire/message_ids.h"
#include "tests/support/peer_process.h"

#include <QApplication>

#include "plugins/filexfer/manager/tests/window_rig.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ftx::testing::SpinUntil;
using ftx::testing::WindowRig;
constexpr int kSlot = netsession::kSlotFileTransfer;

void Ignore(void* message, std::intptr_t) { xFree(static_cast<_CLINK*>(message)); }

// This process's attendee: the host, whose slot-7 data goes to the control object.
class HostLink {
  public:
    explicit HostLink(std::shared_ptr<ftx::CFTClientCtrl> ctrl) : ctrl_(std::move(ctrl)) {}
    ~HostLink() {
        ctrl_->Outbox().Stop();
        if (puller_.joinable()) puller_.join();
        if (handle_) ::Disconnect(handle_, 1);
    }

    bool Join(std::uint16_t port, const std::string& session) {
        for (auto& h : hooks_) {
            h.kind = netsession::kHookCallback;
            h.target = reinterpret_cast<void*>(&Ignore);
        }
        for (int slot : {8, 13, 15}) hooks_[slot].kind = netsession::kHookNone;
        hooks_[kSlot].target = reinterpret_cast<void*>(&HostLink::OnSlotData);
        hooks_[kSlot].parameter = reinterpret_cast<std::intptr_t>(this);
        texts_ = {"127.0.0.1", std::to_string(port), session, "hal"};
        texts_[10] = "Disable";
        for (std::size_t i = 0; i < texts_.size(); ++i) parameters_[i] = i < 4 || i == 10 ? texts_[i].c_str() : nullptr;
        handle_ = ::Connect(parameters_.data(), hooks_.data(), SESSION_CREATE_ONLY);
        if (!handle_ || ::Connect(handle_, nullptr) != 0 || ::JoinSession(handle_, nullptr, SESSION_SUPPORT_HOST, 1) != 0)
            return false;
        connection_ = netsession::FindConnection(handle_);
        if (!connection_) return false;
        // The send thread of the plug-in host: the mailbox's messages by their routes.
        puller_ = std::thread([this] {
            std::vector<char> buffer(70000);
            for (;;) {
                std::int32_t flag = 0;
                const std::int32_t n = ctrl_->Pull(buffer.data(), static_cast<std::int32_t>(buffer.size()), &flag);
                if (n <= 0) return;
                const std::span<const std::uint8_t> m(reinterpret_cast<const std::uint8_t*>(buffer.data()), std::size_t(n));
                const auto route = netsession::RouteOutgoing(kSlot, m, false);
                if (route.action != netsession::RouteAction::kSend) continue;
                const auto rest = m.subspan(std::min(route.skip, m.size()));
                netsession::SendRequest(*connection_, route.channel, route.code, rest.data(), int(rest.size()));
            }
        });
        return true;
    }
    // Asks the user's side to start its slot 7 (the user's harness accepts).
    bool StartUsersSide() { return ::Send(handle_, kSlot, netsession::kSendStart, nullptr, 0) == 0; }

  private:
    static void OnSlotData(void* message, std::intptr_t parameter) {
        auto* self = reinterpret_cast<HostLink*>(parameter);
        auto* m = static_cast<_CLINK*>(message);
        if (m->messageId == netsession::kMsgSlotData && m->length > 0) {
            const auto* body = static_cast<const std::uint8_t*>(m->body);
            self->ctrl_->OnPeerMessage("USERPC", std::vector<std::uint8_t>(body, body + m->length));
        }
        xFree(m);
    }

    std::shared_ptr<ftx::CFTClientCtrl> ctrl_;
    std::array<_MESSAGE_HOOK, 17> hooks_{};
    std::array<std::string, 12> texts_;
    std::array<const char*, 12> parameters_{};
    void* handle_ = nullptr;
    std::shared_ptr<netsession::Connection> connection_;
    std::thread puller_;
};

class ManagerAcrossProcesses : public jointest::SessionTest {};

TEST_F(ManagerAcrossProcesses, TheOtherPcsFolderIsListedAndChangedFromItsWindow) {
    WindowRig rig(false, /*otherInProcess=*/false);
    const fs::path userRoot = registry / "user-pc";
    fs::create_directories(userRoot / "docs" / "sub");
    std::ofstream(userRoot / "docs" / "a.txt") << "A";
    std::ofstream(userRoot / "docs" / "gone.txt") << "G";
    std::ofstream(userRoot / "top.txt") << "T";
    HostLink host(rig.ctrl);
    ASSERT_TRUE(host.Join(port, "M-901"));
    testsupport::PeerProcess user(TANDELO_FTX_PEER,
                                  {"user", std::to_string(port), "M-901", "uma", std::to_string(SESSION_SUPPORT_USER)},
                                  {{"TANDELO_TEST", "1"},
                                   {"TANDELO_FILEXFER_ROOT", userRoot.string()},
                                   {"XDG_DATA_HOME", (userRoot / ".trash-home").string()},
                                   {netsession::kPluginFolderVariable, TANDELO_FTX_PLUGIN_DIR},
                                   {"LSAN_OPTIONS", "suppressions=" TANDELO_LSAN_SUPPRESSIONS}});
    ASSERT_FALSE(user.WaitLine("joined ", 60s).empty());
    ASSERT_TRUE(host.StartUsersSide());
    ASSERT_FALSE(user.WaitLine("started", 60s).empty()) << "the user's side never started";
    ASSERT_TRUE(SpinUntil([&] { return rig.ctrl->PeerHello() != 0; }, 60000)) << "no hello from ftxuser";

    // The other PC's C:\ in the window: the tree and the list fill from its listing.
    rig.Open();
    EXPECT_EQ(rig.ListNames(), std::vector<std::string>{"top.txt"});
    ASSERT_NE(rig.doc.FindNode("C:\\docs"), nullptr);
    rig.ShowFolder("C:\\docs");
    EXPECT_EQ(rig.ListNames(), (std::vector<std::string>{"a.txt", "gone.txt"}));
    // A rename and a delete from the window change the files in the other process's folder.
    ASSERT_EQ(rig.win->Rename(rig.doc.FindNode("C:\\docs\\a.txt"), "b.txt"), 1);
    ASSERT_TRUE(SpinUntil([&] { return !rig.win->Busy() && fs::exists(userRoot / "docs" / "b.txt"); }, 60000));
    EXPECT_FALSE(fs::exists(userRoot / "docs" / "a.txt"));
    EXPECT_TRUE(SpinUntil([&] { return rig.ListNames() == std::vector<std::string>{"b.txt", "gone.txt"}; }));
    int confirm = 2;  // "Yes To All": no question
    ASSERT_EQ(rig.win->Delfile(rig.doc.FindNode("C:\\docs\\gone.txt"), confirm, 1), 1);
    ASSERT_TRUE(SpinUntil([&] { return !rig.win->Busy() && !fs::exists(userRoot / "docs" / "gone.txt"); }, 60000));
    EXPECT_TRUE(fs::exists(userRoot / ".trash-home" / "Trash" / "files" / "gone.txt"));
    EXPECT_TRUE(SpinUntil([&] { return rig.ListNames() == std::vector<std::string>{"b.txt"}; }));
    ftx::testing::Screenshot(rig.win.get(), "computer-window-other-process");
    user.CloseInput();
    EXPECT_TRUE(user.WaitExit(30s));
}

}  // namespace
