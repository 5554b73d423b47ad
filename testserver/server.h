// The loopback collaboration server: one TCP listener on 127.0.0.1 that speaks the server side
// of the link (greeting and hello, the HTTP POST transports with their polls, join, attendee
// records, relaying, heartbeats, session control, the document store, recordings, polls) and
// serves the settings page and static server files over HTTP GET.
//
// Tests start it in-process on a free port, script it (send any frame to any connection,
// switch fault modes) and watch it (wait, with a bound, for a received message that matches).
// All socket work runs on one thread of its own; every public call is safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "testserver/wire.h"

namespace testserver {

struct ServerOptions {
    std::uint16_t port = 0;            // 0: a free port
    std::filesystem::path staticRoot;  // files served by GET below "/"; empty: none
    std::filesystem::path dataFolder;  // stores and recordings; empty: a temporary folder
                                       // that Stop removes
    std::chrono::milliseconds attendeeTimeout{100'000};  // silence before an attendee is removed
    std::chrono::milliseconds greetingTimeout{10'000};   // for the opening of a new connection
    std::size_t maxPayload = 8u << 20;          // largest payload (and inflated body) accepted
    // Unread input that all sockets together may hold (requests and frames still arriving);
    // over it, the socket holding the most is closed.
    std::size_t maxBufferedInput = 256u << 20;
    // From the first byte of an HTTP request to the end of its head.
    std::chrono::milliseconds requestHeadTimeout{10'000};
    bool queueMode = false;                     // session information string 4 "QUEUE"
    bool cipherAtJoin = false;                  // sessions start enciphered
    std::string cipherKey;                      // key text of new sessions; empty: a random one
    std::string settingsText = "[Common]\r\n";  // the settings page of sessions without their own
    bool scrambleOutgoing = true;  // scramble what the server builds (when not enciphered)
};

struct Redirect {
    std::string host;
    std::string port;
};

// One message a client sent, with its coding undone.
struct ReceivedMessage {
    std::uint64_t sequence = 0;    // 1, 2, ... in order of arrival
    std::uint16_t connection = 0;  // the sender's connection id
    std::uint16_t channel = 0;
    std::uint16_t messageId = 0;
    std::uint16_t flags = 0;  // as they came
    std::uint32_t aux = 0;
    std::string sender;                // user id of a sender block
    Bytes body;                        // the plain body
    std::vector<std::string> strings;  // the body read as a string list, when it reads as one
    bool hasStrings = false;
    Bytes frame;  // header and payload as received

    // String i, or "" when there is none.
    std::string String(std::size_t i) const { return i < strings.size() ? strings[i] : ""; }
};

// What a waited-for message must match; unset fields match anything. `where` sees the message
// under the server's lock and must not call the server. Built in a chain:
//   server.WaitForMessage(MessageFilter().From(id).Id(4004), 2s)
struct MessageFilter {
    std::optional<std::uint16_t> connection;
    std::optional<std::uint16_t> channel;
    std::optional<std::uint16_t> messageId;
    std::vector<std::pair<std::size_t, std::string>> strings;  // string i equals the text
    std::uint64_t after = 0;  // only messages with a greater sequence number
    std::function<bool(const ReceivedMessage&)> where;

    MessageFilter& From(std::uint16_t id) {
        connection = id;
        return *this;
    }
    MessageFilter& OnChannel(std::uint16_t number) {
        channel = number;
        return *this;
    }
    MessageFilter& Id(std::uint16_t id) {
        messageId = id;
        return *this;
    }
    MessageFilter& WithString(std::size_t index, std::string text) {
        strings.emplace_back(index, std::move(text));
        return *this;
    }
    MessageFilter& After(std::uint64_t sequence) {
        after = sequence;
        return *this;
    }
    MessageFilter& Where(std::function<bool(const ReceivedMessage&)> test) {
        where = std::move(test);
        return *this;
    }

    bool Matches(const ReceivedMessage& message) const;
};

struct AttendeeInfo {
    std::uint16_t connection = 0;
    std::string sessionId;
    std::string userId;                // string 0
    std::string role;                  // string 33: "Host" or "User"
    std::vector<std::string> strings;  // the 50 strings of the record
};

class Server {
  public:
    explicit Server(ServerOptions options = {});
    ~Server();  // stops the server
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1 and starts the server's thread. 0, or a Win32 or Winsock code.
    int Start();
    // Ends every connection and the thread; returns within a short bound. Safe to call twice.
    void Stop();

    std::uint16_t Port() const;
    // "http://127.0.0.1:<port>/dovx$/", string 17 of the session information.
    std::string WebBase() const;
    std::filesystem::path DataFolder() const;
    std::filesystem::path RecordingsFolder() const;
    // The local folder that stands for the session's "ConnectionPoint" (empty until the session
    // first uses its document store).
    std::filesystem::path StoreFolder(const std::string& sessionId) const;

    // ---- Sending ----
    // Bytes exactly as given (a frame, several, or garbage): written to a raw connection, or
    // the answer to the next poll of an HTTP one. False for an unknown connection.
    bool SendFrame(std::uint16_t connection, std::span<const std::uint8_t> bytes);
    // A message built and coded as the server codes its own.
    bool SendMessage(std::uint16_t connection, const OutgoingMessage& message);
    bool SendStrings(std::uint16_t connection, std::uint16_t channel, std::uint16_t messageId,
                     const std::vector<std::string>& strings);

    // ---- Watching ----
    // The first received message that matches, waiting up to the time-out for it. The server
    // has finished handling a message by the time it can be returned here.
    std::optional<ReceivedMessage> WaitForMessage(const MessageFilter& filter,
                                                  std::chrono::milliseconds timeout);
    std::vector<ReceivedMessage> Messages(const MessageFilter& filter = {}) const;
    // The sequence number of the last message received (for MessageFilter::after).
    std::uint64_t LastSequence() const;
    // Waits until the condition (which may call the server) holds; it is tested again after
    // every change the server sees. False on time-out.
    bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

    std::vector<std::uint16_t> Connections() const;
    bool IsConnected(std::uint16_t connection) const;
    std::vector<AttendeeInfo> Attendees(const std::string& sessionId) const;
    std::optional<AttendeeInfo> Attendee(std::uint16_t connection) const;
    bool SessionCipherOn(const std::string& sessionId) const;

    // ---- Fault modes ----
    // Closes the connection as if it had gone; the others get 3004.
    bool DropConnection(std::uint16_t connection);
    // While stalled nothing is sent to the connection (it is kept, in order, for later).
    bool SetStalled(std::uint16_t connection, bool stalled);
    // While deaf the connection's raw socket is not read: what the client sends waits in the
    // socket's buffers, and once they are full the client's sending blocks. False for an
    // unknown connection or one over HTTP.
    bool SetDeaf(std::uint16_t connection, bool deaf);
    // Sends a frame with a broken header to the connection.
    bool SendGarbage(std::uint16_t connection);
    // The next `count` polls of the connection are answered with the status and no body.
    void FailPolls(std::uint16_t connection, int count, int status = 504);
    // Joins are refused: the joiner gets 3012 with "_top" and the error page, and no records.
    void SetRefuseJoins(bool refuse);

    // ---- Settings (each also settable through ServerOptions before Start) ----
    void SetRedirect(std::optional<Redirect> redirect);
    void SetQueueMode(bool on);
    void SetCipherAtJoin(bool on);
    void SetAttendeeTimeout(std::chrono::milliseconds timeout);
    // The settings page of one session ("" for the default of all others).
    void SetSettingsText(const std::string& sessionId, std::string text);
    // The query texts ("SID=...&UID=...&MID=...") of the settings-page requests received, in
    // order (the last 256).
    std::vector<std::string> SettingsRequests() const;
    // The targets ("/dovx$/page.asp?a=b", as sent) of the other GET requests received, in
    // order (the last 256).
    std::vector<std::string> FileRequests() const;
    // Runs on each join with the 50 strings of the joiner's session information, before they
    // are sent; it may change them. Runs under the server's lock: it must not call the server.
    void SetJoinHook(std::function<void(std::vector<std::string>& strings)> hook);
    // The slot named in a start or stop report is announced to the others as this slot
    // (default: a screen-sharing host, slot 4, starts the viewers, slot 3).
    void SetAnnouncedSlot(std::uint16_t reportedSlot, std::uint16_t announcedSlot);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace testserver
