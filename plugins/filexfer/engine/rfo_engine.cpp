#include "plugins/filexfer/engine/rfo_engine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/waitable.h"
#include "plugins/common/debug_trace.h"
#include "plugins/common/send_to_window.h"
#include "plugins/filexfer/engine/drive_map.h"
#include "plugins/filexfer/engine/find_data.h"
#include "plugins/filexfer/engine/frame_codec.h"
#include "plugins/filexfer/engine/old_layout.h"
#include "plugins/filexfer/engine/path_text.h"

namespace ftx {

class RfoInstance : public std::enable_shared_from_this<RfoInstance> {
  public:
    explicit RfoInstance(const RfoParams& p)
        : params_(p),
          files_(p.files ? p.files : LocalFiles()),
          window_(static_cast<int>(p.link.window), static_cast<int>(p.link.window)),
          oldMode_(p.oldMode) {}

    platform::Event& End() { return end_; }
    bool OldMode() const { return oldMode_.load(); }
    std::uint32_t PerReply() const { return RfoEntriesPerReply(params_.link.maxFrame); }

    int GetDataList(std::vector<std::vector<std::uint8_t>>& frames, std::size_t count,
                    platform::Event* stop);
    int PutDataList(std::vector<std::vector<std::uint8_t>> messages, const std::string& sender);
    int GetMsg(std::unique_ptr<RfoRecord>& out);
    int Request(const RfoRecord& request, bool local);
    void Shutdown();

  private:
    // Where an executor's replies go.
    struct Sink {
        bool local;
    };
    int Emit(const Sink& sink, RfoRecord& reply);
    int SendFrame(RfoRecord record);
    void QueueReply(std::unique_ptr<RfoRecord> reply);
    void Notify(std::uintptr_t wParam, const RfoRecord& record);
    void Execute(std::unique_ptr<RfoRecord> request, bool local);
    template <typename Body>
    void StartWorker(Body body);

    static RfoRecord FreshReply(std::uint32_t type, bool local);
    void ExecSysInfo(const RfoRecord& rq, const Sink& s);
    void ExecDrives(const RfoRecord& rq, const Sink& s);
    void ExecFind(const RfoRecord& rq, const Sink& s);
    int FindLevel(const std::string& wireFolder, std::uint32_t d, std::uint32_t f,
                  std::uint32_t mode, std::uint32_t value, const Sink& s);
    void ExecLabel(const RfoRecord& rq, const Sink& s);
    void ExecCurDir(const RfoRecord& rq, const Sink& s);
    void ExecMkdir(const RfoRecord& rq, const Sink& s);
    void ExecRmdir(const RfoRecord& rq, const Sink& s);
    int RemoveTree(const std::string& local, double& bytes);
    void ExecSearch(const RfoRecord& rq, const Sink& s);
    void ExecCopy(const RfoRecord& rq, const Sink& s);
    void ExecMove(const RfoRecord& rq, const Sink& s);
    void ExecDelete(const RfoRecord& rq, const Sink& s);
    int DeleteOne(const std::string& local);
    void ExecSetInfo(const RfoRecord& rq, const Sink& s);
    void ExecLaunch(const RfoRecord& rq, const Sink& s);
    int CopyThroughTemporary(const std::string& from, const std::string& to, bool noReplace);

    RfoParams params_;
    std::shared_ptr<FileOps> files_;
    platform::Event end_{platform::ResetMode::Manual, false};
    platform::Semaphore window_;
    std::mutex outMutex_;
    std::deque<std::vector<std::uint8_t>> out_;
    std::mutex replyMutex_;
    std::deque<std::unique_ptr<RfoRecord>> replies_;
    std::mutex sendMutex_;  // numbers frames in queue order
    std::uint8_t sequence_ = 0;
    std::atomic<bool> oldMode_;
    std::atomic<bool> cancelNextCreate_{false};
    std::mutex curDirMutex_;
    std::map<char, std::string> curDirs_;  // wire form, per drive letter

