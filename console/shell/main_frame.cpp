/*
 * Runs the console's main window from the first connect to the exit, with menus, bars and panes
 * chosen by the session mode. Control moves as window messages into WindowProc: UM_START_CONNECT
 * starts a connect thread, its outcome returns as a closure, and then follow the settings file,
 * the user interface and the join; WM_CLOSE and UM_FINAL_CLOSE end the run. The connect,
 * disconnect and worker threads share the connection_ handle with the GUI thread, and whoever
 * exchanges it for null takes over disconnecting it. Work for widgets comes back from those
 * threads through kRunOnFrame.
 */
#include "console/shell/main_frame.h"

#include <QDockWidget>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "console/shell/banner_bar.h"
#include "console/shell/client_view.h"
#include "console/shell/connection_dialogs.h"
#include "console/shell/console_messages.h"
#include "console/shell/console_worker.h"
#include "console/shell/control_callback.h"
#include "console/shell/help_opener.h"
#include "console/shell/layout_store.h"
#include "console/shell/message_boxes.h"
#include "console/shell/recorder_bar.h"
#include "console/shell/consent_requests.h"
#include "console/shell/docking_panes.h"
#include "console/shell/locating_pane.h"
#include "console/shell/main_buttons_bar.h"
#include "console/shell/proxy_prompts.h"
#include "console/shell/preference_pages.h"
#include "console/shell/qt_text.h"
#include "console/shell/rs_buttons_bar.h"
#include "console/shell/settings_sheet.h"
#include "console/shell/small_windows.h"
#include "console/shell/voice_chat_bar.h"
#include "console/shell/web_page_dlg.h"
#include "platform/codepage.h"
#include "platform/debug.h"
#include "platform/qt/widget_window.h"
#include "session/netsession.h"

namespace console {
namespace {

// The frame's own message: wParam 0, lParam a std::function<void()>* that the frame runs
// (or the drop action releases).
constexpr std::uint32_t kRunOnFrame = platform::WM_APP + 1;

constexpr int kFrameWidth = 270;
constexpr int kFrameHeight = 400;
constexpr int kMinimumWidth = 264;
constexpr int kMinimumHeight = 300;
constexpr int kLocatingWidth = 400;
constexpr int kLocatingHeight = 300;
constexpr int kBannerHeight = 34;
constexpr int kProxyCredentialsNeeded = 1244;
constexpr int kJoinNoAnswer = 258;
// The connect step asks for credentials or a proxy server at most this many times in a row.
constexpr int kMaxPromptRounds = 5;
// Index of the proxy host in the parameter array, as FillParameters fills it. A null or empty
// entry here is what allows the proxy server question.
constexpr int kProxyHostParameter = 4;
constexpr int kCredentialsBufferSize = 192;
constexpr int kProxyBufferSize = 128;

// How a connect attempt ended, as ConnectThread reports it to OnConnectOutcome. kTested is the
// good end of mode 5, which shows the connection's data and never joins a session.
enum ConnectOutcome { kInitFailed, kCancelled, kFailed, kTested, kConnected };

CMainFrame* gFrame = nullptr;

QToolBar* NewBar(QMainWindow* frame, const char* title, Qt::ToolBarAreas areas,
                 Qt::ToolBarArea at) {
    auto* bar = new QToolBar(title, frame);
    // saveState and restoreState recognize a bar by its object name, so changing the title also
    // loses the bar's saved place.
    bar->setObjectName(title);
    bar->setAllowedAreas(areas);
    bar->setFloatable(true);
    frame->addToolBar(at, bar);
    return bar;
}

QAction* AddCommand(QMenu* menu, const char* text, int id) {
    QAction* action = menu->addAction(text);
    action->setData(id);
    return action;
}

}  // namespace

CMainFrame* CMainFrame::Instance() { return gFrame; }

CMainFrame::CMainFrame(CommandLine commandLine) : line_(std::move(commandLine)) {
    gFrame = this;
    // The window is bound before anything else is set up because the closures below, and the
    // worker's answers, all travel through window_.
    window_ = platform::qt::BindWidget(
        this, [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM w,
                     platform::LPARAM l) { return WindowProc(message, w, l); });
    mode_ = ParseSessionMode(line_.Argument(6), line_.Argument(7));
    // Both start with the same value but part later: OnSetHostRole changes the role, while the
    // start mode stays for the whole run. Code that asks for StartMode and code that asks for Role
    // are therefore not interchangeable.
    control_.startMode = mode_.mode;
    control_.role = mode_.mode;
    oemVariant_ = mode_.oemVariant;
    hooks_ = InitialHookTable(&ControlChannelCallback, 0);
    worker_ = std::make_unique<ConsoleWorker>();
    prompts_ = std::make_unique<ProxyPrompts>(
        [this](std::function<void()> work) { return PostToFrame(std::move(work)); }, this,
        [this] { CancelStart(); });
    ConsentRequests::Actions consent;
    consent.switches = [this] {
        return settings_ ? settings_->Values().prompts : RequestPrompts{};
    };
    consent.answer = [this](std::shared_ptr<CMessage> request, int slot, bool accept) {
        // Code 7 answers with the request (and starts a held start here); 8 refuses.
        RunOnWorker([request, slot, accept](void* handle) -> std::intptr_t {
            return Send(handle, slot, accept ? 7 : 8, accept ? request->link : nullptr, 0);
        });
    };
    consent_ = std::make_unique<ConsentRequests>(control_, mode_.mode, this, std::move(consent));
    // Set after consent_ and the hook table are in place, since messages can be handed to the
    // frame from here on.
    SetControlSink(this);

    setWindowTitle("Roraruzodaduz Client");
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kFrameWidth, kFrameHeight);
    view_ = new CClientView(this);
    setCentralWidget(view_);
    setDockOptions(AnimatedDocks | AllowTabbedDocks | AllowNestedDocks);
    panes_ = std::make_unique<DockingPanes>(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive) OnApplicationDeactivated();
            });
    connect(this, &QMainWindow::tabifiedDockWidgetActivated, this, [this](QDockWidget* dock) {
        if (auto* pane = dynamic_cast<CDockingPane*>(dock)) {
            panes_->SetActivePane(pane->Id());
            platform::PostMessage(window_, UM_COLOR_PANES, 0, 0);
        }
    });

    // The banner bar: 34 pixels at the top, above the command bars, with the mode's
    // start-up picture from the current folder.
    bannerBar_ = new QToolBar("Banner", this);
    bannerBar_->setObjectName("Banner");
    bannerBar_->setMovable(false);
    bannerBar_->setFixedHeight(kBannerHeight);
    bannerBar_->setAllowedAreas(Qt::TopToolBarArea);
    bannerBar_->setContentsMargins(0, 0, 0, 0);
    bannerBar_->layout()->setContentsMargins(0, 0, 0, 0);
    banner_ = new CDlgBar(bannerBar_);
    bannerBar_->addWidget(banner_);
    addToolBar(Qt::TopToolBarArea, bannerBar_);
    // Ends the banner's row, so bars added to the top area later start on the row below it.
    addToolBarBreak(Qt::TopToolBarArea);
    ShowBannerFile(QDir::current().absoluteFilePath(BannerFileName(mode_.mode)).toStdString());

    sheet_ = new CSettingsPropertySheet(proxy_, this);
    sheet_->SetOnStored([this](bool proxyChanged) {
        // The sheet exists from construction, but settings_ only from EnsureSettings on, so the
        // sheet can be stored before there are settings to save.
        if (settings_) settings_->Save(Role());
        // A proxy changed from a page's preferences button: that page goes and the console
        // connects again through the new proxy.
        if (proxyChanged && proxyReconnect_ && page_) {
            proxyReconnect_ = false;
            page_->Discard();
            platform::PostMessage(window_, UM_START_CONNECT, 0, 0);
        }
    });

    statusPane_ = new QLabel(this);
    statusBar()->addWidget(statusPane_, 1);
    statusPane_->clear();
}

