#include "plugins/filexfer/user/ft_server_ctrl.h"

#include <climits>
#include <cstdlib>

#include "platform/waitable.h"
#include "plugins/common/debug_trace.h"
#include "plugins/filexfer/engine/frame_codec.h"
#include "plugins/filexfer/engine/record_bytes.h"
#include "plugins/filexfer/user/status_texts.h"

namespace ftxuser {
namespace {

using Bytes = std::vector<std::uint8_t>;

// This side's values for a begin block of another version.
ftx::EngineLinkValues RfoDefaults() {
    ftx::EngineLinkValues v;  // 12, 1405, 0, window 2, compression on with 4 9 15 9
    return v;
}
ftx::EngineLinkValues SftDefaults() {
    ftx::EngineLinkValues v;
    v.maxFrame = 16410;
    return v;
}

std::string HomeFolder(std::string home) {
    if (!home.empty()) return home;
    const char* env = std::getenv("HOME");
    return env && *env ? std::string(env) : std::string("/");
}

}  // namespace

bool ReadAttendeeList(std::span<const std::uint8_t> block, std::vector<ListedAttendee>& out) {
    out.clear();
    if (block.size() < 4) return false;
    const std::uint32_t count = ftx::GetU32(block, 0);
    std::size_t at = 4;
    auto text = [&](std::string& s) {
        for (std::size_t i = at; i < block.size(); ++i) {
            if (block[i] == 0) {
                s.assign(reinterpret_cast<const char*>(block.data() + at), i - at);
                at = i + 1;
                return true;
            }
        }
        return false;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at >= block.size()) return false;
        ListedAttendee a;
        a.host = block[at++] != 0;
        if (!text(a.name) || !text(a.userId)) return false;
        out.push_back(std::move(a));
    }
    return true;
}

CFTServerCtrl::CFTServerCtrl(std::shared_ptr<Prompts> prompts, std::shared_ptr<ftx::FileOps> files,
                             std::string home)
    : prompts_(prompts ? std::move(prompts) : std::make_shared<HeadlessPrompts>()),
      beneath_(files ? nullptr : std::make_shared<ftx::BeneathFileOps>()),
      files_(files ? std::move(files) : beneath_),
      home_(HomeFolder(std::move(home))) {
    plugin::DebugInit("FTServerCtrl", nullptr, plugin::kTraceTidyUp);
}

CFTServerCtrl::~CFTServerCtrl() { Cleanup(); }

void CFTServerCtrl::ConfineBelow(const std::string& folder) {
    if (beneath_) beneath_->SetFolder(folder);
}

// ---------------------------------------------------------------- lifecycle

void CFTServerCtrl::Startup() {
    std::shared_ptr<PmXSLDComm> link;
    {
        std::lock_guard lock(lifecycle_);
        if (state_ == 2) return;
        cleaning_ = false;
        link = std::make_shared<PmXSLDComm>(*this, prompts_, home_);
        {
            std::lock_guard l(linkMutex_);
            link_ = link;
        }
        state_ = 2;
    }
    link->Start();
    link->SendHello();
}

void CFTServerCtrl::Shutdown() { Cleanup(); }

void CFTServerCtrl::OnStopRequested() {
    // The mailbox has stopped, so posts end at once; a ReceiveMsg waiting for room in the
    // inbound queue ends too. The worker and the prompts end in Cleanup.
    if (std::shared_ptr<PmXSLDComm> link = Link()) link->StopWaits();
}

void CFTServerCtrl::Cleanup() {
    std::lock_guard lock(lifecycle_);
    if (state_ != 2) return;
    if (cleaning_.exchange(true)) {
        state_ = 3;
        return;
    }
    // No more inbound work: the worker ends (bounded), the prompts close, late answers drop.
    std::shared_ptr<PmXSLDComm> link = Link();
    if (link) link->Stop();
    StopAllSessions();
    std::lock_guard l(linkMutex_);
    link_.reset();
    state_ = 3;
}

int CFTServerCtrl::PostOutbound(Bytes& message) {
    if (state_ != 2) return plugin::kErrorNotStarted;
    switch (Outbox().Put(std::move(message))) {
        case plugin::PutResult::Queued:
        case plugin::PutResult::Stopped:
        case plugin::PutResult::TimedOut:  // not from an unbounded put
            return 0;
        case plugin::PutResult::BadSize:
            break;
    }
    return 87;
}

void CFTServerCtrl::LogStatus(const std::string& text) {
    // The status log is never created (its thread is never started), so nothing is kept.
    (void)text;
}

// ---------------------------------------------------------------- inbound

void CFTServerCtrl::OnPeerMessage(std::string sender, Bytes data) {
    std::shared_ptr<PmXSLDComm> link;
    {
        std::lock_guard lock(lifecycle_);
        if (state_ != 2 || cleaning_) return;
    }
    link = Link();
    if (link) link->Receive(std::move(data));
}

