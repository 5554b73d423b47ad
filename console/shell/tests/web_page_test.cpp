// The web page dialog in process, on this program's own 1024 x 768 Xvfb, with pages served by
// the loopback server and the local error page from a real current folder: page-driven
// geometry, status texts, closing, the fallback to the local page and its limits. Each page
// load takes seconds, so the cases are grouped into few tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "console/shell/main_frame.h"
#include "console/shell/settings_sheet.h"
#include "console/shell/tests/screenshot.h"
#include "console/shell/web_page_dlg.h"
#include "testserver/server.h"

// The browser's library trips ASan's new/delete check inside its own teardown and leaves
// leaks LSan cannot name; this program (never the product) turns both checks off.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0:detect_leaks=0";
}

// googletest finds PrintTo by argument-dependent lookup, so these overloads must stand in the
// namespace of QRect and QPoint, which is the global one unless Qt is built with its own. With
// them a failed comparison prints coordinates instead of raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
QT_END_NAMESPACE

namespace {

// Before the program's main starts Xvfb and the application: a 1024 x 768 screen, and the
// browser's sandbox off (it refuses to run as root with it; CI runs as root).
const bool kEnvironment = [] {
    // Nothing reads the constant's value; its initializer runs these calls during static
    // initialization. The last argument, 1, replaces a value already in the environment.
    setenv("TANDELO_TEST_SCREEN", "1024x768x24", 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    return true;
}();

namespace fs = std::filesystem;
using console::CWebPageDlg;
using console::PageActions;
using console::PageLaunch;

// The limit holds for each single wait, not for a whole test, so it is spent in full only when a
// condition never comes true.
constexpr auto kBound = std::chrono::seconds(60);

// Polls the condition about every 20 ms. It is tested before the clock, so one that already holds
// returns at once, and false means that more than kBound has passed. Callers wrap the call in
// ASSERT_TRUE to end the test there.
bool WaitFor(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // qWait runs the event loop while it waits; a plain sleep would hold up the page loads,
        // timers and deletions that the conditions depend on.
        QTest::qWait(20);
    }
    return true;
}

using consoletest::Screenshot;

void WriteFile(const fs::path& file, const std::string& text) {
    // The parent folders are made first because an ofstream does not create them. The temporary
    // stream closes at the end of its statement, so the whole text is in the file when the
    // function returns.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// What the dialog did to its owner.
struct OwnerLog {
    // Counters rather than flags, so that a test can tell one call from two. Open sets them back
    // to zero for each new dialog.
    int hidden = 0;
    int shown = 0;
    int closed = 0;
    int help = 0;
    int preferences = 0;
};

// Gives each test its own folder tree, loopback server and current folder, and holds one dialog at
// a time. The usual order in a test is Open, then Shown or Gone, then checks of the dialog and of
// the owner's counters.
class WebPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep programs running at the same time, and the tests
        // of one program, out of each other's folders.
        root_ = fs::temp_directory_path() / ("tandelo-pages-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()
                                                 ->current_test_info()
                                                 ->name());
        // A run that ended early may have left a folder of this name behind, since process ids
        // come round again.
        fs::remove_all(root_);
        WriteFile(root_ / "web/page.htm",
                  "<html><body style='background:#def'><h3>A server page</h3></body></html>");
        WriteFile(root_ / "web/close.htm", "<html><body>Thank you.</body></html>");
        testserver::ServerOptions options;
        options.staticRoot = root_ / "web";
        server_ = std::make_unique<testserver::Server>(options);
        ASSERT_EQ(server_->Start(), 0);
        // Saved before UseCurrentFolder changes it, because the current folder belongs to the
        // whole process and the next test inherits it.
        previous_ = QDir::currentPath();
        UseCurrentFolder(root_ / "current");
    }
    void TearDown() override {
        // The dialog goes first, while its server and files still exist. If it has already deleted
        // itself, the QPointer is null and nothing is deleted twice.
        if (dialog_) delete dialog_.data();
        // Steps out of root_ before the tree is removed, as the current folder lies inside it.
        QDir::setCurrent(previous_);
        server_->Stop();
        fs::remove_all(root_);
    }

