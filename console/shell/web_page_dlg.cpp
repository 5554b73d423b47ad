/*
 * Runs a browser view inside a dialog that stays hidden until a load succeeds, then sizes, titles
 * and shows itself from the parameters in the loaded address. Two channels feed Apply: finished
 * loads through OnLoadingChanged, and the page's writes to window.status, which an injected script
 * turns into console messages that StatusPage catches. A failed load goes to the local error page
 * first and to GiveUp after that. Closing converges on closeEvent, where closed_ lets the owner
 * callbacks run at most once and discarded_ suppresses them.
 */
#include "console/shell/web_page_dlg.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QToolButton>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "console/shell/qt_text.h"
#include "platform/debug.h"

namespace console {
namespace {

// Status texts reach the dialog as console messages that begin with this mark.
constexpr char kStatusMark[] = "\x01" "tandelo-status:";

// Runs before the page's own scripts: an assignment to window.status is passed on as a
// marked console message.
QString StatusScriptSource() {
    // The doubled backslash puts the escape itself into the script; the JavaScript engine turns it
    // into the character U+0001, so the logged text begins with the same character as kStatusMark.
    // Change both marks together, or status texts stop arriving. The getter lets a page read back
    // what it assigned.
    return QStringLiteral(
               "(function () {"
               "  var text = '';"
               "  Object.defineProperty(window, 'status', {"
               "    configurable: true,"
               "    get: function () { return text; },"
               "    set: function (value) { text = String(value); console.log('%1' + text); }"
               "  });"
               "})();")
        .arg(QStringLiteral("\\u0001tandelo-status:"));
}

// Both offsets count from the dialog's right edge to a button's left edge. With 40-pixel buttons,
// Help spans width-46 to width-6 and Preferences width-90 to width-50, which leaves 4 pixels
// between them.
constexpr int kHelpOffset = 46;
constexpr int kPreferencesOffset = 90;
constexpr int kButtonTop = 10;
constexpr int kButtonWidth = 40;
constexpr int kButtonHeight = 28;

// The browser's page: hands on marked console messages as status texts.
class StatusPage final : public QWebEnginePage {
  public:
    StatusPage(std::function<void(const QString&)> onStatus, QObject* parent)
        : QWebEnginePage(parent), onStatus_(std::move(onStatus)) {}

  protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override {
        // Messages without the mark are dropped here. An empty status still reaches the callback,
        // as an empty text.
        const QString mark = QString::fromUtf8(kStatusMark);
        if (message.startsWith(mark)) onStatus_(message.mid(mark.size()));
    }

  private:
    std::function<void(const QString&)> onStatus_;
};

QToolButton* NewButton(QWidget* parent, const char* icon, const char* tip) {
    auto* button = new QToolButton(parent);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->resize(kButtonWidth, kButtonHeight);
    return button;
}

}  // namespace

CWebPageDlg::CWebPageDlg(PageLaunch launch, PageActions actions)
    : QDialog(nullptr), launch_(std::move(launch)), actions_(std::move(actions)) {
    // The dialog has no Qt parent and deletes itself on close, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(false);
    if (launch_.standAlone) {
        setWindowFlag(Qt::Window);
        setWindowIcon(QIcon(":/console/program.png"));
        setWindowTitle("Roraruzodaduz Client");
    }
    view_ = new QWebEngineView(this);
    auto* page = new StatusPage([this](const QString& text) { OnStatusText(text); }, view_);
    // Local content (the error page) reads neither other local files nor remote addresses.
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    QWebEngineScript status;
    status.setName("status");
    status.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The script must share the page's own JavaScript world; in an isolated one the page's
    // assignments to window.status would not reach the redefined property.
    status.setWorldId(QWebEngineScript::MainWorld);
    status.setRunsOnSubFrames(false);
    status.setSourceCode(StatusScriptSource());
    page->scripts().insert(status);
    view_->setPage(page);
    connect(page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) { OnLoadingChanged(info); });
    connect(page, &QWebEnginePage::certificateError, this,
            [this](const QWebEngineCertificateError& error) {
                // A page that cannot prove who serves it is not shown, and not retried
                // locally.
                platform::DebugLine("page: certificate error");
                // GiveUp sets givenUp_, so the load failure that follows the refused certificate
                // is ignored by OnLoadingChanged and does not bring up the local error page.
                GiveUp();
            });

    if (launch_.buttons) {
        preferences_ = NewButton(this, ":/console/preferences.png", "Preferences");
        help_ = NewButton(this, ":/console/help.png", "Help");
        connect(help_, &QToolButton::clicked, this, [this] {
            if (actions_.help) actions_.help();
        });
        connect(preferences_, &QToolButton::clicked, this, [this] {
            if (actions_.preferences) actions_.preferences();
        });
    }
    // The band is added on top of the default height, so the page gets the same area with or
    // without buttons.
    resize(kDefaultPageWidth, kDefaultPageHeight + (launch_.buttons ? kPageButtonBand : 0));
    // A hidden widget gets its resize event only when shown, yet Apply reads the view's size
    // before the first show, so the children are placed here directly.
    PlaceChildren();
}

CWebPageDlg::~CWebPageDlg() = default;

QUrl CWebPageDlg::LocalErrorPage() const {
    QUrl url = QUrl::fromLocalFile(QDir::current().absoluteFilePath("error.html"));
    if (!launch_.fallback.empty()) url.setQuery(QString::fromStdString(launch_.fallback));
    return url;
}

