#include "plugins/filexfer/user/pm_xsld_comm.h"

#include <cerrno>

#include "platform/codepage.h"
#include "plugins/common/debug_trace.h"
#include "plugins/filexfer/engine/drive_map.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/records.h"
#include "plugins/filexfer/engine/rfo_engine.h"
#include "plugins/filexfer/engine/sft_engine.h"
#include "plugins/filexfer/engine/texts.h"
#include "plugins/filexfer/user/destination_path.h"
#include "plugins/filexfer/user/ft_server_ctrl.h"
#include "plugins/filexfer/user/status_texts.h"

namespace ftxuser {
namespace {

using ftx::GetU32;
using ftx::PutU32;
using Bytes = std::vector<std::uint8_t>;

// Offsets in a module message as the host sends it.
constexpr std::size_t kRfoStatusAt = ftx::kRfoPayloadOffset + ftx::kRfoStatusOffset;  // 25
constexpr std::size_t kRfoTypeAt = ftx::kRfoPayloadOffset + ftx::kRfoTypeOffset;      // 29
constexpr std::size_t kRfoErrorAt = ftx::kRfoPayloadOffset + ftx::kRfoErrorOffset;    // 37
constexpr std::size_t kMkdirPathAt = ftx::kRfoPayloadOffset + ftx::rfo::kMkdirPath;   // 53
constexpr std::size_t kMkdirConfirmAt = ftx::kRfoPayloadOffset + ftx::rfo::kMkdirConfirm;  // 589
constexpr std::size_t kMkdirEnd = ftx::kRfoPayloadOffset + ftx::rfo::kMkdirLength;
constexpr std::size_t kWordAAt = ftx::kModuleHeaderSize + ftx::kSftWordAOffset;  // 25
constexpr std::size_t kWordBAt = ftx::kModuleHeaderSize + ftx::kSftWordBOffset;  // 29
constexpr std::size_t kTypeAt = ftx::kModuleHeaderSize + ftx::kSftTypeOffset;    // 33
constexpr std::size_t kFlagAt = ftx::kModuleHeaderSize + ftx::kSftFlagOffset;    // 37
constexpr std::size_t kInfoAt = ftx::kSftPayloadOffset;                          // 38

// Where the fields of a file information lie, by its layout.
struct InfoLayout {
    std::size_t sourcePath, sourceRemote, destPath, destRemote, pathWidth;
    bool hasConfirm;
};
constexpr InfoLayout kInfoLayout{ftx::sfi::kSourcePath, ftx::sfi::kSourceRemote,
                                 ftx::sfi::kDestPath,   ftx::sfi::kDestRemote,
                                 ftx::kPathField,       true};
constexpr InfoLayout kOldInfoLayout{ftx::sfi::kOldSourcePath, ftx::sfi::kOldSourceRemote,
                                    ftx::sfi::kOldDestPath,   ftx::sfi::kOldDestRemote,
                                    ftx::kShortPathField,     false};

// The layout of a file-information packet, from the length its frame header gives.
const InfoLayout* LayoutOf(const Bytes& packet) {
    // The frame header's length is the payload's.
    const std::size_t payload = GetU32(packet, ftx::kModuleHeaderSize + ftx::kFrameLengthOffset);
    if (payload == ftx::kSftFileInfoSize && packet.size() >= kInfoAt + ftx::kSftFileInfoSize)
        return &kInfoLayout;
    if (payload == ftx::kSftOldFileInfoSize && packet.size() >= kInfoAt + ftx::kSftOldFileInfoSize)
        return &kOldInfoLayout;
    return nullptr;
}

Bytes Header(std::uint32_t code, std::uint32_t kind, std::uint32_t third) {
    Bytes m(ftx::kModuleHeaderSize, 0);
    PutU32(m, ftx::kModuleCodeOffset, code);
    PutU32(m, ftx::kModuleKindOffset, kind);
    PutU32(m, ftx::kModuleSessionOffset, third);
    return m;
}

bool Exists(ftx::FileOps& files, const std::string& local) {
    ftx::FileFacts facts;
    return files.Lstat(local, facts) == 0;
}

// True when no folder between `folder` and the last component of `path` is a symbolic link,
// so that what is written at `path` stays inside `folder`. Components that do not exist yet
// are fine: they are created as real folders. This refuses such a path early, with the
// transfer's own answer; the file operations themselves walk below the folder without
// following links, so a link swapped in after this check leads nowhere either.
bool NoLinkBelow(ftx::FileOps& files, const std::string& folder, const std::string& path) {
    std::string base = folder;
    if (base.empty() || base.back() != '/') base += '/';
    if (path.compare(0, base.size(), base) != 0) return false;
    std::size_t at = base.size();
    for (;;) {
        const std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) return true;
        ftx::FileFacts facts;
        const int rc = files.Lstat(path.substr(0, slash), facts);
        if (rc == ENOENT) return true;  // the rest is new
        if (rc != 0 || facts.isLink || !facts.isDir) return false;
        at = slash + 1;
    }
}

}  // namespace

