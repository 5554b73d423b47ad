#include "plugins/filexfer/host/ft_client_ctrl.h"

#include <algorithm>
#include <climits>

#include "platform/waitable.h"
#include "plugins/common/debug_trace.h"
#include "plugins/filexfer/engine/frame_codec.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/engine/texts.h"
#include "plugins/filexfer/host/attendee_blocks.h"

namespace ftx {
namespace {

constexpr std::uint32_t kMainReadyWaitMs = 30000;
constexpr std::uint32_t kStopRfoDialogWaitMs = 5000;
constexpr std::uint32_t kPumpEndWaitMs = 5000;
constexpr platform::LRESULT kResponseHandled12345 = 12345;

std::vector<std::uint8_t> Header(std::uint32_t code, std::uint32_t kind, std::uint32_t id) {
    std::vector<std::uint8_t> m(kModuleHeaderSize, 0);
    PutU32(m, kModuleCodeOffset, code);
    PutU32(m, kModuleKindOffset, kind);
    PutU32(m, kModuleSessionOffset, id);
    return m;
}

// Ends a session's thread: joined when it has finished within the bound, else let go (it
// holds the session and the control object itself). Never joins the calling thread.
void EndThread(std::thread& t, platform::Event& done) {
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id() || !done.Wait(kPumpEndWaitMs))
        t.detach();
    else
        t.join();
}

}  // namespace

CFTClientCtrl::CFTClientCtrl(int mode, std::shared_ptr<FrontEnd> frontEnd,
                             std::shared_ptr<FileOps> files)
    : mode_(mode > 2 ? 1 : mode),
      front_(frontEnd ? std::move(frontEnd) : std::make_shared<HeadlessFrontEnd>()),
      files_(std::move(files)) {
    plugin::DebugInit("FTClientCtrl", nullptr, plugin::kTraceTidyUp);
}

CFTClientCtrl::~CFTClientCtrl() = default;

void CFTClientCtrl::OnStopRequested() {
    stop_.Set();
    endDlgs_->Set();
}

// ---------------------------------------------------------------- outbound

int CFTClientCtrl::PostOutbound(std::vector<std::uint8_t>& message) {
    if (state_ != 2) return kErrorNotStarted;
    switch (Outbox().Put(std::move(message))) {
        case plugin::PutResult::Queued:
            return 0;
        case plugin::PutResult::Stopped:
        case plugin::PutResult::TimedOut:  // not from an unbounded put
            return kErrorNotStarted;
        case plugin::PutResult::BadSize:
            break;
    }
    return 87;
}

bool CFTClientCtrl::SendPacket(std::uint32_t code, std::uint32_t kind, std::uint32_t sessionId,
                               std::vector<std::uint8_t> m) {
    if (m.size() < kModuleHeaderSize) m.resize(kModuleHeaderSize, 0);
    PutU32(m, kModuleKindOffset, kind);
    PutU32(m, kModuleSessionOffset, sessionId);
    const std::uint32_t confirm = front_->SessionUsersMode() ? 1 : 0;
    if (kind == RFO_DATA && GetU32(m, kRfoPayloadOffset + kRfoTypeOffset) == CREATE_DIR &&
        m.size() >= kRfoPayloadOffset + rfo::kMkdirConfirm + 4) {
        PutU32(m, kRfoPayloadOffset + rfo::kMkdirConfirm, confirm);
        code = 3;
    }
    if (kind == SFT_DATA && m.size() >= kSftPayloadOffset) {
        if (m[kModuleHeaderSize + kSftFlagOffset] != 0) code = 3;
        const std::uint32_t length = GetU32(m, kModuleHeaderSize + kFrameLengthOffset);
        if (GetU32(m, kModuleHeaderSize + kSftTypeOffset) == kSftFileInfo &&
            length == kSftFileInfoSize && m.size() >= kSftPayloadOffset + kSftFileInfoSize) {
            // Only today's layout has a confirm word; in the old one that word is keep-partial.
            PutU32(m, kSftPayloadOffset + sfi::kConfirm, confirm);
            const std::size_t size = kSftPayloadOffset + sfi::kSourceInfo;
            if (GetU32(m, size + finfo::kSizeHigh) == 0 && GetU32(m, size + finfo::kSizeLow) == 0)
                code = 3;
        }
    }
    PutU32(m, kModuleCodeOffset, code);
    return PostOutbound(m) == 0;
}

