#include "session/plugin_host/plugin_host.h"

#include <algorithm>
#include <new>
#include <span>
#include <system_error>

#include "platform/debug.h"
#include "platform/errors.h"
#include "session/delivery/attendee_list.h"
#include "session/delivery/connection.h"
#include "session/delivery/hook_delivery.h"
#include "session/delivery/send_request.h"
#include "session/delivery/start_stop_requests.h"
#include "session/plugin_host/plugin_host_blocks.h"
#include "session/plugin_host/plugin_routing.h"
#include "session/plugin_host/plugin_send_loop.h"
#include "session/wire/message_ids.h"

namespace netsession {
namespace {

constexpr std::size_t kLocalStopBodySize = 16;

std::span<const std::uint8_t> BodyOf(const _CLINK& message) {
    if (message.body == nullptr || message.length <= 0) return {};
    return {message.body, static_cast<std::size_t>(message.length)};
}

// Joins a thread that is ending or has ended; the calling thread itself is detached.
void Reap(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

int ExclusivePartner(int slot) {
    switch (slot) {
        case kSlotVoice:
            return kSlotVideo;
        case kSlotVideo:
            return kSlotVoice;
        case kSlotViewer:
            return kSlotScreenHost;
        case kSlotScreenHost:
            return kSlotViewer;
        default:
            return -1;
    }
}

}  // namespace

struct PluginHost::Record {
    // Guarded by the host's mutex.
    std::string fileName;
    bool reload = false;
    std::shared_ptr<LoadedPlugin> library;
    std::thread startThread;
    std::thread::id startThreadId;

