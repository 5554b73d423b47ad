#include "plugins/filexfer/engine/sft_engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/waitable.h"
#include "plugins/common/debug_trace.h"
#include "plugins/common/send_to_window.h"
#include "plugins/filexfer/engine/checksum.h"
#include "plugins/filexfer/engine/drive_map.h"
#include "plugins/filexfer/engine/find_data.h"
#include "plugins/filexfer/engine/frame_codec.h"
#include "plugins/filexfer/engine/path_text.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/worker_thread.h"

namespace ftx {
namespace {

constexpr std::uint64_t kBothHerePiece = 64 * 1024;
constexpr std::uint64_t kPaceSampleBytes = 32 * 1024;
// A destination's written bytes between two starts of their write-back: the disk works while
// the rest arrives, and the flush at the end of a large file is short.
constexpr std::uint64_t kWriteBackBytes = 8 * 1024 * 1024;

std::uint64_t SizeOf(const std::array<std::uint8_t, kFileInfoSize>& info) {
    return std::uint64_t(GetU32(info, finfo::kSizeHigh)) << 32 | GetU32(info, finfo::kSizeLow);
}

bool IsPrime(std::uint32_t v) {
    if (v < 2) return false;
    for (std::uint32_t d = 2; std::uint64_t(d) * d <= v; ++d)
        if (v % d == 0) return false;
    return true;
}

void SetBit(std::vector<std::uint32_t>& bits, std::uint64_t i) { bits[i / 32] |= 1u << (i % 32); }
bool GetBit(const std::vector<std::uint32_t>& bits, std::uint64_t i) {
    return (bits[i / 32] >> (i % 32)) & 1u;
}

double Updated(double rate, double measured) { return (measured + rate) / 2; }

void StoreRate(std::atomic<double>& rate, double measured) {
    if (!(measured > 0) || !std::isfinite(measured)) return;
    double old = rate.load();
    while (!rate.compare_exchange_weak(old, Updated(old, measured))) {
    }
}

double SafeDiv(double a, double b) { return b > 0 ? a / b : 0; }

std::uint32_t Clamp32(double v) {
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// The full blocks of a signature table ({byte sum, CRC-32} per block) by their two sums, for
// the scan of the old copy: an open-addressing table of the distinct pairs, each heading the
// list of its blocks in ascending order. A window of the old copy claims the first block of its
// pair not yet claimed, so equal blocks of the new file are filled in order, each once; a
// block is found only where both sums equal its entry's. One look-up per window, whatever
// the number of blocks that share a byte sum.
class BlockIndex {
  public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    BlockIndex(const std::vector<std::uint32_t>& signatures, std::uint64_t fullBlocks) {
        std::size_t capacity = 16;
        while (capacity < 2 * fullBlocks) capacity <<= 1;
        while ((std::size_t(1) << shift_) < capacity) ++shift_;
        shift_ = 64 - shift_;
        mask_ = capacity - 1;
        slots_.assign(capacity, Slot{});
        next_.assign(static_cast<std::size_t>(fullBlocks), kNone);
        // Inserted from the last block down, each in front of its list: lists ascend.
        for (std::uint64_t i = fullBlocks; i-- > 0;) {
            Slot& slot = Find(signatures[2 * i], signatures[2 * i + 1]);
            slot.used = true;
            slot.sum = signatures[2 * i];
            slot.crc = signatures[2 * i + 1];
            next_[static_cast<std::size_t>(i)] = slot.head;
            slot.head = static_cast<std::uint32_t>(i);
        }
    }

    // The first block with these sums not yet claimed, now claimed; kNone when there is none.
    std::uint32_t Claim(std::uint32_t sum, std::uint32_t crc) {
        Slot& slot = Find(sum, crc);
        const std::uint32_t v = slot.used ? slot.head : kNone;
        if (v != kNone) slot.head = next_[v];
        return v;
    }

  private:
    struct Slot {
        std::uint32_t sum = 0, crc = 0;
        std::uint32_t head = kNone;
        bool used = false;
    };

    // The slot of the pair, or the empty slot where it would go.
    Slot& Find(std::uint32_t sum, std::uint32_t crc) {
        const std::uint64_t key = (std::uint64_t(crc) << 32 | sum) * 0x9E3779B97F4A7C15ull;
        for (std::size_t s = static_cast<std::size_t>(key >> shift_) & mask_;; s = (s + 1) & mask_) {
            Slot& slot = slots_[s];
            if (!slot.used || (slot.sum == sum && slot.crc == crc)) return slot;
        }
    }

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> next_;
    std::size_t mask_ = 0;
    unsigned shift_ = 0;
};

// "report.doc" -> "report.SFT"; a name without an extension gets ".SFT".
std::string TemporaryName(const std::string& name, int variant) {
    const auto dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return variant == 0 ? stem + ".SFT" : stem + "." + std::to_string(variant) + ".SFT";
}

// For a file system that cannot reserve space: the file's size comes from the peer and sizes
// the block tables, so it must at least fit in the folder's free space. 0 or ENOSPC.
int CheckRoomFor(FileOps& files, const std::string& folder, std::uint64_t size) {
    VolumeFacts volume;
    if (int rc = files.StatVolume(folder.empty() ? "/" : folder, volume); rc != 0) return rc;
    const std::uint64_t blocks = volume.blockSize ? size / volume.blockSize + 1 : UINT64_MAX;
    return blocks > volume.freeBlocks ? ENOSPC : 0;
}

}  // namespace

// ---------------------------------------------------------------- records

std::vector<std::uint8_t> BuildSftFileInfo(const SftFileRequest& rq) {
    std::vector<std::uint8_t> r(kSftFileInfoSize, 0);
    PutText(r, sfi::kSourcePath, kPathField, rq.sourcePath);
    PutU32(r, sfi::kSourceRemote, rq.sourceHere ? 0 : 1);
    std::copy(rq.sourceInfo.begin(), rq.sourceInfo.end(), r.begin() + sfi::kSourceInfo);
    PutText(r, sfi::kDestPath, kPathField, rq.destPath);
    PutU32(r, sfi::kDestRemote, rq.destHere ? 0 : 1);
    std::copy(rq.destInfo.begin(), rq.destInfo.end(), r.begin() + sfi::kDestInfo);
    PutU32(r, sfi::kDelta, rq.delta ? 1 : 0);
    PutU32(r, sfi::kJobValue, rq.jobValue);
    PutU32(r, sfi::kPace, rq.pace ? 1 : 0);
    PutU32(r, sfi::kInterval, rq.intervalMs);
    PutU32(r, sfi::kKeepPartial, rq.keepPartial ? 1 : 0);
    return r;
}

namespace {

std::vector<std::uint8_t> NarrowFileInfo(const std::vector<std::uint8_t>& w, bool& fits) {
    std::vector<std::uint8_t> r(kSftOldFileInfoSize, 0);
    std::string src, dst;
    fits = GetText(w, sfi::kSourcePath, kShortPathField, src) &&
           GetText(w, sfi::kDestPath, kShortPathField, dst);
    if (!fits) return r;
    PutText(r, sfi::kOldSourcePath, kShortPathField, src);
    PutU32(r, sfi::kOldSourceRemote, GetU32(w, sfi::kSourceRemote));
    std::copy_n(w.begin() + sfi::kSourceInfo, kFileInfoSize, r.begin() + sfi::kOldSourceInfo);
    PutText(r, sfi::kOldDestPath, kShortPathField, dst);
    PutU32(r, sfi::kOldDestRemote, GetU32(w, sfi::kDestRemote));
    std::copy_n(w.begin() + sfi::kDestInfo, kFileInfoSize, r.begin() + sfi::kOldDestInfo);
    PutU32(r, sfi::kOldDelta, GetU32(w, sfi::kDelta));
    PutU32(r, sfi::kOldJobValue, GetU32(w, sfi::kJobValue));
    PutU32(r, sfi::kOldPace, GetU32(w, sfi::kPace));
    PutU32(r, sfi::kOldInterval, GetU32(w, sfi::kInterval));
    PutU32(r, sfi::kOldKeepPartial, GetU32(w, sfi::kKeepPartial));
    return r;
}

}  // namespace

bool ReadSftFileInfo(std::span<const std::uint8_t> d, SftFileRequest& out, bool& oldLayout) {
    oldLayout = d.size() == kSftOldFileInfoSize;
    if (!oldLayout && d.size() < kSftFileInfoSize) return false;
    const std::size_t pathWidth = oldLayout ? kShortPathField : kPathField;
    using namespace sfi;
    if (!GetText(d, oldLayout ? kOldSourcePath : kSourcePath, pathWidth, out.sourcePath) ||
        !GetText(d, oldLayout ? kOldDestPath : kDestPath, pathWidth, out.destPath))
        return false;
    // The sender's "on the other side" is "here" for this side.
    out.sourceHere = GetU32(d, oldLayout ? kOldSourceRemote : kSourceRemote) != 0;
    out.destHere = GetU32(d, oldLayout ? kOldDestRemote : kDestRemote) != 0;
    std::copy_n(d.begin() + (oldLayout ? kOldSourceInfo : kSourceInfo), kFileInfoSize,
                out.sourceInfo.begin());
    std::copy_n(d.begin() + (oldLayout ? kOldDestInfo : kDestInfo), kFileInfoSize,
                out.destInfo.begin());
    out.delta = GetU32(d, oldLayout ? kOldDelta : kDelta) != 0;
    out.jobValue = GetU32(d, oldLayout ? kOldJobValue : kJobValue);
    out.pace = GetU32(d, oldLayout ? kOldPace : kPace) != 0;
    out.intervalMs = GetU32(d, oldLayout ? kOldInterval : kInterval);
    out.keepPartial = GetU32(d, oldLayout ? kOldKeepPartial : kKeepPartial) != 0;
    return true;
}

bool LocalFileInformation(FileOps& files, const std::string& wirePath,
                          std::array<std::uint8_t, kFileInfoSize>& out) {
    out.fill(0);
    const auto local = WireToLocal(wirePath);
    FileFacts facts;
    if (!local || files.Stat(*local, facts) != 0) return false;
    WriteFileInformation(out, facts, AttributesOf(facts, GetFileNameExt(wirePath)));
    return true;
}

std::uint32_t SftHashTableSize(std::uint64_t lastBlock) {
    std::uint64_t size = 4 * lastBlock;
    if (size < 1021) size = 1021;
    if (size > 0xFFFFFFF0ull) size = 0xFFFFFFF0ull;
    if (size % 2 == 0) ++size;
    auto v = static_cast<std::uint32_t>(size);
    while (v > 1021 && !(v % 4 == 3 && IsPrime(v))) v -= 2;
    return v;
}

double SftEstimateTime(bool delta, std::uint64_t sourceSize, std::uint64_t destSize,
                       bool sourceHere, bool destHere, const SftRates& rates) {
    const double rate = sourceHere && destHere ? 500 : (sourceHere || destHere) ? rates.transfer.load() : 250;
    double data = SafeDiv(double(sourceSize), rate);
    if (!delta) return data;
    const double blocks = double(LastBlockIndex(sourceSize, kSftBlock));
    const double signature = SafeDiv(double(sourceSize), rates.signature.load());
    const double sigSend = SafeDiv(blocks * 8 + 8, rate);
    const double bitmapSend = SafeDiv(std::floor(blocks / 32) * 4 + 1, rate);
    const double scan = SafeDiv(double(sourceSize) + double(destSize), rates.scan.load());
    data /= 2;
    if (sourceSize == destSize) data /= 2;
    return signature + sigSend + bitmapSend + scan + data;
}

// ---------------------------------------------------------------- the instance

struct SftFile {
    SftFileRequest rq;  // this side's view
    bool refused = false;
    bool closed = false;
    std::uint64_t size = 0;
    std::uint64_t last = 0;  // n
    std::uint64_t blocks = 0;
    int srcFd = -1, oldFd = -1, tmpFd = -1;
    std::uint64_t oldSize = 0;
    std::string destLocal, tempLocal, tempWire;
    std::vector<std::uint32_t> signatures;  // {sum, crc} per block
    std::size_t signatureBytes = 0;
    std::vector<std::uint32_t> present;  // destination: blocks present
    std::uint64_t firstMissing = 0;       // destination: no block below it is missing
    std::uint64_t unflushed = 0;          // destination: bytes written since the last write-back
    std::vector<std::uint32_t> reported;  // source: the destination's bitmap
    std::size_t bitmapBytes = 0;
    std::vector<std::uint32_t> sent;  // source: blocks sent
    std::uint64_t bytesReceived = 0, bytesFound = 0;
    std::uint64_t startMs = 0, lastProgressMs = 0;
    std::uint32_t phase = 0;
    // With the pace flag: whether the plug-in's pause event was set when the sender last looked
    // (past the first 32 KiB of a run of the send worker).
    std::atomic<bool> pauseSeen{false};
    double signatureTime = 0, signatureSendTime = 0, scanTime = 0, bitmapSendTime = 0,
           dataTime = 0;
    std::unique_ptr<WorkerThread> signatureWorker, scanWorker, sendWorker;
    std::shared_ptr<FileOps> files;

