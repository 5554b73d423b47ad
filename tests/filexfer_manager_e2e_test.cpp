// The file manager's computer window on the other PC, where the other PC is ftxuser in a
// process of its own (a tandelo_ftx_peer user that accepts the start and serves a temporary
// folder), reached through the loopback server over real sockets. This process joins as the
// support host and carries the control object's messages as netsession's plug-in host does:
// each message pulled from its mailbox goes out by its route, and slot-7 data comes back to
// OnPeerMessage. A second case loads the real plug-in (libftxhost.so) through netsession's
// plug-in host: its start shows the file manager's frame on this process's display.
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
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>

#include "platform/qt/widget_window.h"
#include "plugins/common/plugin_blocks.h"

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

// The host with the real plug-in on slot 7: netsession loads libftxhost.so from the build's
// plug-in folder, its Init says "support session" and its start runs the control object.
class PluginHost {
  public:
    ~PluginHost() {
        if (handle_) ::Disconnect(handle_, 1);
    }
    bool Join(std::uint16_t port, const std::string& session) {
        for (auto& h : hooks_) {
            h.kind = netsession::kHookCallback;
            h.target = reinterpret_cast<void*>(&Ignore);
        }
        for (int slot : {8, 13, 15}) hooks_[slot].kind = netsession::kHookNone;
        init_.values[0] = 2;
        hooks_[kSlot] = {};
        hooks_[kSlot].kind = netsession::kHookPlugin;
        hooks_[kSlot].noticeBits = netsession::kHookNoticeStartStop;
        hooks_[kSlot].target = const_cast<char*>("Ftxhost.dll");
        hooks_[kSlot].initBlock = &init_;
        texts_ = {"127.0.0.1", std::to_string(port), session, "hal"};
        texts_[10] = "Disable";
        for (std::size_t i = 0; i < texts_.size(); ++i) parameters_[i] = i < 4 || i == 10 ? texts_[i].c_str() : nullptr;
        handle_ = ::Connect(parameters_.data(), hooks_.data(), SESSION_CREATE_ONLY);
        return handle_ && ::Connect(handle_, nullptr) == 0 && ::JoinSession(handle_, nullptr, SESSION_SUPPORT_HOST, 1) == 0;
    }
    // StartDll waits for the plug-in's start, which makes its frame on this (the GUI) thread:
    // it runs on a thread of its own, as the console's worker makes it, while events run here.
    int StartDll(int start) {
        return OffThisThread([this, start] { return ::StartDll(handle_, kSlot, start); });
    }
    // GetDllData waits for a plug-in that is still starting: off this thread too.
    platform::WindowHandle Frame() {
        const std::intptr_t data =
            OffThisThread([this] { return reinterpret_cast<std::intptr_t>(::GetDllData(handle_, kSlot, nullptr)); });
        return platform::WindowHandleFromPointer(reinterpret_cast<void*>(data));
    }

  private:
    template <class F>
    static std::intptr_t OffThisThread(F call) {
        std::atomic<bool> done{false};
        std::intptr_t result = 0;
        std::thread worker([&] {
            result = call();
            done = true;
        });
        SpinUntil([&] { return done.load(); }, 120000);
        worker.join();
        return result;
    }

    plugin::InitBlock init_;
    std::array<_MESSAGE_HOOK, 17> hooks_{};
    std::array<std::string, 12> texts_;
    std::array<const char*, 12> parameters_{};
    void* handle_ = nullptr;
};

// Every name that a list or tree of the frame shows in its first column (top level).
QStringList ShownNames(QWidget* w) {
    QStringList names;
    for (auto* view : w->findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || !view->model()) continue;
        for (int r = 0; r < view->model()->rowCount(); ++r) names << view->model()->index(r, 0).data().toString();
    }
    return names;
}

QStringList LabelTexts(QWidget* w) {
    QStringList texts;
    for (auto* label : w->findChildren<QLabel*>())
        if (label->isVisible()) texts << label->text();
    return texts;
}

