// The server's inner state, shared by the files that implement it: server.cpp (sockets, the
// thread, the public calls), server_http.cpp (HTTP transports and pages),
// server_session.cpp (join, relaying, session control) and server_services.cpp (document
// store, recordings). Everything here is guarded by Impl::mutex.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "session/recording/recording_file.h"
#include "session/wire/cast128.h"
#include "testserver/document_store.h"
#include "testserver/http_request.h"
#include "testserver/server.h"

namespace testserver {

// One accepted TCP connection.
struct Socket {
    enum class Kind { kUnknown, kRaw, kHttp };

    std::uint64_t id = 0;
    int fd = -1;
    Kind kind = Kind::kUnknown;
    Bytes in;
    Bytes out;
    std::size_t outAt = 0;
    bool wantWrite = false;        // EPOLLOUT registered
    bool deaf = false;             // raw: not read (EPOLLIN not registered) until heard again
    bool closeAfterWrite = false;  // close once `out` is sent
    std::uint64_t openedMs = 0;
    std::uint64_t lastInputMs = 0;
    std::uint64_t requestStartMs = 0;  // HTTP: first byte of the request being received
    std::uint16_t connection = 0;  // raw: the connection it carries
    bool greeted = false;          // raw: the greeting was accepted
    std::uint16_t pollFor = 0;     // HTTP: the connection whose poll this socket holds
    bool keepAlive = false;        // HTTP: the socket stays open after the current answer
};

// One client as the server knows it: a connection id, on a raw socket or HTTP polls.
struct Connection {
    std::uint16_t id = 0;
    bool http = false;
    std::uint64_t rawSocket = 0;   // raw transports
    std::uint64_t pollSocket = 0;  // HTTP: the socket holding a poll, 0 when none
    std::deque<Bytes> queue;       // waiting for a poll, or held while stalled
    std::size_t queuedBytes = 0;   // held by `queue`
    bool stalled = false;
    int pollFailures = 0;
    int pollFailStatus = 504;
    std::uint64_t lastHeardMs = 0;
    std::uint32_t helloSession = 0;  // aux of the hello
    bool cipherProven = false;       // it sent an enciphered message: it holds the key

    // Joined state.
    std::string sessionId;          // empty: not in a session
    std::vector<std::string> info;  // the 50 strings of its record
    std::string joinRole;           // the role it joined with
    std::unique_ptr<DocumentUpload> upload;
    std::set<std::uint16_t> servedSlots;
};

// A server recording of one session.
struct ServerRecording {
    netsession::RecordingWriter writer;
    std::uint16_t owner = 0;  // the connection that asked for it
    std::string name;
    std::string title;
    std::array<bool, 17> selected{};
    std::uint64_t startMs = 0;   // steady time the clock counts from; 0 while paused
    std::uint64_t pausedAt = 0;  // recording time frozen by a pause
    bool paused = false;
    bool viewerBegun = false;  // channel 3 waits for a key frame
    bool videoBegun = false;   // channel 10 waits for a type-6 message
};

struct Session {
    std::string id;
    std::vector<std::uint16_t> members;  // in order of joining
    bool cipherOn = false;
    std::string key;
    std::unique_ptr<netsession::CCast128> cipher;
    std::map<std::uint16_t, std::set<std::string>> leftOut;  // slot -> user ids not to receive
    // The host's file-transfer attendee selection: users who get none of the host's slot-7
    // data until the host starts the next selection.
    std::set<std::string> fileTransferExcluded;
    std::string handoverTo;  // user id the host handed the host role to
    std::string ownerUid;    // UID of the first host
    std::unique_ptr<DocumentStore> store;
    std::unique_ptr<ServerRecording> recording;
};

struct Server::Impl {
    explicit Impl(ServerOptions o) : options(std::move(o)) {}

    // ---- server.cpp: sockets and delivery ----
    void Run();
    void AcceptAll();
    void OnReadable(Socket& socket);
    void OnWritable(Socket& socket);
    // Registers the socket's events as its flags say: input unless deaf, output when wanted.
    void Watch(const Socket& socket);
    void Write(Socket& socket, std::span<const std::uint8_t> bytes);
    // Handles what the socket's input holds, within one turn's share of work.
    void ReadInput(Socket& socket);
    // Closes the sockets holding the most input while all input together is over the cap.
    void CapBufferedInput();
    // Stops taking new sockets for a while (the descriptor table is full), and starts again.
    void PauseAccepting();
    void ResumeAccepting();
    void Flush(Socket& socket);
    void CloseSocket(std::uint64_t socketId);
    void CheckTimers();
    Socket* FindSocket(std::uint64_t id);
    Connection* FindConnection(std::uint16_t id);
    // A new connection with a free id from 1 to 0xFFFB; null when every id is in use.
    Connection* NewConnection(bool http);
    void Log(ReceivedMessage message);
    // Ends a connection: its session hears 3004, its sockets close.
    void DropConnection(std::uint16_t id, const char* why);
    // Hands a finished frame to the connection (raw socket, or its poll queue).
    void Deliver(Connection& connection, Bytes frame);
    void FlushQueue(Connection& connection);
    // The first queued frame, taken off the queue.
    Bytes TakeQueued(Connection& connection);
    // Answers the held polls of connections that got something this turn (together, as a batch).
    void AnswerPendingPolls();
    // Builds a message coded for the connection (cipher when on and proven) and delivers it.
    void SendBuilt(Connection& connection, OutgoingMessage message, bool scrambleBody = true);
    void Notify();