    ~SftFile() {
        if (srcFd >= 0) files->Close(srcFd);
        if (oldFd >= 0) files->Close(oldFd);
        if (tmpFd >= 0) files->Close(tmpFd);
    }
    bool SourceHere() const { return rq.sourceHere; }
    bool DestHere() const { return rq.destHere; }
    bool BothHere() const { return rq.sourceHere && rq.destHere; }
    std::uint64_t BlockLength(std::uint64_t i) const {
        if (i < last) return kSftBlock;
        const std::uint64_t rest = size - last * kSftBlock;
        return rest;
    }
};

class SftInstance : public std::enable_shared_from_this<SftInstance> {
  public:
    explicit SftInstance(const SftParams& p)
        : params_(p),
          files_(p.files ? p.files : LocalFiles()),
          rates_(p.rates ? p.rates : std::make_shared<SftRates>()),
          window_(static_cast<int>(p.link.window), static_cast<int>(p.link.window)),
          oldMode_(p.oldMode) {}

    ~SftInstance() {
        // An instance dropped without SftEnd still ends its forwarding thread.
        {
            std::lock_guard lock(forwardMutex_);
            forwardStop_ = true;
        }
        forwardWake_.notify_all();
        end_.Set();
        if (forwarder_.joinable()) {
            if (forwarder_.get_id() == std::this_thread::get_id())
                forwarder_.detach();
            else
                forwarder_.join();
        }
    }

