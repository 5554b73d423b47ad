// Helpers for the link tests: a LinkContext that records what is routed to it, and frame
// writers that work from the byte layout directly (independent of the code under test).
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "session/wire/link_context.h"
#include "session/wire/link_message.h"
#include "session/wire/wire_constants.h"

namespace linktest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A 16-bit count and NUL-terminated strings, written by hand.
inline Bytes List(std::initializer_list<std::string> strings) {
    Bytes body = {static_cast<std::uint8_t>(strings.size()),
                  static_cast<std::uint8_t>(strings.size() >> 8)};
    for (const std::string& s : strings) {
        body.insert(body.end(), s.begin(), s.end());
        body.push_back(0);
    }
    return body;
}

// The 16 header bytes, little-endian, as the wire lays them out.
inline Bytes Header(std::uint16_t channel, std::uint16_t messageId, std::size_t payload,
                    std::uint16_t flags = 0, std::uint16_t connection = 0, std::uint32_t aux = 0) {
    const std::uint32_t length = static_cast<std::uint32_t>(payload) + 11;
    return {0x10,
            0x04,
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(channel),
            static_cast<std::uint8_t>(channel >> 8),
            static_cast<std::uint8_t>(flags),
            static_cast<std::uint8_t>(flags >> 8),
            static_cast<std::uint8_t>(connection),
            static_cast<std::uint8_t>(connection >> 8),
            static_cast<std::uint8_t>(messageId),
            static_cast<std::uint8_t>(messageId >> 8),
            static_cast<std::uint8_t>(aux),
            static_cast<std::uint8_t>(aux >> 8),
            static_cast<std::uint8_t>(aux >> 16)};
}

inline Bytes Frame(std::uint16_t channel, std::uint16_t messageId, const Bytes& payload,
                   std::uint16_t flags = 0, std::uint16_t connection = 0, std::uint32_t aux = 0) {
    return Join({Header(channel, messageId, payload.size(), flags, connection, aux), payload});
}

// XOR with the shared table, from its entry (i + 5) mod 26, as a peer would scramble.
inline Bytes ScrambledPayload(Bytes payload) {
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] ^= netsession::kScrambleTable[(i + 5) % 26];
    }
    return payload;
}

// A sender block for name followed by the inner header and the body.
inline Bytes SenderBlock(const std::string& name, const Bytes& innerHeader) {
    const std::size_t l = name.size() + 5;
    Bytes block = {1, 0, static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(l >> 8)};
    block.insert(block.end(), name.begin(), name.end());
    block.push_back(0);
    block.insert(block.end(), innerHeader.begin(), innerHeader.end());
    return block;
}

struct Routed {
    std::string to;  // "control" or "slot"
    int slot = -1;
    netsession::ClinkPtr message;
};

// Records every routed message; counts the transport hooks and lets a test script them.
class RecordingContext : public netsession::LinkContext {
  public:
    void RouteControl(_CLINK* message) override {
        std::lock_guard lock(mutex);
        routed.push_back({"control", -1, netsession::ClinkPtr(message)});
    }
    void DeliverToSlot(_CLINK* message, int slot) override {
        std::lock_guard lock(mutex);
        routed.push_back({"slot", slot, netsession::ClinkPtr(message)});
    }
    void OfferReceivedToRecorder(_CLINK* message) override {
        std::lock_guard lock(mutex);
        recordedIds.push_back(message->messageId);
    }
    void OfferBuiltToRecorder(std::span<const std::uint8_t> message) override {
        std::lock_guard lock(mutex);
        built.emplace_back(message.begin(), message.end());
    }
    _CLINK* PostProcessPoll(_CLINK* message) override {
        ++pollCalls;
        return message;
    }
    int ReopenRequestStream(netsession::StreamSlot slot, int error) override {
        ++reopenCalls;
        lastReopenError = error;
        if (onReopen) return onReopen(slot);
        return 0;  // keep the same stream
    }
    const char* AttendeeUserId(std::uint32_t senderConnection) override {
        for (const auto& [id, name] : attendees) {
            if (id == senderConnection) return name.c_str();
        }
        return nullptr;
    }

    std::mutex mutex;
    std::vector<Routed> routed;
    std::vector<std::uint32_t> recordedIds;
    std::vector<Bytes> built;
    int pollCalls = 0;
    int reopenCalls = 0;
    int lastReopenError = 0;
    std::function<int(netsession::StreamSlot)> onReopen;
    std::vector<std::pair<std::uint32_t, std::string>> attendees;
};

// Both ends of a connected stream socket pair.
struct SocketPair {
    SocketPair() {
        int fds[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            local = fds[0];
            peer = fds[1];
        }
    }
    ~SocketPair() {
        if (local >= 0) ::close(local);
        if (peer >= 0) ::close(peer);
    }
    // Hands the local end to a stream (which then owns it).
    int TakeLocal() { return std::exchange(local, -1); }

    int local = -1;
    int peer = -1;
};

inline bool WriteAllTo(int fd, const Bytes& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

inline Bytes ReadExactlyFrom(int fd, std::size_t count) {
    Bytes out(count);
    std::size_t at = 0;
    while (at < count) {
        const ssize_t n = ::recv(fd, out.data() + at, count - at, 0);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    out.resize(at);
    return out;
}

}  // namespace linktest