PmXSLDComm::PmXSLDComm(CFTServerCtrl& ctrl, std::shared_ptr<Prompts> prompts, std::string home)
    : ctrl_(ctrl),
      prompts_(prompts ? std::move(prompts) : std::make_shared<HeadlessPrompts>()),
      home_(std::move(home)) {
    ctrl_.LogStatus(std::string(kCommunicationsStarted));
}

PmXSLDComm::~PmXSLDComm() { Stop(); }

void PmXSLDComm::Start() {
    std::lock_guard lock(queueMutex_);
    if (worker_.joinable() || stopping_) return;
    workerDone_.Reset();
    worker_ = std::thread([self = shared_from_this()] { self->Run(); });
    workerId_ = worker_.get_id();
}

void PmXSLDComm::Stop() {
    std::thread worker;
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
        queue_.clear();
        queuedBytes_ = 0;
        worker = std::move(worker_);
    }
    queueChanged_.notify_all();
    prompts_->Close();
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();
    } else if (workerDone_.Wait(kInboundStopWaitMs)) {
        worker.join();
    } else {
        plugin::DebugLog(plugin::kTraceImportant, "PmXSLDComm::Stop(), inbound worker did not end!\n");
        worker.detach();  // it holds the link layer itself
    }
}

void PmXSLDComm::StopWaits() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
}

void PmXSLDComm::Receive(Bytes packet) {
    std::unique_lock lock(queueMutex_);
    const std::size_t size = packet.size();
    queueChanged_.wait(lock, [&] {
        return stopping_ || queuedBytes_ == 0 || queuedBytes_ + size <= kInboundQueueLimit;
    });
    if (stopping_) return;
    queuedBytes_ += size;
    queue_.push_back(Item{std::move(packet), nullptr});
    lock.unlock();
    queueChanged_.notify_all();
}

void PmXSLDComm::PostAnswer(std::function<void()> answer) {
    {
        std::lock_guard lock(queueMutex_);
        if (stopping_) return;
        queue_.push_back(Item{{}, std::move(answer)});
    }
    queueChanged_.notify_all();
}

void PmXSLDComm::Run() {
    for (;;) {
        Item item;
        {
            std::unique_lock lock(queueMutex_);
            queueChanged_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) break;
            item = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= item.packet.size();
        }
        queueChanged_.notify_all();
        if (item.answer)
            item.answer();
        else
            Handle(std::move(item.packet));
    }
    workerDone_.Set();
}

void PmXSLDComm::Handle(Bytes packet) {
    if (!held_) {
        Dispatch(std::move(packet));
        return;
    }
    waitingBytes_ += packet.size();
    waiting_.push_back(std::move(packet));
    if (waitingBytes_ > kHeldDataLimit) RefuseHeldForSize();
}