    void StartForwarding() {
        forwarder_ = std::thread([this] { Forward(); });
    }
    void Shutdown();
    int GetDataList(std::vector<std::vector<std::uint8_t>>& frames, std::size_t count);
    int PutDataList(std::vector<std::vector<std::uint8_t>> messages, const std::string& sender);
    int GetMsg(std::unique_ptr<SftMessage>& out);
    int SendFile(const SftFileRequest& rq);
    bool OldMode() const { return oldMode_; }

  private:
    using FilePtr = std::shared_ptr<SftFile>;

    int SendPacket(const SftPacketFields& fields, std::span<const std::uint8_t> payload,
                   platform::Event* quit = nullptr);
    // Queues the packet only when the window has room at once; false leaves nothing queued.
    bool TrySendPacket(const SftPacketFields& fields, std::span<const std::uint8_t> payload);
    // The packet's number and its place in the queue, once the window has given it room.
    void QueuePacket(const SftPacketFields& fields, std::span<const std::uint8_t> payload);
    int StartFile(const SftFileRequest& rq, std::int32_t wordA);
    int OpenFile(const FilePtr& f);
    void CloseFile(const FilePtr& f);
    void FinishDestination(const FilePtr& f);
    FilePtr Current() {
        std::lock_guard lock(fileMutex_);
        return file_;
    }

    void Report(const FilePtr& f, std::uint32_t type, std::int32_t a, std::int32_t b,
                std::vector<std::uint8_t> data);
    void ReportResult(const FilePtr& f, std::int32_t code, std::int32_t error);
    void ReportProgress(const FilePtr& f, std::uint64_t done, std::uint64_t total, bool force);
    void Forward();
    std::vector<std::uint8_t> ForwardedPayload(const SftMessage& m) const;
    void QueueReceived(std::unique_ptr<SftMessage> m);

    void SignatureWorker(const FilePtr& f, platform::Event& quit);
    void ScanWorker(const FilePtr& f, platform::Event& quit);
    void SendWorker(const FilePtr& f, platform::Event& quit);
    int OnSignatures(const FilePtr& f, std::span<const std::uint8_t> piece);
    int OnBitmap(const FilePtr& f, std::span<const std::uint8_t> piece);
    int OnData(const FilePtr& f, std::span<const std::uint8_t> data, std::uint8_t flag);
    void SendBitmap(const FilePtr& f, platform::Event& quit);
    void StartSendWorker(const FilePtr& f);
    bool SendWholeNow(const FilePtr& f);
    // The blocks that one data packet carries to the peer.
    std::uint64_t DataBlocksPerPacket() const {
        return std::max<std::uint64_t>(1, (params_.link.maxFrame - kSftPacketHeaderSize) / kSftBlock);
    }

    SftParams params_;
    std::shared_ptr<FileOps> files_;
    std::shared_ptr<SftRates> rates_;
    platform::Event end_{platform::ResetMode::Manual, false};
    platform::Semaphore window_;
    std::mutex outMutex_;
    std::deque<std::vector<std::uint8_t>> out_;
    std::mutex sendMutex_;
    std::uint8_t sequence_ = 0;
    std::mutex receiveMutex_;
    SftSequence expected_;
    std::deque<std::unique_ptr<SftMessage>> received_;
    std::mutex msgMutex_;
    std::atomic<bool> oldMode_;

    std::mutex fileMutex_;
    // Held while a destination's temporary file is created and while it is finished, so that an
    // end that comes during the opening still finds, and removes, the temporary file.
    std::mutex destinationMutex_;
    FilePtr file_;

