// The polling slot (14): the Polling export's operations, poll answers (Send code 25), and the
// step that reshapes received poll messages before the polling hook sees them.
//
// Received: with more than one string, a message is an answer on a host's connection (its id
// becomes 2) and a question elsewhere (its lines are joined again with LF into string 0, the
// choices follow). A question or an end of poll is taken only from a host (or the server); the
// host takes one answer per sender, the user id of the answer's sender block, per question.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "session/delivery/feature_hooks.h"
#include "session/polls/polls_codec.h"

namespace netsession {

class Connection;

// Polling's operations.
inline constexpr int kPollingSend = 0;
inline constexpr int kPollingSave = 1;
inline constexpr int kPollingLoad = 2;
inline constexpr int kPollingFree = 3;
inline constexpr int kPollingEncode = 4;
inline constexpr int kPollingDecode = 5;
// Polling's answer to an unknown operation.
inline constexpr int kPollingUnknownOperation = 1;

class PollEngine final : public PollHooks {
  public:
    explicit PollEngine(Connection& connection) : connection_(connection) {}

    // Send code 25: data is {the question's link message, the answer}; count 2. The answer is
    // an int for types 0 and 1 (non-zero: the first choice), a pointer to one int per choice
    // for the select types, the answer text for "Essay". 0, 87 for bad arguments, or the
    // link's error.
    int Answer(int slot, const void* data, int count) override;

    // Polling's operations 0-5 on a valid connection: see the header of polls_codec.h and
    // poll_file.h. 87 for a null record; kPollingUnknownOperation for another operation.
    int Run(_POLLING* poll, int operation);

    // The receive step for a parsed channel-14 message: the message to deliver, or null when
    // it is dropped.
    _CLINK* PostProcess(_CLINK* message);

  private:
    bool FromHostOrServer(const _CLINK* message);
    // True when the sender has not answered the current question yet (and is now counted).
    bool TakeAnswer(const _CLINK* message);

    Connection& connection_;
    std::mutex mutex_;
    std::set<std::string> answered_;  // sender user ids for the current question
};

// Connection::PostProcessPoll: the connection's poll engine's receive step.
_CLINK* PostProcessPollMessage(Connection& connection, _CLINK* message);

// The Polling export on a valid connection.
int RunPolling(Connection& connection, _POLLING* poll, int operation);

}  // namespace netsession
