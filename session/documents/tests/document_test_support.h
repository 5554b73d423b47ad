// Helpers for the document store tests: a connection on a socket pair whose slot-16 hook
// records what it receives, server replies made by hand, and readers of the frames sent.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/delivery/hook_delivery.h"
#include "session/documents/document_store.h"
#include "session/tests/connection_test_support.h"

namespace doctest {

using namespace std::chrono_literals;
using conntest::Bytes;

// Appends little-endian values and NUL-terminated texts, for bodies written by hand.
struct Body {
    Bytes bytes;
    Body& U16(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    Body& U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Body& U64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Body& Text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return *this;
    }
    Body& Raw(std::initializer_list<std::uint8_t> b) {
        bytes.insert(bytes.end(), b);
        return *this;
    }
};

// What the hook received.
struct Notice {
    std::uint32_t id = 0;
    std::uint32_t status = 0;
    std::uint32_t kind = 0;
    std::vector<std::optional<std::string>> strings;
    std::int64_t value = 0;     // GetInt64(m, 0, 8)
    netsession::ClinkPtr kept;  // the message itself, kept for listings

    std::string String(std::size_t i) const {
        return i < strings.size() && strings[i] ? *strings[i] : std::string("<null>");
    }
};

struct DocSink {
    static void Callback(void* message, std::intptr_t parameter) {
        reinterpret_cast<DocSink*>(parameter)->Take(static_cast<_CLINK*>(message));
    }
    void Take(_CLINK* m) {
        Notice n;
        n.id = m->messageId;
        n.status = m->status;
        n.kind = m->kind;
        if (m->kind == netsession::kClinkStringList) {
            for (std::uint32_t i = 0; i < m->count; ++i) {
                const char* s = GetString(m, static_cast<int>(i));
                n.strings.push_back(s ? std::optional<std::string>(s) : std::nullopt);
            }
        }
        n.value = GetInt64(m, 0, 8);
        n.kept.reset(m);
        std::lock_guard lock(mutex);
        got.push_back(std::move(n));
        arrived.notify_all();
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds within = 5000ms) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, within, [&] { return got.size() >= count; });
    }
    std::vector<std::uint32_t> Ids() {
        std::lock_guard lock(mutex);
        std::vector<std::uint32_t> ids;
        for (const Notice& n : got) ids.push_back(n.id);
        return ids;
    }
    std::size_t Count(std::uint32_t id) {
        std::lock_guard lock(mutex);
        std::size_t c = 0;
        for (const Notice& n : got) c += n.id == id ? 1 : 0;
        return c;
    }
    _MESSAGE_HOOK Entry() {
        _MESSAGE_HOOK hook;
        hook.kind = netsession::kHookCallback;
        hook.target = reinterpret_cast<void*>(&DocSink::Callback);
        hook.parameter = reinterpret_cast<std::intptr_t>(this);
        return hook;
    }

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Notice> got;
};

// A frame's fields, its scrambling undone.
struct Frame {
    Bytes bytes;
    std::uint16_t channel() const { return conntest::Le16(bytes, 5); }
    std::uint16_t flags() const { return conntest::Le16(bytes, 7); }
    std::uint16_t id() const { return conntest::Le16(bytes, 11); }
    std::uint32_t aux() const { return bytes[13] | (bytes[14] << 8) | (bytes[15] << 16); }
    Bytes body() const { return Bytes(bytes.begin() + 16, bytes.end()); }
    std::uint16_t op() const { return conntest::Le16(bytes, 16); }
};

class DocumentFixture : public conntest::ConnectedFixture {
  public:
    void SetUp() override {
        conntest::ConnectedFixture::SetUp();
        hooks[16] = sink.Entry();
        ::SetHooks(handle, hooks, 0);
    }
    void TearDown() override {
        // The hook's messages refer to the connection: let them go first.
        conntest::ConnectedFixture::TearDown();
        sink.got.clear();
    }

    int Request(int op, const std::vector<const char*>& strings) {
        if (strings.size() == 1) return ::Send(handle, op, 24, const_cast<char*>(strings[0]), 1);
        return ::Send(handle, op, 24, const_cast<const char**>(strings.data()),
                      static_cast<int>(strings.size()));
    }
    int Copy(const std::string& from, const std::string& to, const char* quiet = nullptr) {
        const char* entries[3] = {from.c_str(), to.c_str(), quiet};
        return ::Send(handle, 7, 24, entries, 2);
    }
    // A message from the server on slot 16.
    void Reply(const Bytes& body, std::uint32_t id = 4022) {
        _CLINK* m = netsession::NewClink(connection.get(), body.size(), 16, id, 0, nullptr);
        std::copy(body.begin(), body.end(), m->body);
        connection->DeliverToSlot(m, 16);
    }
    void Chunk(const Bytes& data) { Reply(data, 0); }

    std::optional<Frame> Next(int waitMs = 2000) {
        Bytes b = peer.NextFrame(waitMs);
        if (b.empty()) return std::nullopt;
        return Frame{std::move(b)};
    }
    std::vector<Frame> Drain(int quietMs = 200) {
        std::vector<Frame> frames;
        while (auto f = Next(quietMs)) frames.push_back(std::move(*f));
        return frames;
    }

    DocSink sink;
};

}  // namespace doctest