    std::mutex forwardMutex_;
    std::condition_variable forwardWake_;
    std::deque<std::unique_ptr<SftMessage>> forward_;
    bool forwardStop_ = false;
    bool forwarding_ = false;  // the thread has taken a report and not yet queued it
    std::thread forwarder_;
};

int SftBegin(SftSlot& slot, const SftParams& params) {
    if (slot) return kEngineExists;
    if (!params.dataAvailable || !params.receive || params.link.window == 0 ||
        params.link.maxFrame < kSftMinFrame || params.link.maxFrame > kMaxFrame)
        return kEngineOutOfRange;
    slot = std::make_shared<SftInstance>(params);
    slot->StartForwarding();
    return kEngineOk;
}

int SftEnd(SftSlot& slot) {
    if (!slot) return kEngineNoInstance;
    slot->Shutdown();
    slot.reset();
    return kEngineOk;
}

int SftGetDataList(const SftSlot& slot, std::vector<std::vector<std::uint8_t>>& frames,
                   std::size_t count, platform::Event*) {
    if (!slot) return kEngineNoInstance;
    return slot->GetDataList(frames, count);
}

int SftPutDataList(const SftSlot& slot, std::vector<std::vector<std::uint8_t>> messages,
                   const std::string& sender) {
    if (!slot) return kEngineNoInstance;
    return slot->PutDataList(std::move(messages), sender);
}

int SftGetMsg(const SftSlot& slot, std::unique_ptr<SftMessage>& out) {
    if (!slot) return kEngineNoInstance;
    return slot->GetMsg(out);
}

int SftSendFile(const SftSlot& slot, const SftFileRequest& request) {
    if (!slot) return kEngineNoInstance;
    return slot->SendFile(request);
}

bool SftIsOldMode(const SftSlot& slot) { return slot && slot->OldMode(); }

void SftInstance::Shutdown() {
    // The current file is finished first (a cancelled file reports so), then the rest ends.
    if (FilePtr f = Current()) CloseFile(f);
    end_.Set();
    {
        std::lock_guard lock(forwardMutex_);
        forwardStop_ = true;
    }
    forwardWake_.notify_all();
    if (forwarder_.joinable()) forwarder_.join();
}

int SftInstance::GetDataList(std::vector<std::vector<std::uint8_t>>& frames, std::size_t count) {
    frames.clear();
    std::lock_guard lock(outMutex_);
    while (frames.size() < count && !out_.empty()) {
        if (!frames.empty() && !params_.dataAvailable->Wait(0)) break;
        frames.push_back(std::move(out_.front()));
        out_.pop_front();
        window_.Release();
    }
    return kEngineOk;
}

int SftInstance::GetMsg(std::unique_ptr<SftMessage>& out) {
    std::lock_guard lock(msgMutex_);
    out.reset();
    if (!received_.empty()) {
        out = std::move(received_.front());
        received_.pop_front();
    }
    return kEngineOk;
}

int SftInstance::SendPacket(const SftPacketFields& fields, std::span<const std::uint8_t> payload,
                            platform::Event* quit) {
    if (payload.size() + kSftPacketHeaderSize > params_.link.maxFrame) return kSftBadLength;
    platform::Waitable* waits[3] = {&window_, &end_, quit};
    const std::size_t n = quit ? 3 : 2;
    if (platform::WaitForAny(std::span<platform::Waitable* const>(waits, n), platform::kInfinite) != 0)
        return kEngineEnding;
    QueuePacket(fields, payload);
    return kEngineOk;
}

bool SftInstance::TrySendPacket(const SftPacketFields& fields, std::span<const std::uint8_t> payload) {
    if (payload.size() + kSftPacketHeaderSize > params_.link.maxFrame || end_.IsSet() || !window_.Wait(0))
        return false;
    QueuePacket(fields, payload);
    return true;
}

void SftInstance::QueuePacket(const SftPacketFields& fields, std::span<const std::uint8_t> payload) {
    {
        // Numbered once it has its place in the window, so numbers follow queue order.
        std::lock_guard send(sendMutex_);
        auto frame = BuildSftPacket(fields, payload, sequence_++);
        std::lock_guard lock(outMutex_);
        out_.push_back(std::move(frame));
    }
    params_.dataAvailable->Release();
}

void SftInstance::QueueReceived(std::unique_ptr<SftMessage> m) {
    {
        std::lock_guard lock(msgMutex_);
        received_.push_back(std::move(m));
    }
    params_.receive->Release();
    if (params_.onReceived) params_.onReceived();
}

// Results and progress: the initiator keeps them for SftGetMsg; the other side sends them to
// the initiator. A report goes at once when nothing waits before it and the window has room;
// otherwise the forwarding thread sends it, so that no receiving thread waits for the link.
void SftInstance::Report(const FilePtr& f, std::uint32_t type, std::int32_t a, std::int32_t b,
                         std::vector<std::uint8_t> data) {
    auto m = std::make_unique<SftMessage>();
    m->wordA = a;
    m->wordB = b;
    m->type = type;
    m->data = std::move(data);
    if (params_.notifyWindow != platform::WindowHandle{})
        plugin::SendToWindow(params_.notifyWindow, params_.notifyMessage, 0,
                             std::make_unique<SftMessage>(*m), &end_);
    if (params_.initiator) {
        QueueReceived(std::move(m));
        return;
    }
    if (type == kSftProgress && f && !f->DestHere()) return;  // a pure source keeps its progress
    {
        std::lock_guard lock(forwardMutex_);
        if (forward_.empty() && !forwarding_ &&
            TrySendPacket({m->wordA, m->wordB, m->type, 0}, ForwardedPayload(*m)))
            return;
        forward_.push_back(std::move(m));
    }
    forwardWake_.notify_all();
}

// The report's payload as the initiator reads it: a result in the old layout when the peer
// speaks it.
std::vector<std::uint8_t> SftInstance::ForwardedPayload(const SftMessage& m) const {
    if (m.type != kSftResult || !oldMode_) return m.data;
    std::vector<std::uint8_t> old(kSftOldResultSize, 0);
    std::string s;
    bool fits = true;
    for (auto [from, to] : {std::pair{sres::kSource, sres::kOldSource},
                            std::pair{sres::kDest, sres::kOldDest},
                            std::pair{sres::kTemp, sres::kOldTemp}}) {
        if (!GetText(m.data, from, kShortPathField, s)) fits = false;
        PutText(old, to, kShortPathField, fits ? s : std::string());
    }
    PutU32(old, sres::kOldJobValue, GetU32(m.data, sres::kJobValue));
    return old;
}

void SftInstance::Forward() {
    for (;;) {
        std::unique_ptr<SftMessage> m;
        {
            std::unique_lock lock(forwardMutex_);
            forwarding_ = false;
            forwardWake_.wait(lock, [&] { return forwardStop_ || !forward_.empty(); });
            if (forward_.empty()) return;
            m = std::move(forward_.front());
            forward_.pop_front();
            forwarding_ = true;  // later reports queue behind it
        }
        SendPacket({m->wordA, m->wordB, m->type, 0}, ForwardedPayload(*m));
    }
}

void SftInstance::ReportResult(const FilePtr& f, std::int32_t code, std::int32_t error) {
    std::vector<std::uint8_t> d(kSftResultSize, 0);
    if (f) {
        PutText(d, sres::kSource, kPathField, f->rq.sourcePath);
        PutText(d, sres::kDest, kPathField, f->rq.destPath);
        PutText(d, sres::kTemp, kPathField, f->tempWire);
        PutU32(d, sres::kJobValue, f->rq.jobValue);
    }
    Report(f, kSftResult, code, error, std::move(d));
}

void SftInstance::ReportProgress(const FilePtr& f, std::uint64_t done, std::uint64_t total,
                                 bool force) {
    const std::uint64_t now = platform::SteadyMs();
    const double percent = total == 0 ? 100 : std::min(100.0, double(done) * 100 / double(total));
    {
        std::lock_guard lock(fileMutex_);
        if (!force && percent < 100 && now - f->lastProgressMs < f->rq.intervalMs) return;
        f->lastProgressMs = now;
    }
    const double elapsed = double(now - f->startMs);
    const double left = (100 - percent) / 100;
    double remaining = 0;
    switch (f->phase) {
        case 0:
            remaining = f->signatureSendTime + f->signatureTime * left + f->dataTime +
                        f->bitmapSendTime + f->scanTime;
            break;
        case 1:
            remaining = f->bitmapSendTime + f->dataTime + f->scanTime * left;
            break;
        default: {
            const double have = double(f->bytesFound + f->bytesReceived);
            const double missing = double(f->size) - have;
            remaining = SafeDiv(missing, SafeDiv(have, elapsed));
        }
    }
    std::vector<std::uint8_t> d(kSftProgressSize, 0);
    PutU32(d, 0, f->phase);
    PutU32(d, 4, Clamp32(percent));
    PutU32(d, 8, Clamp32(double(f->bytesReceived)));
    PutU32(d, 12, Clamp32(double(f->bytesFound)));
    PutU32(d, 16, Clamp32(elapsed));
    PutU32(d, 20, Clamp32(remaining));
    PutU32(d, 24, f->rq.jobValue);
    Report(f, kSftProgress, 0, 0, std::move(d));
}

// ---------------------------------------------------------------- files

int SftInstance::SendFile(const SftFileRequest& rq) {
    if (end_.IsSet()) return kEngineEnding;
    if (!rq.sourceHere || !rq.destHere) {
        std::vector<std::uint8_t> info = BuildSftFileInfo(rq);
        if (oldMode_) {
            bool fits = false;
            info = NarrowFileInfo(info, fits);
            if (!fits) return kSftOutOfRange;
        }
        if (int rc = SendPacket({0, 0, kSftFileInfo, 0}, info); rc != kEngineOk) return rc;
    }
    if (rq.sourceHere || rq.destHere) {
        const int rc = StartFile(rq, 0);
        if (rc != kSftSuccess && rc != kSftFinished && !rq.sourceHere)
            SendPacket({0, 0, kSftEndOfFile, 0}, {});
    }
    return kEngineOk;
}

int SftInstance::StartFile(const SftFileRequest& rq, std::int32_t wordA) {
    if (FilePtr previous = Current()) CloseFile(previous);
    auto f = std::make_shared<SftFile>();
    f->files = files_;
    f->rq = rq;
    f->size = SizeOf(rq.sourceInfo);
    f->last = LastBlockIndex(f->size, kSftBlock);
    f->blocks = f->last + 1;
    f->startMs = platform::SteadyMs();
    {
        std::lock_guard lock(receiveMutex_);
        expected_.FileStarted();
    }
    {
        std::lock_guard lock(fileMutex_);
        file_ = f;
    }
    if (wordA == kSftCancelled) {
        // The receiving user refused the file: no file activity.
        f->refused = true;
        ReportResult(f, kSftFinished, kSftCancelled);
        return kSftCancelled;
    }
    std::unique_lock opening(destinationMutex_);
    {
        // Ended before its file was opened: nothing is created for it.
        std::lock_guard lock(fileMutex_);
        if (f->closed) return kSftCancelled;
    }
    if (int rc = OpenFile(f); rc != kSftSuccess) {
        {
            std::lock_guard lock(fileMutex_);
            f->closed = true;
        }
        if (f->tmpFd >= 0) {
            files_->Close(f->tmpFd);
            f->tmpFd = -1;
            files_->Unlink(f->tempLocal);
        }
        ReportResult(f, rc, 0);
        return rc;
    }
    opening.unlock();
    // Tables and estimates. Data packets read the tables under the file lock, and one may come
    // as soon as the temporary file is open: until the tables are made it is ignored.
    const std::size_t words = static_cast<std::size_t>(f->last / 32 + 1);
    {
        std::lock_guard lock(fileMutex_);
        f->present.assign(words, 0);
        f->reported.assign(words, 0);
        f->sent.assign(words, 0);
        if (rq.delta) f->signatures.assign(static_cast<std::size_t>(2 * f->blocks), 0);
    }
    const double rate = f->BothHere() ? 500 : rates_->transfer.load();
    f->dataTime = SafeDiv(double(f->size), rate);
    if (rq.delta) {
        f->signatureTime = SafeDiv(double(f->size), rates_->signature.load());
        f->signatureSendTime = SafeDiv(double(f->blocks * 8), rate);
        f->scanTime = SafeDiv(double(f->size + f->oldSize), rates_->scan.load());
        f->bitmapSendTime = SafeDiv(double(words * 4), rate);
        f->dataTime /= 2;
    }
    if (f->size == 0) {
        if (f->DestHere()) CloseFile(f);
        return kSftFinished;
    }
    if (f->SourceHere()) {
        auto self = shared_from_this();
        if (rq.delta)
            f->signatureWorker = std::make_unique<WorkerThread>(
                [self, f](platform::Event& quit) { self->SignatureWorker(f, quit); });
        else if (!SendWholeNow(f))
            StartSendWorker(f);
    }
    return kSftSuccess;
}

int SftInstance::OpenFile(const FilePtr& f) {
    if (f->SourceHere()) {
        const auto local = WireToLocal(f->rq.sourcePath);
        if (!local || files_->OpenRead(*local, f->srcFd) != 0) return kSftOpenSourceFailed;
        // The size comes from the file information, which the peer may have sent: the block
        // tables are sized by it and the blocks are read up to it, so the file must hold it.
        FileFacts facts;
        if (files_->Stat(*local, facts) != 0 || facts.size < f->size) return kSftOpenSourceFailed;
    }
    if (!f->DestHere()) return kSftSuccess;
    const auto dest = WireToLocal(f->rq.destPath);
    if (!dest) return kSftTempFailed;
    f->destLocal = *dest;
    FileFacts old;
    const bool exists = files_->Stat(*dest, old) == 0 && !old.isDir;
    if (f->rq.delta && f->size > 0) {
        if (!exists || files_->OpenRead(*dest, f->oldFd) != 0) return kSftOpenDestFailed;
        f->oldSize = old.size;
    }
    // The temporary file: the destination's name with the extension "SFT", created new (never
    // over an existing file or through a link); another free ".SFT" name when that is taken.
    const std::string folder = dest->substr(0, dest->find_last_of('/'));
    const std::string name = dest->substr(dest->find_last_of('/') + 1);
    int rc = EEXIST;
    for (int variant = 0; rc == EEXIST && variant < 1000; ++variant) {
        const std::string tempName = TemporaryName(name, variant);
        f->tempLocal = (folder.empty() ? std::string() : folder) + "/" + tempName;
        rc = files_->CreateExclusive(f->tempLocal, 0666, f->tmpFd);
        if (rc == 0) {
            f->tempWire = GetDriveDir(f->rq.destPath) + platform::Utf8ToCp1252(tempName).value_or("");
        }
    }
    if (rc != 0) return rc == ENOSPC ? kSftDiskFull : kSftTempFailed;
    if (exists && !old.isLink) files_->SetFileMode(f->tmpFd, (old.mode & 07777) | 0200);
    rc = files_->Reserve(f->tmpFd, f->size);
    if (rc == EOPNOTSUPP) rc = CheckRoomFor(*files_, folder, f->size);
    if (rc == ENOSPC || rc == EDQUOT) return kSftDiskFull;
    if (rc == EFBIG) return kSftTooLarge;
    if (rc != 0) return kSftTempFailed;
    return kSftSuccess;
}

void SftInstance::CloseFile(const FilePtr& f) {
    std::unique_ptr<WorkerThread> a, b, c;
    {
        std::lock_guard lock(fileMutex_);
        if (f->closed) return;
        f->closed = true;
        a = std::move(f->signatureWorker);
        b = std::move(f->scanWorker);
        c = std::move(f->sendWorker);
    }
    a.reset();
    b.reset();
    c.reset();
    if (f->refused) return;
    if (f->DestHere()) {
        std::lock_guard opening(destinationMutex_);
        FinishDestination(f);
    }
}

void SftInstance::FinishDestination(const FilePtr& f) {
    const bool complete = f->bytesFound + f->bytesReceived >= f->size;
    if (f->tmpFd < 0) return;
    if (!complete) {
        files_->Close(f->tmpFd);
        f->tmpFd = -1;
        if (!f->rq.keepPartial) files_->Unlink(f->tempLocal);
        ReportResult(f, kSftCancelled, 0);
        return;
    }
    const std::uint32_t attributes = GetU32(f->rq.sourceInfo, finfo::kAttributes);
    const timespec access = FromFileTime(GetU64(f->rq.sourceInfo, finfo::kAccess));
    const timespec write = FromFileTime(GetU64(f->rq.sourceInfo, finfo::kWrite));
    int rc = files_->SetFileTimes(f->tmpFd, access, write);
    // A file that takes the place of another reaches the disk before it takes the name, so a
    // crash leaves either the old file or the whole new one. A new file is left to the
    // system's write-back, as any copy is: waiting for the disk on every file would make a
    // folder of small files crawl.
    FileFacts existing;
    const bool replaces = files_->Lstat(f->destLocal, existing) == 0;
    if (rc == 0 && replaces) rc = files_->Sync(f->tmpFd);
    const int closed = files_->Close(f->tmpFd);
    if (rc == 0) rc = closed;
    f->tmpFd = -1;
    if (rc != 0) {
        files_->Unlink(f->tempLocal);
        ReportResult(f, rc == ENOSPC ? kSftDiskFull : kSftRenameFailed, platform::FromErrno(rc));
        return;
    }
    // Renamed over the destination in one step: the old file stays until the new one is whole.
    rc = files_->Rename(f->tempLocal, f->destLocal, false);
    if (rc != 0) {
        ReportResult(f, kSftRenameFailed, platform::FromErrno(rc));
        return;
    }
    if (replaces) files_->SyncDir(f->destLocal.substr(0, std::max<std::size_t>(1, f->destLocal.find_last_of('/'))));
    FileFacts now;
    if (files_->Lstat(f->destLocal, now) == 0) {
        const mode_t mode = (attributes & kAttrReadOnly) ? (now.mode & 07777 & ~0222)
                                                         : ((now.mode & 07777) | 0200);
        files_->Chmod(f->destLocal, mode);
    }
    ReportResult(f, kSftFinished, 0);
}

// ---------------------------------------------------------------- source side

void SftInstance::SignatureWorker(const FilePtr& f, platform::Event& quit) {
    f->phase = 0;
    std::vector<std::uint8_t> buffer(1 << 20);
    std::vector<std::uint32_t> table(static_cast<std::size_t>(2 * f->blocks), 0);
    const std::uint64_t start = platform::SteadyMs();
    for (std::uint64_t off = 0; off < f->size;) {
        if (quit.IsSet()) return;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), f->size - off));
        if (files_->ReadAt(f->srcFd, off, {buffer.data(), n}) != 0) return;
        for (std::size_t p = 0; p < n; p += kSftBlock) {
            const std::size_t len = std::min<std::size_t>(kSftBlock, n - p);
            const std::uint64_t i = (off + p) / kSftBlock;
            table[2 * i] = ByteSum({buffer.data() + p, len});
            table[2 * i + 1] = Crc32Update({buffer.data() + p, len});
        }
        off += n;
        ReportProgress(f, off, f->size, false);
    }
    StoreRate(rates_->signature, SafeDiv(double(f->size), double(platform::SteadyMs() - start)));
    if (f->BothHere()) {
        OnSignatures(f, {reinterpret_cast<const std::uint8_t*>(table.data()), table.size() * 4});
        return;
    }
    // In pieces of at most one payload, whole entries each.
    const std::size_t piece = ((params_.link.maxFrame - kSftPacketHeaderSize) / 8) * 8;
    std::vector<std::uint8_t> bytes(table.size() * 4);
    for (std::size_t i = 0; i < table.size(); ++i) PutU32(bytes, i * 4, table[i]);
    for (std::size_t off = 0; off < bytes.size(); off += piece) {
        if (quit.IsSet()) return;
        const std::size_t n = std::min(piece, bytes.size() - off);
        if (SendPacket({0, 0, kSftSignatures, 0}, {bytes.data() + off, n}, &quit) != kEngineOk) return;
    }
}

