#include "session/link/link_send.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/errors.h"
#include "session/link/inbound.h"
#include "session/link/link_receive.h"
#include "session/wire/link_http_reply.h"

namespace netsession {
namespace {

constexpr auto kLockSlice = std::chrono::milliseconds(100);

// Waits up to timeoutMs for the event; false only when the connection stops.
bool WaitOrStop(LinkContext& connection, platform::Event& event, std::uint32_t timeoutMs) {
    platform::Event* const events[] = {&event, &connection.StopEvent()};
    platform::WaitForAny(events, timeoutMs);
    return !connection.Stopping();
}

// Takes the send mutex within waitMs (kInfinite: however long it takes): 0; kWaitTimeout
// after waitMs; kErrorOperationAborted when the connection stops.
int LockOrStop(LinkContext& connection, std::unique_lock<std::timed_mutex>& lock,
               std::uint32_t waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!connection.Stopping()) {
        auto slice = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kLockSlice);
        if (waitMs != platform::kInfinite) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= left.zero()) return platform::kWaitTimeout;
            slice = std::min(slice, left);
        }
        if (lock.try_lock_for(slice)) return platform::kErrorSuccess;
    }
    return platform::kErrorOperationAborted;
}

}  // namespace

int SendLinkMessage(LinkContext& connection, std::span<const std::uint8_t> frame, StreamSlot slot,
                    bool expectReply, bool connect, std::uint32_t lockWaitMs) {
    if (connection.Offline() || connection.Reestablishing()) return platform::kErrorSuccess;
    if (connection.Stopping()) return platform::kErrorOperationAborted;

    const TransportKind kind = connection.Kind();
    const bool http = kind == TransportKind::kProxy || kind == TransportKind::kHttp;
    const bool exchange = expectReply && http;
    if (exchange && !WaitOrStop(connection, connection.ExchangeFinished(), kHttpExchangeWaitMs)) {
        return platform::kErrorOperationAborted;
    }
    std::unique_lock<std::timed_mutex> lock(connection.SendMutex(), std::defer_lock);
    if (const int locked = LockOrStop(connection, lock, lockWaitMs)) {
        if (exchange) connection.ExchangeFinished().Set();
        return locked;
    }

    int result = platform::kErrorOperationAborted;
    for (int tries = 0; tries < kLinkTries && !connection.Stopping(); ++tries) {
        result = platform::kErrorSuccess;
        if (kind == TransportKind::kHttp && connection.ConnectionId() != 0 &&
            (tries > 0 || connect)) {
            result = connection.ConnectRequestStream(slot);
        }
        if (result == 0) {
            const std::shared_ptr<LinkStream> stream = connection.Stream(slot);
            result = stream ? SendAll(*stream, frame) : platform::kWsaNotSocket;
        }
        if (result == 0 || !http) break;
        if (connection.ReopenRequestStream(slot, result) != 0) break;
    }

    ClinkPtr reply;
    if (result == 0 && exchange) {
        if (ReceiveLinkMessage(connection, slot, reply, frame, false, kHttpReplyTimeoutSeconds) !=
                0 ||
            !reply) {
            reply.reset(NewClink(&connection, 0, 0, kEmptyReplyMessageId, 0, nullptr));
            if (!reply) result = platform::kErrorNotEnoughMemory;
        }
        // The exchange is over once its reply has been read.
        connection.ExchangeFinished().Set();
    } else if (exchange) {
        // No reply will come for this request: the exchange is over.
        connection.ExchangeFinished().Set();
    }
    lock.unlock();
    if (kind == TransportKind::kHttp) connection.ReleaseRequestStream(slot);

    if (reply) return DispatchInbound(connection, std::move(reply));
    return result;
}

}  // namespace netsession
