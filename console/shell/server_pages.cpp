// The main frame's server pages (the launches of the web page dialog), its banner and its
// About dialog.
#include <QCoreApplication>
#include <QDir>

#include <filesystem>

#include "console/shell/about_dlg.h"
#include "console/shell/banner_bar.h"
#include "console/shell/client_view.h"
#include "console/shell/console_messages.h"
#include "console/shell/console_worker.h"
#include "console/shell/help_opener.h"
#include "console/shell/main_frame.h"
#include "console/shell/settings_sheet.h"
#include "console/shell/web_page_dlg.h"
#include "platform/codepage.h"
#include "platform/debug.h"
#include "session/netsession.h"

namespace console {
namespace {

// Exit status of a run that only showed the page of a bad mode word.
constexpr int kBadModeExit = 1;
constexpr int kVideoSlot = 10;
constexpr unsigned kVideoLookBoundMs = 5000;

}  // namespace

PageBase CMainFrame::Base() const { return {mode_.scheme, WebServer()}; }

CWebPageDlg* CMainFrame::PageDialog() const { return page_.data(); }

const std::string* CMainFrame::SessionIdForPages() const {
    // The session id handed to the connection.
    static const std::string zero = "0";
    return StartMode() == 5 ? &zero : line_.Argument(4);
}

CWebPageDlg* CMainFrame::OpenServerPage(const PageLaunch& launch, CWebPageDlg* replace) {
    CWebPageDlg* old = replace ? replace : page_.data();
    if (old) old->Discard();
    PageActions actions;
    QPointer<CMainFrame> self(this);
    actions.hideOwner = [self] {
        if (self) self->hide();
    };
    actions.showOwner = [self] {
        if (self) self->show();
    };
    actions.closeOwner = [self] {
        if (self) platform::PostMessage(self->Window(), WM_CLOSE, 0, 0);
    };
    if (launch.buttons) {
        actions.help = [self] {
            if (self) OpenWebAddress(platform::Cp1252ToUtf8(self->PageHelpAddress()));
        };
        actions.preferences = [self] {
            if (self) self->PostToFrame([self] {
                if (self) self->ShowPreferences(self->PageDialog());
            });
        };
        // The sheet exists from the frame's start; a proxy change made from this page
        // connects again.
        proxyReconnect_ = true;
    }
    auto* dialog = new CWebPageDlg(launch, std::move(actions));
    if (!replace || replace == page_.data()) page_ = dialog;
    dialog->Navigate();
    return dialog;
}

std::string CMainFrame::PageHelpAddress() const {
    const char* path = oemVariant_ == 4
                           ? "/help/audio-web/Audio_and_Web_Conferencing_User_Help.htm"
                           : "/dovx$/Brightdesk/UserGuide/EN/User_Guide.htm";
    return Base().Text() + path;
}

void CMainFrame::OpenBadModePage() {
    CWebPageDlg* page = OpenServerPage(BadModeLaunch());
    // Nothing else runs: closing the page ends the program.
    QObject::connect(page, &QObject::destroyed, qApp, [] {
        QCoreApplication::exit(kBadModeExit);
    });
}

void CMainFrame::OnConnectError(bool buttons) {
    if (closing_) return;
    OpenServerPage(ConnectErrorLaunch(Base(), buttons));
}

void CMainFrame::OnLocateTimeout() {
    if (emailPage_ || closing_) return;
    OpenServerPage(LocateTimeoutLaunch(Base(), mode_.leadId));
}

void CMainFrame::OnSupportEmail() {
    if (closing_) return;
    // The user leaves the session: the connection goes on the worker, never on this thread.
    control_.leaving = true;
    control_.connected = false;
    if (void* connection = connection_.exchange(nullptr)) {
        worker_->Run([connection] { Disconnect(connection, 1); });
    }
    emailPage_ = true;
    OpenServerPage(SupportEmailLaunch(Base(), mode_.leadId));
}

void CMainFrame::OnOpenRedirect(const std::string& address) {
    if (closing_) return;
    redirectAddress_ = address;
    const RedirectAction action = RedirectLaunch(Base(), address, mode_.leadId, oemVariant_);
    switch (action.kind) {
        case RedirectAction::kBrowser:
            OpenWebAddress(platform::Cp1252ToUtf8(action.launch.address));
            return;
        case RedirectAction::kPromptPart:
            OpenServerPage(action.launch);
            return;
        case RedirectAction::kPage:
            // The session's panes would close first; this frame docks none yet.
            OpenServerPage(action.launch);
            return;
    }
}

void CMainFrame::OnInvite() {
    const std::string* user = line_.Argument(5);
    const std::string* session = SessionIdForPages();
    OpenServerPage(InviteLaunch(Base(), StartMode(), oemVariant_, user ? *user : std::string(),
                                session ? *session : std::string()));
}

void CMainFrame::OnAddressBook() {
    const std::string* user = line_.Argument(5);
    const std::string* session = SessionIdForPages();
    OpenServerPage(AddressBookLaunch(Base(), user ? *user : std::string(),
                                     session ? *session : std::string()));
}

void CMainFrame::DownloadBanner(const std::string& clientFolder) {
    const std::string address = BannerAddress(mode_.scheme, WebServer(), oemVariant_, StartMode());
    if (address.empty() || clientFolder.empty()) return;
    // Into the client folder, and that same file is shown.
    const std::string file =
        (std::filesystem::path(clientFolder) / BannerFileName(StartMode())).string();
    QPointer<CMainFrame> self(this);
    RunOnWorker(
        [address, file](void* handle) -> std::intptr_t {
            return Download(handle, address.c_str(), file.c_str());
        },
        [self, file](std::intptr_t result) {
            if (!self) return;
            if (result != 0) {
                platform::DebugLine("banner download: error " + std::to_string(result));
                return;
            }
            self->ShowBannerFile(file);
        });
}

void CMainFrame::ShowBannerFile(const std::string& file) {
    if (const auto image = ReadBannerImage(file)) banner_->Picture()->SetBitmap(*image);
}

void CMainFrame::OnAbout() {
    std::string version;
    if (settings_) version = settings_->Values().version;
    CAboutDlg about(version, this);
    about.exec();
    switch (about.Chosen()) {
        case CAboutDlg::Effect::kPattern:
            view_->SetPattern(true);
            return;
        case CAboutDlg::Effect::kVideoLook:
            RunOnWorker([window = window_](void* handle) -> std::intptr_t {
                void* video = GetDllData(handle, kVideoSlot,
                                         platform::WindowHandleToPointer(window));
                if (!video) return 0;
                platform::SendOptions options;
                options.timeoutMs = kVideoLookBoundMs;
                platform::SendMessageEx(platform::WindowHandleFromPointer(video),
                                        UM_SET_BACKGROUND, static_cast<platform::WPARAM>(-1), 0,
                                        options);
                return 1;
            });
            return;
        case CAboutDlg::Effect::kNone:
            return;
    }
}

}  // namespace console
