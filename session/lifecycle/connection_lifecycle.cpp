#include "session/lifecycle/connection_lifecycle.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/debug.h"
#include "platform/errors.h"
#include "session/control_pipe/pipe_actions.h"
#include "session/delivery/connection.h"
#include "session/delivery/hook_delivery.h"
#include "session/delivery/outgoing.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/connection_registry.h"
#include "session/lifecycle/connection_search.h"
#include "session/lifecycle/control_router.h"
#include "session/lifecycle/join.h"
#include "session/link/inbound.h"
#include "session/link/link_receive.h"
#include "session/link/link_send.h"
#include "session/wire/link_build.h"
#include "session/wire/message_ids.h"

namespace netsession {
namespace {

constexpr const char* kOfflineServers = "127.0.0.1";
constexpr const char* kOfflinePorts = "80";
constexpr std::size_t kNoticeBodySize = 16;
constexpr int kSearch = kSearchAllKinds;
// How long the receive thread waits for the reply of the previous HTTP exchange before it
// polls again.
constexpr std::uint32_t kHttpReplyWaitMs = 30000;

// The check that sockets can be made at all; 0 or the socket error.
int TestSockets() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return platform::SocketErrorFromErrno(errno);
    ::close(fd);
    return 0;
}

void SendGoodbye(Connection& connection) {
    if (!connection.Stream(StreamSlot::kMain)) return;
    if (!connection.Lifecycle().TakeGoodbyeTurn()) return;
    std::vector<std::uint8_t> frame;
    if (BuildLinkMessage(connection, kServerChannel, kMsgGoodbye, {}, nullptr, kScrambleHeader,
                         /*encode=*/true, /*http=*/true, frame) != 0) {
        return;
    }
    // A sender stuck on a peer that stopped reading holds the send mutex: the goodbye waits
    // for it only so long, and is left out after that.
    if (SendLinkMessage(connection, frame, StreamSlot::kMain, /*expectReply=*/false,
                        /*connect=*/true, kGoodbyeSendWaitMs) == platform::kWaitTimeout) {
        platform::DebugLine("lifecycle: the send mutex stayed taken; no goodbye");
    }
}

void StopFeatures(Connection& connection, bool wait) {
    connection.Plugins().StopAll(wait);
    connection.Recorder().Stop(/*quiet=*/true);
}

// Waits on the connection's clock for one of the events or the time-out.
int ClockWait(Connection& connection, std::initializer_list<platform::Event*> events,
              std::uint32_t timeoutMs) {
    const std::vector<platform::Event*> list(events);
    return connection.Lifecycle().Clock()->WaitForAny(list, timeoutMs);
}

// Receives until the link cannot be repaired; the result becomes the last error.
int ReceiveUntilEnd(Connection& connection) {
    platform::Event* const waitUp[] = {&connection.TransportUp(), &connection.StopEvent(),
                                       &connection.Closed()};
    if (platform::WaitForAny(waitUp, platform::kInfinite) != 0 || connection.Stopping()) {
        return platform::kErrorOperationAborted;
    }
    for (;;) {
        if (connection.Stopping()) return platform::kErrorOperationAborted;
        const TransportKind kind = connection.Kind();
        if (connection.IsHttp()) {
            platform::Event* const waitReply[] = {&connection.ReplyArrived(),
                                                  &connection.StopEvent()};
            // The next poll goes out once the previous exchange has its reply, or after a
            // bound, so that a reply lost on the way never silences the link for good.
            const int woken = platform::WaitForAny(waitReply, kHttpReplyWaitMs);
            if (woken != 0 && woken != platform::kWaitTimeout) {
                return platform::kErrorOperationAborted;
            }
        }
        ClinkPtr message;
        const int error = ReceiveLinkMessage(connection, ReceiveSlot(kind), message, {},
                                             /*poll=*/true, /*timeoutSeconds=*/0);
        if (error == platform::kErrorInvalidData) continue;
        if (error != 0) {
            if (connection.Leaving()) return error;  // the server closed the link on a goodbye
            if (connection.SessionReady().Wait(kJoinedTestWaitMs)) {
                if (connection.Stopping() || connection.Closing()) return error;
                connection.SetReconnecting(true);
                connection.SetReestablishing(true);
                PostLocalMessage(connection, kSlotControl, kMsgLinkLost, kSlotSession, {},
                                 kNoticeBodySize, /*inlineCall=*/false);
            }
            const int up =
                ClockWait(connection, {&connection.TransportUp(), &connection.StopEvent()},
                          kTransportReturnWaitMs);
            if (up == platform::kWaitTimeout) return platform::kWaitTimeout;
            if (up != 0 || connection.Stopping()) return error;
            continue;
        }
        if (!message) continue;
        connection.Lifecycle().NoteReceived(connection.Lifecycle().Clock()->NowMs());
        DispatchInbound(connection, std::move(message));
    }
}

void RunReceive(Connection& connection) {
    StartDispatchThreads(connection);
    const int result = ReceiveUntilEnd(connection);
    StopDispatchThreads(connection);
    DisconnectConnection(connection, /*destroy=*/false);
    connection.SetLastError(result);
}

void RunHeartbeat(Connection& connection) {
    platform::Event* const waitReady[] = {&connection.SessionReady(), &connection.Closed(),
                                          &connection.StopEvent()};
    if (platform::WaitForAny(waitReady, platform::kInfinite) != 0) return;
    LifecycleState& lifecycle = connection.Lifecycle();
    const auto clock = lifecycle.Clock();
    for (;;) {
        platform::Event* const waits[] = {&connection.Closed(), &connection.StopEvent()};
        if (clock->WaitForAny(waits, kHeartbeatPeriodMs) != platform::kWaitTimeout) return;
        if (connection.Stopping()) return;
        SendOne(connection, kServerChannel, kMsgHeartbeat, {}, nullptr, kScrambleHeader);
        if (connection.SessionType() == kSessionHiddenRecorder &&
            clock->NowMs() - lifecycle.LastReceivedMs() > kHiddenRecorderIdleMs) {
            PostLocalMessage(connection, kSlotControl, kMsgCloseConsole, kSlotControl, {},
                             kNoticeBodySize, /*inlineCall=*/false);
        }
    }
}

int StartOwnedThread(Connection& connection, OwnedThread& thread, void (*body)(Connection&)) {
    if (thread.Started()) return 0;
    std::shared_ptr<Connection> self = connection.shared_from_this();
    return thread.Start([self, body] { body(*self); });
}

}  // namespace

