// The control pipe of a connection: the actions of its commands on the connection, and the
// pipe server that the connection starts when it comes up and stops when it goes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "session/control_pipe/control_pipe.h"

namespace netsession {

class Connection;

// The session string that marks a utility session ("EXIT" then closes the console).
inline constexpr int kInfoSessionKind = 26;
inline constexpr const char* kUtilitySession = "UTILITY";

// What the pipe's commands do on a connection.
class ConnectionPipeActions final : public ControlPipeActions {
  public:
    explicit ConnectionPipeActions(Connection& connection) : connection_(connection) {}

    void StartDocumentManager() override;
    void RequestClose() override;
    bool ExitActsAsStop() override;
    void PlayRecording(const std::string& path, const std::string& title) override;

  private:
    Connection& connection_;
};

// A connection's pipe: the actions and the server that calls them.
class ConnectionPipe {
  public:
    explicit ConnectionPipe(Connection& connection);
    ~ConnectionPipe();
    ConnectionPipe(const ConnectionPipe&) = delete;
    ConnectionPipe& operator=(const ConnectionPipe&) = delete;

    ControlPipeServer& Server() { return server_; }

  private:
    ConnectionPipeActions actions_;
    ControlPipeServer server_;
};

// Starts the connection's control-pipe thread unless it exists: it waits for the session to
// be ready, then serves the socket at path (ControlPipePath when empty). 0, or the error of
// starting it.
int StartControlPipe(Connection& connection, const std::filesystem::path& path = {});

// Ends the connection's control-pipe thread, if any, and waits up to waitMs for it
// (Disconnect with destruction); false when it goes on (it keeps the record alive).
bool StopControlPipe(Connection& connection, std::uint32_t waitMs);

// DisableIpc: when the control-pipe thread exists, makes it give up its socket ("ABORT", up to
// three tries 555 ms apart). 0 when written, else the last error (kErrorFileNotFound (2) when
// there is no pipe).
int DisableControlPipe(Connection& connection);

}  // namespace netsession
