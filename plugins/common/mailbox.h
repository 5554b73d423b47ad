// The one-slot outgoing mailbox between a plug-in's producers and SendMsg: one pending
// message at a time, guarded by manual-reset events (slot free, data ready) and the two stop
// events that end the producers' and the consumer's waits.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/event.h"

namespace plugin {

enum class PutResult {
    Queued,   // the mailbox owns the message
    Stopped,  // the mailbox is stopping; the message was dropped
    TimedOut, // the slot did not come free within the bound; the message was dropped
    BadSize,  // empty, or larger than kMaxMessageSize; the message was dropped
};

class Mailbox {
  public:
    Mailbox();
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // Producer side, any thread. Waits until the slot is free (the previous message has been
    // taken whole) or the mailbox stops, then takes the message. Producers are served one at a
    // time, so a freed slot is filled by exactly one of them. The mark is what Take writes to
    // the flag when the message's last byte is handed over (0 unless a plug-in marks its
    // messages).
    PutResult Put(std::vector<std::uint8_t> message, std::int32_t mark = 0);
    // The same, waiting for the free slot at most timeoutMs (another producer's turn counts
    // against the bound only once it has begun waiting).
    PutResult PutWithin(std::vector<std::uint8_t> message, std::uint32_t timeoutMs,
                        std::int32_t mark = 0);

    // Consumer side (SendMsg), one thread. Waits for a message or the stop. Then:
    // - *flag (null counts as 0) is 0 and the rest of the message exceeds capacity: returns
    //   the rest's size and copies nothing (the size query);
    // - the buffer is null or capacity is not positive: the same, whatever the flag;
    // - the rest exceeds capacity and *flag is not 0: copies capacity bytes, writes 1 to
    //   *flag and returns capacity; the rest stays pending;
    // - otherwise copies the rest, writes the message's mark to *flag, frees the slot and
    //   returns the count.
    // Returns 0 when the mailbox stops; a pending message is then left unsent. The flag is
    // read afresh on every call and never written on a size query or a stop.
    std::int32_t Take(char* buffer, std::int32_t capacity, std::int32_t* flag);

    // Waits until no message is pending (the last one was taken whole), at most timeoutMs;
    // true when the slot is free.
    bool WaitEmpty(std::uint32_t timeoutMs);

    // Ends every wait, now and later: producers get Stopped, the consumer 0.
    void Stop();
    bool IsStopped() const;

  private:
    std::mutex producers_;  // held by one producer from its wait until its message is stored
    std::mutex slot_;       // guards the pending message
    std::vector<std::uint8_t> pending_;
    std::size_t cursor_ = 0;
    std::int32_t mark_ = 0;
    platform::Event dataReady_{platform::ResetMode::Manual, false};
    platform::Event slotFree_{platform::ResetMode::Manual, true};
    platform::Event readerStop_{platform::ResetMode::Manual, false};
    platform::Event writerStop_{platform::ResetMode::Manual, false};
};

}  // namespace plugin