TEST_F(ManagerAcrossProcesses, ThePlugInShowsTheFileManagerWithBothComputers) {
    const fs::path hostRoot = registry / "host-pc", userRoot = registry / "user-pc";
    fs::create_directories(hostRoot / "mine");
    fs::create_directories(userRoot / "theirs");
    std::ofstream(hostRoot / "here.txt") << "H";
    std::ofstream(userRoot / "there.txt") << "T";
    ::setenv("TANDELO_TEST", "1", 1);
    ::setenv("TANDELO_FILEXFER_ROOT", hostRoot.c_str(), 1);
    ::setenv(netsession::kPluginFolderVariable, TANDELO_PLUGIN_LIB_DIR, 1);
    struct Unset {
        ~Unset() {
            ::unsetenv("TANDELO_FILEXFER_ROOT");
            ::unsetenv(netsession::kPluginFolderVariable);
        }
    } unset;
    PluginHost host;
    ASSERT_TRUE(host.Join(port, "M-902"));
    testsupport::PeerProcess user(TANDELO_FTX_PEER,
                                  {"user", std::to_string(port), "M-902", "uma", std::to_string(SESSION_SUPPORT_USER)},
                                  {{"TANDELO_TEST", "1"},
                                   {"TANDELO_FILEXFER_ROOT", userRoot.string()},
                                   {netsession::kPluginFolderVariable, TANDELO_PLUGIN_LIB_DIR},
                                   {"LSAN_OPTIONS", "suppressions=" TANDELO_LSAN_SUPPRESSIONS}});
    ASSERT_FALSE(user.WaitLine("joined ", 60s).empty());
    EXPECT_EQ(host.Frame(), platform::WindowHandle{}) << "no frame before the start";

    ASSERT_EQ(host.StartDll(1), 0);
    ASSERT_FALSE(user.WaitLine("started", 60s).empty()) << "the user's side never started";
    // GetData answers the frame's window: the file manager, shown on this display.
    QPointer<QWidget> frame;
    ASSERT_TRUE(SpinUntil([&] {
        const platform::WindowHandle window = host.Frame();
        return (frame = platform::qt::WidgetFromHandle(window)) != nullptr;
    }, 30000));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("File Transfer"));
    EXPECT_TRUE(frame->isVisible());
    // Both computers: this PC on the left, the user's PC (ftxuser in the other process) on the
    // right, and both in the drive combo with their drives.
    auto* combo = frame->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return combo->count() >= 4; }, 60000)) << combo->count();
    EXPECT_TRUE(combo->itemText(0).startsWith("This PC:  "));
    EXPECT_EQ(combo->itemText(1).left(5), QStringLiteral("(C:) "));
    EXPECT_TRUE(combo->itemText(2).startsWith("Other PC:  ")) << combo->itemText(2).toStdString();
    EXPECT_EQ(combo->itemText(3).left(5), QStringLiteral("(C:) "));
    ASSERT_TRUE(SpinUntil([&] {
        const QStringList labels = LabelTexts(frame);
        return labels.filter(QRegularExpression("^This PC:  \\S")).size() == 1 &&
               labels.filter(QRegularExpression("^Other PC:  \\S")).size() == 1 &&
               !labels.contains("Other PC:  Disconnected");
    }, 60000)) << LabelTexts(frame).join(" | ").toStdString();
    // Each computer's window lists its own folder.
    ASSERT_TRUE(SpinUntil([&] {
        const QStringList names = ShownNames(frame);
        return names.contains("here.txt") && names.contains("there.txt");
    }, 60000)) << ShownNames(frame).join(" | ").toStdString();
    QTest::qWait(300);
    ftx::testing::Screenshot(frame, "file-manager-plugin-support");

    // The host stops the feature: the frame goes before the plug-in's start returns.
    ASSERT_EQ(host.StartDll(0), 0);
    EXPECT_TRUE(SpinUntil([&] { return frame.isNull(); }, 30000));
    EXPECT_EQ(host.Frame(), platform::WindowHandle{});
    user.CloseInput();
    EXPECT_TRUE(user.WaitExit(30s));
}

}  // namespace