std::shared_ptr<Connection> CreateConnection(const char* const* parameters, _MESSAGE_HOOK* hooks,
                                             int sessionType) {
    std::shared_ptr<Connection> connection;
    try {
        connection = std::make_shared<Connection>(sessionType);
        RegisterConnection(connection);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    InstallSessionHandler(*connection);
    SetHooks(*connection, hooks, /*noThreads=*/true);

    if (parameters == nullptr) {
        connection->SetKind(TransportKind::kOffline);
        connection->SetOffline(true);
        connection->SetSessionInformation(SessionInfo::Offline());
        connection->SetServerAndPortLists(kOfflineServers, kOfflinePorts);
        if (const int error = connection->StartOfflineReceiveThread()) {
            connection->SetLastError(error);
        }
        return connection;
    }
    if (parameters[0] == nullptr || parameters[1] == nullptr) {
        connection->SetLastError(platform::kErrorInvalidParameter);
        return connection;
    }
    ConnectionParameters copy;
    for (int i = 0; i < kConnectionParameterCount; ++i) {
        if (parameters[i] != nullptr) copy[i] = parameters[i];
    }
    connection->SetParameters(std::move(copy));
    connection->SetServerAndPortLists(parameters[0], parameters[1]);
    if (const int error = TestSockets()) connection->SetLastError(error);
    CloseTransport(*connection);
    if (sessionType == kSessionCreateOnly) return connection;

    const int connected = StartConnection(*connection, kSearch, /*prompts=*/true);
    connection->SetLastError(connected);
    if (connected != 0) return connection;
    connection->SetLastError(JoinSession(*connection, nullptr, sessionType, /*wait=*/true));
    return connection;
}

int ConnectAgain(Connection& connection, const char* const* parameters) {
    if (connection.Offline()) return platform::kErrorInvalidHandle;
    if (parameters != nullptr) ReplaceProxyParameters(connection, parameters);
    const int result = StartConnection(connection, kSearch);
    connection.SetLastError(result);
    return result;
}

int StartConnection(Connection& connection, int kind, bool prompts) {
    if (connection.Stopping() || connection.Leaving()) return 0;
    const bool wasReconnecting = connection.Reconnecting();
    connection.SetReconnecting(false);
    connection.SetReestablishing(false);
    connection.SetCipherOn(false);
    LifecycleState& lifecycle = connection.Lifecycle();
    if (const int error = StartOwnedThread(connection, lifecycle.ReceiveThread(), RunReceive)) {
        return error;
    }
    const TransportConnector connector = lifecycle.Connector();
    const int connected = connector ? connector(connection, kind, prompts)
                          : prompts ? ConnectSessionWithPrompts(connection)
                                    : ConnectSession(connection, kind);
    if (connected != 0) return connected;
    lifecycle.NoteReceived(lifecycle.Clock()->NowMs());
    if (const int error = StartOwnedThread(connection, lifecycle.HeartbeatThread(), RunHeartbeat)) {
        return error;
    }
    if (const int error = StartControlPipe(connection)) {
        platform::DebugLine("lifecycle: no control pipe (" + std::to_string(error) + ")");
    }
    if (kind != kSearch) {
        return JoinSession(connection, nullptr, connection.SessionType(), !wasReconnecting);
    }
    connection.SessionReady().Set();
    return 0;
}

void OnLinkLost(Connection& connection) {
    CloseTransport(connection);
    NotifyAllHooks(connection, kMsgSessionReset, /*inlineCall=*/true);
    StopFeatures(connection, /*wait=*/true);
    const int result = StartConnection(connection, static_cast<int>(connection.Kind()));
    if (result != 0) {
        platform::DebugLine("lifecycle: reconnecting failed (" + std::to_string(result) + ")");
        return;
    }
    const auto request = connection.QueueRequest();
    if (!request) return;
    SendOne(connection, kServerChannel, kMsgQueueList, {}, nullptr, kScrambleHeader);
    SendRequest(connection, kServerChannel, kSendJoinQueue, request->c_str(), 0);
    SendOne(connection, kServerChannel, kMsgQueueEntries, {}, nullptr, kScrambleHeader);
}

void DisconnectConnection(Connection& connection, bool destroy) {
    if (!connection.Closed().Wait(kJoinedTestWaitMs)) {
        // Marked before the goodbye: the server closes the link on it, and the receive thread
        // must see an end there, not a lost link to repair.
        const bool stopping = connection.Stopping();
        connection.SetLeaving();
        if (!stopping) SendGoodbye(connection);
        connection.RequestStop();
        connection.Closed().Set();
    }
    if (!destroy) return;

    for (platform::Event* event : connection.AllEvents()) event->Set();
    CloseTransport(connection);
    LifecycleState& lifecycle = connection.Lifecycle();
    if (!lifecycle.ReceiveThread().Wait(kThreadStopWaitMs) ||
        !connection.WaitForReceiveThread(kThreadStopWaitMs)) {
        platform::DebugLine("lifecycle: the receive thread goes on; it keeps the record");
    }
    connection.SessionSettingsFile().Remove();
    // The pipe's own thread is told to end directly rather than through its socket.
    if (!StopControlPipe(connection, kThreadStopWaitMs)) {
        platform::DebugLine("lifecycle: the control-pipe thread goes on; it keeps the record");
    }
    if (!lifecycle.HeartbeatThread().Wait(kThreadStopWaitMs)) {
        platform::DebugLine("lifecycle: the heartbeat thread goes on; it keeps the record");
    }
    // Dispatch threads that a caller started without a receive thread end here.
    connection.Slots().StopThreads(kDispatchStopWaitMs);
    connection.Attendees().Clear();
    connection.ClearTag();
}

void CancelConnection(Connection& connection) {
    connection.SetCancelled();
    connection.RequestStop();
    CloseTransport(connection);
}

}  // namespace netsession
