// Test fixtures of the video plug-in's end-to-end tests: a raw participant that keeps every
// video body with its sender and decodes frames with libavcodec's own H.263 decoder, and a
// notice window standing for the console's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_messages.h"
#include "session/wire/link_message.h"

namespace videotest {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

struct Body {
    std::string sender;
    Bytes bytes;
    std::chrono::steady_clock::time_point at;
};

// The slot-10 callback of a raw participant.
class BodyRecorder {
  public:
    static void Callback(void* message, std::intptr_t parameter);
    // Index of the first body at or after `from` that passes the test; nothing after the wait.
    std::optional<std::size_t> WaitFor(const std::function<bool(const Body&)>& test,
                                       std::size_t from = 0,
                                       std::chrono::milliseconds timeout = 15s);
    std::vector<Body> All();
    std::size_t Count();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Body> bodies_;
};

// libavcodec's H.263 decoder, giving 24-bit pictures (rows top-down).
class ReferenceDecoder {
  public:
    ReferenceDecoder();
    ~ReferenceDecoder();
    // False when nothing was decoded.
    bool Decode(const Bytes& coded, Bytes& picture, int& width, int& height);

  private:
    struct State;
    State* state_;
};

struct Notice {
    std::uint32_t message = 0;
    std::string sender;  // empty for wParam 0
    std::intptr_t state = 0;
};

// A window on a thread of its own that keeps every notice it gets.
class NoticeWindow {
  public:
    NoticeWindow();
    ~NoticeWindow();
    platform::WindowHandle Handle() const { return window_; }
    bool WaitFor(std::uint32_t message, const std::string& sender, std::intptr_t state,
                 std::chrono::milliseconds timeout = 10s);
    std::vector<Notice> All();

  private:
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Notice> notices_;
    platform::WindowHandle window_{};
    platform::MessageQueueId queue_{};
    bool ready_ = false;
};

}  // namespace videotest
