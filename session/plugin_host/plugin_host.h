// The plug-in host: loads a slot's feature plug-in when its start message arrives, runs it on
// a start thread (Init, the first DispatchMsg, Start), pulls its outgoing messages on a send
// thread and routes them by slot and first byte, hands it the slot's data, the attendee list
// and the feature switches, and stops it on a stop thread. One record per slot 0-16.
//
// Threads that run a plug-in's code (start, send, stop) each hold the loaded library and the
// connection, so neither goes away while the plug-in's code may still run. Every wait on a
// plug-in is bounded by kPluginWaitMs.
//
// What the control router and the session handler use: deliver 2001, 2002 and 3009 to the
// slot (hook delivery; the message's channel is the slot, or 0 for a control message), deliver
// 3000 and 3004 to every hook, and StopAll to stop every plug-in. The recorder uses
// SetPlaybackSharesWithViewer, SetDropOutput, SetExportFeed and the replay notices
// 1500-1507; the host asks it (RecorderHooks::AnnounceStart) how to report a start.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "session/delivery/feature_hooks.h"
#include "session/delivery/hook_table.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/wire/link_message.h"

namespace netsession {

class Connection;

// The bound of every wait on a plug-in: for its started event, its start, send and stop threads.
inline constexpr std::uint32_t kPluginWaitMs = 5555;

class PluginHost final : public PluginHostHooks {
  public:
    explicit PluginHost(Connection& connection);
    ~PluginHost() override;
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // ---- PluginHostHooks ----
    void Receive(CMessage* message, int slot) override;
    bool Running(int slot) const override;
    bool StartThreadExists(int slot) const override;
    void* GetData(int slot, void* argument) override;
    void SetFileName(int slot, const char* fileName) override;
    void StopAll(bool wait) override;
    void Stop(int slot, bool wait) override;
    void WaitForRecords() override;

    // ---- Settings ----
    // The folder that plug-ins are loaded from (default: DefaultPluginFolder()).
    void SetPluginFolder(std::string folder);
    std::string PluginFolder() const;

    // ---- For the recorder ----
    // A recording is played back without being recorded: the viewer and the screen-sharing
    // host may run together.
    void SetPlaybackSharesWithViewer(bool on);
    // The drop-output flag of the screen-sharing host.
    void SetDropOutput(bool drop);
    bool DropOutput() const;
    // Hands the bytes to the running plug-in's ReceiveMsg or DispatchMsg; false when the
    // slot's plug-in does not run.
    bool CallReceiveMsg(int slot, const char* sender, const void* data, std::int32_t length);
    bool CallDispatchMsg(int slot, std::int32_t kind, const void* data, std::int32_t length);
    // Slot 6's export feed: given every message for slot 6's running plug-in (the message
    // belongs to the feed). Without a feed such messages are released.
    using ExportFeed = std::function<void(PluginHost& host, ClinkPtr message)>;
    void SetExportFeed(ExportFeed feed);

    // ---- For tests and diagnostics ----
    // The result of the slot's last start thread: 0, or the Win32 error that kept the plug-in
    // from starting (126 not loaded, 127 an export missing).
    int LastStartResult(int slot) const;
    // Waits up to waitMs until the slot's start thread has ended; true when it has.
    bool WaitIdle(int slot, std::uint32_t waitMs);

  private:
    struct Record;

    static bool InRange(int slot) { return slot >= 0 && slot < kCallerHookCount; }
    std::shared_ptr<LoadedPlugin> RunningLibrary(int slot) const;

    // Waits up to the bound until the slot's plug-in runs or its start has failed.
    void WaitStarted(Record& record);
    void ReceiveControl(const _CLINK& message, int slot);
    void ReceiveForPlugin(ClinkPtr message, int slot);
    // On a user's PC, slot data for the slots that read or change the PC only from the host.
    bool AcceptSlotDataSender(const _CLINK& message, int slot);
    // Input, the input switch and clipboard text for the screen-sharing host: from the server,
    // the session's host, or a viewer that this PC's console granted remote control.
    bool AcceptScreenHostSender(const _CLINK& message);
    bool FromServerOrHost(const _CLINK& message);
    void ReceiveReplayNotice(const _CLINK& message, int slot);
    void HandStartMessage(ClinkPtr message, int slot);
    void StopExclusivePartner(int slot);
    void GiveAttendeeList(int slot);

    // Creates the start thread with the start message; false when none was created.
    bool LaunchStart(int slot, ClinkPtr startMessage);
    void RunStart(int slot, ClinkPtr startMessage, std::shared_ptr<Connection> owner);
    int LoadAndInit(int slot, const _CLINK& startMessage, std::shared_ptr<LoadedPlugin>& library);
    void RunSend(int slot, std::shared_ptr<LoadedPlugin> library,
                 std::shared_ptr<Connection> owner);
    // Clears the running flag and starts a stop thread; false when the plug-in did not run.
    bool StopPlugin(int slot);
    void RunStop(int slot, std::shared_ptr<LoadedPlugin> library, std::shared_ptr<Connection> owner,
                 std::shared_ptr<platform::Event> ended);
    // A refresh n: the one-byte message n to the plug-in's ReceiveMsg with the sender
    // "127.0.0.1" (for video also sent to the session on channel 10).
    void Refresh(int slot, std::uint8_t n);
    // Joins the stop threads that have ended (all of them with `all`, waiting up to the bound
    // for each).
    void ReapStopThreads(bool all);

    Connection& connection_;
    mutable std::mutex mutex_;  // guards the records' non-atomic fields and the members below
    std::vector<std::unique_ptr<Record>> records_;
    std::string folder_;
    ExportFeed exportFeed_;
    std::atomic<bool> dropOutput_{false};
    std::atomic<bool> playbackShares_{false};

    struct StopThread {
        std::thread thread;
        std::shared_ptr<platform::Event> ended;
    };
    std::vector<StopThread> stopThreads_;
};

}  // namespace netsession
