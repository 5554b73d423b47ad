// Helpers for the connection tests: string-list link messages and attendee records made the
// way the link makes them, a connection whose transport is one end of a socket pair, and a
// reader of the frames the peer receives.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "session/delivery/connection.h"
#include "session/lifecycle/connection_registry.h"
#include "session/netsession.h"
#include "session/wire/string_list.h"
#include "session/wire/tests/link_test_support.h"
#include "session/wire/wire_constants.h"

namespace conntest {

using linktest::Bytes;

// A kind-1 message of the strings (as a parsed received body is).
inline netsession::ClinkPtr StringMessage(netsession::LinkContext* connection,
                                          std::uint32_t channel, std::uint32_t id,
                                          const std::vector<std::string>& strings) {
    std::vector<const char*> pointers;
    for (const auto& s : strings) pointers.push_back(s.c_str());
    auto body = netsession::PackStringList(pointers, 0, 0, false);
    if (!body) return nullptr;
    netsession::ClinkPtr message(
        netsession::NewClink(connection, body->size(), channel, id, 0, nullptr));
    std::copy(body->begin(), body->end(), message->body);
    netsession::StringArray array;
    std::uint32_t count = 0;
    if (netsession::UnpackStringList(message->body, body->size(), 0, false, array, count) != 0) {
        return nullptr;
    }
    message->kind = netsession::kClinkStringList;
    message->count = count;
    message->strings.list = array.release();
    message->flags |= netsession::kClinkOwnsStrings;
    return message;
}

// 50 strings with the given indices filled.
inline netsession::ClinkPtr InfoMessage(netsession::LinkContext* connection, std::uint32_t id,
                                        const std::map<int, std::string>& values) {
    std::vector<std::string> strings(netsession::kSessionInfoStrings);
    for (const auto& [index, value] : values) strings.at(index) = value;
    return StringMessage(connection, 0, id, strings);
}

inline netsession::ClinkPtr Attendee(netsession::LinkContext* connection, const std::string& id,
                                     const std::string& role, const std::string& capabilities = "",
                                     const std::string& application = "Vistaro") {
    return InfoMessage(connection, 3000,
                       {{0, id},
                        {1, "S-" + id},
                        {2, "uid-" + id},
                        {25, "Name " + id},
                        {31, application},
                        {33, role},
                        {39, "lead-" + id},
                        {49, capabilities}});
}

inline std::uint16_t Le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// A frame as sent, with its scrambling undone (the flags stay as they were sent).
inline Bytes Unscrambled(Bytes frame) {
    if (frame.size() < 16) return frame;
    const std::uint16_t flags = Le16(frame, 7);
    if (flags & 0x0010) {
        for (int i = 0; i < 5; ++i) frame[11 + i] ^= netsession::kScrambleTable[i];
    }
    if (flags & 0x0020) {
        for (std::size_t i = 16; i < frame.size(); ++i) {
            frame[i] ^= netsession::kScrambleTable[(i - 16 + 5) % 26];
        }
    }
    return frame;
}

// The peer's end: reads whole frames.
struct Peer {
    int fd = -1;

    bool HasData(int waitMs = 0) const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, waitMs) > 0;
    }
    // The next frame, unscrambled; empty when none comes within waitMs.
    Bytes NextFrame(int waitMs = 2000) const {
        if (!HasData(waitMs)) return {};
        Bytes head = linktest::ReadExactlyFrom(fd, 16);
        if (head.size() != 16) return {};
        const std::uint32_t length = head[2] | (head[3] << 8) | (head[4] << 16);
        Bytes payload = linktest::ReadExactlyFrom(fd, length - 11);
        head.insert(head.end(), payload.begin(), payload.end());
        return Unscrambled(head);
    }
    std::vector<Bytes> AllFrames() const {
        std::vector<Bytes> frames;
        while (HasData(50)) frames.push_back(NextFrame());
        return frames;
    }
};

// A created (not connected) connection whose main stream is a socket pair, with its own
// session information: user "me:7:pc", display name "Me".
class ConnectedFixture : public ::testing::Test {
  public:
    static constexpr std::uint16_t kOwnId = 0x0102;

    void SetUp() override { Open(); }
    void TearDown() override { Close(); }

    // A fresh connection and socket pair.
    void Open() {
        static const char* const kParameters[12] = {"127.0.0.1", "80"};
        pair = std::make_unique<linktest::SocketPair>();
        handle = ::Connect(kParameters, hooks, SESSION_CREATE_ONLY);
        ASSERT_NE(handle, nullptr);
        connection = netsession::FindConnection(handle);
        ASSERT_TRUE(connection);
        connection->SetConnectionId(kOwnId);
        connection->SetStream(netsession::StreamSlot::kMain,
                              std::make_shared<netsession::SocketLinkStream>(pair->TakeLocal()));
        peer.fd = pair->peer;
        SetSession({});
    }
    void Close() {
        connection.reset();
        ::Disconnect(handle, 1);
        handle = nullptr;
        pair.reset();
    }

    void SetSession(const std::map<int, std::string>& extra) {
        std::map<int, std::string> values = {
            {0, "me:7:pc"}, {17, "http://web.example/"}, {25, "Me"}, {31, "Vistaro"}};
        for (const auto& [i, v] : extra) values[i] = v;
        connection->SetSessionInformation(
            netsession::SessionInfo::FromMessage(InfoMessage(connection.get(), 4004, values)));
    }
    void AddAttendee(const std::string& id, const std::string& role,
                     const std::string& capabilities = "",
                     const std::string& application = "Vistaro") {
        connection->Attendees().Add(
            Attendee(connection.get(), id, role, capabilities, application));
    }
    // The usual audience: a host and two users.
    void AddUsualAttendees() {
        AddAttendee("host:1:a", "Host");
        AddAttendee("ann:2:b", "User", "11111111111111111");
        AddAttendee("bob:3:c", "User", "11111101011111111");
    }

    _MESSAGE_HOOK hooks[17] = {};
    std::unique_ptr<linktest::SocketPair> pair;
    Peer peer;
    void* handle = nullptr;
    std::shared_ptr<netsession::Connection> connection;
};

}  // namespace conntest