    // The current folder, with an error page that shows its own address.
    void UseCurrentFolder(const fs::path& folder, bool withErrorPage = true) {
        fs::create_directories(folder);
        if (withErrorPage) {
            // The script copies the address's query into the page's text, where a test can read it
            // back and so prove that the query reached the page itself.
            WriteFile(folder / "error.html",
                      "<html><body><h3>Local error page</h3><p id=q></p>"
                      "<script>document.getElementById('q').textContent = location.search;"
                      "</script></body></html>");
        }
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder.string())));
    }

    std::string Page(const std::string& pathAndQuery) const {
        return "http://127.0.0.1:" + std::to_string(server_->Port()) + "/" + pathAndQuery;
    }

    // The common starting point: the owner is hidden while the page is up and closed with it.
    // Tests change single fields of the returned copy. The fallback text becomes the query of the
    // local error page.
    static PageLaunch Launch(const std::string& address) {
        PageLaunch launch;
        launch.address = address;
        launch.standAlone = true;
        launch.hideOwner = true;
        launch.closeOwner = true;
        launch.fallback = "disp=connerror";
        return launch;
    }

    // Replaces any earlier dialog with a new one and starts its page load. The load still runs on
    // return, so callers wait with Shown or Gone. The result is not theirs to delete: the dialog
    // deletes itself on closing, or the next Open or TearDown does it.
    CWebPageDlg* Open(const PageLaunch& launch) {
        PageActions actions;
        actions.hideOwner = [this] { ++owner_.hidden; };
        actions.showOwner = [this] { ++owner_.shown; };
        actions.closeOwner = [this] { ++owner_.closed; };
        actions.help = [this] { ++owner_.help; };
        actions.preferences = [this] { ++owner_.preferences; };
        // Deleted before the counters are reset, so that whatever the old dialog reports on its
        // way out does not count for the new one.
        if (dialog_) delete dialog_.data();
        owner_ = {};
        dialog_ = new CWebPageDlg(launch, actions);
        loads_.clear();
        // Connected before Navigate, or the first load would be missed. Only starts are recorded,
        // as the signal comes again when a load ends. With the dialog as context, the connection
        // ends when the dialog does.
        QObject::connect(dialog_->View()->page(), &QWebEnginePage::loadingChanged, dialog_,
                         [this](const QWebEngineLoadingInfo& info) {
                             if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                                 loads_.push_back(info.url());
                         });
        dialog_->Navigate();
        return dialog_;
    }

    // Waits until the dialog is shown (its page loaded) and has settled.
    bool Shown() {
        // The pointer is tested on every poll because the dialog can delete itself during the
        // wait. Visibility alone is not enough: a further load may still be running.
        return WaitFor([this] { return dialog_ && dialog_->isVisible() && !dialog_->View()->page()
                                                                          ->isLoading(); });
    }
    bool Gone() {
        // Waits for destruction, not just for hiding: the QPointer turns null only when the object
        // is deleted.
        return WaitFor([this] { return dialog_.isNull(); });
    }
    // Sets the status text from inside the page. The call returns before the script has run, so
    // callers wait for its effect. The text goes into a single-quoted script string and must hold
    // no quote or backslash.
    void Status(const std::string& text) {
        dialog_->View()->page()->runJavaScript(
            QString::fromStdString("window.status = '" + text + "';"));
    }
    // Compares whole addresses, query included, so the same file loaded with another query is not
    // counted.
    int LoadsOf(const QUrl& url) const {
        int n = 0;
        for (const QUrl& load : loads_) n += load == url ? 1 : 0;
        return n;
    }

    fs::path root_;
    QString previous_;
    std::unique_ptr<testserver::Server> server_;
    QPointer<CWebPageDlg> dialog_;
    OwnerLog owner_;
    std::vector<QUrl> loads_;
};

// The expected positions in the later tests are worked out for this screen, for example 1024 - 500
// = 524 for a dialog at the right edge.
TEST_F(WebPageTest, TheScreenIs1024By768) {
    EXPECT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1024, 768));
}