// Takes things down from the outside in: first what can call into the frame, then the windows and
// panes, then the connect and disconnect threads, then the connection and at last the worker.
// Moving a step up can leave a thread or a window using state that is already gone.
CMainFrame::~CMainFrame() {
    // netsession's callback may be handing a message on right now: it finishes before any
    // of the state it reads goes (without waiting for this thread), and later messages find
    // no frame.
    destroying_ = true;
    SetControlSink(nullptr);
    consent_.reset();
    // The voice window lets go of the bar's controls before the bar goes.
    if (voiceWindow_ != platform::WindowHandle{}) {
        platform::SendOptions options;
        // Limits the wait for the voice window to five seconds, so a window that does not answer
        // cannot hold up the exit for good.
        options.timeoutMs = 5000;
        platform::SendMessageEx(voiceWindow_, UM_VOICE_COMMAND, 0, 0, options);
        voiceWindow_ = {};
    }
    // The panes give their content back before the pane dialogs go.
    RemovePaneDialogs();
    delete locating_;
    locating_ = nullptr;
    // The connect thread may be inside a question at this point. The question has to end first, or
    // the join below would wait for an answer that this blocked thread can no longer give.
    prompts_->CancelQuestions();
    if (connectThread_.joinable()) {
        // Cancel breaks off a connect still under way, so that the join does not have to sit
        // through it.
        if (void* c = connection_.load()) Cancel(c);
        connectThread_.join();
    }
    if (disconnectThread_.joinable()) disconnectThread_.join();
    if (page_) delete page_.data();
    // The connection is normally gone by now (the disconnect thread); if not, it goes
    // here on a thread of its own as well.
    if (void* c = connection_.exchange(nullptr)) {
        std::thread([c] { Disconnect(c, 1); }).join();
    }
    // Jobs of the worker read connection_ through a plain pointer to the member, so the worker has
    // to go while the member still exists.
    worker_.reset();
    if (gFrame == this) gFrame = nullptr;
}

std::string CMainFrame::WebServer() const {
    const std::string* server = line_.Argument(1);
    return server ? *server : std::string();
}

// Writes the two pane callbacks into hooks_, the table that is handed to netsession when
// connecting. The parameter is the frame's window handle as an integer, and it is 0 when the
// callback is null, so an unused slot carries neither.
void CMainFrame::SetPaneFactories(PaneFactories factories) {
    factories_ = std::move(factories);
    const auto parameter = reinterpret_cast<std::intptr_t>(platform::WindowHandleToPointer(window_));
    const std::pair<int, HOOK_CALLBACK> callbacks[] = {
        {netsession::kSlotPolling, factories_.pollingCallback},
        {netsession::kSlotDocuments, factories_.documentCallback}};
    for (const auto& [slot, callback] : callbacks) {
        hooks_[slot].target = reinterpret_cast<void*>(callback);
        hooks_[slot].parameter = callback ? parameter : 0;
    }
}

// Runs work on the GUI thread, from whatever thread it is called. The closure on the heap has one
// owner at a time: WindowProc frees it after running it, the drop action frees it if the message
// is discarded, and this method frees it if the post fails. False means that work will not run.
bool CMainFrame::PostToFrame(std::function<void()> work) {
    auto* task = new std::function<void()>(std::move(work));
    if (!platform::PostMessage(window_, kRunOnFrame, 0, reinterpret_cast<platform::LPARAM>(task),
                               [task] { delete task; })) {
        delete task;
        return false;
    }
    return true;
}