    std::atomic<bool> threadExists{false};
    std::atomic<bool> running{false};
    std::atomic<bool> stopPending{false};
    std::atomic<bool> stopNoticed{false};  // this run's 1005 has been given
    std::atomic<int> lastResult{0};
    platform::Event started{platform::ResetMode::Manual, false};
    platform::Event idle{platform::ResetMode::Manual, true};
};

PluginHost::PluginHost(Connection& connection)
    : connection_(connection), folder_(DefaultPluginFolder()) {
    records_.reserve(kCallerHookCount);
    for (int slot = 0; slot < kCallerHookCount; ++slot) {
        records_.push_back(std::make_unique<Record>());
    }
}

PluginHost::~PluginHost() {
    // No thread of the host holds the connection any more: each has ended or is ending.
    for (auto& record : records_) Reap(record->startThread);
    for (StopThread& stop : stopThreads_) Reap(stop.thread);
}

// ---- Queries ----

bool PluginHost::Running(int slot) const {
    return InRange(slot) && records_[slot]->running.load();
}

bool PluginHost::StartThreadExists(int slot) const {
    return InRange(slot) && records_[slot]->threadExists.load();
}

std::shared_ptr<LoadedPlugin> PluginHost::RunningLibrary(int slot) const {
    if (!InRange(slot)) return nullptr;
    std::lock_guard lock(mutex_);
    const Record& record = *records_[slot];
    return record.running.load() ? record.library : nullptr;
}

void* PluginHost::GetData(int slot, void* argument) {
    const auto library = RunningLibrary(slot);
    if (!library || library->getData == nullptr) return nullptr;
    return library->getData(argument);
}

int PluginHost::LastStartResult(int slot) const {
    return InRange(slot) ? records_[slot]->lastResult.load() : platform::kErrorInvalidParameter;
}

bool PluginHost::WaitIdle(int slot, std::uint32_t waitMs) {
    if (!InRange(slot)) return true;
    Record& record = *records_[slot];
    {
        std::lock_guard lock(mutex_);
        // The start thread never waits for itself.
        if (record.threadExists.load() && record.startThreadId == std::this_thread::get_id()) {
            return false;
        }
    }
    return record.idle.Wait(waitMs);
}

// ---- Settings ----

void PluginHost::SetFileName(int slot, const char* fileName) {
    if (!InRange(slot)) return;
    const std::string name = fileName != nullptr ? fileName : "";
    std::lock_guard lock(mutex_);
    Record& record = *records_[slot];
    if (record.library && !SamePluginName(record.fileName, name)) record.reload = true;
    record.fileName = name;
}

void PluginHost::SetPluginFolder(std::string folder) {
    std::lock_guard lock(mutex_);
    folder_ = std::move(folder);
}

std::string PluginHost::PluginFolder() const {
    std::lock_guard lock(mutex_);
    return folder_;
}

void PluginHost::SetPlaybackSharesWithViewer(bool on) {
    playbackShares_.store(on);
}

void PluginHost::SetDropOutput(bool drop) {
    dropOutput_.store(drop);
}

bool PluginHost::DropOutput() const {
    return dropOutput_.load();
}

void PluginHost::SetExportFeed(ExportFeed feed) {
    std::lock_guard lock(mutex_);
    exportFeed_ = std::move(feed);
}

// ---- Calls into a running plug-in ----

bool PluginHost::CallReceiveMsg(int slot, const char* sender, const void* data,
                                std::int32_t length) {
    const auto library = RunningLibrary(slot);
    if (!library) return false;
    library->receiveMsg(sender, data, std::max<std::int32_t>(length, 0));
    return true;
}

bool PluginHost::CallDispatchMsg(int slot, std::int32_t kind, const void* data,
                                 std::int32_t length) {
    const auto library = RunningLibrary(slot);
    if (!library) return false;
    library->dispatchMsg(kind, data, std::max<std::int32_t>(length, 0));
    return true;
}

// ---- Receiving for a plug-in slot ----

void PluginHost::WaitStarted(Record& record) {
    // A start that fails ends the wait as well.
    platform::Event* const events[] = {&record.started, &record.idle};
    platform::WaitForAny(events, kPluginWaitMs);
}

void PluginHost::Receive(CMessage* message, int slot) {
    std::unique_ptr<CMessage> wrapper(message);
    if (message == nullptr || message->tag != CMessage::kTag || !IsClink(message->link)) return;
    AddLinkReference(message->link);
    ClinkPtr link(message->link);
    wrapper.reset();
    if (!InRange(slot)) return;

    const std::uint32_t id = link->messageId;
    const bool startOrStop = id == kMsgStartSlot || id == kMsgStopSlot;
    if (link->channel == 0 && slot != kSlotServer && !startOrStop) {
        ReceiveControl(*link, slot);
        return;
    }
    // The record of the message's channel (the whiteboard forwarder relabels), of the slot
    // itself for slot 6 and for a start or stop that the control router passed on.
    const int target = slot == kSlotServer || link->channel == 0
                           ? slot
                           : static_cast<int>(std::min<std::uint32_t>(link->channel, 0xFFFF));
    if (!InRange(target)) return;
    ReceiveForPlugin(std::move(link), target);
}

void PluginHost::ReceiveControl(const _CLINK& message, int slot) {
    const bool takesAttendees = slot == kSlotFileTransfer || slot == kSlotVideo;
    switch (message.messageId) {
        case kMsgAttendeeJoined: {
            if (!takesAttendees) return;
            const auto attendee = AttendeeFromRecord(&message);
            if (!attendee) return;
            const auto block = BuildAttendeeListBlock({*attendee});
            CallDispatchMsg(slot, kDispatchAttendees, block.data(),
                            static_cast<std::int32_t>(block.size()));
            return;
        }
        case kMsgAttendeeRemoved: {
            if (!takesAttendees) return;
            const char* userId = GetString(&message, kInfoUserId);
            if (userId == nullptr) return;
            const auto block = BuildRemovedAttendeeBlock(userId);
            CallDispatchMsg(slot, kDispatchAttendeeRemoved, block.data(),
                            static_cast<std::int32_t>(block.size()));
            return;
        }
        case kMsgFeatureSwitch: {
            const auto call = FeatureSwitchFor(BodyOf(message));
            if (call) CallDispatchMsg(call->pluginSlot, call->kind, &call->value, 1);
            return;
        }
        default:
            return;
    }
}

void PluginHost::ReceiveForPlugin(ClinkPtr message, int slot) {
    Record& record = *records_[slot];
    const std::uint32_t id = message->messageId;
    if (record.threadExists.load()) {
        if (!record.running.load()) WaitStarted(record);
        if (id == kMsgStopSlot) {
            StopPlugin(slot);  // a plug-in still starting stops as soon as it runs
            return;
        }
        if (!record.running.load()) return;
        if (slot == kSlotServer) {
            ExportFeed feed;
            {
                std::lock_guard lock(mutex_);
                feed = exportFeed_;
            }
            if (feed) feed(*this, std::move(message));
            return;
        }
        if (id == kMsgSlotData) {
            if (!AcceptSlotDataSender(*message, slot)) return;
            CallReceiveMsg(slot, message->sender, message->body, message->length);
        } else if (id >= kMsgReplayFirst && id <= kMsgReplayLast) {
            ReceiveReplayNotice(*message, slot);
        }
        return;  // a start for a plug-in that already starts or runs is released
    }
    if (id == kMsgStartSlot) HandStartMessage(std::move(message), slot);
}

bool PluginHost::AcceptSlotDataSender(const _CLINK& message, int slot) {
    if (slot == kSlotScreenHost) return AcceptScreenHostSender(message);
    if (connection_.IsHost() || !SlotDataNeedsHostSender(slot)) return true;
    if (FromServerOrHost(message)) return true;
    platform::DebugLine("plugin host: slot " + std::to_string(slot) + " data from connection " +
                        std::to_string(message.senderConnection) + " dropped: not from the host");
    return false;
}

bool PluginHost::AcceptScreenHostSender(const _CLINK& message) {
    const std::span<const std::uint8_t> body(
        message.body,
        message.body != nullptr ? static_cast<std::size_t>(std::max(message.length, 0)) : 0);
    if (!ScreenHostMessageNeedsControl(body)) return true;
    if (FromServerOrHost(message)) return true;
    const ClinkPtr record =
        connection_.Attendees().FindBySenderConnection(message.senderConnection);
    const char* userId = record ? GetString(record.get(), kInfoUserId) : nullptr;
    if (userId != nullptr && connection_.ScreenShare().HoldsRemoteControl(userId)) return true;
    platform::DebugLine("plugin host: screen-sharing message " + std::to_string(body[0]) +
                        " from connection " + std::to_string(message.senderConnection) +
                        " dropped: the sender does not hold remote control");
    return false;
}

bool PluginHost::FromServerOrHost(const _CLINK& message) {
    // The server stamps the sending connection; the sender block is written by the peer and
    // is not trusted.
    if (message.senderConnection == 0) return true;
    const ClinkPtr record =
        connection_.Attendees().FindBySenderConnection(message.senderConnection);
    return record && IsHostRecord(record.get());
}

void PluginHost::HandStartMessage(ClinkPtr message, int slot) {
    {
        std::lock_guard lock(mutex_);
        if (records_[slot]->fileName.empty()) return;
    }
    StopExclusivePartner(slot);
    if (!LaunchStart(slot, std::move(message))) return;
    WaitStarted(*records_[slot]);
    GiveAttendeeList(slot);
}

void PluginHost::StopExclusivePartner(int slot) {
    const int partner = ExclusivePartner(slot);
    if (partner < 0) return;
    const bool screenPair = slot == kSlotViewer || slot == kSlotScreenHost;
    if (screenPair && playbackShares_.load()) return;
    Stop(partner, /*wait=*/true);
}

void PluginHost::GiveAttendeeList(int slot) {
    if (slot != kSlotFileTransfer && slot != kSlotVideo) return;
    if (!Running(slot)) return;
    std::vector<PluginAttendee> attendees;
    for (const ClinkPtr& record : connection_.Attendees().Snapshot()) {
        if (auto attendee = AttendeeFromRecord(record.get())) attendees.push_back(*attendee);
    }
    if (attendees.empty()) return;
    const auto block = BuildAttendeeListBlock(attendees);
    CallDispatchMsg(slot, kDispatchAttendees, block.data(),
                    static_cast<std::int32_t>(block.size()));
}

// ---- The start thread ----

bool PluginHost::LaunchStart(int slot, ClinkPtr startMessage) {
    auto owner = connection_.weak_from_this().lock();
    if (!owner) return false;
    Record& record = *records_[slot];
    std::thread previous;
    {
        std::lock_guard lock(mutex_);
        if (record.threadExists.load()) return false;
        previous = std::move(record.startThread);
        record.threadExists.store(true);
        record.stopPending.store(false);
        record.stopNoticed.store(false);
        record.started.Reset();
        record.idle.Reset();
    }
    Reap(previous);  // it has ended; at most its last statements remain
    std::lock_guard lock(mutex_);
    try {
        record.startThread = std::thread(
            [this, slot, message = std::move(startMessage), owner = std::move(owner)]() mutable {
                RunStart(slot, std::move(message), std::move(owner));
            });
        record.startThreadId = record.startThread.get_id();
    } catch (const std::system_error& error) {
        platform::DebugLine("plug-in start thread of slot " + std::to_string(slot) +
                            " not created: " + error.what());
        record.lastResult.store(platform::FromErrno(error.code().value()));
        record.threadExists.store(false);
        record.idle.Set();
        return false;
    }
    return true;
}

int PluginHost::LoadAndInit(int slot, const _CLINK& startMessage,
                            std::shared_ptr<LoadedPlugin>& library) {
    std::string name;
    std::string folder;
    {
        std::lock_guard lock(mutex_);
        Record& record = *records_[slot];
        if (record.reload) {
            record.library.reset();  // threads of the old run keep their own reference
            record.reload = false;
        }
        library = record.library;
        name = record.fileName;
        folder = folder_;
    }
    if (!library) {
        int error = 0;
        library = LoadedPlugin::Load(folder, name, &error);
        if (!library) return error;
        std::lock_guard lock(mutex_);
        records_[slot]->library = library;
    }
    const SlotHook hook = connection_.Slots().Hook(slot);
    const InitValues values =
        hook.initBlock != nullptr
            ? InitValuesFromBlock(slot, *static_cast<const PluginInitBlock*>(hook.initBlock),
                                  BodyOf(startMessage))
            : DefaultInitValues(slot, connection_.IsHost());
    library->init(values[0], values[1], values[2], values[3]);
    return 0;
}

void PluginHost::RunStart(int slot, ClinkPtr startMessage, std::shared_ptr<Connection> owner) {
    Record& record = *records_[slot];
    std::shared_ptr<LoadedPlugin> library;
    int result = LoadAndInit(slot, *startMessage, library);
    if (result == 0) {
        auto sendEnded = std::make_shared<platform::Event>(platform::ResetMode::Manual, false);
        std::thread sender;
        try {
            sender = std::thread([this, slot, library, owner, sendEnded] {
                RunSend(slot, library, owner);
                sendEnded->Set();
            });
        } catch (const std::system_error& error) {
            result = platform::FromErrno(error.code().value());
        }
        if (result == 0) {
            const bool quiet = slot == kSlotServer || !connection_.Recorder().AnnounceStart(slot);
            {
                std::lock_guard lock(mutex_);
                record.running.store(true);
            }
            SendRequest(connection_, slot, quiet ? kSendStartNotice : kSendStart, nullptr, 0);
            record.started.Set();
            if (record.stopPending.exchange(false)) StopPlugin(slot);

            const SlotHook hook = connection_.Slots().Hook(slot);
            if (hook.dispatchBlock != nullptr) {
                const auto& block = *static_cast<const PluginDispatchBlock*>(hook.dispatchBlock);
                library->dispatchMsg(static_cast<std::int32_t>(block.kind), block.data,
                                     static_cast<std::int32_t>(block.length));
            } else if (slot == kSlotScreenHost) {
                const auto scan = CurrentScreenSettings().ScanBlock();
                library->dispatchMsg(0, scan.data(), static_cast<std::int32_t>(scan.size()));
            }

            library->start();
            if (sendEnded->Wait(kPluginWaitMs)) {
                sender.join();
            } else {
                platform::DebugLine("plug-in send thread of slot " + std::to_string(slot) +
                                    " did not end in time");
                sender.detach();  // it holds the library and the connection until it ends
            }

            SendRequest(connection_, slot, quiet ? kSendStopNotice : kSendStop, nullptr, 0);
            // A plug-in that ended by itself is stopped for its caller as well.
            if (!record.stopNoticed.exchange(true)) {
                GiveSlotNotice(connection_, slot, kMsgPluginStopped);
            }
            {
                std::lock_guard lock(mutex_);
                record.running.store(false);
                record.stopPending.store(false);
            }
            record.started.Reset();
            if (slot == kSlotScreenHost) dropOutput_.store(false);
        }
    }
    if (result != 0) {
        platform::DebugLine("plug-in of slot " + std::to_string(slot) + " not started: error " +
                            std::to_string(result));
    }
    record.lastResult.store(result);
    startMessage.reset();
    library.reset();
    {
        std::lock_guard lock(mutex_);
        record.threadExists.store(false);
    }
    record.idle.Set();
    owner.reset();  // may free the connection and this host; nothing is touched after it
}

// ---- The send thread ----

void PluginHost::RunSend(int slot, std::shared_ptr<LoadedPlugin> library,
                         std::shared_ptr<Connection> owner) {
    PullPluginMessages(library->sendMsg, [this, slot](std::span<const std::uint8_t> message) {
        const OutgoingRoute route =
            RouteOutgoing(slot, message, slot == kSlotScreenHost && dropOutput_.load());
        switch (route.action) {
            case RouteAction::kSend: {
                const auto rest = message.subspan(std::min(route.skip, message.size()));
                return SendRequest(connection_, route.channel, route.code, rest.data(),
                                   static_cast<int>(rest.size())) == 0;
            }
            case RouteAction::kStopScreenSharing:
                return SendRequest(connection_, route.channel, route.code, nullptr, 0) == 0;
            case RouteAction::kScreenSettings:
                ApplyScreenSettingsRecord(message);
                return true;
            case RouteAction::kDrop:
                return true;
        }
        return true;
    });
    library.reset();
    owner.reset();
}

// ---- Stopping ----

bool PluginHost::StopPlugin(int slot) {
    if (!InRange(slot)) return false;
    Record& record = *records_[slot];
    std::shared_ptr<LoadedPlugin> library;
    {
        std::lock_guard lock(mutex_);
        if (!record.running.load()) {
            if (record.threadExists.load()) record.stopPending.store(true);
            return false;
        }
        record.running.store(false);
        library = record.library;
    }
    if (!library) return false;
    ReapStopThreads(/*all=*/false);
    auto owner = connection_.weak_from_this().lock();
    if (!owner) {
        library->stop();  // the connection is going: stop on this thread
        return true;
    }
    auto ended = std::make_shared<platform::Event>(platform::ResetMode::Manual, false);
    try {
        std::thread thread([this, slot, library, owner, ended]() mutable {
            RunStop(slot, std::move(library), std::move(owner), ended);
        });
        std::lock_guard lock(mutex_);
        stopThreads_.push_back({std::move(thread), std::move(ended)});
    } catch (const std::system_error&) {
        library->stop();
    }
    return true;
}

void PluginHost::RunStop(int slot, std::shared_ptr<LoadedPlugin> library,
                         std::shared_ptr<Connection> owner,
                         std::shared_ptr<platform::Event> ended) {
    if (!records_[slot]->stopNoticed.exchange(true)) {
        GiveSlotNotice(connection_, slot, kMsgPluginStopped);
    }
    library->stop();
    library.reset();
    ended->Set();
    owner.reset();  // may free the connection and this host; nothing is touched after it
}

void PluginHost::ReapStopThreads(bool all) {
    std::vector<StopThread> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = stopThreads_.begin(); it != stopThreads_.end();) {
            if (all || it->ended->IsSet()) {
                done.push_back(std::move(*it));
                it = stopThreads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (StopThread& stop : done) {
        if (stop.thread.get_id() == std::this_thread::get_id() ||
            !stop.ended->Wait(kPluginWaitMs)) {
            stop.thread.detach();  // it holds the library and the connection until it ends
        } else {
            stop.thread.join();
        }
    }
}

void PluginHost::Stop(int slot, bool wait) {
    if (!InRange(slot)) return;
    StopPlugin(slot);
    if (wait) WaitIdle(slot, kPluginWaitMs);
}

void PluginHost::StopAll(bool wait) {
    // Every served slot hears of the stop: a plug-in stops, a callback or a window closes
    // what it shows for the slot.
    for (int slot : connection_.Slots().ServedCallerSlots()) {
        PostLocalMessage(connection_, static_cast<std::uint32_t>(slot), kMsgStopSlot, slot, {},
                         kLocalStopBodySize, /*inlineCall=*/true);
    }
    if (!wait) return;
    for (int slot = 0; slot < kCallerHookCount; ++slot) WaitIdle(slot, kPluginWaitMs);
}

void PluginHost::WaitForRecords() {
    for (int slot = 0; slot < kCallerHookCount; ++slot) {
        if (!WaitIdle(slot, kPluginWaitMs)) continue;
        std::lock_guard lock(mutex_);
        Record& record = *records_[slot];
        if (!record.threadExists.load()) {
            record.library.reset();  // closed once no thread of the last run holds it
            record.reload = false;
        }
    }
    ReapStopThreads(/*all=*/true);
}

}  // namespace netsession
