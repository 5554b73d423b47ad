#include "session/delivery/screen_share.h"

namespace netsession {

bool ScreenShareState::LocalHostRuns() const {
    std::lock_guard lock(mutex_);
    return localHostRuns_;
}

void ScreenShareState::SetLocalHostRuns(bool runs) {
    std::lock_guard lock(mutex_);
    localHostRuns_ = runs;
    if (!runs) filterLevel_ = 0;
}

int ScreenShareState::FilterLevel() const {
    std::lock_guard lock(mutex_);
    return filterLevel_;
}

void ScreenShareState::SetFilterLevel(int level) {
    std::lock_guard lock(mutex_);
    filterLevel_ = level;
}

void ScreenShareState::SetPendingAudience(PendingAudience audience) {
    std::lock_guard lock(mutex_);
    pendingAudience_ = std::move(audience);
}

std::optional<PendingAudience> ScreenShareState::TakePendingAudience() {
    std::lock_guard lock(mutex_);
    auto taken = std::move(pendingAudience_);
    pendingAudience_.reset();
    return taken;
}

std::string ScreenShareState::CurrentSharer() const {
    std::lock_guard lock(mutex_);
    return currentSharer_;
}

void ScreenShareState::SetCurrentSharer(std::string userId) {
    std::lock_guard lock(mutex_);
    currentSharer_ = std::move(userId);
}

void ScreenShareState::ForgetSharer() {
    std::lock_guard lock(mutex_);
    currentSharer_.clear();
}

void ScreenShareState::ForgetSharerIf(const std::string& userId) {
    std::lock_guard lock(mutex_);
    if (currentSharer_ == userId) currentSharer_.clear();
}

void ScreenShareState::SetPendingRequest(PendingShareRequest request) {
    std::lock_guard lock(mutex_);
    pendingRequest_ = std::move(request);
}

std::optional<PendingShareRequest> ScreenShareState::TakePendingRequest() {
    std::lock_guard lock(mutex_);
    auto taken = std::move(pendingRequest_);
    pendingRequest_.reset();
    return taken;
}

bool ScreenShareState::LocalIsNextSharer() const {
    std::lock_guard lock(mutex_);
    return localIsNext_;
}

void ScreenShareState::SetLocalIsNextSharer(bool next) {
    std::lock_guard lock(mutex_);
    localIsNext_ = next;
}

void ScreenShareState::SetRemoteControl(std::string userId, bool on) {
    std::lock_guard lock(mutex_);
    if (on) {
        remoteControl_.insert(std::move(userId));
    } else {
        remoteControl_.erase(userId);
    }
}

bool ScreenShareState::HoldsRemoteControl(std::string_view userId) const {
    std::lock_guard lock(mutex_);
    return remoteControl_.find(userId) != remoteControl_.end();
}

}  // namespace netsession