// Runs call on the worker, and then done, if given, on the GUI thread with call's result. The job
// captures the window handle and a pointer to connection_ rather than the frame. When the result
// cannot be posted, done is dropped without running, so nothing may depend on it to release a
// resource.
void CMainFrame::RunOnWorker(std::function<std::intptr_t(void*)> call,
                             std::function<void(std::intptr_t)> done) {
    const platform::WindowHandle window = window_;
    std::atomic<void*>* connection = &connection_;
    worker_->Run([window, connection, call = std::move(call), done = std::move(done)] {
        // The handle is read when the job runs, not when it was queued. After a reconnect the job
        // gets the new connection, and during a close or a restart it can get null, which call
        // must be ready for.
        const std::intptr_t result = call(connection->load());
        if (!done) return;
        auto* task = new std::function<void()>([done, result] { done(result); });
        if (!platform::PostMessage(window, kRunOnFrame, 0,
                                   reinterpret_cast<platform::LPARAM>(task),
                                   [task] { delete task; })) {
            delete task;
        }
    });
}

platform::LRESULT CMainFrame::WindowProc(std::uint32_t message, platform::WPARAM w,
                                         platform::LPARAM l) {
    switch (message) {
        case kRunOnFrame: {
            // Takes ownership before the call, so the closure is freed even if it throws.
            std::unique_ptr<std::function<void()>> task(
                reinterpret_cast<std::function<void()>*>(l));
            (*task)();
            return 0;
        }
        case kPaneSlotMessage: {
            // The sender passes a heap copy of the shared pointer. It is owned here before the
            // factory is looked at, so the message is released even when no slotMessage handler is
            // set.
            std::unique_ptr<std::shared_ptr<CMessage>> message(
                reinterpret_cast<std::shared_ptr<CMessage>*>(l));
            if (factories_.slotMessage && message && *message) {
                factories_.slotMessage(*this, static_cast<int>(w), std::move(*message));
            }
            return 0;
        }
        case UM_START_CONNECT:
            OnStartConnect();
            return 0;
        case UM_BUILD_UI:
            OnBuildUI();
            return 0;
        case WM_CLOSE:
            OnClose();
            return 0;
        case UM_CONNECT_ERROR:
            OnConnectError(w != 0);
            return 0;
        case UM_LOCATE_TIMEOUT:
            OnLocateTimeout();
            return 0;
        case UM_SUPPORT_EMAIL:
            OnSupportEmail();
            return 0;
        case UM_FINAL_CLOSE:
            OnFinalClose();
            return 0;
        case UM_SHOW_CHAT:
            OnShowChat(w != 0);
            return 0;
        case UM_POLLING_PANE:
            OnPollingPane(w != 0);
            return 0;
        case UM_DOCMGR_PANE:
            OnDocManagerPane(w != 0);
            return 0;
        case UM_COLOR_PANES:
            OnColorPanes();
            return 0;
        case UM_CUSTOMER_PRESENT:
            OnCustomerPresent(w != 0);
            return 0;
        default:
            return HandleMessage(message, w, l);
    }
}

// Builds the twelve-entry parameter array for Connect. The texts are copied into parameterText_
// because the connect thread reads the pointers after this method has returned. An entry that was
// not given stays null, which is not the same as an empty text: an empty argument is still passed
// on.
void CMainFrame::FillParameters() {
    parameterText_ = {};
    std::array<bool, 12> present{};
    auto set = [&](int index, const std::string* text) {
        if (!text) return;
        parameterText_[index] = *text;
        present[index] = true;
    };
    auto setValue = [&](int index, std::optional<std::string> text) {
        if (text) set(index, &*text);
    };
    set(0, line_.Argument(2));
    set(1, line_.Argument(3));
    // The connection test has no session to join, so it sends "0" in the place where the other
    // modes send the session from argument 4.
    if (StartMode() == 5) {
        const std::string zero = "0";
        set(2, &zero);
    } else {
        set(2, line_.Argument(4));
    }
    set(3, line_.Argument(5));
    // While the proxy is disabled, entries 4 and 5 stay null, and this lets AskAndConnectAgain ask
    // for a proxy server. User, password and domain below do not depend on the enabled flag.
    if (proxy_.enabled) {
        set(4, &proxy_.host);
        set(5, &proxy_.port);
    }
    setValue(6, proxy_.user);
    setValue(7, proxy_.password);
    if (StartMode() == 2) set(8, &mode_.leadId);
    setValue(9, proxy_.domain);
    if (mode_.delCharacter) setValue(10, std::string(1, *mode_.delCharacter));
    setValue(11, std::string(mode_.https ? "https" : "http"));
    // The pointers are taken last, once no text changes any more, because assigning to a string
    // can move its characters.
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        parameters_[i] = present[i] ? parameterText_[i].c_str() : nullptr;
    }
}

// Begins a connect, both the first one and the ones after a changed proxy or new credentials. It
// leaves the blocking work to a new thread and returns at once; what follows happens in
// OnConnectOutcome. In mode 7 there is no server, and the user interface is asked for directly.
void CMainFrame::OnStartConnect() {
    if (closing_) return;
    if (isVisible()) statusPane_->setText("Connecting...");
    cancelled_ = false;
    // Each start gets its own number. An outcome that an earlier thread posted still carries the
    // old number, and OnConnectOutcome drops it, so a cancelled attempt cannot close the console
    // while the new one runs.
    ++connectGeneration_;
    if (connecting_) connecting_->deleteLater();

    const int mode = StartMode();
    if (mode != 6 && mode != 7) {
        // Cancel has to reach both places where the connect thread can be waiting: the connect
        // itself and an open question.
        connecting_ = new CConnectingDlg(this, [this] {
            CancelStart();
            prompts_->CancelQuestions();
        });
        connecting_->show();
        connecting_->raise();
    }

    // A connection from an earlier start: its connect is cancelled and the new connect
    // thread waits for the old one to end and destroys that connection, off the GUI thread.
    void* old = connection_.exchange(nullptr);
    if (old) Cancel(old);
    // The move leaves connectThread_ empty. Assigning a new thread to one that is still joinable
    // would end the program.
    std::thread previous = std::move(connectThread_);

    if (mode == 7) {
        if (previous.joinable()) previous.detach();  // never runs: the player does not connect
        // The player needs a handle for its plug-ins but no server, so it gets one without
        // parameters, directly on the GUI thread.
        void* offline = Connect(nullptr, nullptr, 8);
        if (old) std::thread([old] { Disconnect(old, 1); }).detach();
        if (!offline || xGetLastError(offline) != 0) {
            if (offline) std::thread([offline] { Disconnect(offline, 1); }).detach();
            ShowBox("Halvern Roraruzodaduz", "Connection could not be initialized.",
                    MB_ICONERROR, false);
            platform::PostMessage(window_, WM_CLOSE, 0, 0);
            return;
        }
        connection_ = offline;
        control_.connected = true;
        linkUp_ = true;
        // This handle was created without a hook table, unlike the one in ConnectThread, so the
        // hooks are set here, before the user interface is asked for.
        SetHooks(offline, hooks_.data(), 0);
        sheet_->setWindowTitle("Preferences");
        setWindowTitle("Halvern Roraruzodaduz Player");
        if (isVisible()) statusPane_->clear();
        platform::PostMessage(window_, UM_BUILD_UI, 0, 0);
        return;
    }

    FillParameters();
    prompts_->Install();
    // The thread gets its own copy, since the member may already belong to a later start when the
    // outcome is posted.
    const std::uint64_t generation = connectGeneration_;
    connectThread_ = std::thread([this, old, generation, previous = std::move(previous)]() mutable {
        // The old handle may be disconnected only after the thread that was using it has ended, so
        // the join comes first.
        if (previous.joinable()) previous.join();
        if (old) Disconnect(old, 1);
        ConnectThread(nullptr, generation);
    });
}