int SftInstance::OnBitmap(const FilePtr& f, std::span<const std::uint8_t> piece) {
    bool complete = false;
    {
        std::lock_guard lock(fileMutex_);
        const std::size_t total = f->reported.size() * 4;
        if (piece.size() % 4 != 0 || f->bitmapBytes + piece.size() > total) return kSftBadLength;
        for (std::size_t i = 0; i < piece.size(); i += 4)
            f->reported[(f->bitmapBytes + i) / 4] = GetU32(piece, i);
        f->bitmapBytes += piece.size();
        complete = f->bitmapBytes == total;
        if (complete && !f->BothHere()) {
            f->bytesFound = 0;
            for (std::uint64_t i = 0; i < f->blocks; ++i)
                if (GetBit(f->reported, i)) f->bytesFound += f->BlockLength(i);
        }
    }
    if (!complete) return kEngineOk;
    f->phase = 2;
    if (f->bytesFound >= f->size) {
        ReportProgress(f, f->size, f->size, true);
        CloseFile(f);
        return kEngineOk;
    }
    StartSendWorker(f);
    return kEngineOk;
}

void SftInstance::StartSendWorker(const FilePtr& f) {
    auto self = shared_from_this();
    std::unique_ptr<WorkerThread> old;
    {
        // Started under the lock, so that a file closed meanwhile never gets a worker.
        std::lock_guard lock(fileMutex_);
        if (f->closed) return;
        old = std::move(f->sendWorker);
        f->sendWorker = std::make_unique<WorkerThread>(
            [self, f](platform::Event& quit) { self->SendWorker(f, quit); });
    }
}