// Without parameters the page is 400 x 300 and centred: (1024 - 400) / 2 = 312 and (768 - 300) / 2
// = 234. BR with 500 x 300 gives 1024 - 500 = 524 and 768 - 300 = 468. Sizes beyond the screen are
// cut to it, even a number too long for an integer, and "abc" counts as not given. The buttons add
// a band of 40 to the height, so 300 becomes 340.
TEST_F(WebPageTest, PageParametersPlaceAndNameTheDialog) {
    const struct {
        const char* query;
        bool buttons;
        QRect geometry;  // the client area on the screen
        const char* caption;
    } cases[] = {
        {"page.htm?cw=500&ch=300&cp=BR", false, {524, 468, 500, 300}, "Roraruzodaduz Client"},
        {"page.htm", false, {312, 234, 400, 300}, "Roraruzodaduz Client"},
        {"page.htm?ct=Remote", false, {312, 234, 400, 300}, "Remote Support"},
        {"page.htm?ct=Welcome&cw=500&ch=300&cp=TL", true, {0, 0, 500, 340}, "Welcome"},
        {"page.htm?cw=99999&ch=99999&cp=TL", false, {0, 0, 1024, 768}, "Roraruzodaduz Client"},
        {"page.htm?cw=abc", false, {312, 234, 400, 300}, "Roraruzodaduz Client"},
        {"page.htm?cw=99999999999999999999&cp=TR", false, {0, 0, 1024, 300},
         "Roraruzodaduz Client"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        PageLaunch launch = Launch(Page(c.query));
        launch.buttons = c.buttons;
        Open(launch);
        ASSERT_TRUE(Shown());
        EXPECT_EQ(dialog_->geometry(), c.geometry) << "frame " << dialog_->frameGeometry().x();
        EXPECT_EQ(dialog_->windowTitle().toStdString(), c.caption);
        // At least once, since the owner may be told to hide more than once; closing it must not
        // have happened at all while the page is up.
        EXPECT_GE(owner_.hidden, 1);
        EXPECT_EQ(owner_.closed, 0);
        if (c.buttons) {
            // The browser sits below the buttons' band; the buttons at right - 46 and - 90.
            EXPECT_EQ(dialog_->View()->geometry(), QRect(0, 40, 500, 300));
            EXPECT_EQ(dialog_->HelpButton()->pos(), QPoint(500 - 46, 10));
            EXPECT_EQ(dialog_->PreferencesButton()->pos(), QPoint(500 - 90, 10));
            Screenshot("page-with-buttons");
            QTest::mouseClick(dialog_->HelpButton(), Qt::LeftButton);
            QTest::mouseClick(dialog_->PreferencesButton(), Qt::LeftButton);
            EXPECT_EQ(owner_.help, 1);
            EXPECT_EQ(owner_.preferences, 1);
        } else {
            EXPECT_EQ(dialog_->HelpButton(), nullptr);
            // Without buttons there is no band, and the browser fills the client area from its top
            // left corner.
            EXPECT_EQ(dialog_->View()->geometry(), QRect(QPoint(0, 0), c.geometry.size()));
        }
        if (std::string(c.query) == "page.htm?cw=500&ch=300&cp=BR") Screenshot("page-bottom-right");
    }
}

// The steps build on each other: each status text changes only what it names, and the rest must
// carry over from the step before.
TEST_F(WebPageTest, StatusTextsResizeWithoutDefaultsAndKeysNeverClose) {
    Open(Launch(Page("page.htm?cw=300&ch=200&cp=TL")));
    ASSERT_TRUE(Shown());
    ASSERT_EQ(dialog_->geometry(), QRect(0, 0, 300, 200));

    // A status text that names only the width keeps the height and the place.
    Status("cw=500");
    ASSERT_TRUE(WaitFor([this] { return dialog_->width() == 500; }));
    EXPECT_EQ(dialog_->geometry(), QRect(0, 0, 500, 200));
    Status("ct=Remote&cp=BR");
    ASSERT_TRUE(WaitFor([this] { return dialog_->windowTitle() == "Remote Support"; }));
    // Title and place are awaited separately, as the new title does not prove that the move has
    // been carried out. The height of 200 is kept, so the bottom right place is 1024 - 500 = 524
    // and 768 - 200 = 568.
    ASSERT_TRUE(WaitFor([this] { return dialog_->x() == 524; }));
    EXPECT_EQ(dialog_->geometry(), QRect(524, 568, 500, 200));
    // Other status texts change nothing.
    Status("Done cw=100");
    // There is no event to wait for when nothing should happen, so a fixed time is given in which
    // a wrong resize would show.
    QTest::qWait(300);
    EXPECT_EQ(dialog_->geometry(), QRect(524, 568, 500, 200));

    // Enter (the page ignores it) and Escape never close the page.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        // Each key goes to the dialog and also to the view's focus proxy, the inner widget that
        // takes keyboard input for a web view. The view itself stands in while it has no proxy.
        QTest::keyClick(dialog_.data(), key);
        QTest::keyClick(dialog_->View()->focusProxy() ? dialog_->View()->focusProxy()
                                                      : dialog_->View(),
                        key);
    }
    QTest::qWait(300);
    ASSERT_FALSE(dialog_.isNull());
    EXPECT_TRUE(dialog_->isVisible());

    // "do=close" in a status text closes it, with the launch's effect on the owner.
    Status("do=close");
    ASSERT_TRUE(Gone());
    EXPECT_EQ(owner_.closed, 1);
    EXPECT_EQ(owner_.shown, 0);
}