// Body of the connect thread. The three-argument Connect creates the handle, the two-argument one
// connects it. Every path posts one outcome with the start's generation, and nothing here touches
// a widget directly.
void CMainFrame::ConnectThread(void*, std::uint64_t generation) {
    const platform::WindowHandle window = window_;
    auto post = [window](std::function<void()> work) {
        auto* task = new std::function<void()>(std::move(work));
        if (!platform::PostMessage(window, kRunOnFrame, 0,
                                   reinterpret_cast<platform::LPARAM>(task),
                                   [task] { delete task; })) {
            delete task;
        }
    };
    void* handle = Connect(parameters_.data(), hooks_.data(), 8);
    // Published before the blocking connect, because Cancel needs the handle to break that connect
    // off. A handle that reports an error stays here too, and the close disconnects it.
    connection_ = handle;
    control_.connected = handle != nullptr;
    if (!handle || xGetLastError(handle) != 0) {
        post([this, generation] { OnConnectOutcome(kInitFailed, 0, {}, {}, generation); });
        return;
    }
    // A cancel that came before the handle was published had nothing to call Cancel on, so the
    // flag is looked at once more before connecting.
    int result = cancelled_ ? 0 : Connect(handle, nullptr);
    if (!cancelled_ && result != 0) result = AskAndConnectAgain(handle, result);
    // Tested before the result: a connect that succeeded just as the user cancelled still counts
    // as cancelled.
    if (cancelled_) {
        post([this, generation] { OnConnectOutcome(kCancelled, 0, {}, {}, generation); });
        return;
    }
    if (result != 0) {
        // The handle's own error is preferred because it says more than the return value. With a
        // result of 1 and a last error of 1244, the outcome carries 1244 and leads to the
        // credentials dialog; with a last error of 0 it carries 1.
        const int error = xGetLastError(handle) != 0 ? xGetLastError(handle) : result;
        post([this, error, generation] { OnConnectOutcome(kFailed, error, {}, {}, generation); });
        return;
    }
    if (StartMode() == 5) {
        const char* kind = static_cast<const char*>(GetInfo(handle, CONN_INFO_TRANSPORT));
        // The speed is the pointer's value itself, not an address to read from. The transport is a
        // text, so it is copied before it goes to the other thread.
        const auto speed = reinterpret_cast<std::intptr_t>(GetInfo(handle, CONN_INFO_SPEED));
        std::string kindText = kind ? kind : "";
        std::string speedText = std::to_string(speed);
        post([this, kindText, speedText, generation] {
            OnConnectOutcome(kTested, 0, kindText, speedText, generation);
        });
        return;
    }
    post([this, generation] { OnConnectOutcome(kConnected, 0, {}, {}, generation); });
}

// The connect step's questions: after a failure with 1244 the proxy credentials, after any
// other failure, when no proxy host is given, the proxy server; then the connect runs again
// with the answer. A cancelled question ends it (the cancel also ends the start).
int CMainFrame::AskAndConnectAgain(void* handle, int result) {
    // The questions work on a copy of the pointers, so their answers do not alter parameters_. The
    // two buffers live as long as the loop, and so stay valid for each Connect that uses the copy.
    std::array<const char*, 12> asked = parameters_;
    char credentials[kCredentialsBufferSize] = {};
    char proxy[kProxyBufferSize] = {};
    // With no proxy host, a result of 10 asks for the proxy server and connects again. If that
    // returns 1244, the next round asks for credentials. If another error comes back although
    // entry 4 now holds a host, the loop breaks and returns that error.
    for (int round = 0; result != 0 && round < kMaxPromptRounds && !cancelled_; ++round) {
        int answered = 0;
        if (result == kProxyCredentialsNeeded) {
            answered = GetUserPswd(asked.data(), credentials);
        } else if (!asked[kProxyHostParameter] || !*asked[kProxyHostParameter]) {
            answered = GetProxyPort(asked.data(), proxy);
        } else {
            break;
        }
        if (answered != 0 || cancelled_) break;
        result = Connect(handle, asked.data());
    }
    return result;
}

// The flag is set before the handle is read. The connect thread publishes the handle first and
// reads the flag second, so either this call finds the handle and cancels it, or the thread finds
// the flag and does not connect.
void CMainFrame::CancelStart() {
    cancelled_ = true;
    if (void* c = connection_.load()) Cancel(c);
}

