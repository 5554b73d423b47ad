// The launches of the web page dialog: for each place that opens a server page, the address
// and what happens to the main frame while and after the page is shown. Plain values built
// from the command line's texts (Windows-1252); query values are percent-encoded.
#pragma once

#include <string>
#include <string_view>

namespace console {

struct PageLaunch {
    // The page's address (Windows-1252, as the server or the command line gave it), or, for
    // the local error page, empty with `local` set.
    std::string address;
    bool local = false;        // the local error page with the fallback parameters
    bool closeOwner = false;   // the frame closes when the page closes
    bool standAlone = false;   // a top-level window of its own with the program's icon
    bool hideOwner = false;    // the frame hides while the page sizes the dialog
    bool showOwner = false;    // the frame shows again when the page closes
    bool buttons = false;      // the help and preferences buttons
    bool ignoreEnter = true;   // Enter does not close the page
    std::string fallback;      // query of the local error page ("disp=connerror"); "" none
};

// "http://" or "https://" and the web server of the command line.
struct PageBase {
    std::string scheme;
    std::string webServer;
    std::string Text() const { return scheme + webServer; }
};

PageLaunch BadModeLaunch();
// buttons: the connect thread's failure shows the help and preferences buttons; a link that
// ended does not.
PageLaunch ConnectErrorLaunch(const PageBase& base, bool buttons);
PageLaunch LocateTimeoutLaunch(const PageBase& base, std::string_view leadId);
PageLaunch SupportEmailLaunch(const PageBase& base, std::string_view leadId);
PageLaunch InviteLaunch(const PageBase& base, int startMode, int oemVariant,
                        std::string_view userId, std::string_view sessionId);
PageLaunch AddressBookLaunch(const PageBase& base, std::string_view userId,
                             std::string_view sessionId);

// What a redirect from the server does.
struct RedirectAction {
    enum Kind {
        kPage,       // close the panes, then open `launch`
        kBrowser,    // hand `launch.address` to the user's browser; nothing else
        kPromptPart  // open `launch` and nothing else
    };
    Kind kind = kPage;
    PageLaunch launch;
};

// The redirect address (or none) of a closing session. Only http and https addresses are
// opened; an empty address, or one of any other kind, opens the type -4 error page.
RedirectAction RedirectLaunch(const PageBase& base, std::string_view address,
                              std::string_view leadId, int oemVariant);

// True for an address that begins with "http://" or "https://" (any case).
bool IsHttpAddress(std::string_view address);

// The query value, every byte but the unreserved ones as %XX.
std::string QueryValue(std::string_view text);

}  // namespace console