  public:
    // Live workers; RfoEnd waits for them to reach 0 (bounded).
    std::mutex workersMutex_;
    std::condition_variable workersIdle_;
    int workers_ = 0;
};

std::uint32_t RfoEntriesPerReply(std::uint32_t maxFrame) {
    return maxFrame > 41 + kFindDataSize ? (maxFrame - 41) / kFindDataSize : 1;
}

// ---------------------------------------------------------------- API

int RfoBegin(RfoSlot& slot, const RfoParams& params) {
    if (slot) return kEngineExists;
    if (!params.dataAvailable || !params.receive || params.link.window == 0) return 7;
    slot = std::make_shared<RfoInstance>(params);
    return kEngineOk;
}

int RfoEnd(RfoSlot& slot) {
    if (!slot) return kEngineNoInstance;
    slot->Shutdown();
    slot.reset();
    return kEngineOk;
}

void RfoInstance::Shutdown() {
    end_.Set();
    std::unique_lock lock(workersMutex_);
    if (!workersIdle_.wait_for(lock, std::chrono::milliseconds(kRfoEndWaitMs),
                               [&] { return workers_ == 0; }))
        plugin::DebugLog(plugin::kTraceImportant, "RfoEnd(), workers still running!\n");
}

int RfoGetDataList(const RfoSlot& slot, std::vector<std::vector<std::uint8_t>>& frames,
                   std::size_t count, platform::Event* stop) {
    if (!slot) return kEngineNoInstance;
    return slot->GetDataList(frames, count, stop);
}

int RfoPutDataList(const RfoSlot& slot, std::vector<std::vector<std::uint8_t>> messages,
                   const std::string& sender) {
    if (!slot) return kEngineNoInstance;
    return slot->PutDataList(std::move(messages), sender);
}

int RfoGetMsg(const RfoSlot& slot, std::unique_ptr<RfoRecord>& out) {
    if (!slot) return kEngineNoInstance;
    return slot->GetMsg(out);
}

bool RfoIsOldMode(const RfoSlot& slot) { return slot && slot->OldMode(); }

int RfoRequest(const RfoSlot& slot, const RfoRecord& request, bool local) {
    if (!slot) return kEngineNoInstance;
    return slot->Request(request, local);
}

namespace {

RfoRecord NewRequest(std::uint32_t type, std::size_t length) {
    RfoRecord r;
    r.SetU32(kRfoTypeOffset, type);
    r.length = length;
    return r;
}

}  // namespace

int RfoGetSysInfo(const RfoSlot& slot, bool local) {
    return RfoRequest(slot, NewRequest(GET_SYS_INFO, kRfoHeadSize), local);
}

int RfoGetDrives(const RfoSlot& slot, const std::string& skip, const std::string& path,
                 std::uint32_t value, bool local) {
    RfoRecord r = NewRequest(GET_DRIVES, rfo::kDrivesLength);
    r.SetU32(kRfoValueOffset, value);
    if (!r.SetText(rfo::kDrvSkip, 27, skip) || !r.SetText(rfo::kDrvPath, kPathField, path))
        return kEngineOutOfRange;
    return RfoRequest(slot, r, local);
}

int RfoFindFiles(const RfoSlot& slot, const std::string& path, std::uint32_t folderDepth,
                 std::uint32_t fileDepth, std::uint32_t mode, std::uint32_t value, bool local) {
    RfoRecord r = NewRequest(FIND_FILES, rfo::kFindLength);
    r.SetU32(kRfoValueOffset, value);
    if (!r.SetText(rfo::kFindPath, kPathField, path)) return kEngineOutOfRange;
    r.SetU32(rfo::kFindDirDepth, folderDepth);
    r.SetU32(rfo::kFindFileDepth, fileDepth);
    r.SetU32(rfo::kFindMode, mode);
    return RfoRequest(slot, r, local);
}

int RfoSetVolumeLabel(const RfoSlot& slot, const std::string& root, const std::string& label,
                      bool local) {
    RfoRecord r = NewRequest(SET_VOL_LABEL, rfo::kLabelLength);
    if (!r.SetText(rfo::kLabelRoot, kPathField, root) ||
        !r.SetText(rfo::kLabelText, kPathField, label))
        return kEngineOutOfRange;
    return RfoRequest(slot, r, local);
}

int RfoCreateFolder(const RfoSlot& slot, const std::string& path, std::uint32_t value,
                    bool local) {
    RfoRecord r = NewRequest(CREATE_DIR, rfo::kMkdirLength);
    if (!r.SetText(rfo::kMkdirPath, kPathField, path)) return kEngineOutOfRange;
    r.SetU32(rfo::kMkdirValue, value);
    return RfoRequest(slot, r, local);
}

int RfoRemoveFolder(const RfoSlot& slot, const std::string& path, bool local) {
    RfoRecord r = NewRequest(REMOVE_DIR, rfo::kRmdirLength);
    if (!r.SetText(rfo::kRmdirPath, kPathField, path)) return kEngineOutOfRange;
    return RfoRequest(slot, r, local);
}

int RfoMove(const RfoSlot& slot, const std::string& from, const std::string& to,
            std::uint32_t flags, bool local) {
    RfoRecord r = NewRequest(MOVE_FILEEX, rfo::kMoveLength);
    if (!r.SetText(rfo::kMoveOld, kPathField, from) || !r.SetText(rfo::kMoveNew, kPathField, to))
        return kEngineOutOfRange;
    r.SetU32(rfo::kMoveFlags, flags);
    return RfoRequest(slot, r, local);
}

int RfoDelete(const RfoSlot& slot, const std::string& path, std::uint32_t value, bool local) {
    RfoRecord r = NewRequest(DEL_FILE, rfo::kDelLength);
    r.SetU32(kRfoValueOffset, value);
    if (!r.SetText(rfo::kDelPath, kPathField, path)) return kEngineOutOfRange;
    return RfoRequest(slot, r, local);
}

int RfoLaunch(const RfoSlot& slot, const std::string& path, bool local) {
    RfoRecord r = NewRequest(LAUNCH_FILE, rfo::kLaunchLength);
    if (!r.SetText(rfo::kLaunchPath, kPathField, path)) return kEngineOutOfRange;
    return RfoRequest(slot, r, local);
}

// ---------------------------------------------------------------- queues

int RfoInstance::Request(const RfoRecord& request, bool local) {
    if (end_.IsSet()) return kEngineEnding;
    if (local) {
        Execute(std::make_unique<RfoRecord>(request), true);
        return kEngineOk;
    }
    return SendFrame(request);
}

void RfoInstance::Notify(std::uintptr_t wParam, const RfoRecord& record) {
    if (params_.notifyWindow == platform::WindowHandle{}) return;
    plugin::SendToWindow(params_.notifyWindow, params_.notifyMessage, wParam,
                         std::make_unique<RfoRecord>(record), &end_);
}

int RfoInstance::SendFrame(RfoRecord record) {
    Notify(0, record);
    std::vector<std::uint8_t> payload;
    if (OldMode()) {
        if (!NarrowRfoRecord(record)) return kEngineOutOfRange;  // a path longer than 259
    }
    payload.assign(record.bytes.begin(),
                   record.bytes.begin() + std::min(record.length, record.bytes.size()));
    platform::Waitable* waits[] = {&window_, &end_};
    if (platform::WaitForAny(waits, platform::kInfinite) != 0) return kEngineEnding;
    {
        std::lock_guard send(sendMutex_);
        std::vector<std::uint8_t> frame = BuildRfoFrame(payload, sequence_++);
        std::lock_guard lock(outMutex_);
        out_.push_back(std::move(frame));
    }
    params_.dataAvailable->Release();
    return kEngineOk;
}

void RfoInstance::QueueReply(std::unique_ptr<RfoRecord> reply) {
    {
        std::lock_guard lock(replyMutex_);
        replies_.push_back(std::move(reply));
    }
    params_.receive->Release();
}

int RfoInstance::Emit(const Sink& sink, RfoRecord& reply) {
    if (sink.local) {
        QueueReply(std::make_unique<RfoRecord>(reply));
        return kEngineOk;
    }
    return SendFrame(reply);
}

int RfoInstance::GetDataList(std::vector<std::vector<std::uint8_t>>& frames, std::size_t count,
                             platform::Event* stop) {
    frames.clear();
    std::lock_guard lock(outMutex_);
    while (frames.size() < count && !out_.empty()) {
        // The pump waited for the first frame; every further one is taken from the count too.
        if (!frames.empty() && !params_.dataAvailable->Wait(0)) break;
        frames.push_back(std::move(out_.front()));
        out_.pop_front();
        window_.Release();
    }
    (void)stop;
    return kEngineOk;
}

int RfoInstance::GetMsg(std::unique_ptr<RfoRecord>& out) {
    std::lock_guard lock(replyMutex_);
    out.reset();
    if (!replies_.empty()) {
        out = std::move(replies_.front());
        replies_.pop_front();
    }
    return kEngineOk;
}

int RfoInstance::PutDataList(std::vector<std::vector<std::uint8_t>> messages,
                             const std::string& sender) {
    const FrameLimits limits{params_.link.headerRoom, params_.link.maxFrame,
                             params_.link.tailRoom};
    for (auto& message : messages) {
        std::span<const std::uint8_t> payload;
        if (int rc = CheckRfoFrame(message, limits, payload); rc != kEngineOk) return rc;
        // Copied into a zeroed block of at least the largest fixed layout, so that a short
        // record reads zeros, never what lies beyond it.
        auto record = std::make_unique<RfoRecord>();
        record->bytes.resize(std::max(payload.size(), kRfoRecordMax), 0);
        record->length = payload.size();
        std::copy(payload.begin(), payload.end(), record->bytes.begin());
        message.clear();
        message.shrink_to_fit();
        const std::uint32_t type = record->Type();
        if (type > LAUNCH_FILE_RESP || record->length < kRfoHeadSize) continue;
        if (WidenRfoRecord(*record)) oldMode_ = true;
        Notify(1, *record);
        if (type % 2 == 0) {
            if (type == CREATE_DIR && record->Status() == kRfoCancelled) cancelNextCreate_ = true;
            Execute(std::move(record), false);
        } else {
            // A reply whose texts do not end inside their fields, or whose count does not fit
            // its length, is dropped.
            bool sound = true;
            std::string text;
            for (const TextField& f : RfoTextFields(type))
                if (!record->Text(f.offset, f.width, text)) sound = false;
            if (type == FIND_FILES_RESP) {
                const std::uint32_t count = record->U32(kRfoCountOffset);
                if (count > (record->length - kRfoHeadSize) / kFindDataSize) sound = false;
                for (std::uint32_t i = 0; sound && i < count; ++i)
                    if (!record->Text(kRfoDataOffset + i * kFindDataSize + find::kName, 260, text))
                        sound = false;
            }
            if (!sound) continue;
            if (type == CREATE_DIR_RESP) record->senderNode = sender;
            record->senderNode = sender;
            QueueReply(std::move(record));
        }
    }
    return kEngineOk;
}

template <typename Body>
void RfoInstance::StartWorker(Body body) {
    {
        std::lock_guard lock(workersMutex_);
        ++workers_;
    }
    std::thread([self = shared_from_this(), body = std::move(body)]() mutable {
        body();
        std::lock_guard lock(self->workersMutex_);
        --self->workers_;
        self->workersIdle_.notify_all();
    }).detach();
}

// ---------------------------------------------------------------- executors

RfoRecord RfoInstance::FreshReply(std::uint32_t type, bool local) {
    RfoRecord r;
    r.SetU32(kRfoStatusOffset, kRfoComplete);
    r.SetU32(kRfoTypeOffset, type);
    r.SetU32(kRfoLocalOffset, local ? 1 : 0);
    return r;
}

void RfoInstance::Execute(std::unique_ptr<RfoRecord> rq, bool local) {
    const Sink sink{local};
    const std::uint32_t type = rq->Type();
    // Every text field must end inside its field.
    std::string text;
    for (const TextField& f : RfoTextFields(type)) {
        if (!rq->Text(f.offset, f.width, text)) {
            RfoRecord reply = FreshReply(type + 1, local);
            reply.SetU32(kRfoStatusOffset, RfoFailureStatus(type));
            reply.SetU32(kRfoErrorOffset, 87);
            reply.length = kRfoHeadSize;
            if (type == CREATE_DIR) cancelNextCreate_ = false;
            Emit(sink, reply);
            return;
        }
    }
    switch (type) {
        case GET_SYS_INFO:
            return ExecSysInfo(*rq, sink);
        case GET_DRIVES:
            StartWorker([this, r = *rq, sink] { ExecDrives(r, sink); });
            return;
        case FIND_FILES:
            StartWorker([this, r = *rq, sink] { ExecFind(r, sink); });
            return;
        case SET_VOL_LABEL:
            return ExecLabel(*rq, sink);
        case SET_CUR_DIR:
            return ExecCurDir(*rq, sink);
        case CREATE_DIR:
            return ExecMkdir(*rq, sink);
        case REMOVE_DIR:
            StartWorker([this, r = *rq, sink] { ExecRmdir(r, sink); });
            return;
        case SEARCH_PATH:
            return ExecSearch(*rq, sink);
        case COPY_FILE:
            return ExecCopy(*rq, sink);
        case MOVE_FILEEX:
            return ExecMove(*rq, sink);
        case DEL_FILE:
            return ExecDelete(*rq, sink);
        case SET_FILE_INFO:
            return ExecSetInfo(*rq, sink);
        case LAUNCH_FILE:
            return ExecLaunch(*rq, sink);
        default:
            return;
    }
}

void RfoInstance::ExecSysInfo(const RfoRecord&, const Sink& s) {
    RfoRecord reply = FreshReply(GET_SYS_INFO_RESP, s.local);
    FillSystemInfo(reply);
    reply.length = rfo::kSysInfoLength;
    Emit(s, reply);
}

void RfoInstance::ExecDrives(const RfoRecord& rq, const Sink& s) {
    std::string skip, path;
    rq.Text(rfo::kDrvSkip, 27, skip);
    rq.Text(rfo::kDrvPath, kPathField, path);
    const std::uint32_t value = rq.U32(kRfoValueOffset);
    bool skipAll = true;
    for (char c = 'A'; c <= 'Z'; ++c)
        if (skip.find(c) == std::string::npos && skip.find(char(c + 32)) == std::string::npos)
            skipAll = false;
    for (const Drive& d : ListDrives()) {
        if (end_.IsSet()) return;
        const bool skipped = skip.find(d.letter) != std::string::npos ||
                             skip.find(char(d.letter + 32)) != std::string::npos;
        if (skipped && skipAll) continue;
        RfoRecord r = FreshReply(GET_DRIVES_RESP, s.local);
        r.SetU32(kRfoStatusOffset, kRfoMore);
        r.SetU32(kRfoValueOffset, value);
        r.length = kRfoRecordMax;
        r.bytes[rfo::kDrvNumber] = static_cast<std::uint8_t>(d.letter - 'A' + 1);
        if (!skipped) {
            DriveFacts facts;
            facts.fsName = d.fsType;
            facts.fsFlags = CaseSensitiveFs(d.fsType) ? 0x7 : 0x6;
            // A drive's label is its mount point; C: is the root of the file system as the
            // peers see it, also when a test root stands for it.
            facts.displayName = d.letter == 'C' ? std::string("/") : d.mountPoint;
            VolumeFacts vol;
            if (int rc = files_->StatVolume(d.mountPoint, vol); rc != 0) {
                r.SetU32(kRfoStatusOffset, kRfoFreeSpaceFailed);
                r.SetU32(kRfoErrorOffset, platform::FromErrno(rc));
            } else {
                facts.serial = static_cast<std::uint32_t>(vol.fsid ^ (vol.fsid >> 32));
                FillClusters(vol.blockSize, vol.freeBlocks, vol.totalBlocks, facts);
            }
            r.SetU32(rfo::kDrvType, facts.type);
            r.SetText(rfo::kDrvFsName, 260, facts.fsName.substr(0, 259));
            r.SetU32(rfo::kDrvFsFlags, facts.fsFlags);
            r.SetU32(rfo::kDrvMaxComponent, facts.maxComponent);
            // The label is a text, not a file name: its slashes travel. One that cannot be
            // written in the code page goes as no label.
            const auto display = platform::Utf8ToCp1252(facts.displayName);
            const bool printable =
                display && std::none_of(display->begin(), display->end(),
                                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
            r.SetText(rfo::kDrvDisplay, 260, printable && display->size() < 260 ? *display : "");
            r.SetU32(rfo::kDrvSerial, facts.serial);
            r.SetU32(rfo::kDrvSectorsPerCluster, facts.sectorsPerCluster);
            r.SetU32(rfo::kDrvBytesPerSector, facts.bytesPerSector);
            r.SetU32(rfo::kDrvFreeClusters, facts.freeClusters);
            r.SetU32(rfo::kDrvTotalClusters, facts.totalClusters);
            std::string cur;
            {
                std::lock_guard lock(curDirMutex_);
                cur = curDirs_.count(d.letter) ? curDirs_[d.letter] : std::string{d.letter, ':', '\\'};
            }
            r.SetText(rfo::kDrvCurDir, 260, cur.size() < 260 ? cur : std::string{d.letter, ':', '\\'});
        }
        r.SetText(rfo::kDrvRespSkip, 27, skip);
        r.SetText(rfo::kDrvRespPath, kPathField, path);
        if (Emit(s, r) != kEngineOk) return;
    }
    RfoRecord last = FreshReply(GET_DRIVES_RESP, s.local);
    last.SetU32(kRfoValueOffset, value);
    last.length = kRfoRecordMax;
    last.SetText(rfo::kDrvRespSkip, 27, skip);
    last.SetText(rfo::kDrvRespPath, kPathField, path);
    Emit(s, last);
}

void RfoInstance::ExecFind(const RfoRecord& rq, const Sink& s) {
    std::string path;
    rq.Text(rfo::kFindPath, kPathField, path);
    FindLevel(path, rq.U32(rfo::kFindDirDepth), rq.U32(rfo::kFindFileDepth), rq.U32(rfo::kFindMode),
              rq.U32(kRfoValueOffset), s);
}

int RfoInstance::FindLevel(const std::string& wireFolder, std::uint32_t d, std::uint32_t f,
                           std::uint32_t mode, std::uint32_t value, const Sink& s) {
    const std::uint32_t perReply = PerReply();
    const std::size_t replySize = std::max(kRfoRecordMax, kRfoHeadSize + perReply * kFindDataSize);
    auto freshList = [&] {
        RfoRecord r = FreshReply(FIND_FILES_RESP, s.local);
        r.bytes.resize(replySize, 0);
        r.SetU32(kRfoStatusOffset, kRfoMore);
        r.SetU32(kRfoValueOffset, value);
        return r;
    };
    RfoRecord reply = freshList();
    std::uint32_t count = 0;
    auto flush = [&]() -> int {
        reply.SetU32(kRfoCountOffset, count);
        reply.length = kRfoHeadSize + count * kFindDataSize;
        const int rc = Emit(s, reply);
        reply = freshList();
        count = 0;
        return rc;
    };
    auto add = [&](const FindEntry& e) -> int {
        WriteFindData(std::span<std::uint8_t>(reply.bytes).subspan(kRfoDataOffset + count * kFindDataSize,
                                                                   kFindDataSize),
                      e);
        if (++count == perReply) return flush();
        return kEngineOk;
    };

    std::uint32_t lastError = 18;  // no more files
    const auto local = WireToLocal(wireFolder);
    std::vector<std::string> names;
    int listRc = local ? files_->ListDir(*local, names) : ENOENT;
    if (listRc != 0) lastError = listRc == ENOENT ? 3 : platform::FromErrno(listRc);
    std::sort(names.begin(), names.end());
    const std::string prefix = AddBackslash(wireFolder);
    for (const std::string& name : names) {
        if (end_.IsSet()) return kEngineEnding;
        if (name.empty() || name[0] == '.') continue;
        const auto wireName = WireName(name);
        if (!wireName) continue;  // cannot travel: left out, never altered
        const std::string full = prefix + *wireName;
        if (full.size() > kMaxWirePath) continue;  // would not fit: left out, never cut
        const std::string localPath = *local + (*local == "/" ? "" : "/") + name;
        FileFacts lf;
        if (files_->Lstat(localPath, lf) != 0) continue;
        FileFacts facts = lf;
        if (lf.isLink) files_->Stat(localPath, facts);  // a broken link keeps its own facts
        FindEntry entry = FindEntryFromFacts(facts, name, full);
        if (facts.isDir) {
            if (d > 0 && mode != 0) {
                if (add(entry) != kEngineOk) return kEngineEnding;
            }
            if (d > 1 && !lf.isLink) {
                if (count > 0 && flush() != kEngineOk) return kEngineEnding;
                if (FindLevel(full, d - 1, f > 0 ? f - 1 : 0, 2, value, s) != kEngineOk)
                    return kEngineEnding;
            }
        } else if (f > 0) {
            if (add(entry) != kEngineOk) return kEngineEnding;
        }
    }
    if (end_.IsSet()) return kEngineEnding;
    const bool good = lastError == 18 || lastError == 2 || d < 2;
    FindEntry last;
    last.wirePath = wireFolder.size() <= kMaxWirePath ? wireFolder : std::string();
    last.reserved0 = mode;
    last.reserved1 = f;
    if (local) {
        VolumeFacts vol;
        if (files_->StatVolume(*local, vol) == 0) {
            DriveFacts df;
            FillClusters(vol.blockSize, vol.freeBlocks, vol.totalBlocks, df);
            last.sizeHigh = df.freeClusters;
            last.sizeHighSet = true;
        }
    }
    if (count == perReply && flush() != kEngineOk) return kEngineEnding;
    WriteFindData(std::span<std::uint8_t>(reply.bytes).subspan(kRfoDataOffset + count * kFindDataSize,
                                                               kFindDataSize),
                  last);
    ++count;
    reply.SetU32(kRfoStatusOffset, good ? kRfoComplete : kRfoFindFailed);
    if (!good) reply.SetU32(kRfoErrorOffset, lastError);
    const RfoRecord lastReply = [&] {
        RfoRecord r = FreshReply(FIND_FILES_RESP, s.local);
        r.SetU32(kRfoValueOffset, value);
        WriteFindData(std::span<std::uint8_t>(r.bytes).subspan(kRfoDataOffset, kFindDataSize), last);
        r.SetU32(kRfoCountOffset, 1);
        r.length = kRfoHeadSize + kFindDataSize;
        return r;
    }();
    reply.SetU32(kRfoCountOffset, count);
    reply.length = kRfoHeadSize + count * kFindDataSize;
    if (Emit(s, reply) != kEngineOk) return kEngineEnding;
    if (!good) {
        RfoRecord again = lastReply;
        if (Emit(s, again) != kEngineOk) return kEngineEnding;
    }
    return kEngineOk;
}

void RfoInstance::ExecLabel(const RfoRecord& rq, const Sink& s) {
    RfoRecord reply = rq;
    reply.SetU32(kRfoStatusOffset, kRfoSetLabelFailed);
    reply.SetU32(kRfoTypeOffset, SET_VOL_LABEL_RESP);
    reply.SetU32(kRfoLocalOffset, s.local ? 1 : 0);
    reply.SetU32(kRfoErrorOffset, 50);  // volume labels cannot be set here
    reply.length = rfo::kLabelLength;
    Emit(s, reply);
}

void RfoInstance::ExecCurDir(const RfoRecord& rq, const Sink& s) {
    std::string path;
    rq.Text(rfo::kCurDirPath, kPathField, path);
    RfoRecord reply = FreshReply(SET_CUR_DIR_RESP, s.local);
    reply.SetText(rfo::kCurDirPath, kPathField, path);
    reply.length = rfo::kCurDirLength;
    const auto local = WireToLocal(path);
    FileFacts facts;
    if (!local || files_->Stat(*local, facts) != 0 || !facts.isDir) {
        reply.SetU32(kRfoStatusOffset, kRfoSetCurDirFailed);
        reply.SetU32(kRfoErrorOffset, 3);
    } else {
        std::lock_guard lock(curDirMutex_);
        curDirs_[static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))] = path;
    }
    Emit(s, reply);
}