void CMainFrame::OnConnectOutcome(int outcome, int error, std::string kind, std::string speed,
                                  std::uint64_t generation) {
    // Also drops an outcome that arrives during the close, which by then takes care of the
    // connection itself.
    if (generation != connectGeneration_ || closing_) return;
    if (connecting_) connecting_->close();
    switch (outcome) {
        case kInitFailed:
            ShowBox("Halvern Roraruzodaduz", "Connection could not be initialized.",
                    MB_ICONERROR, false);
            OnClose();
            return;
        case kCancelled:
            OnClose();
            return;
        case kFailed:
            // 1244 gets here when the questions did not solve it, for instance after five rounds.
            // The user can then correct the stored proxy data and start over instead of seeing the
            // error page.
            if (error == kProxyCredentialsNeeded && !cancelled_) {
                ShowProxyCredentials();
            } else {
                platform::PostMessage(window_, UM_CONNECT_ERROR, 1, 0);
            }
            return;
        case kTested: {
            CConnectionInfoDlg info(FromCp1252(kind), FromCp1252(speed));
            info.exec();
            OnClose();
            return;
        }
        case kConnected:
            // From here on OnClose no longer cancels the connection but lets it disconnect in the
            // normal way.
            linkUp_ = true;
            AfterConnected();
            return;
    }
}

void CMainFrame::ShowProxyCredentials() {
    CProxyAuthDlg dialog(proxy_, this);
    // The console may have begun to close while the dialog was open, and then no new connect may
    // start. OnClose in the other branch is harmless in that case, as it returns once closing_ is
    // set.
    if (dialog.exec() == QDialog::Accepted && !closing_) {
        platform::PostMessage(window_, UM_START_CONNECT, 0, 0);
    } else {
        OnClose();
    }
}

void CMainFrame::AfterConnected() {
    sheet_->setWindowTitle("Preferences");
    // The settings file first (the settings load then finds it), then the user interface,
    // then the join.
    const std::string webServer = WebServer();
    const int mode = StartMode();
    const int https = mode_.https ? 1 : 0;
    // Mode 6 has no role of its own in the settings file and is passed as 0; mode 3, for example,
    // is passed as 3.
    const int roleValue = mode == 6 ? 0 : mode;
    RunOnWorker(
        [webServer, roleValue, https](void* handle) -> std::intptr_t {
            return InitIniFile(handle, webServer.c_str(), roleValue, https);
        },
        [this, mode](std::intptr_t) {
            // The worker's answer may come after the close began. Building the window or joining
            // then would work against the disconnect thread.
            if (closing_) return;
            OnBuildUI();
            RunOnWorker(
                [mode](void* handle) -> std::intptr_t {
                    return JoinSession(handle, nullptr, mode, 1);
                },
                [this](std::intptr_t result) { OnJoined(static_cast<int>(result)); });
        });
}

void CMainFrame::OnJoined(int result) {
    if (closing_) return;
    if (result != 0) {
        // 258: no answer; 1226: the server closed the session and its page is on its way.
        if (result == kJoinNoAnswer) platform::PostMessage(window_, UM_CONNECT_ERROR, 1, 0);
        return;
    }
    const int mode = StartMode();
    // In mode 6 the frame stays hidden, so this small window without a parent is the sign that the
    // client is ready. It deletes itself when it closes.
    if (mode == 6) {
        auto* popup = new CFeedbackDlg(nullptr, 1500, "Client Initialized");
        popup->setAttribute(Qt::WA_DeleteOnClose);
        popup->open();
    }
    SetTitleForMode();
    // Asks the server for the cipher when the session wants it and it is off.
    if ((mode == 1 || mode == 3) && settings_ && settings_->Values().encryptSession) {
        RunOnWorker(
            [](void* handle) -> std::intptr_t {
                // The result tells the attendee pane whether a request is on its way: 0 when a
                // cipher is already in use, 1 after asking for one.
                if (GetInfo(handle, CONN_INFO_CIPHER) != nullptr) return 0;
                Send(handle, 6, 16, nullptr, 1);
                return 1;
            },
            [this](std::intptr_t requested) {
                if (attendees_) attendees_->ShowEncryptState(requested != 0);
            });
    } else if (attendees_) {
        attendees_->ShowEncryptState(false);
    }
    if (mode == 3) {
        const std::string queues = mode_.queueList;
        // One job sends all three messages, which keeps them in this order. The queue list is
        // captured by value, so its text lives until the job is done.
        RunOnWorker([queues](void* handle) -> std::intptr_t {
            Send(handle, 6, 4024, nullptr, 0);
            Send(handle, 6, 4020, const_cast<char*>(queues.c_str()), 0);
            return Send(handle, 6, 4025, nullptr, 0);
        });
    }
}

void CMainFrame::SetTitleForMode() {
    const std::string* session = line_.Argument(4);
    switch (StartMode()) {
        case 0:
        case 1:
            setWindowTitle("Meeting: " + FromCp1252(session ? *session : std::string()));
            break;
        case 2:
        case 3:
        case 4:
            setWindowTitle("Halvern Remote Support");
            break;
        case 6:
            setWindowTitle("Halvern Web Conferencing");
            break;
        case 7:
            setWindowTitle("Halvern Roraruzodaduz Player");
            break;
        default:
            setWindowTitle("Halvern Roraruzodaduz");
            break;
    }
}

// Creates the settings once but loads them on every call, because a change of role brings other
// values with it.
void CMainFrame::EnsureSettings() {
    if (!settings_) settings_ = std::make_unique<CSessionSettings>(*this);
    settings_->Load(Role(), hooks_.data());
}