// A file that fits one data packet goes out at once, behind its information, when the window
// has room: a folder of small files starts no thread per file. False leaves the file to the
// send worker, which meets any failure here again and handles it.
bool SftInstance::SendWholeNow(const FilePtr& f) {
    if (f->DestHere() || f->blocks > DataBlocksPerPacket()) return false;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(f->size));
    if (files_->ReadAt(f->srcFd, 0, buffer) != 0) return false;
    {
        std::lock_guard lock(fileMutex_);
        if (f->closed) return true;
        f->phase = 2;
        if (!TrySendPacket({0, 0, kSftData, 1}, buffer)) return false;
        for (std::uint64_t i = 0; i < f->blocks; ++i) SetBit(f->sent, i);
    }
    CloseFile(f);
    return true;
}

void SftInstance::SendWorker(const FilePtr& f, platform::Event& quit) {
    f->phase = 2;
    const std::uint64_t perPacket = f->BothHere() ? kBothHerePiece / kSftBlock : DataBlocksPerPacket();
    const std::uint64_t start = platform::SteadyMs();
    std::uint64_t sentBytes = 0;
    std::vector<std::uint8_t> buffer;
    std::uint64_t first = 0;
    for (;;) {
        if (quit.IsSet()) return;
        std::uint64_t count = 0, length = 0;
        {
            std::lock_guard lock(fileMutex_);
            if (f->closed) return;
            while (first < f->blocks && (GetBit(f->reported, first) || GetBit(f->sent, first))) ++first;
            while (first + count < f->blocks && count < perPacket &&
                   !GetBit(f->reported, first + count) && !GetBit(f->sent, first + count)) {
                SetBit(f->sent, first + count);
                length += f->BlockLength(first + count);
                ++count;
            }
        }
        if (count == 0) break;
        if (f->rq.pace && sentBytes > kPaceSampleBytes && params_.pause) f->pauseSeen = params_.pause->IsSet();
        buffer.resize(static_cast<std::size_t>(length));
        if (files_->ReadAt(f->srcFd, first * kSftBlock, buffer) != 0) return;
        const std::uint8_t flag = first + count - 1 == f->last ? 1 : 0;
        if (f->BothHere()) {
            OnData(f, buffer, flag);
        } else {
            const int rc = SendPacket({0, 0, kSftData, flag}, buffer, &quit);
            if (rc != kEngineOk) {
                plugin::DebugLog(plugin::kTraceImportant, ">>>>>> SendDats - rv != SFT_SUCCESS rv = %d\n", rc);
                return;
            }
        }
        sentBytes += length;
        first += count;
    }
    const std::uint64_t ran = platform::SteadyMs() - start;
    if (ran > 4000 && !f->BothHere()) StoreRate(rates_->transfer, SafeDiv(double(sentBytes), double(ran)));
    if (!f->DestHere()) CloseFile(f);
}

