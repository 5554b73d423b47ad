// The screen-sharing bookkeeping of a connection: whether the local screen-sharing host
// runs, the filtered-audience mode, the audience message waiting for the start of slot 4,
// the user asked to share the screen with the request waiting behind it, and the viewers
// whose remote control of this PC its own console switched on.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace netsession {

// The audience message that goes out right after the start message of slot 4.
struct PendingAudience {
    std::uint16_t messageId = 0;  // 4012 or 4013
    std::vector<std::uint8_t> body;
};

// A request to share the screen that waits for the current sharer's stop.
struct PendingShareRequest {
    std::string userId;
    bool filter = false;
};

class ScreenShareState {
  public:
    bool LocalHostRuns() const;
    // A stop also ends the filtered-audience mode.
    void SetLocalHostRuns(bool runs);

    // 0 off; 1 filtered; 2 filtered in a "Sightwell" session (also leaves out "Tessivo").
    int FilterLevel() const;
    void SetFilterLevel(int level);

    void SetPendingAudience(PendingAudience audience);
    std::optional<PendingAudience> TakePendingAudience();

    // The user asked to share the screen; empty when none.
    std::string CurrentSharer() const;
    void SetCurrentSharer(std::string userId);
    void ForgetSharer();
    // Forgets the sharer when it is the given user.
    void ForgetSharerIf(const std::string& userId);

    void SetPendingRequest(PendingShareRequest request);
    std::optional<PendingShareRequest> TakePendingRequest();

    // The local user is the next sharer: slot 4 starts locally when the remote sharer stops.
    bool LocalIsNextSharer() const;
    void SetLocalIsNextSharer(bool next);

    // Remote control of this PC: switched on for a user by the viewer slot's feature switch
    // that this connection sends (on), off by the same switch sent off.
    void SetRemoteControl(std::string userId, bool on);
    bool HoldsRemoteControl(std::string_view userId) const;

  private:
    mutable std::mutex mutex_;
    bool localHostRuns_ = false;
    int filterLevel_ = 0;
    std::optional<PendingAudience> pendingAudience_;
    std::string currentSharer_;
    std::optional<PendingShareRequest> pendingRequest_;
    bool localIsNext_ = false;
    std::set<std::string, std::less<>> remoteControl_;
};

}  // namespace netsession
