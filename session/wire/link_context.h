// The per-connection state that the wire coding needs, and the points where the rest of
// netsession plugs in. The connection record derives from LinkContext and overrides the
// hooks; until it does, each hook has a harmless default (a routed message is released).
//
// Threads: the receive thread, senders and the connecting thread all use one LinkContext;
// every member here is safe to use from any of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/event.h"
#include "session/wire/cast128.h"
#include "session/wire/link_message.h"
#include "session/wire/link_stream.h"

namespace netsession {

// How the connection reaches the server.
enum class TransportKind : int {
    kTcp = 0,      // direct, raw messages after the greeting
    kTunnel = 1,   // CONNECT through a proxy, raw messages after the greeting
    kProxy = 2,    // HTTP POST to "/Proxy", keep-alive, a second connection for polls
    kHttp = 3,     // HTTP POST to "/", one request per connection
    kOffline = 4,  // no server
};

// Which of the connection's two streams an operation uses: the main (request) stream, or the
// second one that kind 2 receives on.
enum class StreamSlot : int { kMain = 0, kSecond = 1 };

class LinkContext {
  public:
    LinkContext();
    virtual ~LinkContext();
    LinkContext(const LinkContext&) = delete;
    LinkContext& operator=(const LinkContext&) = delete;

    // The id the server assigned in the hello answer; 0 before that.
    std::uint16_t ConnectionId() const { return connectionId_.load(); }
    void SetConnectionId(std::uint16_t id) { connectionId_.store(id); }

    TransportKind Kind() const { return kind_.load(); }
    void SetKind(TransportKind kind) { kind_.store(kind); }
    bool IsHttp() const;

    // The HTTP request head of kinds 2 and 3, ending in "Content-Length: "; empty otherwise.
    std::string RequestHead() const;
    void SetRequestHead(std::string head);

    // The poll request of the HTTP transports (channel 0xFFFF, id 0xFFFF, no body, framed).
    std::vector<std::uint8_t> PollRequest() const;
    void SetPollRequest(std::vector<std::uint8_t> request);

    // The cipher object may be replaced while senders and the receiver use the old one: they
    // hold their own reference for the length of one message.
    std::shared_ptr<const CCast128> Cipher() const;
    void SetCipher(std::shared_ptr<const CCast128> cipher);
    bool CipherOn() const { return cipherOn_.load(); }
    void SetCipherOn(bool on) { cipherOn_.store(on); }

    // Set by Cancel and Disconnect; also sets StopEvent, which ends every bounded wait here.
    bool Stopping() const { return stopping_.load(); }
    void RequestStop();
    // An off-line connection, or one whose transport is being re-established, drops sends.
    bool Offline() const { return offline_.load(); }
    void SetOffline(bool offline) { offline_.store(offline); }
    bool Reestablishing() const { return reestablishing_.load(); }
    void SetReestablishing(bool on) { reestablishing_.store(on); }

    // Serialises all sends (and the recorder's file writes).
    std::timed_mutex& SendMutex() { return sendMutex_; }
    // Auto-reset: the previous HTTP exchange has finished (message 2003, transport closed).
    platform::Event& ExchangeFinished() { return exchangeFinished_; }
    // Auto-reset: a reply arrived on an HTTP transport; the receive loop waits for it.
    platform::Event& ReplyArrived() { return replyArrived_; }
    // Manual reset, set by RequestStop.
    platform::Event& StopEvent() { return stopEvent_; }

    std::shared_ptr<LinkStream> Stream(StreamSlot slot) const;
    void SetStream(StreamSlot slot, std::shared_ptr<LinkStream> stream);

    // ---- Hooks for the rest of netsession. Each may run on any link thread. ----

    // Channel 0 messages (the control router). Takes over the caller's reference.
    virtual void RouteControl(_CLINK* message);
    // Any other channel, to the slot of that number (any number may arrive; unknown slots
    // must release the message). Takes over the caller's reference.
    virtual void DeliverToSlot(_CLINK* message, int slot);
    // Every decoded received message but batches; the recorder takes its own reference with
    // AddLinkReference when it keeps the message.
    virtual void OfferReceivedToRecorder(_CLINK* message);
    // Every built message, still in clear: its 16-byte header and payload.
    virtual void OfferBuiltToRecorder(std::span<const std::uint8_t> message);
    // The poll step for parsed channel-14 messages. Returns the message to deliver (the same
    // or a replacement; the reference passes through) or null when it was consumed.
    virtual _CLINK* PostProcessPoll(_CLINK* message);
    // A non-200 HTTP status on the stream in slot, with the request that was sent. Returns 0
    // when the request was repeated successfully (the slot then holds the stream with the new
    // reply; statusLineRead tells whether its status line was already read), else the status
    // or an error. The default reads and discards the rest of the reply and returns status.
    virtual int HandleProxyStatus(StreamSlot slot, int status,
                                  std::span<const std::uint8_t> request, bool& statusLineRead);
    // Kinds 2 and 3 after a failed send or receive: put a usable stream in the slot (kind 3 a
    // new unconnected one, kind 2 one connected anew). 0 or an error; the default has no
    // transport and answers error.
    virtual int ReopenRequestStream(StreamSlot slot, int error);
    // Kind 3: connect the fresh stream in the slot before a request. 0 or an error.
    virtual int ConnectRequestStream(StreamSlot slot);
    // Kind 3: the exchange on the slot's stream is over; close it and leave a fresh one. The
    // reply reader and the sender both call it for one exchange: a second call is harmless.
    virtual void ReleaseRequestStream(StreamSlot slot);
    // The user id of the attendee whose sender connection is given, or null (for GetLink).
    // The text stays valid while the attendee's record is kept.
    virtual const char* AttendeeUserId(std::uint32_t senderConnection);

  private:
    std::atomic<std::uint16_t> connectionId_{0};
    std::atomic<TransportKind> kind_{TransportKind::kTcp};
    std::atomic<bool> cipherOn_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> offline_{false};
    std::atomic<bool> reestablishing_{false};

    mutable std::mutex mutex_;  // guards the members below
    std::string requestHead_;
    std::vector<std::uint8_t> pollRequest_;
    std::shared_ptr<const CCast128> cipher_;
    std::shared_ptr<LinkStream> streams_[2];

    std::timed_mutex sendMutex_;
    platform::Event exchangeFinished_{platform::ResetMode::Auto, false};
    platform::Event replyArrived_{platform::ResetMode::Auto, false};
    platform::Event stopEvent_{platform::ResetMode::Manual, false};
};

}  // namespace netsession
