// This process as the session's host whose slot 7 is ftxhost's control object, carried as
// netsession's plug-in host carries a plug-in: each message pulled from the control object's
// mailbox goes out by its route, slot-7 data comes back to OnPeerMessage with its sender, and
// the attendees' arrivals and departures reach DispatchMsg as the plug-in host passes them.
// For the tests and the benchmark that run the file manager in their own process against
// ftxuser in another.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/host/ft_client_ctrl.h"
#include "session/delivery/connection.h"
#include "session/delivery/hook_table.h"
#include "session/delivery/send_request.h"
#include "session/delivery/session_info.h"
#include "session/lifecycle/connection_registry.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_host_blocks.h"
#include "session/plugin_host/plugin_routing.h"
#include "session/wire/message_ids.h"

namespace testsupport {

inline void Ignore(void* message, std::intptr_t) { xFree(static_cast<_CLINK*>(message)); }

// This process's attendee: the host, whose slot-7 data goes to the control object.
class HostLink {
  public:
    explicit HostLink(std::shared_ptr<ftx::CFTClientCtrl> ctrl) : ctrl_(std::move(ctrl)) {}
    ~HostLink() {
        ctrl_->Outbox().Stop();
        if (puller_.joinable()) puller_.join();
        if (handle_) ::Disconnect(handle_, 1);
    }

    // type: SESSION_SUPPORT_HOST, or SESSION_CONFERENCE_HOST for a conference.
    bool Join(std::uint16_t port, const std::string& session, int type = SESSION_SUPPORT_HOST) {
        for (auto& h : hooks_) {
            h.kind = netsession::kHookCallback;
            h.target = reinterpret_cast<void*>(&Ignore);
        }
        for (int slot : {8, 13, 15}) hooks_[slot].kind = netsession::kHookNone;
        hooks_[netsession::kSlotFileTransfer].target = reinterpret_cast<void*>(&HostLink::OnSlotData);
        hooks_[netsession::kSlotFileTransfer].parameter = reinterpret_cast<std::intptr_t>(this);
        texts_ = {"127.0.0.1", std::to_string(port), session, "hal"};
        texts_[10] = "Disable";
        for (std::size_t i = 0; i < texts_.size(); ++i) parameters_[i] = i < 4 || i == 10 ? texts_[i].c_str() : nullptr;
        handle_ = ::Connect(parameters_.data(), hooks_.data(), SESSION_CREATE_ONLY);
        if (!handle_ || ::Connect(handle_, nullptr) != 0 || ::JoinSession(handle_, nullptr, type, 1) != 0)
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
                if (n == 12 && ftx::GetU32(m, 0) == 11 && ftx::GetU32(m, 4) == 60 && ftx::GetU32(m, 8) == 1) ++hellos;
                const auto route = netsession::RouteOutgoing(netsession::kSlotFileTransfer, m, false);
                if (route.action != netsession::RouteAction::kSend) continue;
                const auto rest = m.subspan(std::min(route.skip, m.size()));
                netsession::SendRequest(*connection_, route.channel, route.code, rest.data(), int(rest.size()));
            }
        });
        return true;
    }
    // The {11, 60, 1} notices sent so far.
    std::atomic<int> hellos{0};
    // Asks the user's side to start its slot 7 (the user's harness accepts).
    bool StartUsersSide() { return ::Send(handle_, netsession::kSlotFileTransfer, netsession::kSendStart, nullptr, 0) == 0; }

  private:
    static void OnSlotData(void* message, std::intptr_t parameter) {
        auto* self = reinterpret_cast<HostLink*>(parameter);
        auto* m = static_cast<_CLINK*>(message);
        if (m->channel == 0 && m->messageId == netsession::kMsgAttendeeJoined) {
            if (const auto attendee = netsession::AttendeeFromRecord(m)) {
                const auto block = netsession::BuildAttendeeListBlock({*attendee});
                self->ctrl_->OnDispatch(netsession::kDispatchAttendees, block);
            }
        } else if (m->channel == 0 && m->messageId == netsession::kMsgAttendeeRemoved) {
            if (const char* userId = GetString(m, netsession::kInfoUserId)) {
                const auto block = netsession::BuildRemovedAttendeeBlock(userId);
                self->ctrl_->OnDispatch(netsession::kDispatchAttendeeRemoved, block);
            }
        } else if (m->messageId == netsession::kMsgSlotData && m->length > 0) {
            const auto* body = static_cast<const std::uint8_t*>(m->body);
            self->ctrl_->OnPeerMessage(m->sender != nullptr ? m->sender : "USERPC",
                                       std::vector<std::uint8_t>(body, body + m->length));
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

}  // namespace testsupport
