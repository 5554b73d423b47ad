// A conference host whose slot 4 runs rchost (and so the viewport frame) on the program's
// QApplication, and an attendee whose viewer slots keep the picture they receive.
#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <mutex>
#include <vector>

#include "plugins/common/plugin_blocks.h"
#include "plugins/screen/common/picture_model.h"
#include "plugins/screen/common/rc_messages.h"
#include "plugins/screen/viewportkit/tests/frame_fixture.h"
#include "session/delivery/hook_table.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"

namespace vktest {

inline constexpr int kShare = netsession::kSlotScreenHost;
inline constexpr int kViewer = netsession::kSlotViewer;
inline constexpr int kWhiteboard = netsession::kSlotWhiteboard;

// What the attendee's viewer slots receive.
class Received {
  public:
    static void Callback(void* message, std::intptr_t parameter);
    rc::PictureModel Model();

  private:
    std::mutex mutex_;
    rc::PictureModel model_;
};

class HostSession : public jointest::SessionTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Starts rchost in the mode with the viewport at the rectangle; returns once the attendee
    // holds a whole picture.
    void StartHost(int mode, const QRect& viewport);
    void StopHost();

    jointest::Participant host;
    jointest::Participant user;
    Received seen;
    plugin::HostSettings settings;
    plugin::HostSettings::Bytes scanBlock{};
    plugin::HostStartParams::Bytes params{};
    plugin::DispatchBlock dispatch;
    plugin::InitBlock init;
    XInput x;
};

}  // namespace vktest