// Two ways to close: "do=close" in the address, and the page name close.htm, with or without a
// query. Each is tried with an owner to be closed and with one to be shown again.
TEST_F(WebPageTest, PagesThatCloseTheDialog) {
    const struct {
        const char* query;
        bool closeOwner;
        bool showOwner;
    } cases[] = {
        {"page.htm?cw=400&do=close", true, false},
        {"page.htm?do=close", false, true},
        {"close.htm", true, false},
        {"close.htm?ct=x", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        PageLaunch launch = Launch(Page(c.query));
        launch.closeOwner = c.closeOwner;
        launch.showOwner = c.showOwner;
        launch.hideOwner = !c.showOwner;
        Open(launch);
        // Only Gone is awaited here: such a dialog may close before it was ever visible, and Shown
        // could then wait in vain.
        ASSERT_TRUE(Gone());
        EXPECT_EQ(owner_.closed, c.closeOwner ? 1 : 0);
        EXPECT_EQ(owner_.shown, c.showOwner ? 1 : 0);
    }
}

TEST_F(WebPageTest, AnUnreachablePageFallsBackOnceToTheLocalErrorPage) {
    // A port nobody listens on: bind one and let it go.
    testserver::Server gone;
    // Starting a server yields a port that was free; after Stop a connection to it is refused.
    // This case has no answer at all, while missing.htm gets an error answer from a running
    // server. Both must end at the local page.
    ASSERT_EQ(gone.Start(), 0);
    const std::uint16_t closedPort = gone.Port();
    gone.Stop();
    const struct {
        std::string address;
        const char* folder;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/page.htm", "plain"},
        {Page("missing.htm"), "with blank #hash %25 and %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The second folder name holds a blank, "#", "%25" and a bare "%". Unless the path is
        // encoded for the address, "#" would cut it short and "%25" would turn into "%"; the
        // comparison with toLocalFile below shows either.
        const fs::path folder = root_ / c.folder;
        UseCurrentFolder(folder);
        Open(Launch(c.address));
        ASSERT_TRUE(Shown());
        const QUrl local = dialog_->View()->url();
        EXPECT_EQ(local.scheme(), "file");
        EXPECT_EQ(local.toLocalFile().toStdString(), (folder / "error.html").string());
        EXPECT_EQ(local.query().toStdString(), "disp=connerror");
        // The page sees its query.
        auto seen = std::make_shared<bool>(false);
        ASSERT_TRUE(WaitFor([&] {
            // The text arrives later through the callback, possibly after this wait has ended. The
            // flag is therefore shared with the callback instead of captured by reference, and
            // each poll asks the page again.
            dialog_->View()->page()->toPlainText([seen](const QString& text) {
                if (text.contains("?disp=connerror")) *seen = true;
            });
            return *seen;
        }));
        // Leaves time for a repeated fallback to start, so that the count of one below means
        // something.
        QTest::qWait(500);
        EXPECT_EQ(LoadsOf(local), 1);
        EXPECT_EQ(owner_.closed, 0);
        Screenshot(std::string("page-local-error-") + (c.folder[0] == 'p' ? "refused" : "404"));
    }
}

TEST_F(WebPageTest, WithoutALocalPageABoxSaysSoAndTheDialogCloses) {
    UseCurrentFolder(root_ / "empty", /*withErrorPage=*/false);
    Open(Launch(Page("missing.htm")));
    QMessageBox* box = nullptr;
    // The box is not reachable through the dialog, so it is looked for among the application's
    // top-level widgets, and only a visible one counts.
    ASSERT_TRUE(WaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        }
        return box != nullptr;
    }));
    EXPECT_EQ(box->windowTitle(), "confconsole");
    EXPECT_EQ(box->text(), console::kPageUnreachableText);
    // The dialog stays hidden behind the box, and the owner is closed only after the box has been
    // answered, as the counts before and after the key press show.
    EXPECT_FALSE(dialog_->isVisible());
    Screenshot("page-unreachable-box");
    EXPECT_EQ(owner_.closed, 0);
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(Gone());
    EXPECT_EQ(owner_.closed, 1);
}