void RfoInstance::ExecMkdir(const RfoRecord& rq, const Sink& s) {
    std::string path;
    rq.Text(rfo::kMkdirPath, kPathField, path);
    RfoRecord reply = FreshReply(CREATE_DIR_RESP, s.local);
    reply.SetText(rfo::kMkdirPath, kPathField, path);
    reply.SetU32(rfo::kMkdirRespValue, rq.U32(rfo::kMkdirValue));
    reply.length = rfo::kMkdirRespLength;
    if (cancelNextCreate_.exchange(false)) {
        reply.SetU32(kRfoStatusOffset, kRfoCancelled);
        reply.SetU32(kRfoErrorOffset, kRfoCancelled);
        Emit(s, reply);
        return;
    }
    const auto local = WireToLocal(path);
    int rc = local ? files_->MakeDir(*local, 0777) : ENOENT;
    FileFacts facts;
    if (rc == 0) rc = files_->Lstat(*local, facts);
    if (rc != 0) {
        reply.SetU32(kRfoStatusOffset, kRfoCreateDirFailed);
        reply.SetU32(kRfoErrorOffset, platform::FromErrno(rc));
    } else {
        WriteFindData(std::span<std::uint8_t>(reply.bytes).subspan(rfo::kMkdirRespFind, kFindDataSize),
                      FindEntryFromFacts(facts, GetFileNameExt(path), path));
    }
    Emit(s, reply);
}