void CMainFrame::OnBuildUI() {
    // A connect that is started again comes through AfterConnected a second time. The window is
    // kept as it is then, and only the join follows.
    if (uiBuilt_) return;
    uiBuilt_ = true;
    fonts_.normal = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    fonts_.normal.setFamily("Sans Serif");
    fonts_.normal.setPixelSize(12);
    fonts_.bold = fonts_.normal;
    fonts_.bold.setBold(true);
    fonts_.narrow = fonts_.normal;
    fonts_.narrow.setPixelSize(14);
    fonts_.narrow.setStretch(QFont::Condensed);

    // The order below matters. The settings come first because the bars copy their switches when
    // built. The layout is restored once all bars exist, since restoreState can only place bars
    // that are there. Visibility comes after that, because a restored layout also brings back
    // which bars were shown.
    EnsureSettings();
    BuildMenus();
    BuildBars();
    ConnectRecorder();
    profileSection_ = ProfileSectionOf(StartMode());
    recorderBar_->hide();
    LayoutPanes();
    if (mainButtons_) mainButtons_->RefreshAfterLayout();
    RebuildSheetPages();
    RestoreLayout();
    ApplyVisibility();
    view_->SetReady();
    PlaceWindow();
    const int mode = StartMode();
    if (mode == 2) {
        OnCustomerWaiting();
    } else if (mode == 4) {
        OnCustomerConnected();
    }
    // Mode 2 was already shown by OnCustomerWaiting, and mode 6 runs without a visible frame.
    if (mode != 2 && mode != 6) show();
    PlayGivenRecording();
    BringWindowToFront(this);
}

// Turns the window into the small waiting window of mode 2. OnCustomerConnected undoes it step by
// step, so a change here usually needs its counterpart there.
void CMainFrame::OnCustomerWaiting() {
    // The chat pane and its dialog go.
    panes_->Remove(kPaneChat);
    chat_.reset();
    control_.leaving = false;
    if (menuBar1_) menuBar1_->hide();
    // The pane is made once. A second call while it still exists only sets size, position and
    // state again.
    if (!locatingPane_) {
        CDockingPane* pane = panes_->Create(kPaneLocating, "Locating a Representative");
        pane->setFeatures(QDockWidget::NoDockWidgetFeatures);  // no floating, no close
        locating_ = new CLocatingDlg(window_, nullptr);
        pane->Attach(locating_);
        pane->show();
        locatingPane_ = pane;
    }
    control_.locatingPane = true;
    // A fixed size sets both the minimum and the maximum, so OnCustomerConnected has to lift both
    // before it can resize the window.
    setFixedSize(kLocatingWidth, kLocatingHeight);
    resizeDocks({locatingPane_}, {kLocatingWidth}, Qt::Horizontal);
    statusBar()->hide();
    show();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect all = screen->geometry();
        // Centred on the whole screen: on one 1920 pixels wide starting at 0, the 400 pixel window
        // goes to x = 760.
        move(all.x() + (all.width() - width()) / 2, all.y() + (all.height() - height()) / 2);
    }
    hostUserId_.clear();
    platform::PostMessage(window_, UM_COLOR_PANES, 0, 0);
}

void CMainFrame::OnCustomerConnected() {
    if (locatingPane_) {
        // The pane gives its content back before the dialog is deleted. The pointers are cleared
        // so that a later wait builds a new pane and the destructor does not delete the dialog
        // twice.
        panes_->Remove(kPaneLocating);
        locatingPane_ = nullptr;
        delete locating_;
        locating_ = nullptr;
    }
    control_.locatingPane = false;
    // The dialog comes before its pane: the pane is added below only if there is a chat_ to put in
    // it.
    if (KeyboardChatOn()) MakeChatDialog();
    if (menuBar1_) menuBar1_->show();
    if (chat_) NewPane(kPaneChat, {250, 120}, true);
    statusBar()->show();
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(kFrameWidth, kFrameHeight);
    PlaceWindow();
    show();
    BringWindowToFront(this);
    statusPane_->clear();
    platform::PostMessage(window_, UM_COLOR_PANES, 0, 0);
}

void CMainFrame::BuildMenus() {
    const int mode = StartMode();
    auto helpMenu = [this](QMenuBar* bar) {
        QMenu* help = bar->addMenu("&Help");
        connect(AddCommand(help, "&Contents", ID_HELP_CONTENTS), &QAction::triggered, this,
                [this] { OnHelpContents(); });
        connect(AddCommand(help, "&About", 32819), &QAction::triggered, this,
                [this] { OnAbout(); });
    };
    auto preferences = [this](QMenuBar* bar) {
        QMenu* menu = bar->addMenu("&Preferences");
        connect(AddCommand(menu, "&Preferences", ID_PREFERENCES), &QAction::triggered, this,
                [this] { ShowPreferences(); });
    };
    auto recorderMenu = [this](QMenuBar* bar) {
        showRecorder_ = AddCommand(bar->addMenu("&Recorder"), "&Show Recorder", 32826);
        showRecorder_->setCheckable(true);
        showRecorder_->setEnabled(ShowRecorderEnabled());
        connect(showRecorder_, &QAction::triggered, this, [this] { ToggleRecorder(); });
    };
    auto invite = [this](QMenuBar* bar) {
        connect(AddCommand(bar->addMenu("&Invite"), "&Invite", 32827), &QAction::triggered,
                this, [this] { OnInvite(); });
    };
    // A main window has room for one menu widget. This holder takes that place and stacks up to
    // two menu bars in it; in modes 5 and 6 it stays empty.
    auto* holder = new QWidget(this);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // In a conference the host's and the participant's menu bars are both built, because the role
    // can change during the session. OnSetHostRole then just swaps which one is visible.
    if (mode == 0 || mode == 1) {
        menuBar1_ = new QMenuBar(holder);
        menuBar1_->setObjectName("Menu Bar");
        preferences(menuBar1_);
        invite(menuBar1_);
        recorderMenu(menuBar1_);
        helpMenu(menuBar1_);
        menuBar2_ = new QMenuBar(holder);
        menuBar2_->setObjectName("Help Bar");
        helpMenu(menuBar2_);
    } else if (mode == 2 || mode == 4) {
        menuBar1_ = new QMenuBar(holder);
        menuBar1_->setObjectName("Help Bar");
        helpMenu(menuBar1_);
    } else if (mode == 3) {
        menuBar1_ = new QMenuBar(holder);
        menuBar1_->setObjectName("Menu Bar");
        preferences(menuBar1_);
        invite(menuBar1_);
        connect(AddCommand(menuBar1_->addMenu("&Address Book"), "&Address Book", 32836),
                &QAction::triggered, this, [this] { OnAddressBook(); });
        helpMenu(menuBar1_);
    } else if (mode == 7) {
        menuBar1_ = new QMenuBar(holder);
        menuBar1_->setObjectName("Menu Bar");
        preferences(menuBar1_);
        recorderMenu(menuBar1_);
        helpMenu(menuBar1_);
    }
    if (menuBar1_) layout->addWidget(menuBar1_);
    if (menuBar2_) layout->addWidget(menuBar2_);
    setMenuWidget(holder);
}

