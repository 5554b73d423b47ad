#include "session/delivery/session_info.h"

namespace netsession {

std::shared_ptr<const SessionInfo> SessionInfo::FromMessage(ClinkPtr message) {
    if (!IsClink(message.get()) || message->kind != kClinkStringList) return nullptr;
    std::shared_ptr<SessionInfo> info(new SessionInfo);
    const int count = static_cast<int>(message->count);
    info->strings_.resize(count);
    info->present_.resize(count);
    for (int i = 0; i < count; ++i) {
        if (const char* text = GetString(message.get(), i)) {
            info->strings_[i] = text;
            info->present_[i] = true;
        }
    }
    info->message_ = std::move(message);
    return info;
}

std::shared_ptr<const SessionInfo> SessionInfo::Offline() {
    std::shared_ptr<SessionInfo> info(new SessionInfo);
    info->strings_.resize(kSessionInfoStrings);
    info->present_.resize(kSessionInfoStrings);
    for (int index : {kInfoUserId, kInfoDisplayName}) {
        info->strings_[index] = "OffLine";
        info->present_[index] = true;
    }
    return info;
}

const char* SessionInfo::String(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= strings_.size()) return nullptr;
    if (!present_[index] || strings_[index].empty()) return nullptr;
    return strings_[index].c_str();
}

}  // namespace netsession