// ---------------------------------------------------------------- lifecycle

void CFTClientCtrl::Startup() {
    {
        std::lock_guard lock(lifecycle_);
        if (state_ == 2) return;
        ending_ = false;
        oldLayout_ = false;
        state_ = 2;
    }
    auto hello = Header(1, CONTROL_PACKET, 1);
    PostOutbound(hello);
    if (window_ == platform::WindowHandle{}) {
        std::weak_ptr<CFTClientCtrl> weak = weak_from_this();
        windowThread_ = std::this_thread::get_id();
        window_ = platform::CreateMessageWindow(
            [weak](platform::WindowHandle, std::uint32_t message, platform::WPARAM wParam,
                   platform::LPARAM lParam) -> platform::LRESULT {
                auto self = weak.lock();
                if (message == kSysInfoRespMessage) {
                    if (self) return self->OnSysInfoMessage(wParam, lParam);
                    if (wParam == 0) delete reinterpret_cast<RfoRecord*>(lParam);
                    return 0;
                }
                return self ? self->WindowProc(message, wParam, lParam) : 0;
            });
    }
    front_->Attach(shared_from_this(), window_);
    auto done = RegisterDialogDone();
    done->Reset();
    if (front_->StartMain(mainReady_, done)) {
        platform::Waitable* waits[] = {&mainReady_, &stop_};
        if (platform::WaitForAny(waits, kMainReadyWaitMs) != 0)
            plugin::DebugLog(plugin::kTraceImportant, "CFTClientCtrl::Startup(), m_hMainReady not set!\n");
        else
            front_->SettingsReady();
    } else {
        done->Set();
    }
    GetSystemInfo(1);
}

void CFTClientCtrl::Shutdown() { Cleanup(); }

std::shared_ptr<platform::Event> CFTClientCtrl::RegisterDialogDone() {
    auto done = std::make_shared<platform::Event>(platform::ResetMode::Manual, false);
    std::lock_guard lock(dialogsMutex_);
    dialogDone_.push_back(done);
    return done;
}

void CFTClientCtrl::Cleanup() {
    std::lock_guard lock(lifecycle_);
    if (state_ != 2 || ending_) return;
    ending_ = true;
    endDlgs_->Set();
    front_->StopMain();
    std::this_thread::yield();
    std::vector<std::shared_ptr<platform::Event>> dialogs;
    {
        std::lock_guard d(dialogsMutex_);
        dialogs.swap(dialogDone_);
    }
    // Each dialog gets 100 ms and up to 25 more; one that does not finish keeps what it holds
    // (shared), and the clean-up goes on.
    for (const auto& done : dialogs) {
        bool finished = done->Wait(100);
        for (int i = 0; i < 25 && !finished; ++i) finished = done->Wait(100);
        if (!finished)
            plugin::DebugLog(plugin::kTraceImportant, "CFTClientCtrl::Cleanup(), Problems waiting for dialog!\n");
    }
    std::shared_ptr<SRfo> info[2];
    {
        std::lock_guard c(computersMutex_);
        info[0] = std::move(sysInfo_[0]);
        info[1] = std::move(sysInfo_[1]);
    }
    StopRfo(info[1]);
    StopRfo(info[0]);
    // The window goes on its own thread (later posts to it are dropped and freed).
    if (window_ != platform::WindowHandle{} && windowThread_ == std::this_thread::get_id()) {
        platform::DestroyWindow(window_);
        window_ = {};
    }
    for (;;) {
        std::shared_ptr<SRfo> s;
        {
            std::lock_guard m(rfoMapMutex_);
            if (rfoMap_.empty()) break;
            s = rfoMap_.begin()->second;
        }
        StopRfo(s);
    }
    for (;;) {
        std::shared_ptr<SSft> s;
        {
            std::lock_guard m(sftMapMutex_);
            if (sftMap_.empty()) break;
            s = sftMap_.begin()->second;
        }
        StopSft(s);
    }
    state_ = 3;
}

