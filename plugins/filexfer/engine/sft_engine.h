// The smart-file-transfer engine: one instance per session, one file at a time. The source
// side cuts the file into 512-byte blocks; with delta, it sends a table of two sums per
// block, the destination finds those blocks anywhere in its old copy and answers with a
// bitmap of what it has, and the source sends only the rest. The destination writes into a
// temporary file beside the destination (created exclusively, space reserved), which is
// flushed and renamed over the destination only when every byte is there; anything less
// leaves the old destination exactly as it was.
//
// The slot holds one reference to the instance and every worker another, so SftEnd waits
// within bounds and the instance lives until its last worker has ended.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/semaphore.h"
#include "platform/window_messages.h"
#include "plugins/filexfer/engine/file_ops.h"
#include "plugins/filexfer/engine/records.h"

namespace ftx {

inline constexpr std::uint32_t kSftBlock = 512;

// Result codes (type-1 word A).
enum : std::int32_t {
    kSftSuccess = 0,
    kSftFinished = 1,
    kSftOutOfRange = 7,
    kSftCreateFailed = 12,
    kSftOpenSourceFailed = 13,
    kSftOpenDestFailed = 15,
    kSftTempFailed = 17,
    kSftAccessDenied = 20,
    kSftRenameFailed = 21,
    kSftTooLarge = 26,
    kSftDiskFull = 27,
    kSftCancelled = 28,
};

// The rate estimates shared by every session of the plug-in, in bytes per millisecond.
struct SftRates {
    std::atomic<double> signature{10};
    std::atomic<double> scan{20};
    std::atomic<double> transfer{2};
};

class SftInstance;
using SftSlot = std::shared_ptr<SftInstance>;

struct SftParams {
    bool initiator = true;
    EngineLinkValues link;
    std::shared_ptr<platform::Semaphore> dataAvailable;
    std::shared_ptr<platform::Semaphore> receive;
    // Called after each release of `receive`, on the thread that queued the message: for a
    // reader that is woken by its own event loop rather than by a wait on the semaphore.
    // It must not block and must not call into the engine.
    std::function<void()> onReceived;
    std::shared_ptr<SftRates> rates;
    platform::WindowHandle notifyWindow{};
    std::uint32_t notifyMessage = 0;
    std::shared_ptr<platform::Event> pause;
    bool oldMode = false;
    std::shared_ptr<FileOps> files;
};

// A message for SftGetMsg: a result or progress record (from the peer, or of this side).
struct SftMessage {
    std::int32_t wordA = 0;
    std::int32_t wordB = 0;
    std::uint32_t type = 0;
    std::string senderNode;
    std::vector<std::uint8_t> data;
};

struct SftFileRequest {
    std::string sourcePath;  // wire form
    bool sourceHere = true;
    std::array<std::uint8_t, kFileInfoSize> sourceInfo{};
    std::string destPath;
    bool destHere = true;
    std::array<std::uint8_t, kFileInfoSize> destInfo{};
    bool delta = false;
    std::uint32_t jobValue = 0;
    bool pace = false;
    std::uint32_t intervalMs = 1000;
    bool keepPartial = false;
};

inline constexpr std::uint32_t kSftEndWaitMs = 30000;

int SftBegin(SftSlot& slot, const SftParams& params);
int SftEnd(SftSlot& slot);
int SftGetDataList(const SftSlot& slot, std::vector<std::vector<std::uint8_t>>& frames,
                   std::size_t count, platform::Event* stop);
// 0, or the first refusal: 23, 24 or 25.
int SftPutDataList(const SftSlot& slot, std::vector<std::vector<std::uint8_t>> messages,
                   const std::string& sender);
int SftGetMsg(const SftSlot& slot, std::unique_ptr<SftMessage>& out);
int SftSendFile(const SftSlot& slot, const SftFileRequest& request);
bool SftIsOldMode(const SftSlot& slot);

// Estimated ticks for one file.
double SftEstimateTime(bool delta, std::uint64_t sourceSize, std::uint64_t destSize,
                       bool sourceHere, bool destHere, const SftRates& rates);
// The probe table's size for last block index n: 4n, at least 1021, odd, lowered to a prime of
// the form 4k + 3 (or 1021).
std::uint32_t SftHashTableSize(std::uint64_t lastBlock);

// The 52-byte file information of a local file named by its wire path; false when missing.
bool LocalFileInformation(FileOps& files, const std::string& wirePath,
                          std::array<std::uint8_t, kFileInfoSize>& out);

// Record layouts.
std::vector<std::uint8_t> BuildSftFileInfo(const SftFileRequest& request);
// Reads a file information (either layout) from the sender's view into this side's view.
bool ReadSftFileInfo(std::span<const std::uint8_t> data, SftFileRequest& out, bool& oldLayout);

}  // namespace ftx