void PmXSLDComm::RefuseHeldForSize() {
    plugin::DebugLog(plugin::kTraceImportant,
                     "PmXSLDComm::Handle(), too much data behind a prompt; the held file is refused\n");
    ++generation_;  // the open prompt's answer no longer counts
    prompts_->Close();
    Bytes packet = std::move(*held_);
    held_.reset();
    const std::uint32_t kind = GetU32(packet, ftx::kModuleKindOffset);
    const std::uint32_t id = GetU32(packet, ftx::kModuleSessionOffset);
    if (kind == ftx::SFT_DATA) {
        // The held file's own data goes; the next file of its session and all else stays.
        std::deque<Bytes> kept;
        bool ofHeldFile = true;
        for (auto& m : waiting_) {
            const bool sameSession = GetU32(m, ftx::kModuleKindOffset) == ftx::SFT_DATA &&
                                     GetU32(m, ftx::kModuleSessionOffset) == id;
            if (sameSession && GetU32(m, kTypeAt) == ftx::kSftFileInfo) ofHeldFile = false;
            if (sameSession && ofHeldFile) continue;
            kept.push_back(std::move(m));
        }
        waiting_.swap(kept);
        waitingBytes_ = 0;
        for (const auto& m : waiting_) waitingBytes_ += m.size();
        if (reentry_) {
            skip_ = true;  // a replace question: only this file
        } else {
            accepted_ = false;  // the destination question: as if cancelled
        }
    } else {
        accepted_ = false;
    }
    held_ = std::move(packet);
    Resume();
}

void PmXSLDComm::Resume() {
    if (held_) {
        Bytes packet = std::move(*held_);
        held_.reset();
        Dispatch(std::move(packet));
    }
    while (!held_ && !waiting_.empty()) {
        Bytes next = std::move(waiting_.front());
        waiting_.pop_front();
        waitingBytes_ -= next.size();
        Dispatch(std::move(next));
    }
}

void PmXSLDComm::Dispatch(Bytes packet) {
    if (packet.size() < ftx::kModuleHeaderSize) return;
    // The host's attendee selection ({10, 0, 0} and {8, count, ids}) is the server's business.
    const std::uint32_t code = GetU32(packet, ftx::kModuleCodeOffset);
    if (code == 8 || code == 10) return;
    const std::uint32_t kind = GetU32(packet, ftx::kModuleKindOffset);
    const std::uint32_t id = GetU32(packet, ftx::kModuleSessionOffset);
    switch (kind) {
        case ftx::CONTROL_PACKET:
            return;
        case ftx::RFO_BEGIN:
            ctrl_.StartRfo(id, packet);
            return;
        case ftx::RFO_DATA:
            OnRfoData(std::move(packet));
            return;
        case ftx::RFO_END:
            ctrl_.StopRfo(id);
            return;
        case ftx::SFT_BEGIN:
            folderWire_.clear();
            folderLocal_.clear();
            ctrl_.ConfineBelow({});
            ctrl_.StartSft(id, packet);
            destinationAsked_ = false;
            return;
        case ftx::SFT_DATA:
            OnSftData(std::move(packet));
            return;
        case ftx::SFT_END:
            ctrl_.StopSft(id);
            return;
        default:
            plugin::DebugLog(plugin::kTraceImportant,
                             "PmXSLDComm::Receive(), Hit default case (ePacket=%d)!\n",
                             static_cast<int>(kind));
            return;
    }
}

std::optional<std::string> PmXSLDComm::Reroot(const std::string& received) const {
    auto joined = RerootPath(folderWire_, received);
    if (!joined) return std::nullopt;
    const auto local = ftx::WireToLocal(*joined);
    if (!local || !NoLinkBelow(ctrl_.Files(), folderLocal_, *local)) return std::nullopt;
    return joined;
}

void PmXSLDComm::OnRfoData(Bytes packet) {
    const std::uint32_t id = GetU32(packet, ftx::kModuleSessionOffset);
    auto session = ctrl_.GetRfo(id);
    if (GetU32(packet, kRfoTypeAt) == ftx::CREATE_DIR && packet.size() >= kMkdirEnd) {
        if (GetU32(packet, kMkdirConfirmAt) != 0 && !destinationAsked_) {
            AskDestination(std::move(packet), ProposedFolder("c:\\", home_));
            return;
        }
        if (destinationAsked_ && !accepted_) {
            PutU32(packet, kRfoStatusAt, kRfoRefused);
            PutU32(packet, kRfoErrorAt, kRfoRefused);
        }
        if (GetU32(packet, kRfoStatusAt) != kRfoRefused) {
            bool refused = false;
            if (!folderWire_.empty()) {
                std::string received;
                std::optional<std::string> joined;
                if (ftx::GetText(packet, kMkdirPathAt, ftx::kPathField, received))
                    joined = Reroot(received);
                if (joined) {
                    ftx::PutText(packet, kMkdirPathAt, ftx::kPathField, *joined);
                } else {
                    // A path that would leave the folder, or not fit: refused, never cut.
                    PutU32(packet, kRfoStatusAt, kRfoRefused);
                    PutU32(packet, kRfoErrorAt, kRfoRefused);
                    refused = true;
                }
            }
            if (!refused) SendHostAccepted();
        }
    }
    if (!session) {
        plugin::DebugLog(plugin::kTraceImportant, "PmXSLDComm::Receive(), Problems with getting Rfo!\n");
        return;
    }
    std::lock_guard own(session->hOwnRfo);
    if (!session->engine) return;
    std::vector<Bytes> one;
    one.push_back(std::move(packet));
    const int rc = ftx::RfoPutDataList(session->engine, std::move(one), std::string());
    if (rc != ftx::kEngineOk) ctrl_.LogStatus(std::string(ftx::CommErrorText(ftx::CommErrorOf(rc, false))));
}