int RfoInstance::RemoveTree(const std::string& local, double& bytes) {
    std::vector<std::string> names;
    if (int rc = files_->ListDir(local, names); rc != 0) return rc;
    for (const std::string& name : names) {
        if (end_.IsSet()) return ECANCELED;
        if (name.empty() || name[0] == '.') continue;
        const std::string child = local + "/" + name;
        FileFacts f;
        if (int rc = files_->Lstat(child, f); rc != 0) return rc;
        if (f.isDir) {
            if (int rc = RemoveTree(child, bytes); rc != 0) return rc;
        } else {
            if (int rc = DeleteOne(child); rc != 0) return rc;
            if (!f.isLink) bytes += static_cast<double>(f.size);
        }
    }
    if (end_.IsSet()) return ECANCELED;
    int rc = files_->RemoveDir(local);
    if (rc != 0) {
        files_->Chmod(local, 0755);
        rc = files_->RemoveDir(local);
    }
    return rc;
}

void RfoInstance::ExecRmdir(const RfoRecord& rq, const Sink& s) {
    std::string path;
    rq.Text(rfo::kRmdirPath, kPathField, path);
    RfoRecord reply = FreshReply(REMOVE_DIR_RESP, s.local);
    reply.SetText(rfo::kRmdirPath, kPathField, path);
    reply.length = rfo::kRmdirRespLength;
    double bytes = 0;
    const auto local = WireToLocal(path);
    FileFacts top;
    int rc = local ? files_->Lstat(*local, top) : ENOENT;
    if (rc == 0 && !top.isDir) rc = ENOTDIR;
    if (rc == 0) rc = RemoveTree(*local, bytes);
    if (end_.IsSet()) return;  // stopped: no reply
    if (rc != 0) {
        reply.SetU32(kRfoStatusOffset, kRfoRemoveDirFailed);
        reply.SetU32(kRfoErrorOffset, platform::FromErrno(rc));
    }
    std::uint64_t raw;
    std::memcpy(&raw, &bytes, sizeof raw);
    PutU64(reply.bytes, rfo::kRmdirBytes, raw);
    Emit(s, reply);
}

