// What the sharing host hands its console window with a viewer's control and whiteboard
// notices (UM_USER_CONTROL_STATE, UM_USER_WHITEBOARD_STATE): its own copy of the viewer's id
// and the value, delivered with plugin::SendToWindow, so the receiver never reads a buffer of
// the sender's after the bounded send gave up.
#pragma once

#include <cstdint>
#include <string>

namespace rc {

struct UserStateNotice {
    std::string userId;
    std::int32_t value = 0;
};

}  // namespace rc
