#include "console/shell/server_page_launch.h"

#include <cctype>

namespace console {
namespace {

bool ContainsNoCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < part.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(text[at + i])) ==
                   std::tolower(static_cast<unsigned char>(part[i]));
        }
        if (same) return true;
    }
    return false;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ContainsNoCase(text.substr(0, prefix.size()), prefix);
}

// The launches that stand for the session's end: the page closes the frame with it.
PageLaunch Leaving(std::string address, const char* fallback) {
    PageLaunch launch;
    launch.address = std::move(address);
    launch.closeOwner = true;
    launch.standAlone = true;
    launch.hideOwner = true;
    launch.fallback = fallback;
    return launch;
}

// The pages the user opens from the frame's menus: the frame stays and shows again.
PageLaunch Beside(std::string address) {
    PageLaunch launch;
    launch.address = std::move(address);
    launch.standAlone = true;
    launch.showOwner = true;
    return launch;
}

std::string Ids(std::string_view userId, std::string_view sessionId) {
    return "&UID=" + QueryValue(userId) + "&SID=" + QueryValue(sessionId);
}

}  // namespace

std::string QueryValue(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        }
    }
    return out;
}

bool IsHttpAddress(std::string_view address) {
    return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

PageLaunch BadModeLaunch() {
    PageLaunch launch;
    launch.local = true;
    launch.standAlone = true;
    launch.hideOwner = true;
    launch.fallback = "disp=badui";
    return launch;
}

PageLaunch ConnectErrorLaunch(const PageBase& base, bool buttons) {
    PageLaunch launch = Leaving(base.Text() + "/dovx$/applets/Error.asp?type=-3", "disp=connerror");
    launch.buttons = buttons;
    return launch;
}

PageLaunch LocateTimeoutLaunch(const PageBase& base, std::string_view leadId) {
    return Leaving(base.Text() + "/dovx$/brightdesk/YQConsole/YQUser/User_Unavailable.asp?lead=" +
                       QueryValue(leadId),
                   "disp=locatetimeout");
}

PageLaunch SupportEmailLaunch(const PageBase& base, std::string_view leadId) {
    return Leaving(base.Text() + "/dovx$/brightdesk/YQConsole/YQUser/SupportEmail.asp?lead=" +
                       QueryValue(leadId) + "&cw=400&ch=200&cp=CR",
                   "disp=email");
}

PageLaunch InviteLaunch(const PageBase& base, int startMode, int oemVariant,
                        std::string_view userId, std::string_view sessionId) {
    std::string address = base.Text();
    if (startMode == 0 || startMode == 1) {
        address += oemVariant == 4 ? "/dovx$/zqinvite.asp?cli=w32&ch=450&cw=450"
                                   : "/dovx$/Brightdesk/zqinvite.asp?cli=w32&ch=350&cw=400";
    } else {
        address += "/dovx$/brightdesk/Invite.asp?cli=w32&ch=210&cw=400";
    }
    return Beside(address + Ids(userId, sessionId));
}

PageLaunch AddressBookLaunch(const PageBase& base, std::string_view userId,
                             std::string_view sessionId) {
    return Beside(base.Text() + "/dovx$/brightdesk/AddrFrame.asp?UID=" + QueryValue(userId) +
                  "&SID=" + QueryValue(sessionId) + "&rc=w32&ch=400&cw=650");
}

RedirectAction RedirectLaunch(const PageBase& base, std::string_view address,
                              std::string_view leadId, int oemVariant) {
    RedirectAction action;
    // A page from the server opens in the dialog only as a web page: a file or script
    // address would run with the dialog's local rights.
    std::string page = IsHttpAddress(address) ? std::string(address)
                                              : base.Text() + "/dovx$/applets/Error.asp?type=-4";
    if (oemVariant == 4 && ContainsNoCase(page, "promptHost")) {
        action.kind = RedirectAction::kBrowser;
        action.launch.address = page;
        return action;
    }
    if (oemVariant == 4 && ContainsNoCase(page, "promptPart")) {
        action.kind = RedirectAction::kPromptPart;
        action.launch = Beside(page);
        return action;
    }
    if (ContainsNoCase(page, "error.asp") && ContainsNoCase(page, "type=-10")) {
        action.launch = Leaving(page + "&lead=" + QueryValue(leadId), "disp=email");
    } else {
        action.launch = Leaving(page, "disp=hostremoved");
    }
    return action;
}

}  // namespace console