void RfoInstance::ExecSearch(const RfoRecord& rq, const Sink& s) {
    std::string dirs, name, ext;
    rq.Text(rfo::kSearchDirs, kPathField, dirs);
    rq.Text(rfo::kSearchName, kPathField, name);
    rq.Text(rfo::kSearchExt, kRfoRecordMax - rfo::kSearchExt, ext);
    RfoRecord reply = FreshReply(SEARCH_PATH_RESP, s.local);
    reply.length = rfo::kSearchRespLength;
    std::string file = name;
    if (!ext.empty() && GetFileNameExt(name).find('.') == std::string::npos) file += ext;
    bool found = false;
    std::string rest = dirs;
    while (!found && !rest.empty()) {
        const auto cut = rest.find(';');
        const std::string dir = rest.substr(0, cut);
        rest = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
        const std::string candidate = AddBackslash(dir) + file;
        const auto local = WireToLocal(candidate);
        FileFacts facts;
        if (candidate.size() <= kMaxWirePath && local && files_->Stat(*local, facts) == 0) {
            reply.SetText(rfo::kSearchDirs, 260, candidate);
            found = true;
        }
    }
    reply.SetText(rfo::kSearchName, kPathField, name);
    if (!found) {
        reply.SetU32(kRfoStatusOffset, kRfoSearchFailed);
        reply.SetU32(kRfoErrorOffset, 2);
    }
    Emit(s, reply);
}