    // ---- server.cpp: raw transport ----
    void ReadRaw(Socket& socket);
    bool CheckGreeting(Socket& socket);
    Bytes HelloAnswer(std::uint16_t connectionId);

    // ---- server_http.cpp ----
    void ReadHttp(Socket& socket);
    void HandleHttpRequest(Socket& socket, HttpRequest& request);
    void HandlePost(Socket& socket, const HttpRequest& request, bool keepAlive);
    void HandleGet(Socket& socket, const HttpRequest& request);
    void AnswerPoll(Connection& connection);
    void SendHttpResponse(Socket& socket, int status, std::span<const std::uint8_t> body,
                          bool close, const char* contentType = "application/octet-stream");

    // ---- server_session.cpp ----
    // One frame from a connection (header as received, payload). False: drop the sender.
    bool OnFrame(Connection& connection, std::span<const std::uint8_t> frame);
    bool OnServerMessage(Connection& connection, const ReceivedMessage& message);
    void Join(Connection& connection, const ReceivedMessage& message);
    void LeaveSession(Connection& connection, bool announce);
    void Relay(Connection& from, std::span<const std::uint8_t> frame, std::uint16_t channel,
               const std::function<bool(const Connection&)>& to);
    bool RelayEnclosed(Connection& from, const ReceivedMessage& message);
    void NoteFileTransferSelection(Session& session, std::span<const std::uint8_t> body);
    void SessionControl(Connection& connection, const ReceivedMessage& message);
    bool Audience(Connection& connection, const ReceivedMessage& message);
    bool Permissions(Connection& connection, const ReceivedMessage& message);
    void StartStopReport(Connection& connection, const ReceivedMessage& message);
    void Timing(Connection& connection, const ReceivedMessage& message, bool speedProbe);
    Session* SessionOf(const Connection& connection);
    Session& GetSession(const std::string& id);
    std::vector<std::string> RecordOf(const Connection& connection) const;
    bool IsHost(const Connection& connection) const;
    std::vector<Connection*> Members(Session& session, bool hostsFirst);
    Connection* MemberByUserId(Session& session, const std::string& userId);

    // ---- server_services.cpp ----
    void Documents(Connection& connection, const ReceivedMessage& message);
    void UploadChunk(Connection& connection, const ReceivedMessage& message);
    void RecordingRequest(Connection& connection, const ReceivedMessage& message);
    void PlaybackRequest(Connection& connection, const ReceivedMessage& message);
    void RecordMessage(Session& session, const PlainMessage& plain,
                       std::span<const std::uint8_t> frame);
    void FinishRecording(Session& session);
    DocumentStore& StoreOf(Session& session);

    ServerOptions options;
    std::optional<Redirect> redirect;
    bool refuseJoins = false;
    std::map<std::string, std::string> settingsTexts;
    std::deque<std::string> fileRequests;      // the targets of the other GETs, the last ones
    std::deque<std::string> settingsRequests;  // the queries of the settings page, the last ones
    std::function<void(std::vector<std::string>&)> joinHook;
    std::map<std::uint16_t, std::uint16_t> announcedSlots{{4, 3}};

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t generation = 0;
    bool stopping = false;
    bool running = false;

    int listenFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    std::uint16_t port = 0;
    std::thread thread;
    std::filesystem::path dataFolder;
    bool ownDataFolder = false;

    std::uint64_t nextSocketId = 1;
    std::map<std::uint64_t, Socket> sockets;
    std::uint16_t nextConnectionId = 1;
    std::map<std::uint16_t, Connection> connections;
    std::map<std::string, Session> sessions;
    std::set<std::uint16_t> pollsToAnswer;
    // Sockets whose input was left for a later turn, so that one client cannot keep the
    // thread from the others; and the work done for the socket being read this turn.
    std::set<std::uint64_t> backlog;
    std::size_t turnWork = 0;
    std::uint64_t acceptPausedUntil = 0;  // 0: accepting

    std::deque<ReceivedMessage> log;
    std::size_t logBytes = 0;  // body and frame bytes held by `log`
    std::uint64_t lastSequence = 0;
};

// Output a client may leave unread (on its socket, or queued for its polls) before it is dropped.
inline constexpr std::size_t kMaxPendingOutput = 64u << 20;
// Decoding one socket may do in one turn (frames, and what compressed ones inflate to) before
// the others get theirs; the rest of its input waits for the next turn.
inline constexpr std::size_t kTurnWork = 8u << 20;

// Ids the server acts on or sends itself.
enum : std::uint16_t {
    kIdHello = 0xFFFE,
    kIdGoodbye = 0xFFFD,
    kIdRedirect = 0xFFFC,
    kIdPoll = 0xFFFF,
    kServerChannel = 6,
    kLastConnectionId = 0xFFFB,
};

}  // namespace testserver