// ---------------------------------------------------------------- destination side

int SftInstance::OnSignatures(const FilePtr& f, std::span<const std::uint8_t> piece) {
    bool complete = false;
    {
        std::lock_guard lock(fileMutex_);
        const std::size_t total = f->signatures.size() * 4;
        if (!f->rq.delta || piece.size() % 4 != 0 || f->signatureBytes + piece.size() > total)
            return kSftBadLength;
        for (std::size_t i = 0; i < piece.size(); i += 4)
            f->signatures[(f->signatureBytes + i) / 4] = GetU32(piece, i);
        f->signatureBytes += piece.size();
        complete = f->signatureBytes == total;
        if (complete && !f->closed) {
            auto self = shared_from_this();
            f->scanWorker = std::make_unique<WorkerThread>(
                [self, f](platform::Event& quit) { self->ScanWorker(f, quit); });
        }
    }
    return kEngineOk;
}

void SftInstance::ScanWorker(const FilePtr& f, platform::Event& quit) {
    f->phase = 1;
    const std::uint64_t start = platform::SteadyMs();
    // The full blocks of the table by their two sums.
    const std::uint64_t fullBlocks = f->size % kSftBlock == 0 ? f->blocks : f->last;
    BlockIndex index(f->signatures, fullBlocks);
    // Slide over the old copy: a block is found only where both its byte sum and its CRC-32
    // equal the entry's.
    const std::uint64_t oldSize = f->oldSize;
    if (oldSize >= kSftBlock) {
        constexpr std::size_t kChunk = 1 << 20;
        std::vector<std::uint8_t> buf;
        std::uint64_t bufStart = 0;
        auto load = [&](std::uint64_t from) -> bool {
            const std::uint64_t n = std::min<std::uint64_t>(kChunk + kSftBlock + 1, oldSize - from);
            buf.resize(static_cast<std::size_t>(n));
            bufStart = from;
            return files_->ReadAt(f->oldFd, from, buf) == 0;
        };
        if (!load(0)) goto scanned;
        {
            RollingCrc32 crc(kSftBlock);
            std::uint64_t p = 0;
            auto at = [&](std::uint64_t pos) { return buf[static_cast<std::size_t>(pos - bufStart)]; };
            auto restart = [&](std::uint64_t pos, std::uint32_t& sum) -> bool {
                if (pos + kSftBlock > bufStart + buf.size() && !load(pos)) return false;
                const std::uint8_t* w = buf.data() + (pos - bufStart);
                sum = ByteSum({w, kSftBlock});
                crc.Start(w);
                return true;
            };
            std::uint32_t sum = 0;
            if (!restart(0, sum)) goto scanned;
            std::uint64_t nextCheck = 64 * 1024;
            while (p + kSftBlock <= oldSize) {
                bool matched = false;
                if (const std::uint32_t v = index.Claim(sum, crc.Value()); v != BlockIndex::kNone) {
                    std::lock_guard lock(fileMutex_);
                    if (f->closed) return;
                    const std::uint8_t* w = buf.data() + (p - bufStart);
                    if (files_->WriteAt(f->tmpFd, std::uint64_t(v) * kSftBlock, {w, kSftBlock}) != 0)
                        return;
                    SetBit(f->present, v);
                    f->bytesFound += kSftBlock;
                    matched = true;
                }
                if (matched) {
                    p += kSftBlock;
                    if (p + kSftBlock > oldSize) break;
                    if (!restart(p, sum)) break;
                } else {
                    if (p + kSftBlock >= oldSize) break;
                    if (p + kSftBlock >= bufStart + buf.size()) {
                        if (!load(p)) break;
                    }
                    const std::uint8_t out = at(p), in = at(p + kSftBlock);
                    sum += std::uint32_t(in) - std::uint32_t(out);
                    crc.Roll(out, in);
                    ++p;
                }
                if (p >= nextCheck) {
                    nextCheck = p + 64 * 1024;
                    if (quit.IsSet()) return;
                    ReportProgress(f, p, oldSize, false);
                }
            }
        }
    }
scanned:
    if (quit.IsSet()) return;
    StoreRate(rates_->scan, SafeDiv(double(f->size + oldSize), double(platform::SteadyMs() - start)));
    ReportProgress(f, oldSize, oldSize, true);
    f->phase = 2;
    SendBitmap(f, quit);
}