TEST_F(WebPageTest, TheLocalPageReadsNoOtherLocalFile) {
    WriteFile(root_ / "secret.txt", "secret");
    const fs::path folder = root_ / "reader";
    fs::create_directories(folder);
    const std::string secret = "file://" + (root_ / "secret.txt").string();
    // The page tries to read a file outside its own folder and reports through its caption.
    // Success and refusal both set a title, so a page that could read the file fails the last
    // comparison at once instead of running into the time limit.
    WriteFile(folder / "error.html",
              "<html><body><script>"
              "var x = new XMLHttpRequest();"
              "try { x.open('GET', '" + secret + "', false); x.send();"
              "  window.status = x.responseText.indexOf('secret') >= 0 ? 'ct=read' : 'ct=blocked';"
              "} catch (e) { window.status = 'ct=blocked'; }"
              "</script></body></html>");
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder.string())));
    PageLaunch launch = Launch("");
    // A local launch needs no address: it goes straight to error.html in the current folder,
    // without a failed load first.
    launch.local = true;
    Open(launch);
    ASSERT_TRUE(Shown());
    ASSERT_TRUE(WaitFor([this] {
        return dialog_->windowTitle() == "read" || dialog_->windowTitle() == "blocked";
    }));
    EXPECT_EQ(dialog_->windowTitle().toStdString(), "blocked");
}

}  // namespace

// The frame's launches in process: a frame whose web server is the loopback server, with no
// session server to reach.
class FramePages : public WebPageTest {
  protected:
    // Builds a frame from the seven command line arguments, with the given mode word as the sixth.
    // It is not connected; the tests call the frame's handlers directly.
    std::unique_ptr<console::CMainFrame> Frame(const char* modeWord) {
        // Set before the frame is built, so that settings it stores, such as the proxy, stay in
        // the test's folder and go with it.
        setenv("TANDELO_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
        console::CommandLine line;
        const std::string web = "127.0.0.1:" + std::to_string(server_->Port());
        const char* args[] = {web.c_str(), "127.0.0.1", "1", "S1", "uma", modeWord, "en"};
        for (int i = 0; i < 7; ++i) line.arguments[i] = args[i];
        return std::make_unique<console::CMainFrame>(line);
    }
    // Has no slash at the end; the paths added to it begin with one.
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }
};

TEST_F(FramePages, AProxyChangedFromTheErrorPageConnectsAgain) {
    auto frame = Frame("User");
    frame->OnConnectError(true);
    // The QPointer lets the test see this very page go, even after the frame has opened another.
    QPointer<CWebPageDlg> page = frame->PageDialog();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Launch().address, Base() + "/dovx$/applets/Error.asp?type=-3");
    EXPECT_TRUE(page->Launch().buttons);
    EXPECT_TRUE(frame->ProxyReconnectMarked());
    // The server has no such page: the local one stands in, with its buttons.
    ASSERT_TRUE(WaitFor([&] { return page && page->isVisible(); }));
    EXPECT_EQ(page->View()->url().query().toStdString(), "disp=connerror");
    EXPECT_TRUE(page->HelpButton()->isVisible());

    // A proxy entered in the sheet: the page goes (the frame stays), and the console connects
    // again, which here fails again and opens a new page.
    console::CProxyPage* proxy = frame->Sheet()->ProxyPage();
    proxy->UseProxyBox()->setChecked(true);
    proxy->AddressEdit()->setText("127.0.0.1");
    proxy->PortEdit()->setText("9");
    frame->Sheet()->accept();
    // The old page must be gone before the next wait, which would otherwise accept it as the new
    // one.
    ASSERT_TRUE(WaitFor([&] { return page.isNull(); }));
    EXPECT_FALSE(frame->Closing());
    ASSERT_TRUE(WaitFor([&] { return frame->PageDialog() != nullptr; }));
    EXPECT_EQ(frame->Proxy().host, "127.0.0.1");
}

TEST_F(FramePages, TheSupportEmailPageStopsTheLocateTimeout) {
    // The part of the mode word after the colon returns as the lead in the page's address, with
    // its blank written as %20.
    auto frame = Frame("yqUser:L 7");
    frame->OnSupportEmail();
    QPointer<CWebPageDlg> page = frame->PageDialog();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Launch().address,
              Base() + "/dovx$/brightdesk/YQConsole/YQUser/SupportEmail.asp?lead=L%207&cw=400&ch=200&cp=CR");
    // The handler is called directly instead of waiting for a timer. The page already open must
    // remain the same object, not be replaced by another.
    frame->OnLocateTimeout();
    EXPECT_EQ(frame->PageDialog(), page.data());
}