void CWebPageDlg::Navigate() {
    if (launch_.local) {
        // Marks the single fallback as used: if this load fails, OnNavigationError goes straight
        // to GiveUp.
        localPage_ = true;
        view_->load(LocalErrorPage());
        return;
    }
    view_->load(QUrl(FromCp1252(launch_.address)));
}

void CWebPageDlg::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    // Late results must not show the dialog again once it has closed or the error box is up.
    if (closed_ || givenUp_) return;
    switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            OnNavigationComplete(info.url());
            return;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            platform::DebugLine("page: load failed, domain " +
                                std::to_string(static_cast<int>(info.errorDomain())) + " code " +
                                std::to_string(info.errorCode()));
            OnNavigationError();
            return;
        default:
            return;
    }
}

void CWebPageDlg::OnNavigationComplete(const QUrl& url) {
    // Lower case is for this match only; the parameters below come from the address as it stands.
    // The text may occur anywhere, so ".../Close.html?x=1" matches too.
    const QString address = url.toString().toLower();
    // A page that ends the dialog's business; it closes with its close effects.
    if (address.contains("close.htm")) {
        ClosePage();
        return;
    }
    const PageParameters parameters = ReadPageParameters(url.toString().toStdString());
    Apply(parameters, true);
    // Returning here keeps show() from reopening a dialog that has just been closed.
    if (parameters.close) {
        ClosePage();
        return;
    }
    show();
    raise();
    activateWindow();
}

void CWebPageDlg::OnNavigationError() {
    if (!localPage_) {
        localPage_ = true;
        view_->load(LocalErrorPage());
        return;
    }
    GiveUp();
}

void CWebPageDlg::OnStatusText(const QString& text) {
    if (closed_) return;
    const std::string status = text.toStdString();
    const PageParameters parameters = ReadPageParameters(status);
    // Caption, size and position are taken from a status text only if it starts with a size
    // parameter; a close request counts in either case.
    if (StartsWithSizeParameter(status)) Apply(parameters, false);
    if (parameters.close) ClosePage();
}

void CWebPageDlg::Apply(const PageParameters& parameters, bool withDefaults) {
    if (parameters.caption) setWindowTitle(QString::fromStdString(*parameters.caption));
    if (launch_.hideOwner && actions_.hideOwner) actions_.hideOwner();
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    ScreenArea area;
    if (screen) {
        const QRect available = screen->availableGeometry();
        area = {available.x(), available.y(), available.width(), available.height()};
    }
    // What the window manager adds around the client area (known once shown).
    const QRect outer = frameGeometry();
    // For example, an outer frame at (100,100) of 808x634 around a client area at (104,130) of
    // 800x600 gives offset (4,30) and frame size (8,34). Before the first show both are zero.
    const QRect inner = geometry();
    const bool framed = isVisible() && outer.contains(inner);
    const QPoint offset = framed ? inner.topLeft() - outer.topLeft() : QPoint();
    const QSize frame = framed ? outer.size() - inner.size() : QSize(0, 0);
    const auto placement = PlacePage(parameters, withDefaults, view_->width(), view_->height(),
                                     launch_.buttons, area, frame.width(), frame.height());
    // Without a placement the geometry stays as it is, but the caption and the hiding of the owner
    // have already taken effect.
    if (!placement) return;
    const QPoint at = placement->x ? QPoint(*placement->x, *placement->y) + offset : pos();
    setGeometry(at.x(), at.y(), placement->clientWidth, placement->clientHeight);
}

void CWebPageDlg::GiveUp() {
    if (givenUp_ || closed_) return;
    givenUp_ = true;
    localPage_ = false;
    auto* box = new QMessageBox(QMessageBox::NoIcon, "confconsole", kPageUnreachableText,
                                QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    // With the dialog as context, the connection ends if the dialog is destroyed first. open()
    // returns at once, so the close effects wait until the user dismisses the box.
    connect(box, &QMessageBox::finished, this, [this] { ClosePage(); });
    box->open();
}

void CWebPageDlg::ClosePage() {
    if (closed_) return;
    close();
}

void CWebPageDlg::Discard() {
    // Must be set before close(), which runs closeEvent before it returns.
    discarded_ = true;
    close();
}

void CWebPageDlg::closeEvent(QCloseEvent* event) {
    event->accept();
    if (closed_) return;
    // Set before stop(), so that a load result reported because of the stop is ignored.
    closed_ = true;
    view_->stop();
    hide();
    if (discarded_) return;
    // The owner is shown before it is closed when the launch asks for both, and the closed
    // callback comes last.
    if (launch_.showOwner && actions_.showOwner) actions_.showOwner();
    if (launch_.closeOwner && actions_.closeOwner) actions_.closeOwner();
    if (actions_.closed) actions_.closed();
}

void CWebPageDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter is consumed even when it is to be ignored; otherwise QDialog would handle it
            // and could press a default button.
            event->accept();
            if (!launch_.ignoreEnter) ClosePage();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void CWebPageDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    PlaceChildren();
}

void CWebPageDlg::PlaceChildren() {
    const int band = launch_.buttons ? kPageButtonBand : 0;
    // The view fills what lies below the band; a dialog shorter than the band gives it height 0
    // instead of a negative one.
    view_->setGeometry(0, band, width(), std::max(0, height() - band));
    if (help_) help_->move(width() - kHelpOffset, kButtonTop);
    if (preferences_) preferences_->move(width() - kPreferencesOffset, kButtonTop);
}

}  // namespace console
