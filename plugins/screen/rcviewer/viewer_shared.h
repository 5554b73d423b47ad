// What the viewer's controller and its windows share: the decoder (whose display lock
// guards the picture), the ordered send path of the GUI thread, and the start values. Held by
// shared pointer, so a window that outlives its controller for a moment still finds them.
#pragma once

#include <atomic>
#include <memory>

#include "plugins/screen/rcviewer/send_fifo.h"
#include "plugins/screen/rcviewer/viewer_decoder.h"
#include "plugins/screen/rcviewer/viewer_start.h"

namespace rcviewer {

struct ViewerShared {
    ViewerShared(DecoderEvents& events, const ViewerStart& startValues,
                 std::function<bool(std::vector<std::uint8_t>)> queue)
        : decoder(events), fifo(std::move(queue)), start(startValues) {}

    ViewerDecoder decoder;
    SendFifo fifo;
    const ViewerStart start;
    std::atomic<bool> stopping{false};
};

// Messages of the viewer's frame window.
inline constexpr std::uint32_t kMsgLeaveFullScreen = 1124;
inline constexpr std::uint32_t kMsgStop = 1125;
inline constexpr std::uint32_t kMsgRemoteControl = 1126;
inline constexpr std::uint32_t kMsgDockedState = 1224;  // UM_DOCKED_STATE
// Notices to the console.
inline constexpr std::uint32_t kNoticeTakeControlBack = 1374;  // UM_TAKE_CONTROL_BACK
// Our own, from the decoder's thread.
inline constexpr std::uint32_t kMsgFormatApplied = 0x8000 + 1;  // wParam: size changed
inline constexpr std::uint32_t kMsgPictureChanged = 0x8000 + 2;
inline constexpr std::uint32_t kMsgCtrlAltDel = 0x8000 + 3;
inline constexpr std::uint32_t kMsgClipboard = 0x8000 + 4;   // lParam: std::string*
inline constexpr std::uint32_t kMsgWhiteBoard = 0x8000 + 5;  // wParam: on

}  // namespace rcviewer
