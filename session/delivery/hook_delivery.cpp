#include "session/delivery/hook_delivery.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/errors.h"
#include "session/delivery/connection.h"
#include "session/delivery/send_request.h"
#include "session/wire/link_alloc.h"
#include "session/wire/wire_header.h"

namespace netsession {
namespace {

constexpr std::uint32_t kLinkEndedNotice = 1002;

// Releases a message in the form it was handed over.
void ReleaseDelivered(void* message, bool wrapped) {
    if (message == nullptr) return;
    if (wrapped) {
        delete static_cast<CMessage*>(message);
    } else {
        xFree(static_cast<_CLINK*>(message));
    }
}

// The message in the slot's form; null (the message released) when no wrapper can be made.
void* ToDeliveredForm(ClinkPtr message, bool wrap) {
    if (!wrap) return message.release();
    auto* wrapped = new (std::nothrow) CMessage(message.get());
    if (wrapped == nullptr) return nullptr;
    message.release();  // the wrapper holds the reference now
    return wrapped;
}

void DeliverToWindow(const SlotHook& hook, void* message, bool inlineCall) {
    const auto window = platform::WindowHandleFromPointer(hook.target);
    const bool wrapped = hook.wrap;
    const auto wParam = reinterpret_cast<platform::WPARAM>(message);
    if (!inlineCall) {
        auto release = [message, wrapped] { ReleaseDelivered(message, wrapped); };
        if (!platform::PostMessage(window, kHookWindowMessage, wParam, hook.parameter, release)) {
            ReleaseDelivered(message, wrapped);
        }
        return;
    }
    platform::SendOptions options;
    options.timeoutMs = kHookWindowSendTimeoutMs;
    // An answer that comes after the bound still decides who releases the message.
    options.onLateResult = [message, wrapped](platform::LRESULT answer) {
        if (answer != 0) ReleaseDelivered(message, wrapped);
    };
    const auto outcome =
        platform::SendMessageEx(window, kHookWindowMessage, wParam, hook.parameter, options);
    switch (outcome.status) {
        case platform::SendStatus::Handled:
            if (outcome.result != 0) ReleaseDelivered(message, wrapped);
            break;
        case platform::SendStatus::NoWindow:
        case platform::SendStatus::TimedOut:
            ReleaseDelivered(message, wrapped);
            break;
        case platform::SendStatus::TimedOutInHandler:
            break;  // the window has it; onLateResult settles it
    }
}

// Hands the message to the hook's consumer on the calling thread.
void CallConsumer(Connection& connection, const SlotHook& hook, ClinkPtr message, bool inlineCall) {
    if (!hook.HasTarget()) return;
    if (hook.consumer) {
        void* delivered = ToDeliveredForm(std::move(message), hook.wrap);
        if (delivered != nullptr) hook.consumer(connection, delivered, hook.parameter);
        return;
    }
    if (hook.kind == kHookWindow) {
        void* delivered = ToDeliveredForm(std::move(message), hook.wrap);
        if (delivered != nullptr) DeliverToWindow(hook, delivered, inlineCall);
    }
}

SlotConsumer CallerCallback(void* target) {
    if (target == nullptr) return {};
    const auto callback = reinterpret_cast<HOOK_CALLBACK>(target);
    return [callback](Connection&, void* message, std::intptr_t parameter) {
        callback(message, parameter);
    };
}

SlotConsumer PluginReceiver() {
    return [](Connection& connection, void* message, std::intptr_t slot) {
        connection.Plugins().Receive(static_cast<CMessage*>(message), static_cast<int>(slot));
    };
}

// The default consumer of the whiteboard slot: data messages go to the screen-sharing host's
// plug-in while it runs, else to the viewer's; the plug-in receiver then takes the message
// as if it had arrived for slot 15.
SlotConsumer WhiteboardForwarder() {
    return [](Connection& connection, void* message, std::intptr_t) {
        auto* wrapped = static_cast<CMessage*>(message);
        _CLINK* link = wrapped->link;
        if (IsClink(link) && link->messageId == 0) {
            if (connection.Plugins().Running(kSlotScreenHost)) {
                link->channel = kSlotScreenHost;
            } else if (connection.Plugins().Running(kSlotViewer)) {
                link->channel = kSlotViewer;
            }
        }
        connection.Plugins().Receive(wrapped, kSlotWhiteboard);
    };
}

SlotHook HookFromEntry(Connection& connection, int slot, const _MESSAGE_HOOK& entry) {
    SlotHook hook;
    hook.wrap = entry.wrap != 0;
    hook.noticeBits = entry.noticeBits;
    hook.queueLimit = entry.queueLimit;
    hook.kind = entry.kind;
    hook.target = entry.target;
    hook.parameter = entry.parameter;
    hook.initBlock = entry.initBlock;
    hook.dispatchBlock = entry.dispatchBlock;
    switch (entry.kind) {
        case kHookCallback:
            hook.consumer = CallerCallback(entry.target);
            break;
        case kHookPlugin:
            hook.consumer = PluginReceiver();
            hook.parameter = slot;
            hook.wrap = true;
            if (slot < kCallerHookCount) {
                connection.Plugins().SetFileName(slot, static_cast<const char*>(entry.target));
            }
            break;
        default:
            break;
    }
    return hook;
}

}  // namespace

void InstallHook(Connection& connection, int slot, const _MESSAGE_HOOK& entry) {
    connection.Slots().Install(slot, HookFromEntry(connection, slot, entry));
}

void SetHooks(Connection& connection, _MESSAGE_HOOK* hooks, bool noThreads) {
    if (hooks == nullptr) return;
    hooks[kSlotSupervisor].kind = kHookNone;
    for (int entry = 0; entry < kCallerHookCount; ++entry) {
        const _MESSAGE_HOOK& hook = hooks[entry];
        if (hook.kind == kHookNone) continue;
        const int slot = SlotOfHookEntry(entry);
        if (entry == kSlotWhiteboard && hook.kind == kHookCallback && hook.target == nullptr) {
            SlotHook forwarder = HookFromEntry(connection, slot, hook);
            forwarder.consumer = WhiteboardForwarder();
            forwarder.wrap = true;  // the forwarder hands on wrapped messages
            connection.Slots().Install(slot, std::move(forwarder));
            continue;
        }
        InstallHook(connection, slot, hook);
    }
    if (!noThreads) StartDispatchThreads(connection);
}

void UpdateHook(Connection& connection, int slot, void* value, int what) {
    if (slot < 0 || slot >= kCallerHookCount || slot == kSlotSupervisor) return;
    slot = SlotOfHookEntry(slot);
    SlotTable& slots = connection.Slots();
    switch (what) {
        case kUpdateEntry: {
            if (value == nullptr) return;
            InstallHook(connection, slot, *static_cast<const _MESSAGE_HOOK*>(value));
            StartDispatchThreads(connection, slot);
            break;
        }
        case kUpdateTarget: {
            const SlotHook hook = slots.Hook(slot);
            SlotConsumer consumer = hook.consumer;
            if (hook.kind == kHookCallback) consumer = CallerCallback(value);
            if (hook.kind == kHookPlugin && slot < kCallerHookCount) {
                connection.Plugins().SetFileName(slot, static_cast<const char*>(value));
            }
            slots.SetTarget(slot, value, std::move(consumer));
            break;
        }
        case kUpdateInitBlock:
            slots.SetInitBlock(slot, value);
            break;
        case kUpdateDispatchBlock:
            slots.SetDispatchBlock(slot, value);
            break;
        default:
            break;
    }
}

int StartDispatchThreads(Connection& connection, int slot) {
    const auto owner = connection.shared_from_this();
    if (slot >= 0) return connection.Slots().StartThread(slot, owner);
    int firstError = 0;
    for (int each = 0; each < kSlotCount; ++each) {
        const int error = connection.Slots().StartThread(each, owner);
        if (error != 0 && firstError == 0) firstError = error;
    }
    return firstError;
}

void DeliverToHook(Connection& connection, _CLINK* raw, int slot, bool inlineCall) {
    ClinkPtr message(raw);
    if (!IsClink(raw) || slot < 0 || slot >= kSlotCount) return;
    SlotTable& slots = connection.Slots();
    const SlotHook hook = slots.Hook(slot);
    if (!hook.HasTarget()) return;
    if (hook.WantsThread() && slots.HasThread(slot)) {
        if (inlineCall) {
            CallConsumer(connection, hook, std::move(message), true);
            return;
        }
        std::size_t flushed = 0;
        switch (slots.Enqueue(slot, message.get(), hook.queueLimit, &flushed)) {
            case SlotTable::Enqueued::kQueued:
                message.release();
                return;
            case SlotTable::Enqueued::kFull:
                // The server learns how many waiting messages were dropped; this one goes too.
                SendRequest(connection, slot, kSendFlushedQueue, nullptr,
                            static_cast<int>(std::min<std::size_t>(flushed, INT32_MAX)));
                return;
            case SlotTable::Enqueued::kNoQueue:
                return;  // the slot's thread has ended
        }
        return;
    }
    CallConsumer(connection, hook, std::move(message), inlineCall);
}

void DeliverToAllHooks(Connection& connection, _CLINK* message) {
    if (!IsClink(message)) return;
    const std::vector<int> served = connection.Slots().ServedCallerSlots();
    if (served.empty()) return;
    AddLinkReference(message, static_cast<std::int32_t>(served.size()));
    for (int slot : served) DeliverToHook(connection, message, slot, false);
}

void NotifyAllHooks(Connection& connection, std::uint32_t messageId, bool inlineCall) {
    for (int slot : connection.Slots().ServedCallerSlots()) {
        _CLINK* notice = NewClink(&connection, 0, slot, messageId, 0, nullptr);
        if (notice != nullptr) DeliverToHook(connection, notice, slot, inlineCall);
    }
}

int PostLocalMessage(Connection& connection, std::uint32_t channel, std::uint32_t messageId,
                     int slot, std::span<const std::uint8_t> built, std::size_t length,
                     bool inlineCall) {
    _CLINK* message = nullptr;
    if (!built.empty()) {
        if (built.size() < kLinkHeaderSize) return platform::kErrorInvalidParameter;
        const std::size_t bodyLength = built.size() - kLinkHeaderSize;
        message = NewClink(&connection, bodyLength, channel, messageId, 0, built.data());
        if (message == nullptr) return platform::kErrorNotEnoughMemory;
        std::copy(built.begin() + kLinkHeaderSize, built.end(), message->body);
    } else {
        message = NewClink(&connection, length, channel, messageId, 0, nullptr);
        if (message == nullptr) return platform::kErrorNotEnoughMemory;
    }
    const std::string sharer = connection.ScreenShare().CurrentSharer();
    if (!sharer.empty()) {
        auto* copy = static_cast<char*>(LinkAlloc(sharer.size() + 1, false));
        if (copy == nullptr) {
            xFree(message);
            return platform::kErrorNotEnoughMemory;
        }
        std::memcpy(copy, sharer.c_str(), sharer.size() + 1);
        message->senderCopy = copy;
        message->sender = copy;
    }
    DeliverToHook(connection, message, slot >= 0 ? slot : static_cast<int>(channel), inlineCall);
    return 0;
}

void DispatchQueued(Connection& connection, int slot, ClinkPtr message) {
    if (slot == kSlotDocuments) {
        _CLINK* passed = connection.Documents().FilterReply(message.release());
        if (passed == nullptr) return;  // consumed by the document step
        message.reset(passed);
    }
    CallConsumer(connection, connection.Slots().Hook(slot), std::move(message), false);
}

void StopDispatchThreads(Connection& connection) {
    connection.Recorder().Stop(/*quiet=*/true);
    connection.Plugins().StopAll(/*wait=*/false);
    if (!connection.Closing() && !connection.Cancelled()) {
        NotifyAllHooks(connection, kLinkEndedNotice, /*inlineCall=*/true);
    }
    connection.RequestStop();
    connection.Slots().StopThreads(kDispatchStopWaitMs);
    connection.Plugins().WaitForRecords();
}

}  // namespace netsession