platform::LRESULT CFTClientCtrl::WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM) {
    constexpr std::uint32_t kWmClose = 0x0010, kWmCommand = 0x0111, kStop = platform::WM_USER + 0x6A;
    constexpr platform::WPARAM kCmdGetSystemInfo = 32839;
    if (message == kStop) {
        // The file manager was closed: Start's loop ends and the plug-in stops.
        platform::PostQuitMessage(0);
        return 0;
    }
    if (message == kWmCommand && wParam == kCmdGetSystemInfo) {
        if (!ending_) GetSystemInfo(0);
        return kResponseHandled12345;
    }
    if (message == kWmClose) Cleanup();
    return 0;
}

// ---------------------------------------------------------------- sessions

std::uint32_t CFTClientCtrl::NewSessionId() {
    // Small counters, unique among the live sessions of both kinds, never 0 or 1.
    for (;;) {
        const std::uint32_t id = nextId_++;
        if (nextId_ < 2) nextId_ = 2;
        if (id < 2) continue;
        if (!rfoMap_.count(id) && !sftMap_.count(id)) return id;
    }
}

EngineLinkValues CFTClientCtrl::LinkValues(bool smartTransfer, std::uint32_t window) const {
    EngineLinkValues v;  // built-in: 12, 1405, 0, 2, mode 1, 4 9 15 9
    v.maxFrame = settings_.moduleMessageSize - static_cast<std::uint32_t>(kModuleHeaderSize);
    v.window = window;
    EngineLinkValues wanted = v;
    wanted.compressionMode = settings_.values[0] == 0 && settings_.values[2] != 0 ? 1 : 2;
    wanted.compression[0] = 4;
    wanted.compression[1] = static_cast<std::uint8_t>(settings_.compressionLevel);
    wanted.compression[2] = static_cast<std::uint8_t>(settings_.windowBits);
    wanted.compression[3] = static_cast<std::uint8_t>(settings_.memoryLevel);
    if (CompressionValid(wanted.compressionMode, wanted.compression, smartTransfer)) return wanted;
    plugin::DebugLog(plugin::kTraceImportant, smartTransfer
                         ? "CFTClientCtrl::StartSft(), Unable to set compresion (RC=%d)!\n"
                         : "CFTClientCtrl::StartRfo(), Unable to set compresion (RC=%d)!\n",
                     7);
    return v;
}

std::shared_ptr<SRfo> CFTClientCtrl::StartRfo(int local) {
    if (state_ != 2 || ending_) return nullptr;
    const std::uint32_t maxFrame = settings_.moduleMessageSize - kModuleHeaderSize;
    if (maxFrame < kRfoMinFrame || maxFrame > kMaxFrame) {
        plugin::DebugLog(plugin::kTraceImportant, "CFTClientCtrl::StartRfo(), Unable to FormatData (RC=%d)!\n", 7);
        return nullptr;
    }
    auto s = std::make_shared<SRfo>();
    s->computer = local ? 1 : 0;
    const std::uint32_t window = settings_.rfoWindow < 0x10000 ? std::max(1u, std::min(settings_.rfoWindow, kMaxWindow)) : 2;
    const EngineLinkValues link = LinkValues(false, window);
    s->dataAvailable = std::make_shared<platform::Semaphore>(0, static_cast<int>(link.window));
    s->receive = std::make_shared<platform::Semaphore>(0, INT_MAX);
    RfoParams p;
    p.initiator = true;
    p.link = link;
    p.dataAvailable = s->dataAvailable;
    p.receive = s->receive;
    p.oldMode = oldLayout_;
    p.files = files_;
    if (int rc = RfoBegin(s->engine, p); rc != 0) {
        plugin::DebugLog(plugin::kTraceImportant, "CFTClientCtrl::StartRfo(), Unable to Rfo->Begin (RC=%d)!\n", rc);
        return nullptr;
    }
    {
        std::lock_guard lock(rfoMapMutex_);
        s->id = NewSessionId();
        rfoMap_[s->id] = s;
    }
    if (!local) {
        auto begin = FormatRfoBegin(link, s->id);
        PostOutbound(begin);
        StartPump(s);
    }
    // The reader hands replies to the session's handler.
    s->reader = std::thread([self = shared_from_this(), s] {
        platform::Waitable* waits[] = {s->receive.get(), &s->stopPump};
        while (platform::WaitForAny(waits, platform::kInfinite) == 0) {
            std::unique_ptr<RfoRecord> reply;
            RfoGetMsg(s->engine, reply);
            if (!reply) continue;
            std::lock_guard delivery(s->deliveryMutex);
            RfoReplyHandler handler;
            {
                std::lock_guard lock(s->handlerMutex);
                handler = s->handler;
            }
            if (handler)
                handler(std::move(reply));
            else
                KeepUnclaimed(*s, std::move(reply));
        }
    });
    return s;
}