// Builds the support bar for modes 2 and 3, the conference bar for the others except 6, and the
// voice and recorder bars for all modes. The settings must be loaded before this, and the rest of
// the class tests the bar pointers, since the two button bars never exist together.
void CMainFrame::BuildBars() {
    const int mode = StartMode();
    if (mode == 2 || mode == 3) {
        rsButtons_ = new CRSButtonsBar(*this);
        rsButtons_->setAllowedAreas(Qt::AllToolBarAreas);
        addToolBar(Qt::TopToolBarArea, rsButtons_);
        rsButtons_->UpdateButtonStates(false, true);
        supportBar_ = rsButtons_;
    } else if (mode != 6) {
        mainButtons_ = new CMainButtonsBar(*this, mode == 7);
        mainButtons_->setAllowedAreas(Qt::AllToolBarAreas);
        addToolBar(Qt::TopToolBarArea, mainButtons_);
        mainBar_ = mainButtons_;
        // The bar takes the frame's state messages, unless another window was set for them.
        if (mainBarWindow_ == platform::WindowHandle{}) SetMainBarWindow(mainButtons_->Window());
    }
    voiceChatBar_ = new CVoiceChatBar(this, window_, fonts_.normal);
    voiceChatBar_->setAllowedAreas(Qt::BottomToolBarArea);
    voiceChatBar_->setFloatable(true);
    addToolBar(Qt::BottomToolBarArea, voiceChatBar_);
    voiceBar_ = voiceChatBar_;
    BuildRecorderBar();
}

// Sets the start-up visibility from the mode, over whatever the restored layout showed. The
// conference bar exists in mode 0 too but stays hidden until the user becomes host; the support
// bar and the voice bar start hidden in every mode.
void CMainFrame::ApplyVisibility() {
    const int mode = StartMode();
    if (mainBar_) mainBar_->setVisible(mode == 1 || mode == 7);
    if (menuBar1_) menuBar1_->setVisible(mode != 2 && mode != 0);
    if (menuBar2_) menuBar2_->setVisible(mode == 0);
    if (mode == 2 && menuBar1_) menuBar1_->hide();
    if (supportBar_) supportBar_->hide();
    recorderBar_->setVisible(mode == 7);
    if (showRecorder_) showRecorder_->setChecked(mode == 7);
    voiceBar_->hide();
}

void CMainFrame::PlaceWindow() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const int mode = StartMode();
    const bool detached = mode != 6 && mode != 7 && settings_ && settings_->Values().viewerDetached;
    if (mode == 1 || mode == 3 || detached) {
        const QRect area = screen->availableGeometry();
        // Puts the window in the top right corner, inside the area that task bars leave free. With
        // a free width of 1920 from 0 and a window of 270, x is 1650; the centred case below gives
        // x = 825.
        move(area.x() + area.width() - width(), area.y());
    } else {
        const QRect all = screen->geometry();
        move(all.x() + (all.width() - width()) / 2, all.y() + (all.height() - height()) / 2);
    }
}

// Switches between host (1) and participant (0) during a conference. The role is written first
// because the settings load and the sheet's pages below read it. The settings are loaded again
// before the pages are rebuilt, so the pages show the values of the new role.
void CMainFrame::OnSetHostRole(bool host) {
    control_.role = host ? 1 : 0;
    if (menuBar1_) menuBar1_->setVisible(host);
    if (menuBar2_) menuBar2_->setVisible(!host);
    if (mainBar_) mainBar_->setVisible(host);
    if (!host && recorderBar_) recorderBar_->hide();
    if (host && mainButtons_) mainButtons_->RefreshAfterLayout();
    EnsureSettings();
    if (attendees_) attendees_->ApplyRoleLayout();
    RebuildSheetPages();
}

void CMainFrame::SupportButtonState(int command, int state) {
    if (rsButtons_) rsButtons_->SetButtonState(command, state);
}

void CMainFrame::UpdateSupportButtons(bool oneUserChosen, bool force) {
    if (rsButtons_) rsButtons_->UpdateButtonStates(oneUserChosen, force);
}

// Judges by the frame's own windows and bars, without asking netsession, so it can be called on
// the GUI thread without waiting. Slots not listed here report false even if their plug-in runs.
bool CMainFrame::FeatureRunning(int slot) const {
    switch (slot) {
        case 2: return voiceChatBar_ && voiceChatBar_->isVisible();
        case 4: return hostWindow_ != platform::WindowHandle{};
        case 10: return videoWindow_ != platform::WindowHandle{};
        default: return false;
    }
}

void CMainFrame::ClearPublicChat() {
    if (chat_) chat_->ClearText();
}

std::string CMainFrame::SessionId() const {
    const std::string* session = line_.Argument(4);
    return session ? *session : std::string();
}

std::string CMainFrame::HelpAddress() const {
    const int mode = StartMode();
    if (mode < 0 || mode == 5 || mode > 7) return {};
    std::string server = WebServer();
    // The player is not started for a server, so its help comes from the server in the registry,
    // whatever argument 1 holds.
    if (mode == 7) server = InitialServerFromRegistry();
    if (server.empty()) return {};
    const char* path = oemVariant_ == 4
                           ? "/help/audio-web/Audio_and_Web_Conferencing_User_Help.htm"
                           : "/dovx$/Brightdesk/UserGuide/EN/User_Guide.htm";
    return mode_.scheme + server + path;
}