int RfoInstance::CopyThroughTemporary(const std::string& from, const std::string& to,
                                      bool noReplace) {
    FileFacts facts;
    if (int rc = files_->Stat(from, facts); rc != 0) return rc;
    if (facts.isDir) return EISDIR;
    int in = -1;
    if (int rc = files_->OpenRead(from, in); rc != 0) return rc;
    const std::string temp = to + ".tdl-copy";
    int out = -1;
    int rc = files_->CreateExclusive(temp, facts.mode & 07777, out);
    if (rc != 0) {
        files_->Close(in);
        return rc;
    }
    std::vector<std::uint8_t> buffer(1 << 16);
    for (std::uint64_t off = 0; rc == 0 && off < facts.size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), facts.size - off));
        rc = files_->ReadAt(in, off, {buffer.data(), n});
        if (rc == 0) rc = files_->WriteAt(out, off, {buffer.data(), n});
        off += n;
    }
    if (rc == 0) rc = files_->SetFileTimes(out, facts.accessTime, facts.writeTime);
    if (rc == 0) rc = files_->Sync(out);
    files_->Close(in);
    files_->Close(out);
    if (rc == 0) rc = files_->Rename(temp, to, noReplace);
    if (rc != 0) files_->Unlink(temp);
    return rc;
}