void CFTClientCtrl::StartPump(const std::shared_ptr<SRfo>& s) {
    s->pumpDone->Reset();
    s->pump = std::thread([self = shared_from_this(), s] {
        platform::Waitable* waits[] = {s->dataAvailable.get(), &s->stopPump};
        while (platform::WaitForAny(waits, platform::kInfinite) == 0) {
            std::vector<std::vector<std::uint8_t>> frames;
            {
                std::lock_guard lock(s->hOwnRfo);
                RfoGetDataList(s->engine, frames, 64, &s->stopPump);
            }
            for (auto& f : frames) {
                const bool folderRequest = f.size() >= kRfoPayloadOffset + kRfoTypeOffset + 4 &&
                                           GetU32(f, kRfoPayloadOffset + kRfoTypeOffset) == CREATE_DIR;
                const bool sent = self->SendPacket(0, RFO_DATA, s->id, std::move(f));
                if (folderRequest) {
                    // Told even when the post failed, so that a job waiting on it never hangs.
                    std::function<void()> told;
                    {
                        std::lock_guard lock(s->handlerMutex);
                        told = s->onFolderRequestSent;
                    }
                    if (told) told();
                }
                if (!sent) break;
            }
        }
        s->pumpDone->Set();
    });
}

void CFTClientCtrl::StartPump(const std::shared_ptr<SSft>& s) {
    s->pumpDone->Reset();
    s->pump = std::thread([self = shared_from_this(), s] {
        platform::Waitable* waits[] = {s->dataAvailable.get(), &s->stopPump};
        while (platform::WaitForAny(waits, platform::kInfinite) == 0) {
            std::vector<std::vector<std::uint8_t>> frames;
            {
                std::lock_guard lock(s->hOwnSft);
                SftGetDataList(s->engine, frames, 64, &s->stopPump);
            }
            for (auto& f : frames)
                if (!self->SendPacket(s->dataCode, SFT_DATA, s->id, std::move(f))) break;
        }
        s->pumpDone->Set();
    });
}

void CFTClientCtrl::SetRfoFolderSentHandler(const std::shared_ptr<SRfo>& s, std::function<void()> handler) {
    if (!s) return;
    std::lock_guard lock(s->handlerMutex);
    s->onFolderRequestSent = std::move(handler);
}

void CFTClientCtrl::SetRfoReplyHandler(const std::shared_ptr<SRfo>& s, RfoReplyHandler handler) {
    if (!s) return;
    std::lock_guard delivery(s->deliveryMutex);
    std::deque<std::unique_ptr<RfoRecord>> kept;
    {
        std::lock_guard lock(s->handlerMutex);
        s->handler = handler;
        if (handler) kept.swap(s->unclaimed);
    }
    for (auto& reply : kept) handler(std::move(reply));
}

void CFTClientCtrl::KeepUnclaimed(SRfo& s, std::unique_ptr<RfoRecord> reply) {
    std::lock_guard lock(s.handlerMutex);
    s.unclaimed.push_back(std::move(reply));
}

bool CFTClientCtrl::StartWaitDlg(const std::shared_ptr<SRfo>& s, int isLocal,
                                 platform::WindowHandle caller, std::uint32_t message, bool quick) {
    if (!s) return false;
    s->hDlgDone->Reset();
    if (front_->StartWaitDlg(shared_from_this(), s, isLocal, caller, message, quick)) return true;
    s->hDlgDone->Set();
    return false;
}

bool CFTClientCtrl::StartConfDlg(std::unique_ptr<ConfJob> job) {
    if (!job || state_ != 2 || ending_) return false;
    return front_->StartConfDlg(shared_from_this(), std::move(job));
}

void CFTClientCtrl::SendSftHello() {
    auto hello = Header(11, CONTROL_PACKET, 1);
    PostOutbound(hello);
}