void PmXSLDComm::OnSftData(Bytes packet) {
    const std::uint32_t id = GetU32(packet, ftx::kModuleSessionOffset);
    auto session = ctrl_.GetSft(id);
    const InfoLayout* layout =
        GetU32(packet, kTypeAt) == ftx::kSftFileInfo ? LayoutOf(packet) : nullptr;
    if (layout) {
        nextDataCode_ = 2;
        const std::size_t sourcePathAt = kInfoAt + layout->sourcePath;
        const std::size_t destPathAt = kInfoAt + layout->destPath;
        const bool sourceHere = GetU32(packet, kInfoAt + layout->sourceRemote) != 0;
        const bool destHere = GetU32(packet, kInfoAt + layout->destRemote) != 0;
        const bool ask = layout->hasConfirm && GetU32(packet, kInfoAt + ftx::sfi::kConfirm) != 0;
        if (destHere && ask && !destinationAsked_) {
            yesToAll_ = false;
            std::string source;
            ftx::GetText(packet, sourcePathAt, layout->pathWidth, source);
            AskDestination(std::move(packet), ProposedFolder(source, home_));
            return;
        }
        if (destinationAsked_ && (!accepted_ || skip_)) {
            skip_ = false;
            reentry_ = false;
            PutU32(packet, kWordAAt, static_cast<std::uint32_t>(kSftRefused));
            PutU32(packet, kWordBAt, static_cast<std::uint32_t>(kSftRefused));
        }
        if (static_cast<std::int32_t>(GetU32(packet, kWordAAt)) != kSftRefused) {
            bool refused = false;
            if (destHere && !folderWire_.empty() && !reentry_) {
                std::string received;
                std::optional<std::string> joined;
                if (ftx::GetText(packet, destPathAt, layout->pathWidth, received))
                    joined = Reroot(received);
                if (joined && joined->size() < layout->pathWidth) {
                    ftx::PutText(packet, destPathAt, layout->pathWidth, *joined);
                } else {
                    PutU32(packet, kWordAAt, static_cast<std::uint32_t>(kSftRefused));
                    PutU32(packet, kWordBAt, static_cast<std::uint32_t>(kSftRefused));
                    refused = true;
                }
            }
            if (!refused && destHere && destinationAsked_ && !yesToAll_ && !reentry_) {
                reentry_ = true;
                std::string target;
                ftx::GetText(packet, destPathAt, layout->pathWidth, target);
                const auto local = ftx::WireToLocal(target);
                if (local && Exists(ctrl_.Files(), *local)) {
                    AskReplace(*local, std::move(packet));
                    return;
                }
            }
            if (!refused) {
                nextDataCode_ = sourceHere && destHere ? 0 : 2;
                if (destHere) SendHostAccepted();
            }
        }
        reentry_ = false;
    }
    if (!session) return;
    std::lock_guard own(session->hOwnSft);
    if (!session->engine) return;
    std::vector<Bytes> one;
    one.push_back(std::move(packet));
    const int rc = ftx::SftPutDataList(session->engine, std::move(one), std::string());
    if (rc != ftx::kEngineOk) ctrl_.LogStatus(std::string(ftx::CommErrorText(ftx::CommErrorOf(rc, true))));
}

