/*
 * Runs a conference with two members in one process: a host whose kShare slot loads the rchost
 * plugin, and an attendee whose slots feed a picture model. SetUp wires the hooks, joins both and
 * turns the viewer feature on for the attendee; StartHost then starts the plugin and waits until a
 * picture format has arrived. The hooks point into this object's own members, so those must stay
 * put while the session runs.
 */
#include "plugins/screen/viewportkit/tests/host_session.h"

#include <QTest>
#include <cstdlib>

#include "session/delivery/send_request.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/plugin_host/plugin_routing.h"
#include "session/wire/message_ids.h"
#include "session/wire/link_message.h"

namespace vktest {

// The message belongs to this callback: its body is copied out before xFree releases it, and
// messages without a body end there.
void Received::Callback(void* message, std::intptr_t parameter) {
    auto* self = reinterpret_cast<Received*>(parameter);
    auto* link = static_cast<_CLINK*>(message);
    std::vector<std::uint8_t> body;
    if (link->body && link->length > 0) body.assign(link->body, link->body + link->length);
    xFree(link);
    if (body.empty()) return;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->model_.Apply(body);
}

// Returns a copy made under the lock, so the caller can examine it while further messages are
// applied.
rc::PictureModel Received::Model() {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_;
}

void HostSession::SetUp() {
    ::setenv(netsession::kPluginFolderVariable, TANDELO_RCHOST_DIR, 1);
    SessionTest::SetUp();
    settings.scanPeriod = 100;
    settings.scanLow = 700;
    settings.bitsPerPixel = 24;
    settings.cursorMode = 2;
    scanBlock = settings.Encode();
    // The block points into scanBlock, so the settings must be encoded first and the vector left
    // unchanged afterwards.
    dispatch = plugin::DispatchBlock{plugin::kHostSettingsKind, scanBlock.data(),
                                     static_cast<std::intptr_t>(scanBlock.size())};
    host.hooks[kShare] = {};
    host.hooks[kShare].kind = netsession::kHookPlugin;
    host.hooks[kShare].target = const_cast<char*>("rchost.dll");
    host.hooks[kShare].initBlock = &init;
    host.hooks[kShare].dispatchBlock = &dispatch;
    host.hooks[kWhiteboard] = {};
    host.hooks[kWhiteboard].kind = netsession::kHookCallback;
    for (int slot : {kViewer, kWhiteboard}) {
        user.hooks[slot] = {};
        user.hooks[slot].kind = netsession::kHookCallback;
        user.hooks[slot].target = reinterpret_cast<void*>(&Received::Callback);
        user.hooks[slot].parameter = reinterpret_cast<std::intptr_t>(&seen);
    }
    ASSERT_EQ(host.Join(port, "S-26", "hal", SESSION_CONFERENCE_HOST), 0);
    ASSERT_EQ(user.Join(port, "S-26", "uma", SESSION_CONFERENCE_ATTENDEE), 0);
    // The Send below addresses the attendee by its id, so the host must have seen it join.
    ASSERT_TRUE(host.slots[0].WaitFor([&](const jointest::Seen& s) {
        return s.id == netsession::kMsgAttendeeJoined && s.strings.at(0) == user.UserId();
    }));
    const std::string id = user.UserId();
    const char* ids[] = {id.c_str()};
    ASSERT_EQ(::Send(host.handle, kViewer, netsession::kSendFeatureOn, ids, 1), 0);
}

void HostSession::StartHost(int mode, const QRect& viewport) {
    plugin::HostStartParams p;
    p.left = viewport.x();
    p.top = viewport.y();
    p.broadcast = 1;
    // Kept in a member because init carries its bare address to the plugin.
    params = p.Encode();
    init.values[0] = mode;
    init.values[1] = viewport.width();
    init.values[2] = viewport.height();
    init.values[3] = reinterpret_cast<std::intptr_t>(params.data());
    ASSERT_EQ(::StartDll(host.handle, kShare, 1), 0);
    // Waiting this way keeps Qt's event loop running, for at most 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.Model().Format().has_value(); }, 20000));
}

// Does nothing when the plugin is inactive, so a test may stop it early and TearDown can still
// call this.
void HostSession::StopHost() {
    if (::DllActive(host.handle, kShare) != 0) {
        ::StartDll(host.handle, kShare, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ::DllActive(host.handle, kShare) == 0; }, 20000));
    }
}

void HostSession::TearDown() {
    // The plugin is stopped while its host is still joined, since both DllActive and StartDll take
    // the host's handle.
    StopHost();
    netsession::ResetScreenSettings();
    host.Leave();
    user.Leave();
    SessionTest::TearDown();
}

}  // namespace vktest
