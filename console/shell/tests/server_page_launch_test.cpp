// The launches of the web page dialog: per trigger the address and what the page does to the
// frame. Pure values; the dialog itself is tested under Xvfb.
#include <gtest/gtest.h>

#include <string>

#include "console/shell/server_page_launch.h"

namespace {

using console::PageBase;
using console::PageLaunch;
using console::RedirectAction;

struct Flags {
    bool closeOwner, standAlone, hideOwner, showOwner, buttons;
    const char* fallback;
};

void ExpectLaunch(const PageLaunch& launch, const std::string& address, const Flags& flags) {
    EXPECT_EQ(launch.address, address);
    EXPECT_EQ(launch.closeOwner, flags.closeOwner);
    EXPECT_EQ(launch.standAlone, flags.standAlone);
    EXPECT_EQ(launch.hideOwner, flags.hideOwner);
    EXPECT_EQ(launch.showOwner, flags.showOwner);
    EXPECT_EQ(launch.buttons, flags.buttons);
    EXPECT_EQ(launch.fallback, flags.fallback);
    EXPECT_TRUE(launch.ignoreEnter);  // every launch
}

TEST(ServerPageLaunch, EveryLaunchSite) {
    const PageBase base{"http://", "web.example"};
    const std::string b = "http://web.example";
    const Flags leaving{true, true, true, false, false, "disp=connerror"};
    const Flags beside{false, true, false, true, false, ""};

    const PageLaunch bad = console::BadModeLaunch();
    EXPECT_TRUE(bad.local);
    ExpectLaunch(bad, "", {false, true, true, false, false, "disp=badui"});

    ExpectLaunch(console::ConnectErrorLaunch(base, true), b + "/dovx$/applets/Error.asp?type=-3",
                 {true, true, true, false, true, "disp=connerror"});
    ExpectLaunch(console::ConnectErrorLaunch(base, false), b + "/dovx$/applets/Error.asp?type=-3",
                 leaving);
    ExpectLaunch(console::LocateTimeoutLaunch(base, "L 7&x"),
                 b + "/dovx$/brightdesk/YQConsole/YQUser/User_Unavailable.asp?lead=L%207%26x",
                 {true, true, true, false, false, "disp=locatetimeout"});
    ExpectLaunch(console::SupportEmailLaunch(base, "42"),
                 b + "/dovx$/brightdesk/YQConsole/YQUser/SupportEmail.asp?lead=42&cw=400&ch=200&cp=CR",
                 {true, true, true, false, false, "disp=email"});
    // The ids are percent-encoded (the user id's bytes are Windows-1252).
    ExpectLaunch(console::InviteLaunch(base, 1, 1, "ann b\xe9", "S#1"),
                 b + "/dovx$/Brightdesk/zqinvite.asp?cli=w32&ch=350&cw=400&UID=ann%20b%E9&SID=S%231",
                 beside);
    ExpectLaunch(console::InviteLaunch(base, 0, 4, "u", "s"),
                 b + "/dovx$/zqinvite.asp?cli=w32&ch=450&cw=450&UID=u&SID=s", beside);
    ExpectLaunch(console::InviteLaunch(base, 3, 1, "u", "s"),
                 b + "/dovx$/brightdesk/Invite.asp?cli=w32&ch=210&cw=400&UID=u&SID=s", beside);
    ExpectLaunch(console::AddressBookLaunch(base, "u&v", "s"),
                 b + "/dovx$/brightdesk/AddrFrame.asp?UID=u%26v&SID=s&rc=w32&ch=400&cw=650",
                 beside);
    EXPECT_EQ(console::ConnectErrorLaunch({"https://", "w"}, false).address,
              "https://w/dovx$/applets/Error.asp?type=-3");
}

TEST(ServerPageLaunch, Redirects) {
    const PageBase base{"https://", "web.example"};
    const std::string minus4 = "https://web.example/dovx$/applets/Error.asp?type=-4";
    const struct {
        const char* address;
        int oem;
        RedirectAction::Kind kind;
        std::string page;
        bool closeOwner;
        const char* fallback;
    } cases[] = {
        {"http://s/dovx$/applets/Error.asp?type=-10", 1, RedirectAction::kPage,
         "http://s/dovx$/applets/Error.asp?type=-10&lead=L%201", true, "disp=email"},
        {"HTTP://s/ERROR.ASP?TYPE=-10", 1, RedirectAction::kPage,
         "HTTP://s/ERROR.ASP?TYPE=-10&lead=L%201", true, "disp=email"},
        {"https://s/bye.asp", 1, RedirectAction::kPage, "https://s/bye.asp", true,
         "disp=hostremoved"},
        {"", 1, RedirectAction::kPage, minus4, true, "disp=hostremoved"},
        // Only web pages open in the dialog.
        {"file:///etc/passwd", 1, RedirectAction::kPage, minus4, true, "disp=hostremoved"},
        {"javascript:alert(1)", 1, RedirectAction::kPage, minus4, true, "disp=hostremoved"},
        {"ftp://s/x", 4, RedirectAction::kPage, minus4, true, "disp=hostremoved"},
        {"https://s/promptHost.asp", 4, RedirectAction::kBrowser, "https://s/promptHost.asp",
         false, ""},
        {"https://s/promptPart.asp", 4, RedirectAction::kPromptPart, "https://s/promptPart.asp",
         false, ""},
        {"https://s/promptHost.asp", 1, RedirectAction::kPage, "https://s/promptHost.asp", true,
         "disp=hostremoved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const RedirectAction action = console::RedirectLaunch(base, c.address, "L 1", c.oem);
        EXPECT_EQ(action.kind, c.kind);
        EXPECT_EQ(action.launch.address, c.page);
        EXPECT_EQ(action.launch.closeOwner, c.closeOwner);
        EXPECT_EQ(action.launch.fallback, c.fallback);
        if (c.kind == RedirectAction::kPromptPart) {
            EXPECT_TRUE(action.launch.showOwner);
            EXPECT_FALSE(action.launch.hideOwner);
        }
    }
}

}  // namespace
