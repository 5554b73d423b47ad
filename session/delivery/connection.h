// The connection record behind a connection handle: the link context of the wire coding plus
// the session state that the exports, the hooks and Send work on.
//
// A record lives in a std::shared_ptr. The set of live connections (connection_registry.h)
// holds one reference from creation until Disconnect with destruction; every export and
// every connection thread holds its own while it works, so a record stays valid until the
// last of them lets go.
//
// The record sits below the feature engines: its construction, which installs them, and the
// hooks that hand messages up to the control router and the poll engine are defined in
// lifecycle/connection_engines.cpp.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "session/delivery/attendee_list.h"
#include "session/delivery/connection_lifecycle_state.h"
#include "session/delivery/feature_hooks.h"
#include "session/delivery/screen_share.h"
#include "session/delivery/session_info.h"
#include "session/delivery/slot_table.h"
#include "session/download/settings_file.h"
#include "session/link/transport.h"
#include "session/wire/link_context.h"

namespace netsession {

// "CoNn" as a little-endian word.
inline constexpr std::uint32_t kConnectionTag = 0x6E4E6F43;

// SESSION_TYPE values.
inline constexpr int kSessionConferenceAttendee = 0;
inline constexpr int kSessionConferenceHost = 1;
inline constexpr int kSessionSupportUser = 2;
inline constexpr int kSessionSupportHost = 3;
inline constexpr int kSessionSupportUserThird = 4;
inline constexpr int kSessionConnectionTest = 5;
inline constexpr int kSessionHiddenRecorder = 6;
inline constexpr int kSessionOfflinePlayer = 7;
inline constexpr int kSessionCreateOnly = 8;

// The connection parameters: 12 texts, each may be absent.
inline constexpr int kConnectionParameterCount = 12;
using ConnectionParameters = std::array<std::optional<std::string>, kConnectionParameterCount>;

// The mail domain that completes the user part of a reboot help-page address.
inline constexpr const char* kDefaultRebootMailDomain = "support.tandelo.example";

class ConnectionPipe;

class Connection final : public LinkContext, public std::enable_shared_from_this<Connection> {
  public:
    explicit Connection(int sessionType);
    ~Connection() override;

    std::uint32_t Tag() const { return tag_.load(); }
    void ClearTag() { tag_.store(0); }

    int LastError() const { return lastError_.load(); }
    void SetLastError(int error) { lastError_.store(error); }

    // ---- Role ----
    int SessionType() const { return sessionType_.load(); }
    void SetSessionType(int type) { sessionType_.store(type); }
    bool IsHost() const { return host_.load(); }
    // Becomes a host or a user; the role text follows.
    void SetHost(bool host);
    std::string RoleText() const;  // "Host" or "User"
    std::string SettingsPrefix() const;
    // Role text and settings prefix from a session type ("RS" for types above 1, else "WC").
    void SetRoleFromSessionType(int type);

    // ---- Session information ----
    std::shared_ptr<const SessionInfo> Session() const;
    // Replaces the session information; the replaced one is kept until the record is freed,
    // so that texts handed out by GetProperty stay valid.
    void SetSessionInformation(std::shared_ptr<const SessionInfo> info);
    // String index of the current session information; null when there is none.
    const char* SessionString(int index) const;
    std::string SessionText(int index) const;

    // The speed test's result (the test's milliseconds divided by 15).
    int SpeedTestResult() const { return speedTestResult_.load(); }
    void SetSpeedTestResult(int result) { speedTestResult_.store(result); }

    bool Locked() const { return locked_.load(); }
    void SetLocked(bool locked) { locked_.store(locked); }

    AttendeeList& Attendees() { return attendees_; }
    // Attendees who gave up the host role since the join (attendee_list.h).
    FormerHosts& HandedOverHosts() { return formerHosts_; }
    SlotTable& Slots() { return slots_; }
    ScreenShareState& ScreenShare() { return screenShare_; }

    // ---- Flags and events ----
    bool Closing() const { return closing_.load(); }
    void SetClosing(bool closing) { closing_.store(closing); }
    bool Reconnecting() const { return reconnecting_.load(); }
    void SetReconnecting(bool on) { reconnecting_.store(on); }
    bool Cancelled() const { return cancelled_.load(); }
    void SetCancelled() { cancelled_.store(true); }
    // Set before the goodbye goes out: the link that the server closes on it is never repaired.
    bool Leaving() const { return leaving_.load(); }
    void SetLeaving() { leaving_.store(true); }

    platform::Event& SessionReady() { return sessionReady_; }
    platform::Event& Closed() { return closed_; }
    platform::Event& TransportUp() { return transportUp_; }
    platform::Event& SpeedTestAnswer() { return speedTestAnswer_; }
    platform::Event& RecorderWake() { return recorderWake_; }
    // The seven events in their order of creation.
    std::array<platform::Event*, 7> AllEvents();

    // ---- Connection parameters and kept requests ----
    const ConnectionParameters& Parameters() const { return parameters_; }
    void SetParameters(ConnectionParameters parameters) { parameters_ = std::move(parameters); }
    std::string ServerList() const;
    std::string PortList() const;
    void SetServerAndPortLists(std::string servers, std::string ports);