std::uint32_t CFTClientCtrl::WaitIntervalMs() const {
    return std::clamp<std::uint32_t>(settings_.limits[1], 1, 60) * 1000;
}

std::shared_ptr<SRfo> CFTClientCtrl::GetRfo(std::uint32_t id) {
    std::lock_guard lock(rfoMapMutex_);
    auto it = rfoMap_.find(id);
    return it == rfoMap_.end() ? nullptr : it->second;
}

void CFTClientCtrl::StopRfo(std::shared_ptr<SRfo>& slot) {
    std::shared_ptr<SRfo> s = std::move(slot);
    if (!s) return;
    s->hEndDlg.Set();
    if (!s->hDlgDone->Wait(kStopRfoDialogWaitMs))
        plugin::DebugLog(plugin::kTraceImportant, "CFTClientCtrl::StopRfo(), dialog did not finish!\n");
    bool wasMapped = false;
    {
        std::lock_guard own(s->hOwnRfo);
        std::lock_guard lock(rfoMapMutex_);
        wasMapped = rfoMap_.erase(s->id) > 0;
    }
    if (!wasMapped) return;  // stopped already
    s->stopPump.Set();
    EndThread(s->pump, *s->pumpDone);
    if (s->reader.joinable()) {
        if (s->reader.get_id() == std::this_thread::get_id())
            s->reader.detach();
        else
            s->reader.join();
    }
    {
        std::lock_guard own(s->hOwnRfo);
        RfoEnd(s->engine);
    }
    if (s->computer == 0) {
        auto end = Header(0, RFO_END, s->id);
        PostOutbound(end);
    }
}

std::shared_ptr<SSft> CFTClientCtrl::StartSft(bool hostSends) {
    if (state_ != 2 || ending_) return nullptr;
    if (mode_ != 2)
        SendAttendeeSelection();
    else
        selectedCount_ = 1;
    acceptedPending_ = true;
    hostSends_ = hostSends;
    const std::uint32_t maxFrame = settings_.moduleMessageSize - kModuleHeaderSize;
    if (maxFrame < kSftMinFrame || maxFrame > kMaxFrame) {
        plugin::DebugLog(plugin::kTraceImportant, "CFTClientCtrl::StartSft(), Unable to FormatData (RC=%d)!\n", 7);
        return nullptr;
    }
    auto s = std::make_shared<SSft>();
    s->hostSends = hostSends;
    EngineLinkValues link = LinkValues(true, 2);
    link.peerSends = hostSends ? 0 : 1;
    s->dataAvailable = std::make_shared<platform::Semaphore>(0, static_cast<int>(link.window));
    s->receive = std::make_shared<platform::Semaphore>(0, INT_MAX);
    rates_->signature = settings_.rateSeeds[0];
    rates_->scan = settings_.rateSeeds[1];
    rates_->transfer = settings_.rateSeeds[2];
    SftParams p;
    p.initiator = true;
    p.link = link;
    p.dataAvailable = s->dataAvailable;
    p.receive = s->receive;
    p.onReceived = [notice = s->received] { notice->Tell(); };
    p.rates = rates_;
    p.pause = pause_;
    p.oldMode = oldLayout_;
    p.files = files_;
    if (int rc = SftBegin(s->engine, p); rc != 0) {
        plugin::DebugLog(plugin::kTraceImportant, "CFTClientCtrl::StartSft(), Unable to Sft->Begin (RC=%d)!\n", rc);
        return nullptr;
    }
    {
        std::lock_guard lock(sftMapMutex_);
        std::lock_guard rfo(rfoMapMutex_);
        s->id = NewSessionId();
        sftMap_[s->id] = s;
    }
    if (hostSends) {
        auto node = Header(9, 0, 0);
        PostOutbound(node);
    }
    auto begin = FormatSftBegin(link, s->id);
    PostOutbound(begin);
    StartPump(s);
    return s;
}

void CFTClientCtrl::SetSftReceivedHandler(const std::shared_ptr<SSft>& s, std::function<void()> handler) {
    if (!s) return;
    std::lock_guard lock(s->received->mutex);
    s->received->handler = std::move(handler);
}

std::shared_ptr<SSft> CFTClientCtrl::GetSft(std::uint32_t id) {
    std::lock_guard lock(sftMapMutex_);
    auto it = sftMap_.find(id);
    return it == sftMap_.end() ? nullptr : it->second;
}

