/*
 * Translates pipe commands into messages on a connection and ties the pipe server's life to that
 * connection. The server calls the actions on its own thread, and they post local messages or
 * start a slot. StartControlPipe, StopControlPipe and DisableControlPipe are the connection's way
 * in, and each copes with a connection that has no pipe.
 */
#include "session/control_pipe/pipe_actions.h"

#include "platform/errors.h"
#include "session/delivery/connection.h"
#include "session/delivery/hook_delivery.h"
#include "session/delivery/send_bodies.h"
#include "session/delivery/start_stop_requests.h"
#include "session/recording/recorder.h"
#include "session/wire/link_alloc.h"
#include "session/wire/link_parse.h"
#include "session/wire/message_ids.h"
#include "session/wire/string_list.h"

namespace netsession {
namespace {

constexpr std::size_t kCloseBodySize = 16;

}  // namespace

void ConnectionPipeActions::StartDocumentManager() {
    StartSlotLocally(connection_, kSlotDocuments, true);
}

void ConnectionPipeActions::RequestClose() {
    PostLocalMessage(connection_, kSlotControl, kMsgCloseConsole, kSlotControl, {}, kCloseBodySize,
                     /*inlineCall=*/false);
}

bool ConnectionPipeActions::ExitActsAsStop() {
    const auto info = connection_.Session();
    if (!info) return true;
    // A missing string makes EXIT do nothing, whereas missing session information, above, lets it
    // close the console.
    const char* kind = info->String(kInfoSessionKind);
    return kind != nullptr && std::string_view(kind) == kUtilitySession;
}

void ConnectionPipeActions::PlayRecording(const std::string& path, const std::string& title) {
    const std::string strings[] = {path, title};
    const auto body = BuildStringsBody(strings);
    if (!body) return;
    _CLINK* message = NewClink(&connection_, body->size(), kSlotRecorderEngine,
                               kMsgRecorderPlayRequest, 0, nullptr);
    if (message == nullptr) return;
    std::copy(body->begin(), body->end(), message->body);
    StringArray array;
    std::uint32_t count = 0;
    // The body is unpacked again so that the message carries a ready string array beside its raw
    // bytes. Until delivery the message belongs to this method, which is why a failure frees it.
    if (UnpackStringList(message->body, body->size(), 0, false, array, count) != 0) {
        xFree(message);
        return;
    }
    message->kind = kClinkStringList;
    message->count = count;
    // After release nothing here frees the array, so the flag set below has to travel with it.
    message->strings.list = array.release();
    message->flags |= kClinkOwnsStrings;
    DeliverToHook(connection_, message, kSlotRecorderBar, /*inlineCall=*/false);
}

// The actions are declared before the server, so they exist when it takes its reference and
// outlive it on destruction.
ConnectionPipe::ConnectionPipe(Connection& connection)
    : actions_(connection), server_(actions_, connection.SessionReady()) {}

ConnectionPipe::~ConnectionPipe() {
    server_.Stop();
}

int StartControlPipe(Connection& connection, const std::filesystem::path& path) {
    ConnectionPipe* pipe = connection.Pipe();
    if (pipe == nullptr) return platform::kErrorInvalidHandle;
    // The thread keeps the record alive: Disconnect waits for it only for a bound.
    const int started = pipe->Server().Start(path, connection.shared_from_this());
    // A thread that already exists counts as success, so starting twice is harmless to the caller.
    return started == platform::kErrorAlreadyExists ? 0 : started;
}

bool StopControlPipe(Connection& connection, std::uint32_t waitMs) {
    ConnectionPipe* pipe = connection.Pipe();
    return pipe == nullptr || pipe->Server().Stop(waitMs);
}

int DisableControlPipe(Connection& connection) {
    ConnectionPipe* pipe = connection.Pipe();
    if (pipe == nullptr) return platform::kErrorFileNotFound;
    return pipe->Server().DisableIpc();
}

}  // namespace netsession