void CFTServerCtrl::OnDispatch(std::int32_t kind, std::span<const std::uint8_t> data) {
    if (kind == 0) {
        std::vector<ListedAttendee> list;
        if (!ReadAttendeeList(data, list)) return;
        std::lock_guard lock(attendeesMutex_);
        for (auto& a : list) {
            bool known = false;
            for (auto& b : attendees_) {
                if (b.userId == a.userId) {
                    b = a;
                    known = true;
                }
            }
            if (!known) attendees_.push_back(std::move(a));
        }
        return;
    }
    if (kind != 1) return;
    std::string userId;
    for (std::uint8_t c : data) {
        if (c == 0) break;
        userId.push_back(static_cast<char>(c));
    }
    bool hostLeft = false;
    {
        std::lock_guard lock(attendeesMutex_);
        for (auto it = attendees_.begin(); it != attendees_.end();) {
            if (it->userId == userId) {
                hostLeft = hostLeft || it->host;
                it = attendees_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The host has gone: nobody may go on with its sessions, and half-written files go.
    if (hostLeft) StopAllSessions();
}

std::shared_ptr<PmXSLDComm> CFTServerCtrl::Link() {
    std::lock_guard lock(linkMutex_);
    return link_;
}

std::vector<ListedAttendee> CFTServerCtrl::Attendees() {
    std::lock_guard lock(attendeesMutex_);
    return attendees_;
}

// ---------------------------------------------------------------- sessions

void CFTServerCtrl::StartRfo(std::uint32_t id, const Bytes& packet) {
    {
        std::lock_guard lock(rfoMapMutex_);
        if (rfoMap_.count(id) || rfoMap_.size() >= kMaxSessions) {
            plugin::DebugLog(plugin::kTraceImportant,
                             "In CFTServerCtrl::StartRfo(), session %u refused (live or too many)!\n",
                             static_cast<unsigned>(id));
            return;
        }
    }
    auto s = std::make_shared<SRfo>();
    s->id = id;
    ftx::EngineLinkValues link = RfoDefaults();
    int rc = ftx::CheckRfoBegin(packet, link);
    if (rc == 0) {
        s->window = std::make_shared<platform::Semaphore>(0, static_cast<int>(link.window));
        s->receive = std::make_shared<platform::Semaphore>(0, INT_MAX);
        ftx::RfoParams p;
        p.initiator = false;
        p.link = link;
        p.dataAvailable = s->window;
        p.receive = s->receive;
        p.files = files_;
        rc = ftx::RfoBegin(s->engine, p);
    }
    if (rc != 0) {
        plugin::DebugLog(plugin::kTraceImportant, "In CFTServerCtrl::StartRfo(), Unable to Rfo Begin (RC=%d)!\n", rc);
        LogStatus(RfoStartFailedText(static_cast<std::uint32_t>(rc)));
        return;
    }
    // The worker first: a session is in the map only with its worker, so whoever stops it
    // from the map (the host leaving, on another thread) finds it whole.
    StartWorker(s);
    {
        std::lock_guard lock(rfoMapMutex_);
        rfoMap_[id] = s;
    }
}

void CFTServerCtrl::StartSft(std::uint32_t id, const Bytes& packet) {
    {
        std::lock_guard lock(sftMapMutex_);
        if (sftMap_.count(id) || sftMap_.size() >= kMaxSessions) {
            plugin::DebugLog(plugin::kTraceImportant,
                             "In CFTServerCtrl::StartSft(), session %u refused (live or too many)!\n",
                             static_cast<unsigned>(id));
            return;
        }
    }
    auto s = std::make_shared<SSft>();
    s->id = id;
    ftx::EngineLinkValues link = SftDefaults();
    int rc = ftx::CheckSftBegin(packet, link);
    if (rc == 0) {
        s->sourceNode = link.peerSends != 0;
        s->window = std::make_shared<platform::Semaphore>(0, static_cast<int>(link.window));
        s->receive = std::make_shared<platform::Semaphore>(0, INT_MAX);
        ftx::SftParams p;
        p.initiator = false;
        p.link = link;
        p.dataAvailable = s->window;
        p.receive = s->receive;
        p.rates = rates_;
        p.pause = engineEvent_;
        p.files = files_;
        rc = ftx::SftBegin(s->engine, p);
    }
    if (rc != 0) {
        plugin::DebugLog(plugin::kTraceImportant, "In CFTServerCtrl::StartSft(), Unable to Sft Begin (RC=%d)!\n", rc);
        LogStatus(SftStartFailedText(static_cast<std::uint32_t>(rc)));
        return;
    }
    StartWorker(s);
    {
        std::lock_guard lock(sftMapMutex_);
        sftMap_[id] = s;
    }
    std::shared_ptr<PmXSLDComm> comm = Link();
    if (!comm) return;
    if (s->sourceNode) {
        comm->SendSourceNode();
        comm->SendSftAccepted();
    } else {
        comm->SendEarlyHello();
    }
}

void CFTServerCtrl::StartWorker(const std::shared_ptr<SRfo>& s) {
    std::shared_ptr<PmXSLDComm> comm = Link();
    s->worker = std::make_unique<ftx::WorkerThread>([s, comm](platform::Event& quit) {
        // RfoThread: one frame at a time to the host.
        platform::Waitable* waits[] = {s->window.get(), &quit};
        while (platform::WaitForAny(waits, platform::kInfinite) == 0) {
            std::vector<Bytes> frames;
            int rc;
            {
                std::lock_guard own(s->hOwnRfo);
                rc = ftx::RfoGetDataList(s->engine, frames, 1, &quit);
            }
            if (rc != 0) {
                plugin::DebugLog(plugin::kTraceImportant, "PmXSLDComm::RfoThread(), Problems getting data list!\n");
                return;
            }
            for (auto& f : frames) {
                if (!comm || !comm->SendPacket(0, ftx::RFO_DATA, s->id, std::move(f))) {
                    plugin::DebugLog(plugin::kTraceImportant, "PmXSLDComm::RfoThread(), Problems sending RFO_DATA!\n");
                    return;
                }
            }
        }
    });
}

void CFTServerCtrl::StartWorker(const std::shared_ptr<SSft>& s) {
    std::shared_ptr<PmXSLDComm> comm = Link();
    s->worker = std::make_unique<ftx::WorkerThread>([s, comm](platform::Event& quit) {
        // SftThread: the engine's packets to the host with the current data code.
        platform::Waitable* waits[] = {s->window.get(), s->receive.get(), &quit};
        for (;;) {
            const int which = platform::WaitForAny(waits, platform::kInfinite);
            if (which != 0 && which != 1) return;
            if (which == 1) {
                // Messages of the engine for this side: nothing reads them here.
                std::unique_ptr<ftx::SftMessage> m;
                std::lock_guard own(s->hOwnSft);
                ftx::SftGetMsg(s->engine, m);
                continue;
            }
            std::vector<Bytes> frames;
            int rc;
            {
                std::lock_guard own(s->hOwnSft);
                rc = ftx::SftGetDataList(s->engine, frames, 1, &quit);
            }
            if (rc != 0) {
                plugin::DebugLog(plugin::kTraceImportant, "PmXSLDComm::SftThread(), Problems getting data list (RC=%d)!\n", rc);
                return;
            }
            for (auto& f : frames) {
                if (!comm || !comm->SendPacket(comm->NextDataCode(), ftx::SFT_DATA, s->id, std::move(f))) {
                    plugin::DebugLog(plugin::kTraceImportant, "PmXSLDComm::SftThread(), Problems sending SFT_DATA (RC=%d)!\n", 0);
                    return;
                }
            }
        }
    });
}

std::shared_ptr<SRfo> CFTServerCtrl::GetRfo(std::uint32_t id) {
    std::lock_guard lock(rfoMapMutex_);
    auto it = rfoMap_.find(id);
    return it == rfoMap_.end() ? nullptr : it->second;
}

std::shared_ptr<SSft> CFTServerCtrl::GetSft(std::uint32_t id) {
    std::lock_guard lock(sftMapMutex_);
    auto it = sftMap_.find(id);
    return it == sftMap_.end() ? nullptr : it->second;
}

void CFTServerCtrl::StopRfo(std::uint32_t id) {
    std::shared_ptr<SRfo> s;
    {
        std::lock_guard lock(rfoMapMutex_);
        auto it = rfoMap_.find(id);
        if (it == rfoMap_.end()) return;
        s = std::move(it->second);
        rfoMap_.erase(it);
    }
    s->worker.reset();  // quit, bounded wait, joined or let go
    std::lock_guard own(s->hOwnRfo);
    ftx::RfoEnd(s->engine);
}

void CFTServerCtrl::StopSft(std::uint32_t id) {
    std::shared_ptr<SSft> s;
    {
        std::lock_guard lock(sftMapMutex_);
        auto it = sftMap_.find(id);
        if (it == sftMap_.end()) return;
        s = std::move(it->second);
        sftMap_.erase(it);
    }
    if (s->sourceNode) {
        if (std::shared_ptr<PmXSLDComm> comm = Link()) comm->SendSftStopped();
    }
    s->worker.reset();
    std::lock_guard own(s->hOwnSft);
    ftx::SftEnd(s->engine);
}

void CFTServerCtrl::StopAllSessions() {
    for (;;) {
        std::uint32_t id;
        {
            std::lock_guard lock(rfoMapMutex_);
            if (rfoMap_.empty()) break;
            id = rfoMap_.begin()->first;
        }
        StopRfo(id);
    }
    for (;;) {
        std::uint32_t id;
        {
            std::lock_guard lock(sftMapMutex_);
            if (sftMap_.empty()) break;
            id = sftMap_.begin()->first;
        }
        StopSft(id);
    }
}

std::size_t CFTServerCtrl::RfoCount() {
    std::lock_guard lock(rfoMapMutex_);
    return rfoMap_.size();
}

std::size_t CFTServerCtrl::SftCount() {
    std::lock_guard lock(sftMapMutex_);
    return sftMap_.size();
}

}  // namespace ftxuser