void CFTClientCtrl::StopSft(std::shared_ptr<SSft>& slot) {
    std::shared_ptr<SSft> s = std::move(slot);
    if (!s) return;
    {
        std::lock_guard own(s->hOwnSft);
        std::lock_guard lock(sftMapMutex_);
        if (sftMap_.erase(s->id) == 0) return;
    }
    s->stopPump.Set();
    EndThread(s->pump, *s->pumpDone);
    {
        std::lock_guard own(s->hOwnSft);
        SftEnd(s->engine);
    }
    auto end = Header(s->hostSends ? 5 : 0, SFT_END, s->id);
    PostOutbound(end);
}

// ---------------------------------------------------------------- system information

void CFTClientCtrl::GetSystemInfo(int computer) {
    if (computer != 0 && computer != 1) return;
    auto s = StartRfo(computer);
    if (!s) return;
    {
        std::lock_guard lock(computersMutex_);
        sysInfo_[computer] = s;
    }
    int rc;
    {
        std::lock_guard own(s->hOwnRfo);
        rc = RfoGetSysInfo(s->engine, computer == 1);
    }
    if (rc != 0) {
        std::shared_ptr<SRfo> gone;
        {
            std::lock_guard lock(computersMutex_);
            gone = std::move(sysInfo_[computer]);
        }
        StopRfo(gone);
        return;
    }
    // The file manager's wait passes the replies to the window, like every other operation's;
    // a reply that came before it waits for it in the session.
    if (window_ != platform::WindowHandle{} &&
        StartWaitDlg(s, computer, window_, kSysInfoRespMessage, false))
        return;
    std::weak_ptr<CFTClientCtrl> weak = shared_from_this();
    SetRfoReplyHandler(s, [weak](std::unique_ptr<RfoRecord> reply) {
        if (auto self = weak.lock()) {
            const int index = reply->U32(kRfoLocalOffset) ? 1 : 0;
            self->OnSysInfoResp(index, reply.get());
        }
    });
}

platform::LRESULT CFTClientCtrl::OnSysInfoMessage(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (wParam != 0) return OnSysInfoResp(lParam != 0 ? 1 : 0, nullptr);
    std::unique_ptr<RfoRecord> reply(reinterpret_cast<RfoRecord*>(lParam));
    if (!reply) return 0;
    return OnSysInfoResp(reply->U32(kRfoLocalOffset) ? 1 : 0, reply.get());
}

int CFTClientCtrl::OnSysInfoResp(int computer, const RfoRecord* reply) {
    std::shared_ptr<SRfo> session;
    if (reply == nullptr || reply->Status() == kRfoComplete) {
        std::lock_guard lock(computersMutex_);
        session = std::move(sysInfo_[computer & 1]);
    }
    if (reply != nullptr) {
        if (reply->Type() != GET_SYS_INFO_RESP)
            plugin::DebugLog(plugin::kTraceImportant,
                             "CFTClientCtrl::OnSysInfoResp(), Rfo Type not GET_SYS_INFO_RESP (eRfoType=%d)!\n",
                             static_cast<int>(reply->Type()));
        const ComputerTexts texts = SystemInfoTexts(*reply);
        {
            std::lock_guard lock(computersMutex_);
            computers_[computer & 1] = texts;
        }
        front_->ComputerReady(computer & 1, texts);
    }
    StopRfo(session);
    return 12345;
}

ComputerTexts CFTClientCtrl::Computer(int index) {
    std::lock_guard lock(computersMutex_);
    return computers_[index & 1];
}

// ---------------------------------------------------------------- attendees

void CFTClientCtrl::OnDispatch(std::int32_t kind, std::span<const std::uint8_t> data) {
    if (kind == kDispatchAttendeeList) {
        if (auto users = ReadAttendeeList(data)) AddUser(*users);
    } else if (kind == kDispatchAttendeeRemoved) {
        if (auto userId = ReadRemovedAttendee(data)) RemoveUser(*userId);
    }
}