    // The support-queue request of Send code 4020, kept for re-sending after a reconnect.
    std::optional<std::string> QueueRequest() const;
    void SetQueueRequest(std::string request);
    // The session id for the reboot page, kept from the first queue request.
    std::string RebootSessionId() const;
    void SetRebootSessionId(std::string id);

    std::string RebootMailDomain() const;
    void SetRebootMailDomain(std::string domain);

    // ---- Feature engines (install before the connection's threads run) ----
    PluginHostHooks& Plugins() { return *plugins_; }
    RecorderHooks& Recorder() { return *recorder_; }
    DocumentHooks& Documents() { return *documents_; }
    PollHooks& Polls() { return *polls_; }
    RebootHooks& Reboot() { return *reboot_; }
    void SetPlugins(std::unique_ptr<PluginHostHooks> hooks);
    void SetRecorder(std::unique_ptr<RecorderHooks> hooks);
    void SetDocuments(std::unique_ptr<DocumentHooks> hooks);
    void SetPolls(std::unique_ptr<PollHooks> hooks);
    void SetReboot(std::unique_ptr<RebootHooks> hooks);
    // The control pipe's server (pipe_actions.h).
    ConnectionPipe* Pipe() { return pipe_.get(); }

    // ---- Threads ----
    // The off-line receive thread: runs the dispatch threads until the closed event.
    int StartOfflineReceiveThread();
    // Waits up to waitMs for the receive thread; false when it did not end in time.
    bool WaitForReceiveThread(std::uint32_t waitMs);

    // ---- Transport (transport.h) and the session's settings file ----
    TransportState& Transport() { return transport_; }
    SettingsFile& SessionSettingsFile() { return settingsFile_; }

    // ---- Own threads, clock and connector (connection_lifecycle.h) ----
    LifecycleState& Lifecycle() { return lifecycle_; }

    // ---- LinkContext hooks ----
    // Channel 0: the control router (control_router.h).
    void RouteControl(_CLINK* message) override;
    void DeliverToSlot(_CLINK* message, int slot) override;
    // What no attendee may send (a forged sender block; the recorder's local notices) is
    // released here, with a debug line: true when the message was dropped.
    bool DropFromWire(_CLINK* message, int slot);
    void OfferReceivedToRecorder(_CLINK* message) override;
    void OfferBuiltToRecorder(std::span<const std::uint8_t> message) override;
    // The stream hooks of the transports, in transport_streams.cpp.
    int HandleProxyStatus(StreamSlot slot, int status, std::span<const std::uint8_t> request,
                          bool& statusLineRead) override;
    int ReopenRequestStream(StreamSlot slot, int error) override;
    int ConnectRequestStream(StreamSlot slot) override;
    void ReleaseRequestStream(StreamSlot slot) override;
    _CLINK* PostProcessPoll(_CLINK* message) override;
    const char* AttendeeUserId(std::uint32_t senderConnection) override;

  private:
    void RunOfflineReceive();

    std::atomic<std::uint32_t> tag_{kConnectionTag};
    std::atomic<int> lastError_{0};
    std::atomic<int> sessionType_;
    std::atomic<bool> host_{false};
    std::atomic<bool> locked_{false};
    std::atomic<int> speedTestResult_{0};
    std::atomic<bool> closing_{false};
    std::atomic<bool> leaving_{false};
    std::atomic<bool> reconnecting_{false};
    std::atomic<bool> cancelled_{false};

    mutable std::mutex mutex_;  // guards the members below
    std::string roleText_ = "User";
    std::string settingsPrefix_ = "WC";
    std::shared_ptr<const SessionInfo> session_;
    std::vector<std::shared_ptr<const SessionInfo>> retiredSessions_;
    ConnectionParameters parameters_;
    std::string serverList_;
    std::string portList_;
    std::optional<std::string> queueRequest_;
    std::string rebootSessionId_;
    std::string rebootMailDomain_ = kDefaultRebootMailDomain;

    platform::Event sessionReady_{platform::ResetMode::Manual, false};
    platform::Event closed_{platform::ResetMode::Manual, false};
    platform::Event transportUp_{platform::ResetMode::Auto, false};
    platform::Event speedTestAnswer_{platform::ResetMode::Auto, false};
    platform::Event recorderWake_{platform::ResetMode::Auto, false};

    AttendeeList attendees_;
    FormerHosts formerHosts_;
    ScreenShareState screenShare_;
    TransportState transport_;
    SettingsFile settingsFile_;  // removes the downloaded file with the record

    std::unique_ptr<PluginHostHooks> plugins_;
    std::unique_ptr<RecorderHooks> recorder_;
    std::unique_ptr<DocumentHooks> documents_;
    std::unique_ptr<PollHooks> polls_;
    std::unique_ptr<RebootHooks> reboot_;

    LifecycleState lifecycle_;
    // Declared last: its threads use the members above until they are stopped.
    SlotTable slots_;
    std::thread receiveThread_;
    platform::Event receiveEnded_{platform::ResetMode::Manual, false};
    // Last: its thread uses the members above until it is stopped.
    std::unique_ptr<ConnectionPipe> pipe_;
};

}  // namespace netsession