void RfoInstance::ExecCopy(const RfoRecord& rq, const Sink& s) {
    std::string from, to;
    rq.Text(rfo::kCopyOld, kPathField, from);
    rq.Text(rfo::kCopyNew, kPathField, to);
    RfoRecord reply = FreshReply(COPY_FILE_RESP, s.local);
    reply.SetText(rfo::kCopyOld, kPathField, from);
    reply.SetText(rfo::kCopyNew, kPathField, to);
    reply.length = rfo::kCopyRespLength;
    const auto lf = WireToLocal(from), lt = WireToLocal(to);
    const int rc = lf && lt ? CopyThroughTemporary(*lf, *lt, rq.U32(rfo::kCopyFailIfExists) != 0)
                            : ENOENT;
    if (rc != 0) {
        reply.SetU32(kRfoStatusOffset, kRfoCopyFailed);
        reply.SetU32(kRfoErrorOffset, platform::FromErrno(rc));
    }
    Emit(s, reply);
}

void RfoInstance::ExecMove(const RfoRecord& rq, const Sink& s) {
    std::string from, to;
    rq.Text(rfo::kMoveOld, kPathField, from);
    rq.Text(rfo::kMoveNew, kPathField, to);
    const std::uint32_t flags = rq.U32(rfo::kMoveFlags);
    RfoRecord reply = FreshReply(MOVE_FILEEX_RESP, s.local);
    reply.SetText(rfo::kMoveOld, kPathField, from);
    reply.SetText(rfo::kMoveNew, kPathField, to);
    reply.length = rfo::kMoveRespLength;
    const auto lf = WireToLocal(from), lt = WireToLocal(to);
    int rc = 0;
    std::uint32_t error = 0;
    if (flags & 0x4) {
        error = 50;  // delay until reboot
    } else if (!lf || !lt) {
        error = 3;
    } else {
        const bool replace = flags & 0x1;
        rc = files_->Rename(*lf, *lt, !replace);
        if (rc == EXDEV && (flags & 0x2)) {
            rc = CopyThroughTemporary(*lf, *lt, !replace);
            if (rc == 0) rc = files_->Unlink(*lf);
        }
        if (rc != 0) error = rc == EEXIST ? 183 : platform::FromErrno(rc);
    }
    if (error != 0) {
        reply.SetU32(kRfoStatusOffset, kRfoMoveFailed);
        reply.SetU32(kRfoErrorOffset, error);
    } else {
        FileFacts facts;
        if (files_->Lstat(*lt, facts) != 0) {
            reply.SetU32(kRfoStatusOffset, kRfoFindFailed);
            reply.SetU32(kRfoErrorOffset, 2);
        } else {
            WriteFindData(std::span<std::uint8_t>(reply.bytes).subspan(rfo::kMoveRespFind, kFindDataSize),
                          FindEntryFromFacts(facts, GetFileNameExt(to), to));
        }
    }
    Emit(s, reply);
}

