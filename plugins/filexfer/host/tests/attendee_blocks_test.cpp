// The attendee blocks of DispatchMsg, written by netsession's own writer, as the control
// object reads them; and blocks that do not hold what they say.
#include "plugins/filexfer/host/attendee_blocks.h"

#include <gtest/gtest.h>

#include "plugins/filexfer/host/ft_client_ctrl.h"
#include "session/plugin_host/plugin_host_blocks.h"

namespace ftx {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(AttendeeBlocks, TheControlObjectKeepsWhoJoinedAndWhoLeft) {
    auto ctrl = std::make_shared<CFTClientCtrl>(0, std::make_shared<HeadlessFrontEnd>());
    const Bytes joined = netsession::BuildAttendeeListBlock(
        {{true, "Host Ann", "ann"}, {false, "Bob \xe9", "bob"}, {false, "", "carol"}});
    ctrl->OnDispatch(kDispatchAttendeeList, joined);
    // A list that names one again adds nobody twice.
    ctrl->OnDispatch(kDispatchAttendeeList, netsession::BuildAttendeeListBlock({{false, "Bob", "bob"}}));
    ctrl->OnDispatch(kDispatchAttendeeRemoved, netsession::BuildRemovedAttendeeBlock("bob"));
    // Other kinds, and a removal without a length, change nothing.
    ctrl->OnDispatch(9, netsession::BuildRemovedAttendeeBlock("ann"));
    ctrl->OnDispatch(kDispatchAttendeeRemoved, {});

    // The host's own record (this PC) is no attendee: nothing is sent to it.
    const auto attendees = ctrl->Attendees();
    ASSERT_EQ(attendees.size(), 2u);
    EXPECT_EQ(attendees[0].userId, "bob");
    EXPECT_EQ(attendees[0].displayName, "Bob \xe9");
    EXPECT_FALSE(attendees[0].host);
    EXPECT_TRUE(attendees[0].gone);
    EXPECT_EQ(attendees[1].userId, "carol");
    EXPECT_EQ(attendees[1].displayName, "");
    EXPECT_TRUE(attendees[1].selected);
    EXPECT_FALSE(attendees[1].gone);
    ctrl->Cleanup();
}

TEST(AttendeeBlocks, BlocksThatDoNotHoldWhatTheySayGiveNothing) {
    const Bytes good = netsession::BuildAttendeeListBlock({{false, "Ann", "ann"}, {true, "Bo", "bo"}});
    ASSERT_TRUE(ReadAttendeeList(good));
    EXPECT_EQ(ReadAttendeeList(Bytes{0, 0, 0, 0})->size(), 0u);

    const struct {
        const char* what;
        Bytes block;
    } bad[] = {
        {"empty", {}},
        {"a short count", {1, 0, 0}},
        {"a count above what fits", {0xff, 0xff, 0xff, 0x7f, 1, 'a', 0, 'b', 0}},
        {"two announced, one there", {2, 0, 0, 0, 1, 'a', 0, 'b', 0}},
        {"a user id without its NUL", Bytes(good.begin(), good.end() - 1)},
        {"a name running to the end", {1, 0, 0, 0, 0, 'A', 'n', 'n'}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ReadAttendeeList(c.block));
    }
    EXPECT_EQ(ReadRemovedAttendee(Bytes{'b', 'o', 'b', 0}), "bob");
    EXPECT_FALSE(ReadRemovedAttendee(Bytes{'b', 'o', 'b'}));
    EXPECT_FALSE(ReadRemovedAttendee(Bytes{}));
}

}  // namespace
}  // namespace ftx
