// One participant of the demo: a connection made with Connect, with callback hooks on the
// control slot (0) and the chat slot (1) that print and keep what arrives.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "session/netsession.h"

namespace demo {

class Participant {
  public:
    explicit Participant(std::string name);
    ~Participant();
    Participant(const Participant&) = delete;
    Participant& operator=(const Participant&) = delete;

    // Connects to the server and joins the session; 0 or the connection's last error.
    int Join(std::uint16_t port, const std::string& session, int sessionType);
    void Leave();

    // Own user id in the session (session information string 0).
    std::string UserId() const;
    int SayToEveryone(const std::string& text);
    int SayPrivately(const std::string& to, const std::string& text);

    // Waits up to the time-out until a chat line with the text has arrived.
    bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout);
    // Waits until the attendee list holds the user.
    bool WaitForAttendee(const std::string& userId, std::chrono::milliseconds timeout);
    std::vector<std::string> Received() const;

  private:
    // Slot 0 gets the session events, slot 1 the chat lines; the attendee events reach every
    // served slot and are taken from slot 0 only.
    static void OnControl(void* message, std::intptr_t parameter);
    static void OnChat(void* message, std::intptr_t parameter);
    void Take(_CLINK* message, bool chatSlot);

    std::string name_;
    std::array<_MESSAGE_HOOK, 17> hooks_{};
    std::array<std::string, 12> texts_;
    std::array<const char*, 12> parameters_{};
    void* handle_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;      // "<display name>: <text>" with a marker for private
    std::vector<std::string> attendees_;  // user ids seen joining
    std::vector<std::string> received_;   // everything, in order, as printed
};

}  // namespace demo
