// ftxuser's link layer between the host's file manager and the answering engines.
//
// Every slot-7 message from the host enters one inbound queue (bounded; ReceiveMsg waits for
// room) and is handled by one inbound worker, in arrival order. A packet that needs the user's
// answer (the destination of an incoming transfer, the replace question) is held while its
// prompt is open; the packets behind it wait, in order, and are applied after the answer. What
// waits is bounded at kHeldDataLimit bytes: past it the held file is refused and its data
// dropped. The prompts answer through the same queue, so every flag here is the worker's own.
//
// The link layer is shared: the control object holds it, and the worker and the prompts'
// callbacks keep it alive while they run. Stop ends the worker (within a bound), closes the
// prompts and drops every answer that comes later.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "plugins/filexfer/user/prompts.h"

namespace ftxuser {

class CFTServerCtrl;

// What the inbound queue holds before ReceiveMsg waits for room.
inline constexpr std::size_t kInboundQueueLimit = 64u << 20;
// What may wait behind a held packet before the held file is refused.
inline constexpr std::size_t kHeldDataLimit = 256u << 20;
// How long Stop waits for the inbound worker.
inline constexpr std::uint32_t kInboundStopWaitMs = 30000;

// Refusals written into a held request.
inline constexpr std::uint32_t kRfoRefused = 35;
inline constexpr std::int32_t kSftRefused = 28;

class PmXSLDComm : public std::enable_shared_from_this<PmXSLDComm> {
  public:
    // home: the folder that a proposal's drive stands for.
    PmXSLDComm(CFTServerCtrl& ctrl, std::shared_ptr<Prompts> prompts, std::string home);
    ~PmXSLDComm();
    PmXSLDComm(const PmXSLDComm&) = delete;
    PmXSLDComm& operator=(const PmXSLDComm&) = delete;

    // Starts the inbound worker.
    void Start();
    // Queues a message from the host. Waits while the queue is full, until it has room or
    // the link stops (the message is then dropped).
    void Receive(std::vector<std::uint8_t> packet);
    // Ends the worker, closes the prompts; later messages and answers are dropped.
    void Stop();
    // Ends every wait for room in the queue at once and drops later messages; never blocks.
    void StopWaits();

    // Writes the module header {code, kind, third}, applies the control-code rules and posts
    // the message; false when the control object refused it (6038).
    bool SendPacket(std::uint32_t code, std::uint32_t kind, std::uint32_t third,
                    std::vector<std::uint8_t> message);
    bool SendHello();
    bool SendEarlyHello();
    bool SendSourceNode();
    bool SendSftAccepted();
    bool SendHostAccepted();
    bool SendSftStopped();

    // The control code of smart-transfer data that this side sends (0 or 2).
    std::uint32_t NextDataCode() const { return nextDataCode_.load(); }

    // The inbound worker's thread id (tests and asserts).
    std::thread::id WorkerId() const { return workerId_; }

  private:
    struct Item {
        std::vector<std::uint8_t> packet;
        std::function<void()> answer;  // a prompt's answer, when set
    };

    void Run();
    // A packet in order: held behind a prompt, or dispatched.
    void Handle(std::vector<std::uint8_t> packet);
    void Dispatch(std::vector<std::uint8_t> packet);
    void OnRfoData(std::vector<std::uint8_t> packet);
    void OnSftData(std::vector<std::uint8_t> packet);
    void AskDestination(std::vector<std::uint8_t> packet, std::string proposal);
    void AskReplace(const std::string& target, std::vector<std::uint8_t> packet);
    void OnDestinationAnswer(std::uint64_t generation, const DestinationAnswer& answer);
    void OnReplaceAnswer(std::uint64_t generation, ReplaceAnswer answer);
    // The held packet again, then what waited behind it, until a packet is held again.
    void Resume();
    void RefuseHeldForSize();
    // Queues a prompt's answer for the worker (any thread).
    void PostAnswer(std::function<void()> answer);
    // The received wire path under the chosen folder, when it stays inside it.
    std::optional<std::string> Reroot(const std::string& received) const;

    CFTServerCtrl& ctrl_;
    const std::shared_ptr<Prompts> prompts_;
    const std::string home_;
    std::atomic<std::uint32_t> nextDataCode_{0};

    // Inbound queue.
    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<Item> queue_;
    std::size_t queuedBytes_ = 0;
    bool stopping_ = false;
    std::thread worker_;
    std::thread::id workerId_;
    platform::Event workerDone_{platform::ResetMode::Manual, false};

    // The worker's own state.
    bool destinationAsked_ = false;
    bool accepted_ = false;
    bool yesToAll_ = false;
    bool reentry_ = false;
    bool skip_ = false;
    std::string folderWire_;   // the chosen folder on the wire ("C:\..."); empty: none
    std::string folderLocal_;  // the same, local
    std::optional<std::vector<std::uint8_t>> held_;
    std::deque<std::vector<std::uint8_t>> waiting_;
    std::size_t waitingBytes_ = 0;
    std::uint64_t generation_ = 0;  // of the open prompt; an answer of another is dropped
};

}  // namespace ftxuser
