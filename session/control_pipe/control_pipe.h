// The control pipe: a running client takes short text commands from the launcher library
// (and from itself, to give the pipe up). The pipe is a Unix SOCK_SEQPACKET socket named
// "applaunchIpc", mode 0600, that only peers of the same user may use; every message is one
// command of at most 4096 bytes. Nothing is ever written back.
//
//   "PING"   nothing                     "DOCS"   start the document manager
//   "STOP"   ask the console to close    "EXIT"   as "STOP", in a utility session only
//   "ABORT"  end the pipe server         "PLAY..." play a recording: the text after ":PATH:"
//            is the path and the text after ":TITLE:" the title, in either order, each
//            ending where the other begins
//
// Commands are compared whole, as NUL-terminated text ("ABORT" with its NUL is "ABORT";
// "STOP!" is nothing). Anything else is ignored.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "platform/event.h"
#include "session/control_pipe/control_pipe_client.h"

namespace netsession {

// What DisableIpc writes: "ABORT" with its terminating NUL.
inline constexpr std::size_t kControlPipeAbortLength = 6;
inline constexpr int kDisableIpcTries = 3;
inline constexpr std::uint32_t kDisableIpcRetryMs = 555;

// Pipe modes of a connection.
inline constexpr int kPipeModeNone = 0;
inline constexpr int kPipeModeSocket = 1;

enum class ControlCommandKind { kNone, kPing, kDocs, kExit, kStop, kAbort, kPlay };

struct ControlCommand {
    ControlCommandKind kind = ControlCommandKind::kNone;
    std::string path;   // kPlay
    std::string title;  // kPlay
};

// Reads one command message (at most 4096 bytes; the text ends at its first NUL).
ControlCommand ParseControlCommand(std::span<const std::uint8_t> message);

// What the commands do; the connection carries them out. Called on the pipe thread.
class ControlPipeActions {
  public:
    virtual ~ControlPipeActions() = default;
    // "DOCS": a local 2001 to slot 16.
    virtual void StartDocumentManager() = 0;
    // "STOP" (and "EXIT" when allowed): a local 1007 with a 16-byte zero body to slot 0.
    virtual void RequestClose() = 0;
    // "EXIT": true when there is no session information or its string 26 is "UTILITY".
    virtual bool ExitActsAsStop() = 0;
    // "PLAY": a message 1106 with the path and the title to slot 17.
    virtual void PlayRecording(const std::string& path, const std::string& title) = 0;
};

// One connection's pipe server and its thread. The actions and the session-ready event
// (manual reset) must outlive the server; Stop, or the destructor, ends the thread.
class ControlPipeServer {
  public:
    ControlPipeServer(ControlPipeActions& actions, platform::Event& sessionReady);
    ~ControlPipeServer();
    ControlPipeServer(const ControlPipeServer&) = delete;
    ControlPipeServer& operator=(const ControlPipeServer&) = delete;

    // Starts the thread, which waits for the session-ready event, then serves the socket at
    // path (ControlPipePath when empty). The thread holds keepAlive (the owner of the actions
    // and the event) until it ends. Returns 0, kErrorAlreadyExists (183) when already
    // started, or the error of finding the path. An error of creating the socket ends the
    // thread and shows in LastError; the pipe mode then stays 0.
    int Start(std::filesystem::path path = {}, std::shared_ptr<void> keepAlive = {});
    // Tells the thread to end (which removes the socket) and waits up to waitMs for it; true
    // when it has ended. A thread busy in an action that does not return in time goes on; a
    // later Stop, or the destructor, waits for it again.
    bool Stop(std::uint32_t waitMs = platform::kInfinite);
    // Makes the server give up its socket: writes "ABORT" with its NUL, up to three times
    // 555 ms apart while the write fails. Returns 0 when it was written, else the last error
    // (kErrorFileNotFound (2) when the server was never started or has ended).
    int DisableIpc();

    int PipeMode() const { return mode_.load(); }
    // The error that ended the thread, 0 otherwise.
    int LastError() const { return lastError_.load(); }
    // Set when the thread has ended (after "ABORT", Stop, or a creation error).
    platform::Event& Finished() { return finished_; }
    const std::filesystem::path& Path() const { return path_; }

  private:
    void Run();
    int Listen(int& listener);
    void Serve(int listener);
    // Runs one command; false when it ends the server.
    bool Execute(std::span<const std::uint8_t> message);

    ControlPipeActions& actions_;
    platform::Event& sessionReady_;
    std::filesystem::path path_;
    std::thread thread_;
    platform::Event stop_{platform::ResetMode::Manual};
    platform::Event finished_{platform::ResetMode::Manual};
    int wake_ = -1;  // eventfd that wakes the serving poll for Stop
    std::atomic<bool> started_{false};
    std::atomic<int> mode_{kPipeModeNone};
    std::atomic<int> lastError_{0};
};

}  // namespace netsession