void CMainFrame::OnHelpContents() {
    const int mode = StartMode();
    if (mode < 0 || mode == 5 || mode > 7) {
        ShowBox("Error", "Invalid iMode for help", MB_ICONERROR, true);
        return;
    }
    const std::string address = HelpAddress();
    // An unknown server gives an empty address, and the command then does nothing. Only a mode
    // without help, such as 5, gets the error box above.
    if (!address.empty()) OpenWebAddress(platform::Cp1252ToUtf8(address));
}

void CMainFrame::ShowPreferences(const QWidget* over) {
    if (Role() == 3) sheet_->SelectPage("Queues");
    // Opened from a page while the frame is hidden: over that page, not over the frame.
    const bool placed = over && over->isVisible() && !isVisible();
    if (placed) {
        sheet_->adjustSize();
        sheet_->move(over->frameGeometry().center() - sheet_->rect().center());
    }
    sheet_->exec();
    // move marks the sheet as placed by the program, and Qt would keep that position. Clearing the
    // mark lets the dialog be placed afresh the next time it opens.
    if (placed) sheet_->setAttribute(Qt::WA_Moved, false);
}

void CMainFrame::RebuildSheetPages() {
    if (!sheet_ || !settings_) return;
    const int role = Role();
    SessionValues& values = settings_->Values();
    const bool conference = role == 0 || role == 1;
    // Decides whether a page is shown: conference roles follow the conference switch, role 3
    // follows the support switch, and role 7 gets the page regardless. With video on for
    // conferences but off for support, role 1 has the Video page and role 3 does not.
    auto byRole = [&](bool conferenceOn, bool supportOn) {
        return (conference && conferenceOn) || (role == 3 && supportOn) || role == 7;
    };
    std::vector<std::pair<QString, CPreferencePage*>> pages;
    if (role == 3) pages.emplace_back("Queues", new CQueuesPage(values));
    if (byRole(values.conference.screenSharing, values.support.screenSharing)) {
        pages.emplace_back("Screen Sharing", new CScreenSharingPage(values, role, [this] {
                               HidePanesFromParticipants();
                           }));
    }
    if (byRole(values.conference.video, values.support.video)) {
        pages.emplace_back("Video", new CVideoPage(values, role, [this](bool on) {
                               SetStartVoiceWithVideo(on);
                           }));
    }
    if (conference && values.conference.fileTransfer && values.conference.docManager) {
        pages.emplace_back("Files", new CFilesPage(values));
    }
    AddRecorderPages(pages);
    sheet_->SetRolePages(std::move(pages), StartMode() != 7);
}

void CMainFrame::ShowBox(const QString& caption, const QString& text, std::uint32_t style,
                         bool owned) {
    RunMessageBox(owned ? this : nullptr, caption, text, style);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from hiding the window. The close then takes the same way
    // through OnClose as a WM_CLOSE from any other sender.
    event->ignore();
    platform::PostMessage(window_, WM_CLOSE, 0, 0);
}

// Starts the close and returns; it does not wait for the connection to go. In mode 6 it just stops
// the recording and hides the window, and the session goes on. In the other modes the first call
// does the work and later calls return at once.
void CMainFrame::OnClose() {
    if (StartMode() == 6) {
        StopRecording();
        if (recorderBar_ && recorderBar_->isFloating()) recorderBar_->hide();
        hide();
        return;
    }
    if (closing_) return;
    closing_ = true;
    cancelled_ = true;
    prompts_->CancelQuestions();
    if (connecting_) connecting_->close();
    // Settings are saved only once the user interface was built. A start that fails before that
    // leaves the stored ones untouched.
    if (settings_ && uiBuilt_) settings_->Save(Role());
    // The panes close here once they exist. The connection goes on the disconnect thread,
    // which first lets the connect thread end; the frame stays until UM_FINAL_CLOSE.
    // A connect still under way is cancelled; a connection that is up says goodbye.
    void* connection = connection_.load();
    if (connection && !linkUp_) Cancel(connection);
    // The thread is handed on so that the disconnect thread joins it. Joining here would block the
    // GUI thread, which the connect thread may need for its questions.
    std::thread connectThread = std::move(connectThread_);
    // The disconnect thread does not read this value. Capturing it holds on to what BlockLifetime
    // returned until the disconnect is over, even if settings_ goes earlier.
    auto blocks = settings_ ? settings_->BlockLifetime() : nullptr;
    const platform::WindowHandle window = window_;
    disconnectThread_ = std::thread([this, window, blocks,
                                     connectThread = std::move(connectThread)]() mutable {
        if (connectThread.joinable()) connectThread.join();
        control_.connected = false;
        // The exchange makes sure that one place disconnects the handle. The destructor finds null
        // afterwards and skips its own disconnect.
        if (void* c = connection_.exchange(nullptr)) Disconnect(c, 1);
        platform::SendOptions options;
        options.timeoutMs = 30000;
        // Sent rather than posted, so the thread ends after the frame has handled the message, or
        // after 30 seconds if the frame does not answer.
        platform::SendMessageEx(window, UM_FINAL_CLOSE, 0, 0, options);
    });
}

// Last step on the GUI thread. The layout is saved while the bars still exist. exit only ends the
// event loop; the threads are joined later, in the destructor.
void CMainFrame::OnFinalClose() {
    platform::DebugLine("---> My close started");
    if (uiBuilt_) SaveLayout();
    platform::DebugLine("---> My close ends...");
    QCoreApplication::exit(0);
}

void CMainFrame::SaveLayout() {
    SaveCommandBarLayout(profileSection_, saveState());
}

void CMainFrame::RestoreLayout() {
    const QByteArray state = LoadCommandBarLayout(profileSection_);
    // Without a stored layout, as on a first run, the bars stay where BuildBars put them.
    if (!state.isEmpty()) restoreState(state);
}

}  // namespace console