void CFTClientCtrl::AddUser(const std::vector<Attendee>& users) {
    {
        std::lock_guard lock(attendeesMutex_);
        for (const auto& u : users) {
            // The session's host is this PC: it never receives its own transfers, so it is no
            // attendee to tick (a job that counted it would never end).
            if (u.host) continue;
            bool known = false;
            for (const auto& a : attendees_) known = known || a.userId == u.userId;
            if (!known) attendees_.push_back(u);
        }
    }
    front_->AttendeesChanged();
}

void CFTClientCtrl::RemoveUser(const std::string& userId) {
    {
        std::lock_guard lock(attendeesMutex_);
        for (auto& a : attendees_)
            if (a.userId == userId) a.gone = true;
    }
    front_->AttendeesChanged();
    front_->UserGone(userId);
}

void CFTClientCtrl::SelectAttendee(const std::string& userId, bool selected) {
    std::lock_guard lock(attendeesMutex_);
    for (auto& a : attendees_)
        if (a.userId == userId) a.selected = selected;
}

void CFTClientCtrl::SelectAllAttendees(bool selected) {
    std::lock_guard lock(attendeesMutex_);
    for (auto& a : attendees_) a.selected = selected;
}

void CFTClientCtrl::KeepOneAttendee() {
    std::lock_guard lock(attendeesMutex_);
    bool kept = false;
    for (auto& a : attendees_) {
        if (a.gone || !a.selected) continue;
        if (kept) a.selected = false;
        kept = true;
    }
}

std::vector<Attendee> CFTClientCtrl::Attendees() {
    std::lock_guard lock(attendeesMutex_);
    return attendees_;
}

void CFTClientCtrl::SendAttendeeSelection() {
    auto start = Header(10, 0, 0);
    PostOutbound(start);
    std::vector<std::string> excluded;
    std::size_t size = 0;
    {
        std::lock_guard lock(attendeesMutex_);
        size = attendees_.size();
        for (const auto& a : attendees_)
            if (!a.selected) excluded.push_back(a.userId);
    }
    if (!excluded.empty()) {
        std::vector<std::uint8_t> record(8, 0);
        PutU32(record, 0, 8);
        PutU32(record, 4, static_cast<std::uint32_t>(excluded.size()));
        for (const auto& id : excluded) {
            record.insert(record.end(), id.begin(), id.end());
            record.push_back(0);
        }
        PostOutbound(record);
    }
    selectedCount_ = static_cast<std::uint32_t>(size - excluded.size());
}

// ---------------------------------------------------------------- incoming

void CFTClientCtrl::ShowEngineError(int result, bool smartTransfer) {
    front_->ShowStatusText(std::string(CommErrorText(CommErrorOf(result, smartTransfer))));
}

void CFTClientCtrl::OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) {
    if (ending_ || state_ != 2 || data.size() < kModuleHeaderSize) return;
    const std::uint32_t kind = GetU32(data, kModuleKindOffset);
    const std::uint32_t id = GetU32(data, kModuleSessionOffset);
    switch (kind) {
        case CONTROL_PACKET:
            peerHello_ = id;
            return;
        case RFO_DATA: {
            auto s = GetRfo(id);
            if (!s) return;
            std::lock_guard own(s->hOwnRfo);
            if (!s->engine) return;
            std::vector<std::vector<std::uint8_t>> one;
            one.push_back(std::move(data));
            if (int rc = RfoPutDataList(s->engine, std::move(one), sender); rc != 0)
                ShowEngineError(rc, false);
            return;
        }
        case SFT_BEGIN:
            if (!hostSends_) {
                auto accepted = Header(11, CONTROL_PACKET, 1);
                PostOutbound(accepted);
            }
            return;
        case SFT_DATA: {
            auto s = GetSft(id);
            if (!s) return;
            if (data.size() >= kSftPayloadOffset &&
                GetU32(data, kModuleHeaderSize + kSftTypeOffset) == kSftData &&
                acceptedPending_.exchange(false)) {
                auto accepted = Header(7, 0, 0);  // "HOST Accepted file"
                PostOutbound(accepted);
            }
            std::lock_guard own(s->hOwnSft);
            if (!s->engine) return;
            std::vector<std::vector<std::uint8_t>> one;
            one.push_back(std::move(data));
            if (int rc = SftPutDataList(s->engine, std::move(one), sender); rc != 0)
                ShowEngineError(rc, true);
            return;
        }
        default:
            return;
    }
}

}  // namespace ftx
