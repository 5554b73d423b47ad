// The connection record's construction and end, which install and stop every feature engine,
// and the two link hooks that hand a message up to the session's control router and to the
// poll engine. They live here, above the features, so that the record itself stays below them.
#include "session/delivery/connection.h"

#include "session/control_pipe/pipe_actions.h"
#include "session/documents/document_store.h"
#include "session/lifecycle/control_router.h"
#include "session/plugin_host/plugin_host.h"
#include "session/polls/polls.h"
#include "session/reboot/reboot_hooks.h"
#include "session/recording/recorder.h"

namespace netsession {

Connection::Connection(int sessionType)
    : sessionType_(sessionType),
      plugins_(std::make_unique<PluginHost>(*this)),
      recorder_(std::make_unique<RecorderHooks>()),
      documents_(std::make_unique<DocumentStore>(*this)),
      polls_(std::make_unique<PollEngine>(*this)),
      reboot_(std::make_unique<RebootHooks>()) {
    InstallRecorderEngine(*this);
    reboot_ = std::make_unique<ConnectionRebootHooks>(*this, RebootServices::System());
    pipe_ = std::make_unique<ConnectionPipe>(*this);
}

Connection::~Connection() {
    if (pipe_) pipe_->Server().Stop();
    if (receiveThread_.joinable()) {
        // The receive thread holds the record while it runs: it has ended, or it is the
        // thread that lets the record go.
        if (receiveThread_.get_id() == std::this_thread::get_id()) {
            receiveThread_.detach();
        } else {
            receiveThread_.join();
        }
    }
    attendees_.Clear();
}

void Connection::RouteControl(_CLINK* message) {
    if (DropFromWire(message, kSlotControl)) return;
    RouteControlMessage(*this, message);
}

_CLINK* Connection::PostProcessPoll(_CLINK* message) {
    return PostProcessPollMessage(*this, message);
}

}  // namespace netsession
