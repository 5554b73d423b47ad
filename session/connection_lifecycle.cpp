/*
 * Creates, disconnects and cancels connection records. Creation registers the record first and
 * reports most failures through its last error, so callers must check that as well as the pointer.
 * Taking a connection down follows one pattern: request the stop, wake whatever is blocked by
 * setting events and closing the streams, and only then wait for threads.
 */
#include "session/connection_lifecycle.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/errors.h"
#include "session/connection.h"
#include "session/connection_registry.h"
#include "session/hook_delivery.h"
#include "session/link_build.h"
#include "session/link_send.h"
#include "session/message_ids.h"
#include "session/outgoing.h"

namespace netsession {
namespace {

constexpr const char* kOfflineServers = "127.0.0.1";
constexpr const char* kOfflinePorts = "80";

// Closes both streams, which ends blocked sends and receives, and ends any HTTP exchange.
void CloseTransport(Connection& connection) {
    // The stream is shut down before its slot is emptied, so a thread still using it is released.
    for (StreamSlot slot : {StreamSlot::kMain, StreamSlot::kSecond}) {
        if (auto stream = connection.Stream(slot)) stream->Shutdown();
        connection.SetStream(slot, nullptr);
    }
    connection.ExchangeFinished().Set();
    connection.ReplyArrived().Set();
}

// The check that sockets can be made at all; 0 or the socket error.
int TestSockets() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // errno is read at once, before another call can change it.
    if (fd < 0) return platform::SocketErrorFromErrno(errno);
    ::close(fd);
    return 0;
}

void SendGoodbye(Connection& connection) {
    // Without a main stream there is nobody to tell. A message that can't be built is skipped too,
    // so a goodbye never holds up the disconnect.
    if (!connection.Stream(StreamSlot::kMain)) return;
    std::vector<std::uint8_t> frame;
    if (BuildLinkMessage(connection, kServerChannel, kMsgGoodbye, {}, nullptr, kScrambleHeader,
                         /*encode=*/true, /*http=*/true, frame) != 0) {
        return;
    }
    SendLinkMessage(connection, frame, StreamSlot::kMain, /*expectReply=*/false,
                    /*connect=*/true);
}

}  // namespace

// Returns null only when memory runs out.
std::shared_ptr<Connection> CreateConnection(const char* const* parameters, _MESSAGE_HOOK* hooks,
                                             int sessionType) {
    std::shared_ptr<Connection> connection;
    try {
        connection = std::make_shared<Connection>(sessionType);
        RegisterConnection(connection);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    SetHooks(*connection, hooks, /*noThreads=*/true);

    // A null array asks for an offline record, which gets fixed local lists and its own receive
    // thread.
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
    // The first two parameters are required; the rest may be null.
    if (parameters[0] == nullptr || parameters[1] == nullptr) {
        connection->SetLastError(platform::kErrorInvalidParameter);
        return connection;
    }
    ConnectionParameters copy;
    // Reads kConnectionParameterCount entries, so the caller's array must be that long.
    for (int i = 0; i < kConnectionParameterCount; ++i) {
        if (parameters[i] != nullptr) copy[i] = parameters[i];
    }
    connection->SetParameters(std::move(copy));
    if (const int error = TestSockets()) connection->SetLastError(error);
    CloseTransport(*connection);
    // Such a record carries an error only if the socket check failed.
    if (sessionType == kSessionCreateOnly) return connection;

    // Connecting and joining belong to the transports; until they are in place the record
    // reports that it could not connect.
    connection->SetLastError(platform::kErrorInvalidParameter);
    return connection;
}

void DisconnectConnection(Connection& connection, bool destroy) {
    if (!connection.Closed().IsSet()) {
        // The goodbye must precede RequestStop and needs the streams still open. The Closed event
        // keeps a second call from repeating this part.
        if (!connection.Stopping()) SendGoodbye(connection);
        connection.RequestStop();
        connection.Closed().Set();
    }
    // A caller may disconnect first and destroy later; the second call then does only the part
    // below.
    if (!destroy) return;

    // Everything is woken before the waits, so that blocked threads can end within their time
    // limits.
    for (platform::Event* event : connection.AllEvents()) event->Set();
    CloseTransport(connection);
    connection.WaitForReceiveThread(kThreadStopWaitMs);
    // Dispatch threads that a caller started without a receive thread end here.
    connection.Slots().StopThreads(kDispatchStopWaitMs);
    connection.Attendees().Clear();
    connection.ClearTag();
}

// Ends the connection abruptly, without a goodbye. Closed isn't set here, so a later
// DisconnectConnection still sets it, and its goodbye finds no main stream.
void CancelConnection(Connection& connection) {
    connection.SetCancelled();
    connection.RequestStop();
    CloseTransport(connection);
}

}  // namespace netsession