int RfoInstance::DeleteOne(const std::string& local) {
    int rc = MoveToTrash(*files_, local);
    if (rc != 0 && rc != ENOENT) {
        FileFacts f;
        if (files_->Lstat(local, f) == 0 && !f.isLink) files_->Chmod(local, (f.mode & 07777) | 0200);
        rc = MoveToTrash(*files_, local);
    }
    return rc;
}

void RfoInstance::ExecDelete(const RfoRecord& rq, const Sink& s) {
    std::string path;
    rq.Text(rfo::kDelPath, kPathField, path);
    RfoRecord reply = FreshReply(DEL_FILE_RESP, s.local);
    reply.SetU32(kRfoValueOffset, rq.U32(kRfoValueOffset));
    reply.SetText(rfo::kDelPath, kPathField, path);
    reply.length = rfo::kDelLength;
    const auto local = WireToLocal(path);
    const int rc = local ? DeleteOne(*local) : ENOENT;
    if (rc != 0) {
        reply.SetU32(kRfoStatusOffset, kRfoDeleteFailed);
        reply.SetU32(kRfoErrorOffset, platform::FromErrno(rc));
    }
    Emit(s, reply);
}

void RfoInstance::ExecSetInfo(const RfoRecord& rq, const Sink& s) {
    std::string path;
    rq.Text(rfo::kInfoPath, kPathField, path);
    RfoRecord reply = FreshReply(SET_FILE_INFO_RESP, s.local);
    reply.SetText(rfo::kInfoPath, kPathField, path);
    reply.length = rfo::kCurDirLength;
    const auto local = WireToLocal(path);
    FileFacts facts;
    int rc = local ? files_->Stat(*local, facts) : ENOENT;
    auto fail = [&](std::uint32_t status, int err) {
        reply.SetU32(kRfoStatusOffset, status);
        reply.SetU32(kRfoErrorOffset, platform::FromErrno(err));
    };
    if (rc != 0) {
        fail(kRfoCreateFileFailed, rc);
    } else {
        // The creation time cannot be set here and is ignored.
        const timespec access = FromFileTime(rq.U64At(rfo::kInfoAccess));
        const timespec write = FromFileTime(rq.U64At(rfo::kInfoWrite));
        if (int t = files_->SetTimes(*local, access, write); t != 0) fail(kRfoSetTimeFailed, t);
        const std::uint32_t attributes = rq.U32(rfo::kInfoAttributes);
        mode_t mode = facts.mode & 07777;
        mode = (attributes & kAttrReadOnly) ? (mode & ~0222) : (mode | 0200);
        if (int m = files_->Chmod(*local, mode); m != 0) fail(kRfoSetAttrFailed, m);
    }
    Emit(s, reply);
}

void RfoInstance::ExecLaunch(const RfoRecord& rq, const Sink& s) {
    std::string path;
    rq.Text(rfo::kLaunchPath, kPathField, path);
    RfoRecord reply = FreshReply(LAUNCH_FILE_RESP, s.local);
    reply.SetText(rfo::kLaunchPath, kPathField, path);
    reply.length = rfo::kLaunchLength;
    const auto local = WireToLocal(path);
    const int rc = local ? files_->Launch(*local) : platform::FromErrno(ENOENT);
    if (rc != 0) {
        reply.SetU32(kRfoStatusOffset, kRfoShellExecFailed);
        reply.SetU32(kRfoErrorOffset, static_cast<std::uint32_t>(rc));
    }
    Emit(s, reply);
}

}  // namespace ftx