void SftInstance::SendBitmap(const FilePtr& f, platform::Event& quit) {
    std::vector<std::uint8_t> bytes;
    bool covered = false;
    {
        std::lock_guard lock(fileMutex_);
        bytes.resize(f->present.size() * 4);
        for (std::size_t i = 0; i < f->present.size(); ++i) PutU32(bytes, i * 4, f->present[i]);
        covered = f->bytesFound >= f->size;
    }
    if (f->BothHere()) {
        OnBitmap(f, bytes);
    } else {
        const std::size_t piece = ((params_.link.maxFrame - kSftPacketHeaderSize) / 4) * 4;
        for (std::size_t off = 0; off < bytes.size(); off += piece) {
            if (quit.IsSet()) return;
            const std::size_t n = std::min(piece, bytes.size() - off);
            if (SendPacket({0, 0, kSftBitmap, 0}, {bytes.data() + off, n}, &quit) != kEngineOk) return;
        }
    }
    // Every block was found: no data will come, so the destination finishes by itself.
    if (covered && !f->BothHere()) CloseFile(f);
}

int SftInstance::OnData(const FilePtr& f, std::span<const std::uint8_t> data, std::uint8_t flag) {
    bool done = false;
    {
        std::lock_guard lock(fileMutex_);
        if (f->closed || f->tmpFd < 0 || f->present.empty()) return kEngineOk;
        // Blocks only ever become present, so the first missing one never moves back.
        std::uint64_t& first = f->firstMissing;
        while (first < f->blocks && GetBit(f->present, first)) ++first;
        const std::uint64_t count = (data.size() + kSftBlock - 1) / kSftBlock;
        if (count == 0 || first + count > f->blocks) return kSftBadLength;
        std::uint64_t expected = 0;
        for (std::uint64_t i = first; i < first + count; ++i) {
            if (GetBit(f->present, i)) return kSftBadLength;
            expected += f->BlockLength(i);
        }
        if (expected != data.size()) return kSftBadLength;
        if (files_->WriteAt(f->tmpFd, first * kSftBlock, data) != 0) return kEngineOk;
        for (std::uint64_t i = first; i < first + count; ++i) SetBit(f->present, i);
        f->bytesReceived += data.size();
        f->unflushed += data.size();
        if (f->unflushed >= kWriteBackBytes) {
            f->unflushed = 0;
            files_->StartWriteBack(f->tmpFd);
        }
        done = f->bytesFound + f->bytesReceived >= f->size;
        f->phase = 2;
    }
    (void)flag;
    ReportProgress(f, f->bytesFound + f->bytesReceived, f->size, done);
    if (done) {
        const double ticks = double(platform::SteadyMs() - f->startMs);
        if (!f->BothHere()) StoreRate(rates_->transfer, SafeDiv(double(f->bytesReceived), ticks));
        CloseFile(f);
    }
    return kEngineOk;
}

// ---------------------------------------------------------------- receiving

int SftInstance::PutDataList(std::vector<std::vector<std::uint8_t>> messages,
                             const std::string& sender) {
    const FrameLimits limits{params_.link.headerRoom, params_.link.maxFrame, params_.link.tailRoom};
    int result = kEngineOk;
    for (auto& message : messages) {
        SftPacketView view;
        int rc = CheckSftPacket(message, limits, view);
        if (rc == kEngineOk) {
            std::lock_guard lock(receiveMutex_);
            rc = expected_.Accept(view.fields.type, view.sequence);
        }
        if (rc != kEngineOk) {
            if (result == kEngineOk) result = rc;
            continue;
        }
        const std::uint32_t type = view.fields.type;
        FilePtr f = Current();
        switch (type) {
            case kSftFileInfo: {
                SftFileRequest rq;
                bool old = false;
                if (!ReadSftFileInfo(view.payload, rq, old)) {
                    rc = kSftBadLength;
                    break;
                }
                // The peer is one end of the file, so exactly one end is here: a record that
                // names neither (or both) is refused before anything is sized by it.
                if (rq.sourceHere == rq.destHere) {
                    rc = kSftBadLength;
                    break;
                }
                if (old) oldMode_ = true;
                StartFile(rq, view.fields.wordA);
                break;
            }
            case kSftResult:
            case kSftProgress: {
                auto m = std::make_unique<SftMessage>();
                m->wordA = view.fields.wordA;
                m->wordB = view.fields.wordB;
                m->type = type;
                m->senderNode = sender;
                m->data.assign(view.payload.begin(), view.payload.end());
                if (type == kSftResult && m->data.size() == kSftOldResultSize) {
                    oldMode_ = true;
                    std::vector<std::uint8_t> wide(kSftResultSize, 0);
                    std::copy_n(m->data.begin() + sres::kOldSource, 260, wide.begin() + sres::kSource);
                    std::copy_n(m->data.begin() + sres::kOldDest, 260, wide.begin() + sres::kDest);
                    std::copy_n(m->data.begin() + sres::kOldTemp, 260, wide.begin() + sres::kTemp);
                    PutU32(wide, sres::kJobValue, GetU32(m->data, sres::kOldJobValue));
                    m->data = std::move(wide);
                }
                QueueReceived(std::move(m));
                break;
            }
            case kSftEndOfFile:
                if (f) CloseFile(f);
                break;
            case kSftSignatures:
                if (f && !f->closed && f->DestHere()) rc = OnSignatures(f, view.payload);
                break;
            case kSftBitmap:
                if (f && !f->closed && f->SourceHere()) rc = OnBitmap(f, view.payload);
                break;
            case kSftData:
                if (f && !f->closed && f->DestHere()) rc = OnData(f, view.payload, view.fields.flag);
                break;
            default:
                break;
        }
        if (rc != kEngineOk && result == kEngineOk) result = rc;
    }
    return result;
}

}  // namespace ftx