void PmXSLDComm::AskDestination(Bytes packet, std::string proposal) {
    held_ = std::move(packet);
    destinationAsked_ = true;
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<PmXSLDComm> weak = weak_from_this();
    prompts_->AskDestination(std::move(proposal), [weak, generation](DestinationAnswer answer) {
        if (auto self = weak.lock())
            self->PostAnswer([self, generation, answer] { self->OnDestinationAnswer(generation, answer); });
    });
}

void PmXSLDComm::AskReplace(const std::string& target, Bytes packet) {
    held_ = std::move(packet);
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<PmXSLDComm> weak = weak_from_this();
    std::string text = FormatInserts("%1!s! already exists. \n\nDo you want to replace it?", {target});
    prompts_->AskReplace(std::move(text), [weak, generation](ReplaceAnswer answer) {
        if (auto self = weak.lock())
            self->PostAnswer([self, generation, answer] { self->OnReplaceAnswer(generation, answer); });
    });
}

void PmXSLDComm::OnDestinationAnswer(std::uint64_t generation, const DestinationAnswer& answer) {
    if (generation != generation_ || !held_) return;
    accepted_ = false;
    folderWire_.clear();
    folderLocal_.clear();
    if (answer.accepted) {
        // The folder becomes part of the wire's paths: one that cannot travel is refused.
        if (auto wire = ftx::LocalToWire(answer.folder)) {
            folderWire_ = *wire;
            folderLocal_ = answer.folder;
            accepted_ = true;
        }
    }
    ctrl_.ConfineBelow(folderLocal_);
    Resume();
}

void PmXSLDComm::OnReplaceAnswer(std::uint64_t generation, ReplaceAnswer answer) {
    if (generation != generation_ || !held_) return;
    skip_ = false;
    switch (answer) {
        case ReplaceAnswer::kCancel:
            accepted_ = false;
            break;
        case ReplaceAnswer::kYesToAll:
            yesToAll_ = true;
            break;
        case ReplaceAnswer::kNo:
            skip_ = true;
            break;
        case ReplaceAnswer::kYes:
            break;
    }
    Resume();
}

// ---------------------------------------------------------------- outbound

bool PmXSLDComm::SendPacket(std::uint32_t code, std::uint32_t kind, std::uint32_t third, Bytes m) {
    if (m.size() < ftx::kModuleHeaderSize) m.resize(ftx::kModuleHeaderSize, 0);
    PutU32(m, ftx::kModuleKindOffset, kind);
    PutU32(m, ftx::kModuleSessionOffset, third);
    if (kind == ftx::RFO_DATA && GetU32(m, kRfoTypeAt) == ftx::CREATE_DIR_RESP)
        code = GetU32(m, kRfoErrorAt) == kRfoRefused ? 6 : 11;
    if (kind == ftx::SFT_DATA && m.size() > kFlagAt) {
        const std::uint32_t type = GetU32(m, kTypeAt);
        if ((type == ftx::kSftFileInfo || type == ftx::kSftData) && m[kFlagAt] != 0) code = 3;
        if (type == ftx::kSftResult && GetU32(m, kWordAAt) == 1)
            code = static_cast<std::int32_t>(GetU32(m, kWordBAt)) == kSftRefused ? 6 : 11;
    }
    PutU32(m, ftx::kModuleCodeOffset, code);
    return ctrl_.PostOutbound(m) == 0;
}

bool PmXSLDComm::SendHello() { return SendPacket(1, ftx::CONTROL_PACKET, 1, Header(0, 0, 0)); }
bool PmXSLDComm::SendEarlyHello() { return SendPacket(11, ftx::CONTROL_PACKET, 1, Header(0, 0, 0)); }
bool PmXSLDComm::SendSourceNode() { return SendPacket(9, 0, 0, Header(0, 0, 0)); }
bool PmXSLDComm::SendSftAccepted() { return SendPacket(0, ftx::SFT_BEGIN, 1, Header(0, 0, 0)); }
bool PmXSLDComm::SendHostAccepted() { return SendPacket(7, 0, 0, Header(0, 0, 0)); }
bool PmXSLDComm::SendSftStopped() { return SendPacket(5, ftx::SFT_END, 1, Header(0, 0, 0)); }

}  // namespace ftxuser
